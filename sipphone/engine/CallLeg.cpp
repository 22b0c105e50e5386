/*
 * Carries one SIP call at a time, placed or received, from its INVITE to its end. An INVITE is
 * kept as a template between calls and start fills it in, while a received INVITE leaves a stored
 * response that is later changed and sent again. Messages arrive through handleMessage or, for a
 * new call, handleIncomingInvite; their handlers move the state on, and handleMessage returns an
 * event code, or 0 when there is nothing to report. setup has to run before start, because start
 * edits headers that setup put into the template.
 */
#include "engine/CallLeg.h"

#include <arpa/inet.h>

#include "engine/Digest.h"
#include "engine/PhoneAgent.h"
#include "rtp/MediaTime.h"

namespace sipphone {

namespace {

constexpr std::string_view kUserAgent = "QUVELLE ICT/V0.70";
// Stands in the template's From and Contact until a call names the account.
constexpr std::string_view kPlaceholderUser = "quvphone";

void removeAll(SipMessage& message, SipHeaderKind kind) {
    std::erase_if(message.headers, [kind](const auto& header) { return header->kind() == kind; });
}

// A missing header and a parameter other than "tag" both give an empty view, which callers read as
// "no tag". The view points into the header and must not outlive it.
std::string_view tagOf(const SipNameAddressHeader* header) {
    if (!header || header->param.name.view() != "tag") return {};
    return header->param.value.view();
}

// The pointer leads into the body's own list, so it holds only while that body exists and its
// media list is unchanged. Null means the description offers no audio.
const SdpMedia* firstAudio(const SdpDescription& body) {
    for (const SdpMedia& media : body.media)
        if (media.media == SdpToken::Audio) return &media;
    return nullptr;
}

bool lists(const std::vector<std::int32_t>& formats, std::int32_t format) {
    for (std::int32_t value : formats)
        if (value == format) return true;
    return false;
}

// 18 when both list G.729, else 0 when both list PCMU, else -1.
int commonPayload(const std::vector<std::int32_t>& ours, const std::vector<std::int32_t>& theirs) {
    // G.729 is tried first, so the order in which the peer lists its formats does not matter: ours
    // {18, 0} against {0, 8, 18} gives 18, against {0, 8} gives 0, and against {8} gives -1.
    if (lists(ours, 18) && lists(theirs, 18)) return 18;
    if (lists(ours, 0) && lists(theirs, 0)) return 0;
    return -1;
}

bool isDottedIpv4(std::string_view text) {
    in_addr address{};
    return text.size() <= 15 && inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

// The first connection line, when there is one, must name an IPv4 address.
bool connectionUsable(const SdpDescription& body) {
    if (body.connections.empty()) return true;
    const SdpConnection& connection = body.connections.front();
    return connection.addressType == SdpToken::Ip4 && isDottedIpv4(connection.address.view());
}

// Looks at the session's attribute list. 0 stands for "not given", and both callers take only
// values from 1 up, so their 20 ms default then stays.
int firstPtime(const SdpDescription& body) {
    for (const SdpAttribute& attribute : body.attributes)
        if (attribute.name.view() == "ptime") return decimalValue(attribute.value.view());
    return 0;
}

// An empty result means there is no mapping to write; buildAnswer then leaves the attribute out.
std::string_view rtpmapOf(int payload) {
    switch (payload) {
        case 0: return "0 PCMU/8000";
        case 4: return "4 G723/8000";
        case 8: return "8 PCMA/8000";
        case 18: return "18 G729/8000";
        default: return {};
    }
}

std::shared_ptr<SipViaHeader> makeVia(std::string_view host, std::string_view branch) {
    auto via = std::make_shared<SipViaHeader>();
    via->host = host;
    via->port = "5060";
    via->setBranch(branch);
    return via;
}

std::shared_ptr<SipContactHeader> makeContact(std::string_view user, std::string_view host) {
    auto contact = std::make_shared<SipContactHeader>();
    contact->uri.user = user;
    contact->uri.host = host;
    contact->uri.port = "5060";
    return contact;
}

// Returns a copy the caller may change, such as respond setting our tag in To, without touching
// the message it came from. Null when the header is missing.
std::shared_ptr<SipNameAddressHeader> copyNameAddress(const SipMessage& message, SipHeaderKind kind) {
    auto* header = message.first<SipNameAddressHeader>(kind);
    return header ? std::make_shared<SipNameAddressHeader>(*header) : nullptr;
}

}  // namespace

// Puts the leg back to idle and builds the INVITE template anew. Its user names and tag are
// placeholders that start overwrites for each call; Via, Call-ID, CSeq and Contact are created
// here because start changes them only in place and adds none that is missing.
void CallLeg::setup(std::string_view domain) {
    domain_ = domain;
    current_.reset();
    currentType_ = SipMethod::None;
    state_ = callstate::kIdle;
    callId_.clear();
    ownTag_.clear();
    remoteTag_.clear();
    peerName_.clear();
    peerNumber_.clear();
    remoteAddress_.clear();
    remotePort_ = 0;
    payloadType_ = -1;
    mediaMode_ = 0;
    packetTime_ = 20;
    routes_.clear();
    retryTimer_ = 0;

    const std::string local = agent_.transport().localAddress();
    invite_ = SipMessage{};
    invite_.type = SipMethod::Invite;
    invite_.requestUri.host = domain;
    invite_.addHeader(makeVia(local, "z9hG4bK"));
    auto to = std::make_shared<SipToHeader>();
    to->uri.host = domain;
    invite_.addHeader(to);
    auto from = std::make_shared<SipFromHeader>();
    from->displayName = kPlaceholderUser;
    from->uri.user = kPlaceholderUser;
    from->uri.host = domain;
    from->param.name = "tag";
    from->param.value = PhoneAgent::hostTag();
    invite_.addHeader(from);
    auto callId = std::make_shared<SipCallIdHeader>();
    callId->localId = PhoneAgent::hostTag();
    callId->host = local;
    invite_.addHeader(callId);
    auto cseq = std::make_shared<SipCSeqHeader>();
    cseq->method = "INVITE";
    invite_.addHeader(cseq);
    invite_.addHeader(makeContact(kPlaceholderUser, local));
    auto hops = std::make_shared<SipMaxForwardsHeader>();
    hops->value = 70;
    invite_.addHeader(hops);
    auto agent = std::make_shared<SipUserAgentHeader>();
    agent->text = kUserAgent;
    invite_.addHeader(agent);
    invite_.addHeader(std::make_shared<SipContentTypeHeader>());
    invite_.addHeader(std::make_shared<SipContentLengthHeader>());
    invite_.hasBody = true;
    // Comes after the Content-Length header has been added, since the offer ends by setting that
    // length.
    buildOffer();
}

// Changes the template where it stands, so the next INVITE goes to the new server. domain_ has to
// change with it: ACK, CANCEL, BYE and the digest URI are built from domain_ and not from the
// template.
void CallLeg::setServerAddress(std::string_view address) {
    domain_ = address;
    invite_.requestUri.host = address;
    if (auto* to = invite_.first<SipNameAddressHeader>(SipHeaderKind::To)) to->uri.host = address;
    if (auto* from = invite_.first<SipNameAddressHeader>(SipHeaderKind::From)) from->uri.host = address;
}

// The SDP in the template keeps its old address here; start builds the offer again and reads the
// local address afresh from the transport.
void CallLeg::setLocalAddress(std::string_view local) {
    if (auto* via = invite_.first<SipViaHeader>(SipHeaderKind::Via)) via->host = local;
    if (auto* callId = invite_.first<SipCallIdHeader>(SipHeaderKind::CallId)) callId->host = local;
    if (auto* contact = invite_.first<SipContactHeader>(SipHeaderKind::Contact)) contact->uri.host = local;
}

// What we are willing to use under the agent's codec mode. The same list makes our offers and
// judges the peer's, so a call cannot settle on a format the mode excludes. With both allowed,
// G.729 stands first in the offer.
std::vector<std::int32_t> CallLeg::offeredFormats() const {
    switch (agent_.codecMode()) {
        case 0: return {18};
        case 1: return {0};
        default: return {18, 0};
    }
}

// Writes the session description from the current account, codec mode and RTP port. start calls it
// for each call, as these may have changed since setup ran.
void CallLeg::buildOffer() {
    const std::string local = agent_.transport().localAddress();
    const Account& account = agent_.account();
    SdpDescription& sdp = invite_.body;
    sdp.clear();
    sdp.version = 0;
    // The origin line's fields are separated by spaces, so an empty user name would shift the ones
    // after it; the placeholder fills in until there is an account.
    sdp.originUser = account.user.empty() ? kPlaceholderUser : account.user.view();
    const MediaTime now = MediaTime::now();
    sdp.setOriginFromClock(now.seconds, now.fraction);
    sdp.originNetworkType = SdpToken::In;
    sdp.originAddressType = SdpToken::Ip4;
    sdp.originAddress = local;
    sdp.sessionName = "session SDP";
    sdp.information.clear();
    sdp.connections.push_back({SdpToken::In, SdpToken::Ip4, FixedText<63>(local), 0});
    sdp.times.push_back({});
    SdpMedia audio;
    audio.media = SdpToken::Audio;
    audio.protocol = SdpToken::RtpAvp;
    audio.port = agent_.media().rtpPort();
    audio.formats = offeredFormats();
    sdp.media.push_back(audio);
    sdp.attributes.push_back({FixedText<31>("ptime"), FixedText<31>("20")});
    for (std::int32_t format : audio.formats)
        sdp.attributes.push_back({FixedText<31>("rtpmap"), FixedText<31>(rtpmapOf(format))});
    sdp.build();
    // The length is that of the finished text, so it can be set only after build.
    invite_.setContentLength(static_cast<std::int32_t>(sdp.text.size()));
}

// Turns a stored response into one that carries our session description. It names the single
// format chosen from the offer, not our whole list: for an offer of 18 and 0 with payloadType_ 18,
// the media line has 18 alone, with "18 G729/8000" as its mapping. The packet time is the one
// taken from the caller.
bool CallLeg::buildAnswer(SipMessage& response) {
    if (!response.first<SipHeader>(SipHeaderKind::ContentType))
        response.addHeader(std::make_shared<SipContentTypeHeader>());
    if (!response.first<SipHeader>(SipHeaderKind::ContentLength))
        response.addHeader(std::make_shared<SipContentLengthHeader>());
    const std::string local = agent_.transport().localAddress();
    SdpDescription& sdp = response.body;
    sdp.clear();
    sdp.version = 0;
    sdp.originUser = agent_.account().user.view();
    const MediaTime now = MediaTime::now();
    sdp.setOriginFromClock(now.seconds, now.fraction);
    sdp.originNetworkType = SdpToken::In;
    sdp.originAddressType = SdpToken::Ip4;
    sdp.originAddress = local;
    sdp.sessionName = "session SDP";
    // Mode 1 comes from the offer's information line "Call Direct". The answer then names the
    // address and port taken from the caller's offer; in the other modes it names our own address
    // and RTP port.
    const bool direct = mediaMode_ == 1;
    sdp.connections.push_back(
        {SdpToken::In, SdpToken::Ip4, FixedText<63>(direct ? remoteAddress_.view() : std::string_view(local)), 0});
    sdp.times.push_back({});
    SdpMedia audio;
    audio.media = SdpToken::Audio;
    audio.protocol = SdpToken::RtpAvp;
    audio.port = direct ? remotePort_ : agent_.media().rtpPort();
    audio.formats = {payloadType_};
    sdp.media.push_back(audio);
    sdp.attributes.push_back({FixedText<31>("ptime"), FixedText<31>(std::to_string(packetTime_))});
    if (!rtpmapOf(payloadType_).empty())
        sdp.attributes.push_back({FixedText<31>("rtpmap"), FixedText<31>(rtpmapOf(payloadType_))});
    const bool built = sdp.build();
    response.setContentLength(static_cast<std::int32_t>(sdp.text.size()));
    response.hasBody = true;
    return built;
}

// Records which message of ours the next responses belong to. Null stands for the INVITE, which
// lives in the template and not in current_.
void CallLeg::becomeCurrent(std::unique_ptr<SipMessage> message) {
    current_ = std::move(message);
    currentType_ = current_ ? current_->type : SipMethod::Invite;
}

// Places a call, or answers the one that is ringing: the host uses the same entry for both.
// Returns 1 when an INVITE or an answer was sent and 0 when nothing was started.
int CallLeg::start(std::string_view peerName, std::string_view peerNumber, const CallDevices& devices) {
    capture_ = devices.capture ? devices.capture : "";
    playback_ = devices.playback ? devices.playback : "";
    if (state_ != callstate::kIdle) {
        // An incoming call can be answered only while our 180 is the stored response, because
        // answer turns that very message into the 200.
        if ((state_ & callstate::kIncoming) && callstate::phase(state_) == callstate::kPhaseRinging &&
            currentType_ == SipMethod::Response && current_ && current_->status == 180) {
            answer();
            return 1;
        }
        capture_.clear();
        playback_.clear();
        return 0;
    }
    // Checked before anything is overwritten, so a refused start leaves the values of the last
    // call as they were.
    if (peerName.empty() || peerNumber.empty()) {
        capture_.clear();
        playback_.clear();
        return 0;
    }
    // Everything learned from the last peer is cleared here. payloadType_ must be -1, as
    // handleResponse reads media from a 200 only while no format has been agreed.
    cseq_ = agent_.nextCseq();
    remoteTag_.clear();
    remoteAddress_.clear();
    remotePort_ = 0;
    mediaMode_ = 0;
    payloadType_ = -1;
    packetTime_ = 20;
    routes_.clear();
    peerNumber_ = peerNumber;
    peerName_ = peerName;
    callId_ = PhoneAgent::randomHex() + PhoneAgent::randomHex() + "-" + PhoneAgent::hostTag();
    callHost_ = agent_.transport().localAddress();
    // A fresh tag for each call. handleResponse drops responses whose From tag differs from it,
    // which keeps late answers to an earlier call out of this one.
    ownTag_ = PhoneAgent::hostTag() + "-" + PhoneAgent::randomHex() + PhoneAgent::randomHex();
    branch_ = "z9hG4bK" + PhoneAgent::randomHex();

    const Account& account = agent_.account();
    invite_.requestUri.user = peerNumber_.view();
    if (auto* via = invite_.first<SipViaHeader>(SipHeaderKind::Via)) via->setBranch(branch_.view());
    if (auto* from = invite_.first<SipNameAddressHeader>(SipHeaderKind::From)) {
        from->param.name = "tag";
        from->param.value = ownTag_.view();
        from->displayName = account.displayName.view();
        from->uri.user = account.user.view();
    }
    if (auto* to = invite_.first<SipNameAddressHeader>(SipHeaderKind::To)) {
        to->displayName = peerName_.view();
        to->uri.user = peerNumber_.view();
    }
    if (auto* callId = invite_.first<SipCallIdHeader>(SipHeaderKind::CallId)) callId->localId = callId_;
    if (auto* contact = invite_.first<SipContactHeader>(SipHeaderKind::Contact)) contact->uri.user = account.user.view();
    invite_.setCseqNumber(cseq_);
    buildOffer();
    state_ = callstate::kOutgoing | callstate::kPhaseSent;
    direction_ = callstate::kOutgoing;
    responded_ = false;
    retries_ = 0;
    // Scheduled before the INVITE is sent: if no timer can be had, the call is given up without
    // the peer ever having heard of it.
    retryTimer_ = agent_.timers().Schedule(this, kFirstRetryMs, false, 0);
    if (retryTimer_ == 0) {
        agent_.setLastError(lasterror::kNoInviteTimer);
        resetToIdle();
        return 0;
    }
    // Drops the last call's message, so that responses are now judged as answers to the INVITE.
    becomeCurrent(nullptr);
    agent_.send(invite_);
    return 1;
}

// Changes the stored 180 into the 200 in place, keeping its Via, tags and Record-Route. It stays
// in current_, so handleRequest can send it again when the caller repeats its INVITE.
void CallLeg::answer() {
    current_->status = 200;
    buildAnswer(*current_);
    agent_.send(*current_);
    startAudio();
    const std::string number(peerNumber_.view());
    agent_.raiseTexts(event::kAnswered, &number, 0, nullptr);
}

void CallLeg::startAudio() {
    // A repeated 200 leads here again; the audio already running must not be started a second
    // time.
    if (callstate::phase(state_) == callstate::kPhaseAnswered) return;
    // Replaces the low 16 bits with the new phase and keeps the upper ones, so 0x00020003 would
    // keep its 0x00020000.
    state_ = (state_ & ~0xFFFFu) | callstate::kPhaseAnswered;
    MediaStart start;
    start.remoteAddress = remoteAddress_.view();
    start.remotePort = remotePort_;
    start.payloadType = payloadType_;
    start.packetTimeMs = packetTime_;
    start.captureDevice = capture_;
    start.playbackDevice = playback_;
    agent_.media().startMedia(start);
}

// Ends the call's audio, timer and credentials, but leaves current_, currentType_, the tags and
// cseq_ alone. A response to our CANCEL or BYE arrives after the state is idle and is still
// matched against them.
void CallLeg::resetToIdle() {
    state_ = callstate::kIdle;
    agent_.media().stopMedia();
    capture_.clear();
    playback_.clear();
    // The template is used again for the next call. Old credentials left in it would make
    // answerChallenge refuse that call's first challenge.
    removeAll(invite_, SipHeaderKind::ProxyAuthorization);
    removeAll(invite_, SipHeaderKind::Authorization);
    // A retransmission timer left running would fire into the next call.
    if (retryTimer_ != 0) agent_.timers().Cancel(retryTimer_);
    retryTimer_ = 0;
}

void CallLeg::OnTimer(int id, int arg) { agent_.callTimer(id); }

void CallLeg::retransmit(int timerId) {
    // A timer that was cancelled or replaced but still reported is ignored, as its id no longer
    // matches.
    if (timerId != retryTimer_) return;
    retryTimer_ = 0;
    // Any provisional or final answer other than a challenge stops the repeats. A change of state,
    // such as a CANCEL, does the same.
    if (state_ != (callstate::kOutgoing | callstate::kPhaseSent) || responded_) {
        retries_ = 0;
        return;
    }
    // With kMaxRetries at n, the first n firings go on to the repeat below and the next one gives
    // the call up, so the INVITE goes out at most n + 1 times when no challenge comes between.
    if (retries_ >= kMaxRetries) {
        retries_ = 0;
        resetToIdle();
        responded_ = false;
        agent_.raise(event::kInviteUnanswered);
        return;
    }
    ++retries_;
    // The timer is renewed before the sendOnce check, so an INVITE that is not repeated still runs
    // into the limit and is reported as unanswered.
    retryTimer_ = agent_.timers().Schedule(this, kRetryMs, false, 0);
    if (agent_.sendOnce()) return;
    // The repeat goes out without credentials. A new challenge to it can then be answered, which
    // answerChallenge refuses for a request that already carries some.
    removeAll(invite_, SipHeaderKind::ProxyAuthorization);
    removeAll(invite_, SipHeaderKind::Authorization);
    agent_.send(invite_);
}

// Builds and sends a response by copying from the request what SIP needs to match the two: Via,
// To, From, Call-ID and CSeq. The flags add our tag, a Contact or the recorded routes. With kKeep
// the caller owns the message afterwards; otherwise null comes back and the response is gone once
// sent.
std::unique_ptr<SipMessage> CallLeg::respond(const SipMessage& request, std::int32_t status, int flags) {
    auto response = std::make_unique<SipMessage>();
    response->type = SipMethod::Response;
    response->status = status;
    // Each Via is copied, in the order received, because the response finds its way back through
    // them.
    for (const auto& header : request.headers)
        if (header->kind() == SipHeaderKind::Via)
            response->addHeader(std::make_shared<SipViaHeader>(static_cast<const SipViaHeader&>(*header)));
    if (auto to = copyNameAddress(request, SipHeaderKind::To)) {
        if (flags & kOwnTag) {
            to->param.name = "tag";
            to->param.value = ownTag_.view();
        }
        response->addHeader(to);
    }
    if (auto from = copyNameAddress(request, SipHeaderKind::From)) response->addHeader(from);
    if (auto* callId = request.first<SipCallIdHeader>(SipHeaderKind::CallId))
        response->addHeader(std::make_shared<SipCallIdHeader>(*callId));
    // A request without CSeq gets none back: an empty sequence number would make the answer unreadable.
    if (auto* asked = request.first<SipCSeqHeader>(SipHeaderKind::CSeq)) {
        auto cseq = std::make_shared<SipCSeqHeader>();
        cseq->number = asked->number.view();
        cseq->method = sipMethodName(request.type);
        response->addHeader(cseq);
    }
    if (flags & kContact) response->addHeader(makeContact(agent_.account().user.view(), agent_.transport().localAddress()));
    if (flags & kRecordRoute)
        for (const auto& header : request.headers)
            if (header->kind() == SipHeaderKind::RecordRoute)
                response->addHeader(
                    std::make_shared<SipRecordRouteHeader>(static_cast<const SipRecordRouteHeader&>(*header)));
    agent_.send(*response);
    if (flags & kKeep) return response;
    return nullptr;
}

// Skips known routes: a repeated 200 is acknowledged again through sendAck and would otherwise put
// the same entries into the later BYE twice.
void CallLeg::addRoute(const SipUri& uri) {
    for (const SipUri& known : routes_)
        if (known.equals(uri)) return;
    routes_.push_back(uri);
}

// Acknowledges a final response to our INVITE and, on the way, collects the routes that sendBye
// uses.
void CallLeg::sendAck(const SipMessage& response) {
    const std::int32_t status = response.status;
    SipMessage ack;
    ack.type = SipMethod::Ack;
    ack.requestUri.host = domain_.view();
    if (status > 200) ack.requestUri.user = peerNumber_.view();
    const std::string local = agent_.transport().localAddress();
    // The ACK for a 200 gets a Via of its own making. For other results the response's first Via
    // is copied, since that ACK belongs to the INVITE's own transaction and is matched by its
    // branch.
    if (status == 200) {
        ack.addHeader(makeVia(local, branch_.view()));
    } else if (auto* via = response.first<SipViaHeader>(SipHeaderKind::Via)) {
        ack.addHeader(std::make_shared<SipViaHeader>(*via));
    }
    if (auto to = copyNameAddress(response, SipHeaderKind::To)) ack.addHeader(to);
    if (auto from = copyNameAddress(response, SipHeaderKind::From)) ack.addHeader(from);
    if (auto* callId = response.first<SipCallIdHeader>(SipHeaderKind::CallId))
        ack.addHeader(std::make_shared<SipCallIdHeader>(*callId));
    auto cseq = std::make_shared<SipCSeqHeader>();
    cseq->setNumber(response.cseqNumber());
    cseq->method = "ACK";
    ack.addHeader(cseq);
    // A response without Contact gets an ACK without one, and the pointer is tested again below
    // before its user is used.
    auto* contact = response.first<SipContactHeader>(SipHeaderKind::Contact);
    if (contact) ack.addHeader(makeContact(agent_.account().user.view(), local));
    std::vector<const SipRecordRouteHeader*> recorded;
    for (const auto& header : response.headers)
        if (header->kind() == SipHeaderKind::RecordRoute)
            recorded.push_back(static_cast<const SipRecordRouteHeader*>(header.get()));
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        auto route = std::make_shared<SipRouteHeader>();
        route->uri = recorded[i]->uri;
        // Only the last recorded entry can take the user from Contact, and only when both name the
        // same host.
        if (i + 1 == recorded.size() && contact && route->uri.host == contact->uri.host)
            route->uri.user = contact->uri.user.view();
        addRoute(route->uri);
        ack.addHeader(route);
    }
    if (status > 200) ack.addHeader(std::make_shared<SipMaxForwardsHeader>());  // value 0
    ack.addHeader(std::make_shared<SipContentLengthHeader>());  // no body
    agent_.send(ack);
}

// The common part of CANCEL and BYE. The identity in From depends on who placed the call: the
// account for an outgoing one, and for an incoming one the name and number the caller had put into
// To.
std::unique_ptr<SipMessage> CallLeg::inCallRequest(SipMethod type, std::int32_t cseq) {
    const Account& account = agent_.account();
    // The direction of the call, which a BYE after our CANCEL still needs once the state is idle.
    const bool outgoing = (direction_ & callstate::kOutgoing) != 0;
    const std::string local = agent_.transport().localAddress();
    auto request = std::make_unique<SipMessage>();
    request->type = type;
    request->requestUri.host = domain_.view();
    request->requestUri.user = peerNumber_.view();
    // branch_ is still the one the INVITE went out with, and a CANCEL needs that same branch to be
    // matched to it.
    request->addHeader(makeVia(local, branch_.view()));
    auto to = std::make_shared<SipToHeader>();
    to->displayName = peerNumber_.view();
    to->uri.user = peerNumber_.view();
    to->uri.host = domain_.view();
    if (!remoteTag_.empty()) {
        to->param.name = "tag";
        to->param.value = remoteTag_.view();
    }
    request->addHeader(to);
    auto from = std::make_shared<SipFromHeader>();
    if (type == SipMethod::Bye) {
        from->displayName = account.user.view();
        from->uri.user = outgoing ? account.user.view() : localUser_.view();
    } else {
        from->displayName = outgoing ? account.displayName.view() : localName_.view();
        from->uri.user = outgoing ? account.user.view() : localUser_.view();
    }
    from->uri.host = domain_.view();
    from->param.name = "tag";
    from->param.value = ownTag_.view();
    request->addHeader(from);
    auto callId = std::make_shared<SipCallIdHeader>();
    callId->localId = callId_;
    // The Call-ID must stay that of the INVITE. For an incoming call its host part is the
    // caller's, saved in callHost_.
    callId->host = outgoing ? std::string_view(local) : callHost_.view();
    request->addHeader(callId);
    auto sequence = std::make_shared<SipCSeqHeader>();
    sequence->setNumber(cseq);
    sequence->method = sipMethodName(type);
    request->addHeader(sequence);
    auto hops = std::make_shared<SipMaxForwardsHeader>();
    hops->value = 70;
    request->addHeader(hops);
    auto agent = std::make_shared<SipUserAgentHeader>();
    agent->text = kUserAgent;
    request->addHeader(agent);
    request->addHeader(std::make_shared<SipContentLengthHeader>());  // CANCEL and BYE carry no body
    return request;
}

// Uses the INVITE's sequence number unchanged, as SIP requires of a CANCEL: INVITE 7 is cancelled
// by CANCEL 7. The leg is idle at once without waiting for the reply; currentType_ remembers the
// CANCEL, so a 200 to the INVITE that crosses it is recognised.
void CallLeg::sendCancel() {
    auto cancel = inCallRequest(SipMethod::Cancel, cseq_);
    agent_.send(*cancel);
    becomeCurrent(std::move(cancel));
    resetToIdle();
}

// A BYE is a new request and takes the next number, so a call whose INVITE had 7 ends with BYE 8.
// Responses still on their way to the INVITE are then too old for handleResponse.
void CallLeg::sendBye(bool duringAudio) {
    // Kept because the phase is gone by the time the reply comes; a failure reply then still
    // reports kByeFailed.
    byeDuringAudio_ = duringAudio;
    ++cseq_;
    auto bye = inCallRequest(SipMethod::Bye, cseq_);
    for (const SipUri& uri : routes_) {
        auto route = std::make_shared<SipRouteHeader>();
        route->uri = uri;
        bye->addHeader(route);
    }
    agent_.send(*bye);
    becomeCurrent(std::move(bye));
    resetToIdle();
}

// Picks the way to end the call by its phase: BYE once answered, CANCEL for our own INVITE before
// that, and a 480 for an incoming call still ringing. Does nothing when idle.
void CallLeg::hangUp() {
    const std::uint32_t phase = callstate::phase(state_);
    if (state_ == callstate::kIdle) return;
    if (phase == callstate::kPhaseAnswered) {
        // The audio stops before the BYE is built and sent; resetToIdle would stop it only
        // afterwards.
        agent_.media().stopMedia();
        sendBye(true);
        capture_.clear();
        playback_.clear();
    } else if (state_ & callstate::kOutgoing) {
        sendCancel();
    } else if (currentType_ == SipMethod::Response && current_ && current_->status == 180) {
        // The stored 180 becomes the refusal. It can be sent after resetToIdle because that leaves
        // current_ in place.
        current_->status = 480;
        removeAll(*current_, SipHeaderKind::Contact);
        removeAll(*current_, SipHeaderKind::RecordRoute);
        resetToIdle();
        agent_.send(*current_);
    }
}

std::uint32_t CallLeg::handleMessage(std::unique_ptr<SipMessage> message) {
    if (message->type == SipMethod::Response) return handleResponse(*message);
    return handleRequest(std::move(message));
}

// Takes the peer's address, port, format and packet time from its answer. Values that are missing
// leave the present ones alone: without a common format payloadType_ stays -1, and a later 200
// gets another try.
void CallLeg::takeAnswerMedia(const SipMessage& response) {
    const SdpMedia* audio = firstAudio(response.body);
    // No audio towards an address we cannot send to.
    if (!audio || audio->port <= 0 || audio->port > 65535 || !connectionUsable(response.body)) return;
    remotePort_ = static_cast<std::uint16_t>(audio->port);
    if (!response.body.connections.empty()) remoteAddress_ = response.body.connections.front().address.view();
    if (int payload = commonPayload(offeredFormats(), audio->formats); payload >= 0) payloadType_ = payload;
    if (int ptime = firstPtime(response.body); ptime >= 1) packetTime_ = ptime;
}

// Sends the current request again with digest credentials: a 407 is answered in
// Proxy-Authorization, a 401 in Authorization. Returns false when it sent nothing.
bool CallLeg::answerChallenge(const SipMessage& response) {
    const bool proxy = response.status == 407;
    auto* challenge = response.first<SipChallengeHeader>(proxy ? SipHeaderKind::ProxyAuthenticate
                                                               : SipHeaderKind::WwwAuthenticate);
    SipMessage& request = current();
    const SipHeaderKind credentials = proxy ? SipHeaderKind::ProxyAuthorization : SipHeaderKind::Authorization;
    // Credentials of this kind already in the request mean the server has turned them down, and
    // trying again would loop. Realm and nonce are checked because they are written back inside
    // quoted strings.
    if (!challenge || request.first<SipHeader>(credentials) || !isSafeQuotedField(challenge->realm.view()) ||
        !isSafeQuotedField(challenge->nonce.view()))
        return false;
    const Account& account = agent_.account();
    std::shared_ptr<SipAuthorizationHeader> answer =
        proxy ? std::make_shared<SipProxyAuthorizationHeader>() : std::make_shared<SipAuthorizationHeader>();
    answer->withAccountType = true;
    answer->accountType = account.type;
    answer->username = account.user.view();
    answer->realm = challenge->realm.view();
    answer->nonce = challenge->nonce.view();
    answer->uri = "sip:" + std::string(domain_.view());
    // The hash covers the method and the URI, so it must use the type of the request being
    // repeated and exactly the text placed in the uri field.
    answer->response = digestResponse(account.user.view(), account.password.view(), challenge->nonce.view(),
                                      sipMethodName(request.type), challenge->realm.view(), answer->uri.view());
    request.addHeader(answer);
    // The repeat is a new request with the next number: INVITE 7 is challenged and goes out again
    // as INVITE 8.
    ++cseq_;
    if (!request.first<SipCSeqHeader>(SipHeaderKind::CSeq)) {
        auto sequence = std::make_shared<SipCSeqHeader>();
        sequence->method = sipMethodName(request.type);
        request.addHeader(sequence);
    }
    request.setCseqNumber(cseq_);
    agent_.send(request);
    return true;
}

// Sorts a response by its status, then by whether it answers the INVITE and which of our requests
// is current. The phase is read once near the top because the branches change the state.
std::uint32_t CallLeg::handleResponse(SipMessage& response) {
    // Only answers to requests we sent: they carry our From tag.
    if (ownTag_.empty() || tagOf(response.first<SipNameAddressHeader>(SipHeaderKind::From)) != ownTag_.view())
        return 0;
    auto* sequence = response.first<SipCSeqHeader>(SipHeaderKind::CSeq);
    // After a challenge raised cseq_ from 7 to 8, a late response to number 7 is dropped here.
    // CANCEL shares the INVITE's number, so answers to either pass.
    if (!sequence || response.cseqNumber() < cseq_) return 0;
    // Our 180 or 200 to an incoming call draws no response.
    if (currentType_ == SipMethod::Response) return 0;
    const bool toInvite = sequence->method.view() == "INVITE";
    const std::int32_t status = response.status;
    // A challenge does not count as an answer, so the timer keeps running and covers the INVITE
    // repeated with credentials.
    if (status != 401 && status != 407) responded_ = true;
    const bool outgoing = (state_ & callstate::kOutgoing) != 0;
    const std::uint32_t phase = callstate::phase(state_);
    // True while our INVITE has no final answer. Once a CANCEL has made the state idle it is
    // false, and late provisional answers are ignored.
    const bool early = outgoing && (phase == callstate::kPhaseSent || phase == callstate::kPhaseProgress ||
                                    phase == callstate::kPhaseRinging);

    if (status < 200) {
        if (!toInvite || !early) return 0;
        if (status == 180) {
            state_ = callstate::kOutgoing | callstate::kPhaseRinging;
            // A 180 may already carry the session description. If a format is agreed from it, the
            // 200 does not read the media again.
            if (firstAudio(response.body)) takeAnswerMedia(response);
            if (auto tag = tagOf(response.first<SipNameAddressHeader>(SipHeaderKind::To)); !tag.empty()) remoteTag_ = tag;
            return event::kRinging;
        }
        // A progress message that comes after ringing must not take the phase back.
        if (phase != callstate::kPhaseRinging) state_ = callstate::kOutgoing | callstate::kPhaseProgress;
        return event::kProgress;
    }
    if (status == 200) {
        if (currentType_ == SipMethod::Invite && toInvite) {
            // A 200 is also accepted when the call is already answered: the peer repeats it when
            // our ACK was lost, and needs another ACK.
            if (!early && !(outgoing && phase == callstate::kPhaseAnswered)) return 0;
            if (payloadType_ == -1) takeAnswerMedia(response);
            if (auto tag = tagOf(response.first<SipNameAddressHeader>(SipHeaderKind::To)); !tag.empty()) remoteTag_ = tag;
            sendAck(response);
            startAudio();
            return event::kAnswered;
        }
        if (currentType_ == SipMethod::Cancel && toInvite) {
            // The answer crossed our CANCEL: the peer's side of the call is up. Acknowledge it and end it
            // with a BYE to the tag it answered with, or its phone keeps ringing into silence.
            if (auto tag = tagOf(response.first<SipNameAddressHeader>(SipHeaderKind::To)); !tag.empty()) remoteTag_ = tag;
            sendAck(response);
            sendBye(false);
            return 0;
        }
        if (currentType_ == SipMethod::Cancel || currentType_ == SipMethod::Bye) resetToIdle();
        return 0;
    }
    if (status < 400) {
        // A redirection or other success to the INVITE ends the call, and the host hears of it.
        if (toInvite) sendAck(response);
        resetToIdle();
        return toInvite ? event::kCallFailed : 0;
    }
    if (status == 401 || status == 407) {
        if (toInvite) sendAck(response);
        // A challenge to our BYE is answered though the BYE already ended the call here.
        if (state_ == callstate::kIdle && currentType_ != SipMethod::Bye) return 0;
        // Without a current request there is nothing to repeat with credentials, so the leg ends
        // here.
        if (!hasCurrent()) {
            resetToIdle();
            return event::kEndedHere;
        }
        if (answerChallenge(response)) return 0;
        // A challenge left this unset above. Setting it now makes the pending timer stop instead
        // of sending the refused INVITE again.
        responded_ = true;
        return event::kCallFailed;
    }
    if (toInvite) sendAck(response);
    resetToIdle();
    // Judged by the phase from before resetToIdle, as state_ no longer tells whether the call had
    // been answered.
    if (phase == callstate::kPhaseAnswered) return currentType_ == SipMethod::Bye ? event::kByeFailed : event::kPeerEnded;
    // Our BYE left the audio phase as it went out: its failure is still the failed BYE of the call's audio.
    if (currentType_ == SipMethod::Bye && byeDuringAudio_) return event::kByeFailed;
    if (currentType_ != SipMethod::Invite) return currentType_ == SipMethod::Cancel ? event::kCancelFailed : event::kEndedHere;
    switch (status) {
        case 402: return event::kPaymentRequired;
        case 403: return event::kForbidden;
        case 404:
        case 481: return event::kNotFound;
        case 408: return event::kRequestTimeout;
        case 486: return event::kBusy;
        default: return event::kCallFailed;
    }
}

std::uint32_t CallLeg::handleRequest(std::unique_ptr<SipMessage> request) {
    if (request->type == SipMethod::Ack) return 0;
    // Only the peer of this call speaks in it: its tag in From, ours or none in To.
    const std::string_view fromTag = tagOf(request->first<SipNameAddressHeader>(SipHeaderKind::From));
    const std::string_view toTag = tagOf(request->first<SipNameAddressHeader>(SipHeaderKind::To));
    // An empty To tag passes because a caller's CANCEL repeats its INVITE, which was sent before
    // it knew our tag. Anything else gets 481 and leaves the call untouched.
    if (fromTag != remoteTag_.view() || (!toTag.empty() && toTag != ownTag_.view())) {
        respond(*request, 481, 0);
        return 0;
    }
    // cseq_ holds the caller's number for an incoming call, so the same number means a repeat and
    // not a new offer. The stored answer is the 180 or, once answered, the 200.
    if (request->type == SipMethod::Invite && (state_ & callstate::kIncoming) && current_ &&
        currentType_ == SipMethod::Response && request->cseqNumber() == cseq_) {
        agent_.send(*current_);  // the caller repeats its INVITE: our answer again
        return 0;
    }
    if (request->type == SipMethod::Invite) {
        // No re-negotiation: the session stays as it is.
        respond(*request, 100, 0);
        respond(*request, 488, 0);
        return 0;
    }
    // The request itself becomes its 200: Via, From, To, Call-ID and CSeq are already right, and
    // only headers that describe the sender or a body are taken out.
    removeAll(*request, SipHeaderKind::UserAgent);
    removeAll(*request, SipHeaderKind::ContentType);
    removeAll(*request, SipHeaderKind::ContentLength);
    // Saved first, because the next line overwrites the type that the branches below depend on.
    const SipMethod method = request->type;
    request->type = SipMethod::Response;
    request->status = 200;
    agent_.send(*request);
    if (method == SipMethod::Bye) {
        resetToIdle();
        return event::kPeerEnded;
    }
    if (method == SipMethod::Cancel) {
        // A CANCEL draws two answers: the 200 just sent for the CANCEL itself, and a 487 that
        // finishes the INVITE still waiting on our 180.
        if (currentType_ == SipMethod::Response && current_ && current_->status == 180 &&
            state_ == (callstate::kIncoming | callstate::kPhaseRinging)) {
            current_->status = 487;
            agent_.send(*current_);
        }
        resetToIdle();
        return event::kPeerEnded;
    }
    return 0;  // INFO and the like: answered, the call goes on
}

// Checks a new INVITE step by step and touches the leg's values only after the last check, so a
// refused caller (400, 486, 415 or 488) cannot disturb a call in progress. An accepted one gets a
// 180 and waits for start or hangUp.
void CallLeg::handleIncomingInvite(std::unique_ptr<SipMessage> request) {
    respond(*request, 100, 0);
    auto* from = request->first<SipNameAddressHeader>(SipHeaderKind::From);
    auto* to = request->first<SipNameAddressHeader>(SipHeaderKind::To);
    auto* callId = request->first<SipCallIdHeader>(SipHeaderKind::CallId);
    if (!from || !to || !callId || from->uri.user.empty()) {
        respond(*request, 400, 0);
        return;
    }
    if (state_ != callstate::kIdle) {
        respond(*request, 486, 0);
        return;
    }
    const SdpDescription& offer = request->body;
    const SdpMedia* audio = firstAudio(offer);
    // No audio section counts as an empty format list, which gives -1 and the 415 below.
    const int payload = commonPayload(offeredFormats(), audio ? audio->formats : std::vector<std::int32_t>{});
    if (payload < 0) {
        respond(*request, 415, 0);
        return;
    }
    if (!connectionUsable(offer)) {
        respond(*request, 488, 0);
        return;
    }
    // Accepted: the call takes the caller's values.
    payloadType_ = payload;
    // A port outside 1 to 65535 becomes 0. A bare cast would turn 70000 into 4464, a valid-looking
    // but wrong port.
    remotePort_ = audio && audio->port > 0 && audio->port <= 65535 ? static_cast<std::uint16_t>(audio->port) : 0;
    remoteAddress_ = offer.connections.empty() ? std::string_view() : offer.connections.front().address.view();
    mediaMode_ = equalNoCase(offer.information.view(), "Call Direct")     ? 1
                 : equalNoCase(offer.information.view(), "Call Transfer") ? 2
                                                                          : 0;
    packetTime_ = 20;
    if (int ptime = firstPtime(offer); ptime > 0) packetTime_ = ptime;
    // handleRequest compares this tag with later requests to tell the caller from others.
    remoteTag_ = tagOf(from);
    routes_.clear();
    auto* contact = request->first<SipContactHeader>(SipHeaderKind::Contact);
    bool firstRoute = true;
    for (const auto& header : request->headers) {
        if (header->kind() != SipHeaderKind::RecordRoute) continue;
        SipUri uri = static_cast<const SipRecordRouteHeader&>(*header).uri;
        // Here the first recorded route can take the user from Contact, if both name the same
        // host; sendAck does this with the last one.
        if (firstRoute && contact && uri.host == contact->uri.host) uri.user = contact->uri.user.view();
        firstRoute = false;
        addRoute(uri);
    }
    localName_ = to->displayName.view();
    localUser_ = to->uri.user.view();
    ownTag_ = PhoneAgent::hostTag() + "-" + PhoneAgent::randomHex() + PhoneAgent::randomHex();
    peerName_ = from->displayName.view();
    peerNumber_ = from->uri.user.view();
    // The caller's number serves twice: to recognise a repeated INVITE, and as the base for our
    // BYE, which goes out one higher.
    cseq_ = request->cseqNumber();
    callId_ = std::string(callId->localId.view());
    callHost_ = callId->host.view();
    branch_ = "z9hG4bK" + PhoneAgent::randomHex();
    state_ = callstate::kIncoming | callstate::kPhaseRinging;
    direction_ = callstate::kIncoming;
    // Needs ownTag_, set above, for the tag in To. The kept response is the message that answer,
    // hangUp and an incoming CANCEL later change to 200, 480 or 487.
    current_ = respond(*request, 180, kKeep | kOwnTag | kContact | kRecordRoute);
    currentType_ = SipMethod::Response;
    const std::string number(peerNumber_.view()), name(peerName_.view());
    agent_.raiseTexts(event::kIncomingCall, &number, 0, &name);
}

}  // namespace sipphone
