/*
 * Drives SIP registration and a single call between a host program, a media side and a timer
 * service. Host calls, datagrams and timer firings that change the engine open an Operation, work
 * on register_ or call_, and queue what they cause in outbox_; text sent through the transport
 * comes back into the same queue by way of captureSend. When the Operation ends, flush hands the
 * queue to the host's two callbacks. init has to succeed before calls or datagrams are taken,
 * while account and server address may be given before or after it, since maybeSendFirstRegister
 * runs again each time one of them arrives.
 */
#include "engine/PhoneAgent.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/Digest.h"
#include "rtp/RtpSender.h"

namespace sipphone {

namespace {

// Set while a host callback runs on this thread: Init and Uninit from inside one do nothing.
thread_local bool t_inCallback = false;

constexpr std::string_view kUserAgent = "QUVELLE ICT/V0.70";

// Unset and set-but-empty both give an empty text, so init can tell that no gateway is configured.
// gatewayHost hides that difference behind loopback, because the call's setup is given a host in
// either case.
std::string configuredGateway() {
    const char* configured = std::getenv("QEL_SIP_GATEWAY");
    return configured && *configured ? std::string(configured) : std::string();
}

std::string gatewayHost() {
    std::string configured = configuredGateway();
    return configured.empty() ? std::string("127.0.0.1") : configured;
}

// The test is strict on length and case: "00c0ffee" passes, "00C0FFEE" and "c0ffee" do not.
// hostTag then draws a random tag without reporting the refused one.
bool isHostTag(std::string_view text) {
    if (text.size() != 8) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The match is on kind() alone, so a single call takes out repeated headers of that kind as well.
template <typename Header>
void removeAll(SipMessage& message, SipHeaderKind kind) {
    std::erase_if(message.headers, [kind](const auto& header) { return header->kind() == kind; });
}

}  // namespace

// The function-local static is initialised once even when several threads arrive together, so the
// From tag and the Call-ID built from it carry the same host part for as long as the process runs.
// Changing the environment variable after the first call has no effect.
const std::string& PhoneAgent::hostTag() {
    static const std::string tag = [] {
        const char* configured = std::getenv("QEL_SIP_HOST_TAG");
        if (configured && isHostTag(configured)) return std::string(configured);
        return randomHex();
    }();
    return tag;
}

// The word 0x12345678 gives "78563412": byte 0x78 is written first, and within each byte the high
// digit comes before the low one. The result is eight characters, leading zeros included, which is
// the form isHostTag accepts.
std::string PhoneAgent::randomHex() {
    const std::uint32_t word = randomWord();
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const unsigned byte = (word >> (8 * i)) & 0xFF;
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

PhoneAgent::PhoneAgent(MediaControl& media, bool drivenTimers)
    : media_(media), drivenTimers_(drivenTimers), call_(*this) {}

// uninit returns at once while the callback flag is set, so the flag is cleared first; otherwise
// an agent destroyed on such a thread would skip the stop and leave its timers and ports running.
PhoneAgent::~PhoneAgent() {
    t_inCallback = false;
    uninit();
}

PhoneAgent::Operation::Operation(PhoneAgent& agent) : agent_(agent), guard_(agent.lock_) {}

// The queue and the three callback values are taken while the lock is still held, because another
// thread may start the engine with new callbacks as soon as it is released. The unlock must come
// before flush: the host may call back into the engine, and std::mutex cannot be taken twice by
// one thread.
PhoneAgent::Operation::~Operation() {
    std::vector<Outgoing> out;
    out.swap(agent_.outbox_);
    EngineEventProc events = agent_.events_;
    EngineSendProc sendProc = agent_.send_;
    void* user = agent_.user_;
    guard_.unlock();
    agent_.flush(out, events, sendProc, user);
}

void PhoneAgent::flush(std::vector<Outgoing>& out, EngineEventProc events, EngineSendProc sendProc, void* user) {
    // The former value is restored rather than false, because flushes nest: a callback that calls
    // stopCall runs a second flush on the same thread, and the outer callback must still count as
    // one when that returns.
    const bool outer = t_inCallback;
    t_inCallback = true;
    for (const Outgoing& item : out) {
        if (item.isEvent) {
            if (!events) continue;
            // The text pointers are taken only now, since growth of outbox_ moves its items and a
            // short string's characters move with them. They point into the local queue, so the
            // host may use them only until its callback returns.
            const std::uintptr_t a = item.aIsText ? reinterpret_cast<std::uintptr_t>(item.textA.c_str()) : item.a;
            const std::uintptr_t b = item.bIsText ? reinterpret_cast<std::uintptr_t>(item.textB.c_str()) : item.b;
            events(item.code, a, b, user);
        } else if (sendProc) {
            sendProc(item.text.c_str(), static_cast<std::uint32_t>(item.text.size()), user);
        }
    }
    t_inCallback = outer;
}

// user is the agent that init gave to the transport. The text is copied, by length, because it
// leaves only after the current Operation has ended. No lock is taken here: the sending operation
// already holds it, and outbox_ depends on that.
void PhoneAgent::captureSend(const char* text, int length, void* user) {
    auto* self = static_cast<PhoneAgent*>(user);
    Outgoing item;
    item.text.assign(text, static_cast<std::size_t>(length));
    self->outbox_.push_back(std::move(item));
}

void PhoneAgent::raise(std::uint32_t code, std::uintptr_t a, std::uintptr_t b) {
    Outgoing item;
    item.isEvent = true;
    item.code = code;
    item.a = a;
    item.b = b;
    outbox_.push_back(std::move(item));
}

// Both texts are copied into the item, so the caller's strings may go before the event is
// delivered. Only a has a number to fall back on; without a text, b is passed as 0.
void PhoneAgent::raiseTexts(std::uint32_t code, const std::string* a, std::uintptr_t aNumber, const std::string* b) {
    Outgoing item;
    item.isEvent = true;
    item.code = code;
    item.a = aNumber;
    if (a) {
        item.textA = *a;
        item.aIsText = true;
    }
    if (b) {
        item.textB = *b;
        item.bIsText = true;
    }
    outbox_.push_back(std::move(item));
}

// The counter runs from 1 to 2147483646 and then starts again: from 2147483646 the next value
// would be 2147483647, whose remainder is 0, so 1 is used. If another thread changes cseq_ in
// between, the exchange fails, reloads value, and the step is worked out afresh.
std::int32_t PhoneAgent::nextCseq() {
    std::int32_t value = cseq_.load();
    std::int32_t next = 0;
    do {
        next = value + 1;
        if (next % 2147483647 == 0) next = 1;
    } while (!cseq_.compare_exchange_weak(value, next));
    return next;
}

int PhoneAgent::init(EngineEventProc events, EngineSendProc sendProc, void* user, int codecMode,
                     const media::SocksServer_t* socks) {
    if (t_inCallback) return 0;
    // Held through the SOCKS5 handshakes below, where the engine's lock is not: a stop from another host
    // thread waits for this start to end, as it would behind the engine's lock, and so leaves the engine
    // stopped rather than returning while the start still opens the ports and starts the timers.
    std::lock_guard<std::mutex> starting(startStop_);
    stopEngine();
    if (!events || !sendProc) return 0;
    // The Operation sits in an optional so that the lock can be dropped and taken again halfway
    // through. Each return 0 below also destroys it, which releases the lock and delivers whatever
    // was queued.
    std::optional<Operation> operation(std::in_place, *this);
    lastError_ = 0;
    codecMode_ = codecMode;
    events_ = events;
    send_ = sendProc;
    user_ = user;
    // A start goes back to the address in slot 1, even when updateDirection last set slot 2.
    server_ = slots_[0].view();
    const std::string gateway = gatewayHost();
    // The local address faces the server: the one named last, else a configured gateway. With neither,
    // an interface's address; a machine with no network reaches only itself, so loopback until a
    // server is named (naming one finds the address again).
    const std::string server = !server_.empty() ? std::string(server_.view()) : configuredGateway();
    // The loopback attempt is made only when no server is known. With a server named or a gateway
    // configured, one failed start is final and init gives up with kNoLocalAddress.
    if (!transport_.start(&PhoneAgent::captureSend, this, server) &&
        (!server.empty() || !transport_.start(&PhoneAgent::captureSend, this, "127.0.0.1"))) {
        lastError_ = lasterror::kNoLocalAddress;
        return 0;
    }
    // The SOCKS5 handshakes may take the proxy's whole time-out: not under the lock that every other
    // host thread's call waits on. The engine is not running yet, and another start or a stop waits on
    // the start-and-stop lock, so nothing else changes meanwhile.
    operation.reset();
    // A zero openError leaves lastError_ at 0: MediaPorts reports kNoThread when its thread cannot
    // be made, but nothing when a port cannot be bound. The host then sees a failed init with no
    // error code.
    if (!media_.open(socks)) {
        if (const std::uint32_t error = media_.openError(); error != 0) lastError_ = error;
        return 0;
    }
    operation.emplace(*this);
    // Set before the timers are tried, so that if a later step fails the ports are still closed,
    // by the next init or uninit through stopEngine.
    mediaOpen_ = true;
    // A timer that fires from here on waits in OnTimer for the lock, which is held until init
    // returns, and so does not see a half-built REGISTER or call.
    if (!timers_.Init(kTimerRate) || !(drivenTimers_ ? timers_.StartDriven() : timers_.Start())) {
        lastError_ = static_cast<std::uint32_t>(timers_.lastError());
        return 0;
    }
    const std::uint32_t multiplier = randomWord(), offset = randomWord();
    // The first CSeq lies between 1000 and 24626533 (2456 * 10000 + 65533 + 1000), far below the
    // point where nextCseq starts again from 1.
    cseq_ = static_cast<std::int32_t>((multiplier % 2457) * 10000 + (offset % 65534) + 1000);
    call_.setup(gateway);
    buildRegisterTemplate();
    if (!server_.empty()) applyServerAddress();
    tickTimer_ = timers_.Schedule(this, kTickMs, true, kTimerTick);
    if (tickTimer_ == 0) return 0;
    // running_ has to be true and firstRegisterSent_ false before the call below, which does
    // nothing otherwise.
    running_ = true;
    mediaState_ = kMediaRunning;
    firstRegisterSent_ = false;
    maybeSendFirstRegister();
    return 1;
}

void PhoneAgent::uninit() {
    if (t_inCallback) return;
    std::lock_guard<std::mutex> stopping(startStop_);
    stopEngine();
}

// The stop has a fixed order: running_ goes false under the lock, so a timer or datagram that gets
// the lock later returns without acting; then the timer thread ends; then the transport closes.
// The ports go last and outside the lock, because MediaPorts::close joins its thread and pauses
// for 500 ms. With nothing started, the same steps run and no ports are closed.
void PhoneAgent::stopEngine() {
    bool mediaOpen = false;
    {
        Operation operation(*this);
        mediaOpen = mediaOpen_;
        mediaOpen_ = false;
        if (refreshTimer_ != 0) timers_.Cancel(refreshTimer_);
        if (tickTimer_ != 0) timers_.Cancel(tickTimer_);
        refreshTimer_ = tickTimer_ = 0;
        running_ = false;
    }
    // Joins the timer thread, which may be waiting for the lock: never under it.
    timers_.Stop();
    {
        Operation operation(*this);
        transport_.close();
    }
    // Also after a start that failed later on.
    if (mediaOpen) media_.close();
}

std::string PhoneAgent::localAddress() const {
    std::lock_guard<std::mutex> guard(lock_);
    return transport_.localAddress();
}

// Made once per start and then altered in place, so the Call-ID and From tag stay the same over
// all REGISTERs of that start. The user parts are still empty here; sendRegister fills them in.
void PhoneAgent::buildRegisterTemplate() {
    register_ = SipMessage{};
    register_.type = SipMethod::Register;
    register_.requestUri.host = server_.view();
    const std::string& local = transport_.localAddress();
    auto via = std::make_shared<SipViaHeader>();
    via->host = local;
    via->port = "5060";
    via->setBranch("z9hG4bK" + randomHex());
    register_.addHeader(via);
    auto to = std::make_shared<SipToHeader>();
    to->uri.host = server_.view();
    register_.addHeader(to);
    auto from = std::make_shared<SipFromHeader>();
    from->uri.host = server_.view();
    from->param.name = "tag";
    // The tag has 25 characters: eight of host tag, a hyphen and sixteen random digits. The
    // Call-ID's local part uses the same pieces in the opposite order.
    from->param.value = hostTag() + "-" + randomHex() + randomHex();
    register_.addHeader(from);
    auto callId = std::make_shared<SipCallIdHeader>();
    callId->localId = randomHex() + randomHex() + "-" + hostTag();
    callId->host = local;
    register_.addHeader(callId);
    auto cseq = std::make_shared<SipCSeqHeader>();
    cseq->method = "REGISTER";
    register_.addHeader(cseq);
    auto contact = std::make_shared<SipContactHeader>();
    contact->uri.host = local;
    contact->uri.port = "5060";
    register_.addHeader(contact);
    auto expires = std::make_shared<SipExpiresHeader>();
    // 300 seconds against a refresh every 120: if the refresh at 120 s is lost, the one at 240 s
    // still comes before the registration lapses.
    expires->value = 300;
    register_.addHeader(expires);
    auto hops = std::make_shared<SipMaxForwardsHeader>();
    hops->value = 70;
    register_.addHeader(hops);
    auto agent = std::make_shared<SipUserAgentHeader>();
    agent->text = kUserAgent;
    register_.addHeader(agent);
    // No body, said outright: registrars warn about a request that leaves its length open.
    register_.addHeader(std::make_shared<SipContentLengthHeader>());
}

// Needs the template and the call's setup to be in place, so init calls it after both. It changes
// only addresses and keeps the tag and the Call-ID's local part. If the new server cannot be
// located, the old local address stays while the server fields still change.
void PhoneAgent::applyServerAddress() {
    // A call under way keeps the address its dialog was made with.
    if (call_.state() == callstate::kIdle && transport_.locate(server_.view())) {
        const std::string& local = transport_.localAddress();
        if (auto* via = register_.first<SipViaHeader>(SipHeaderKind::Via)) via->host = local;
        if (auto* callId = register_.first<SipCallIdHeader>(SipHeaderKind::CallId)) callId->host = local;
        if (auto* contact = register_.first<SipContactHeader>(SipHeaderKind::Contact)) contact->uri.host = local;
        call_.setLocalAddress(local);
    }
    register_.requestUri.host = server_.view();
    if (auto* to = register_.first<SipNameAddressHeader>(SipHeaderKind::To)) to->uri.host = server_.view();
    if (auto* from = register_.first<SipNameAddressHeader>(SipHeaderKind::From)) from->uri.host = server_.view();
    call_.setServerAddress(server_.view());
    // A dotted server address is the only sender whose datagrams count.
    in_addr address{};
    transport_.setServerAddress(inet_pton(AF_INET, server_.c_str(), &address) == 1 ? address.s_addr : 0);
}

// init, setAccount and updateDirection all end here, so they may come in any order, and whichever
// supplies the last missing piece sends the REGISTER. firstRegisterSent_ is cleared only by init,
// so later account or address changes do not send another at once. Accounts of type 1 get no
// refresh timer.
void PhoneAgent::maybeSendFirstRegister() {
    if (!running_ || firstRegisterSent_ || !account_.complete() || server_.empty()) return;
    firstRegisterSent_ = true;
    registerAnswered_ = false;
    registerRetries_ = 0;
    sendRegister();
    timers_.Schedule(this, kRegisterRetryMs, false, kTimerRegisterRetry);
    if (refreshTimer_ == 0 && account_.type != 1)
        refreshTimer_ = timers_.Schedule(this, kRefreshMs, true, kTimerRefresh);
}

// The names are copied from account_ on each send, so a changed account shows in the next REGISTER
// built here.
void PhoneAgent::sendRegister() {
    // The account user registers, not a placeholder.
    for (SipHeaderKind kind : {SipHeaderKind::To, SipHeaderKind::From}) {
        if (auto* header = register_.first<SipNameAddressHeader>(kind)) {
            header->displayName = account_.displayName.view();
            header->uri.user = account_.user.view();
        }
    }
    if (auto* contact = register_.first<SipContactHeader>(SipHeaderKind::Contact))
        contact->uri.user = account_.user.view();
    // The current number is used without advancing it; callers that need a new one call nextCseq
    // first. The call control can advance the same counter, so the number sent is kept in
    // lastRegisterCseq_ for matching the response.
    register_.setCseqNumber(cseq_.load());
    if (auto* expires = register_.first<SipExpiresHeader>(SipHeaderKind::Expires)) expires->value = 300;
    transport_.send(register_);
    lastRegisterCseq_ = register_.cseqNumber();
}

// One event code serves both outcomes: a refusal passes the status as a, for instance 403, and 0
// as b, while an acceptance passes 0 as a and the user's name as b. Clearing refreshTimer_ lets a
// later acceptance schedule the refresh again.
void PhoneAgent::refuseRegistration(std::int32_t status) {
    raise(event::kRegistration, static_cast<std::uintptr_t>(status), 0);
    registration_ = regstate::kRefused;
    if (refreshTimer_ != 0) timers_.Cancel(refreshTimer_);
    refreshTimer_ = 0;
    call_.hangUp();
}

int PhoneAgent::setAccount(int type, const char* displayName, const char* user) {
    if ((type != 1 && type != 2) || !displayName || !user) return 0;
    Operation operation(*this);
    account_.type = type;
    account_.user = user;
    account_.displayName = displayName;
    registration_ = regstate::kRegistered;
    maybeSendFirstRegister();
    return 1;
}

// The password is read only when a 401 is answered, so setting it sends nothing, and it has to be
// there before the challenge arrives.
int PhoneAgent::setPassword(const char* password) {
    if (!password) return 0;
    Operation operation(*this);
    account_.password = password;
    return 1;
}

int PhoneAgent::updateDirection(int slot, const char* address) {
    if (!address || std::strlen(address) > 15 || (slot != 1 && slot != 2)) return 0;
    Operation operation(*this);
    slots_[slot - 1] = address;
    server_ = address;
    if (running_) {
        applyServerAddress();
        maybeSendFirstRegister();
    }
    return 1;
}

int PhoneAgent::startCall(const char* peerName, const char* peerNumber, const CallDevices* devices, int video) {
    if (!running_) return 0;
    if (!devices || !devices->capture || !devices->playback) return 0;
    // A null or empty number passes and reaches the call as an empty text. Otherwise up to 24
    // digits are accepted and nothing else, so "+49" is refused for its plus sign. The length is
    // tested first, so an overlong text is not scanned digit by digit.
    if (peerNumber) {
        const std::size_t length = std::strlen(peerNumber);
        bool digits = length <= 24;
        for (std::size_t i = 0; digits && i < length; ++i) digits = peerNumber[i] >= '0' && peerNumber[i] <= '9';
        if (!digits) {
            lastError_ = lasterror::kBadPeerNumber;
            return 0;
        }
    }
    Operation operation(*this);
    if (!account_.complete()) {
        lastError_ = lasterror::kIncompleteAccount;
        return 0;
    }
    return call_.start(peerName ? peerName : "", peerNumber ? peerNumber : "", *devices);
}

int PhoneAgent::stopCall() {
    if (!running_) return 0;
    Operation operation(*this);
    // Queued before hangUp, so the host gets kEndedHere ahead of whatever the hang-up itself
    // queues. An idle call raises no event, and the return value is still 1.
    if (call_.state() != callstate::kIdle) raise(event::kEndedHere);
    call_.hangUp();
    return 1;
}

int PhoneAgent::forceToIdle() {
    if (!running_) return 0;
    Operation operation(*this);
    if (call_.state() != callstate::kIdle) raise(event::kEndedHere);
    call_.resetToIdle();
    return 1;
}

std::uint32_t PhoneAgent::isIdle() const { return callState() == callstate::kIdle ? 1 : 0; }

std::uint32_t PhoneAgent::callState() const {
    std::lock_guard<std::mutex> guard(lock_);
    return call_.state();
}

// The pointer stays good until the same thread asks again, which overwrites the copy; other
// threads have their own.
const char* PhoneAgent::peerNumber() const {
    // A copy per calling thread, taken under the lock: the call's own field changes with the next call
    // on another thread while the host still reads what it was lent.
    thread_local char copy[32] = {};  // the 31 characters of the call's field and the end
    std::lock_guard<std::mutex> guard(lock_);
    const std::string_view number = call_.peerNumber().view();
    const std::size_t length = std::min(number.size(), sizeof copy - 1);
    number.copy(copy, length);
    copy[length] = '\0';
    return copy;
}

void PhoneAgent::sendDtmf(int key) {
    if (running_ && key >= 1 && key <= 12) media_.sendDtmf(key);
}

void PhoneAgent::setRecordVolume(std::uint16_t value, std::uint16_t min, std::uint16_t max) {
    if (max <= min) return;
    // The cast to double comes before the subtraction, so a value below min gives a negative
    // level, which becomes 0. For a range of 0 to 200, the value 50 gives 0.25. An empty or
    // reversed range was turned away above, which also rules out a division by zero.
    double level = (static_cast<double>(value) - min) / (max - min);
    media_.setRecordLevel(level < 0 ? 0 : level > 1 ? 1 : level);
}

void PhoneAgent::setPlayVolume(std::uint16_t value, std::uint16_t min, std::uint16_t max) {
    if (max <= min) return;
    const double share = (static_cast<double>(value) - min) / (max - min);
    // Maps the range onto -10000 at min to 0 at max: a quarter of the way up gives 2500 - 10000 =
    // -7500.
    media_.setPlayVolume(static_cast<int>(share * 10000 - 10000));
}

void PhoneAgent::receive(char* bytes, int length, std::uint32_t address, std::uint16_t port) {
    if (!running_ || !bytes || length <= 0) return;
    Operation operation(*this);
    // Tested again because the engine may have been stopped while this thread waited for the lock;
    // the first test only spares the lock when it is plainly stopped.
    if (!running_) return;
    transport_.receive(bytes, static_cast<std::size_t>(length), address, port, *this);
}

void PhoneAgent::wakeTimers(std::int64_t elapsedMs) { timers_.Wake(elapsedMs); }

void PhoneAgent::callTimer(int id) {
    Operation operation(*this);
    if (running_) call_.retransmit(id);
}

void PhoneAgent::OnTimer(int id, int kind) {
    Operation operation(*this);
    if (!running_) return;
    // Looked at on each timer firing, whatever its kind. The 400 ms tick has no branch of its own
    // below and serves to have this state noticed soon.
    if (mediaState_ == kMediaUnreachable) {
        registration_ = regstate::kNotRegistered;
        if (refreshTimer_ != 0) timers_.Cancel(refreshTimer_);
        refreshTimer_ = 0;
        call_.resetToIdle();
        raise(event::kMediaUnreachable);
        return;
    }
    if (kind == kTimerRefresh) {
        // handleRegisterMessage answers a 401 only when the REGISTER carries no Authorization, so
        // the old one must go for a new challenge to be answered.
        removeAll<SipAuthorizationHeader>(register_, SipHeaderKind::Authorization);
        nextCseq();
        sendRegister();
    } else if (kind == kTimerRegisterRetry) {
        if (registerAnswered_) {
            registerRetries_ = 0;
        } else if (registerRetries_ <= 3) {
            ++registerRetries_;
            timers_.Schedule(this, kRegisterRetryMs, false, kTimerRegisterRetry);
            removeAll<SipAuthorizationHeader>(register_, SipHeaderKind::Authorization);
            if (auto* expires = register_.first<SipExpiresHeader>(SipHeaderKind::Expires)) expires->value = 300;
            transport_.send(register_);  // the same CSeq
        } else {
            registerRetries_ = 0;
            registration_ = regstate::kNotRegistered;
            call_.resetToIdle();
            raise(event::kRegisterUnanswered);
        }
    }
}

std::optional<std::string_view> PhoneAgent::callCallId() const {
    if (call_.callId().empty()) return std::nullopt;
    return std::string_view(call_.callId());
}

std::optional<std::string_view> PhoneAgent::registerCallId() const { return register_.callId(); }

// The dispatch handlers run inside receive's Operation, so they queue events directly and must not
// open one of their own, which would deadlock. The status is read first because the message is
// moved away on the next line; a request counts as 0.
void PhoneAgent::handleCallMessage(std::unique_ptr<SipMessage> message) {
    const std::int32_t status = message->type == SipMethod::Response ? message->status : 0;
    if (std::uint32_t code = call_.handleMessage(std::move(message)); code != 0)
        raise(code, static_cast<std::uintptr_t>(status), 0);
}

void PhoneAgent::handleRegisterMessage(std::unique_ptr<SipMessage> message) {
    // Only final responses to our REGISTER count; a provisional one is no refusal.
    if (message->type != SipMethod::Response || message->status < 200) return;
    auto* cseq = message->first<SipCSeqHeader>(SipHeaderKind::CSeq);
    // The CSeq must be that of the newest REGISTER, so a late answer to an earlier one cannot
    // change the registration state.
    if (!cseq || cseq->method.view() != "REGISTER" || message->cseqNumber() != lastRegisterCseq_) return;
    const std::int32_t status = message->status;
    // A challenge does not count as an answer yet, so the retry timer goes on watching over the
    // REGISTER that carries the credentials.
    if (status != 401 && status != 407) registerAnswered_ = true;
    if (status == 200) {
        auto* expires = register_.first<SipExpiresHeader>(SipHeaderKind::Expires);
        // The expiry is that of our own REGISTER, not of the response. The event marks a change of
        // state only, so a 200 to a routine refresh raises nothing.
        if (expires && expires->value != 0 && registration_ != regstate::kRegistered) {
            const std::string user(account_.user.view());
            raiseTexts(event::kRegistration, nullptr, 0, &user);
            registration_ = regstate::kRegistered;
            if (refreshTimer_ == 0 && account_.type != 1)
                refreshTimer_ = timers_.Schedule(this, kRefreshMs, true, kTimerRefresh);
        }
        return;
    }
    auto* challenge = message->first<SipChallengeHeader>(SipHeaderKind::WwwAuthenticate);
    // A realm or nonce that cannot be written between quotes cannot be answered.
    if (status == 401 && !register_.first<SipAuthorizationHeader>(SipHeaderKind::Authorization) && challenge &&
        isSafeQuotedField(challenge->realm.view()) && isSafeQuotedField(challenge->nonce.view())) {
        auto answer = std::make_shared<SipAuthorizationHeader>();
        answer->withAccountType = account_.type != 2;
        answer->accountType = account_.type;
        answer->username = account_.user.view();
        answer->realm = challenge->realm.view();
        answer->nonce = challenge->nonce.view();
        answer->uri = "sip:" + std::string(slots_[1].view());
        // The digest is computed over the same uri text that the header carries, because the
        // registrar works out its own value from the header's fields.
        answer->response = digestResponse(account_.user.view(), account_.password.view(), challenge->nonce.view(),
                                          "REGISTER", challenge->realm.view(), answer->uri.view());
        removeAll<SipAuthorizationHeader>(register_, SipHeaderKind::Authorization);
        register_.addHeader(answer);
        nextCseq();
        sendRegister();
        return;
    }
    // Reached when a 401 follows credentials already sent, or when its challenge cannot be used.
    // Marking it answered stops the retry timer from repeating a refused REGISTER.
    if (status == 401) registerAnswered_ = true;
    refuseRegistration(status);
}

void PhoneAgent::handleOutsideMessage(std::unique_ptr<SipMessage> message) {
    if (message->type == SipMethod::Invite) {
        call_.handleIncomingInvite(std::move(message));
    } else if (message->type == SipMethod::Options) {
        raise(event::kOptions);
        // The request itself is turned into the response, so Via, From, To, Call-ID and CSeq go
        // back as they came, as SIP requires. The headers removed here describe the request's own
        // body and hops. Requests other than INVITE and OPTIONS are dropped without a reply.
        for (SipHeaderKind kind : {SipHeaderKind::Accept, SipHeaderKind::ContentType, SipHeaderKind::ContentLength,
                                   SipHeaderKind::MaxForwards})
            removeAll<SipHeader>(*message, kind);
        auto agent = std::make_shared<SipUserAgentHeader>();
        agent->text = kUserAgent;
        message->addHeader(agent);
        auto allow = std::make_shared<SipAllowHeader>();
        for (const char* method : {"REGISTER", "INVITE", "ACK", "OPTIONS", "BYE", "CANCEL", "PRACK", "MESSAGE"})
            allow->methods[allow->count++] = method;
        message->addHeader(allow);
        message->type = SipMethod::Response;
        message->status = 200;
        transport_.send(*message);
    }
}

}  // namespace sipphone
