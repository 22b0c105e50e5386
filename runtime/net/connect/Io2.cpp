/*
 * Gives a network element a second path over UDP, while messages without a leading '-' or '@' stay
 * with the base class. An outgoing datagram is framed by the connection driver and leaves by the
 * element's own socket or, if it has none, by the process-wide server socket. Incoming ones come
 * either from that server socket, through a registry keyed by identity, or from the own socket
 * polled in update; both roads meet in __acceptudp, which unscrambles, compares the check value
 * and hands on to accept. Small calls handled in netFun set up the path and correct it when an
 * address changes. The registry holds plain pointers, so an element has to leave it before it goes
 * away.
 */
#include "net/connect/Io2.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/String.h"
#include "core/system/System.h"
#include "net/connect/Frame.h"
#include "net/connect/UdpsConnect.h"
#include "platform/socket.h"

namespace {

// The element is not owned. Its id is stored beside it so that a lookup can compare the id at
// registration with the one the element has now.
struct IO2ENTRY {
    Io2* self;
    std::uint64_t id;
};

// A function-local static is built on first use, so an element constructed during static
// initialisation elsewhere still finds a finished map.
std::map<std::uint32_t, std::unique_ptr<IO2ENTRY>>& io2Registry() {
    static std::map<std::uint32_t, std::unique_ptr<IO2ENTRY>> registry;
    return registry;
}

// Counts up for the whole run, so default-constructed elements get different ids; only copying or
// assigning repeats one.
std::uint64_t nextIo2Id = 0;

// Limits one update: after this many reads the remaining datagrams stay in the socket until the
// next pass, so a flood cannot hold up the caller.
constexpr int kReadsPerUpdate = 1000;
// Peers' addresses kept from the server's answers: two for each of this many peers.
constexpr std::size_t kIntroducedPeers = 256;

std::uint64_t nowMs() { return static_cast<std::uint64_t>(System::currentTimeMillis()); }
int codeOf(const char* name) { return System::hascord(name); }

// The port counts as well, since clients behind one NAT share an ip and differ only there.
bool sameAddress(const IPADDRESS& a, const IPADDRESS& b) { return a.ip == b.ip && a.port == b.port; }

// Whether a call message a peer sent may run here: named and plain calls of the methods a client may
// call; no creation, relay, forwarding or close.
bool peerMayCall(const char* body, int length) {
    // The leading mark is stepped over so that the byte after it, which tells the kind of call, is
    // what gets judged.
    if (length > 0 && (body[0] == '-' || body[0] == '@' || body[0] == '!')) {
        ++body;
        --length;
    }
    if (length < 1) {
        return false;
    }
    std::uint32_t code = 0;
    // Here a 4-byte code follows directly, so 5 bytes are the least that can be read.
    if (body[0] == 'R') {
        if (length < 5) return false;
        std::memcpy(&code, body + 1, 4);
        return ItemIo::isClientCallable(static_cast<int>(code));
    }
    if (body[0] == 'r' || body[0] == 'w') {
        const void* nul = std::memchr(body + 1, '\0', static_cast<std::size_t>(length - 1));
        if (!nul) return false;
        // Offset just past the name's terminator. For 'r', "ab", a zero and a code, the zero is at
        // 3, at becomes 4 and length must be at least 8.
        const int at = static_cast<int>(static_cast<const char*>(nul) - body) + 1;
        if (at + 4 > length) return false;
        std::memcpy(&code, body + at, 4);
        return ItemIo::isClientCallable(static_cast<int>(code));
    }
    // strchr also matches the terminator of its list, so a body that starts with a zero byte is
    // refused too.
    return std::strchr("c*PQq", body[0]) == nullptr;
}

std::string textOf(IPADDRESS& address) { return Io::getIPaddress(address).getString(); }

// The parser is handed a writable private copy, and null text is parsed as an empty string.
IPADDRESS parseAddress(const char* text) {
    std::string copy = text ? text : "";
    return Io::getIPaddress(copy.data());
}

std::string addressBytes(const IPADDRESS& address) {
    // Bytes 0 to 3 hold the ip, 4 and 5 the port, both as they lie in memory; the last two stay
    // zero. The "~UDPCHK2_P2" branch of netFun reads the same offsets, so the two must change
    // together.
    char bytes[8] = {};
    std::memcpy(bytes, &address.ip, 4);
    std::memcpy(bytes + 4, &address.port, 2);
    return std::string(bytes, 8);
}

}  // namespace

Io2::Io2() : m_io2Id(nextIo2Id++) {
    // An entry already standing under this identity is replaced, which is why del checks whose
    // entry it finds before erasing.
    io2Registry()[identity()] = std::make_unique<IO2ENTRY>(IO2ENTRY{this, m_io2Id});
    registered_ = true;
}

// m_udp stays null because the destructor deletes it: two elements holding one socket would free
// it twice. The list of introduced peers also starts empty.
Io2::Io2(const Io2& other)
    : Io(other),
      m_udpConnected(other.m_udpConnected),
      m_io2Id(other.m_io2Id),
      m_lastUdpCheckTime(other.m_lastUdpCheckTime),
      m_udpLocalIp(other.m_udpLocalIp),
      m_udpIp(other.m_udpIp),
      m_udpIpOfSv(other.m_udpIpOfSv),
      serverUdp_(other.serverUdp_) {}

// The target keeps its own socket, registry entry and introduced peers; the base state, the id,
// the time and the addresses are taken over.
Io2& Io2::operator=(const Io2& other) {
    if (this != &other) {
        Io::operator=(other);
        m_udpConnected = other.m_udpConnected;
        m_io2Id = other.m_io2Id;
        m_lastUdpCheckTime = other.m_lastUdpCheckTime;
        m_udpLocalIp = other.m_udpLocalIp;
        m_udpIp = other.m_udpIp;
        m_udpIpOfSv = other.m_udpIpOfSv;
        serverUdp_ = other.serverUdp_;
    }
    return *this;
}

Io2::~Io2() {
    // Called from a destructor, this runs Io2's own del and no override further down. The block
    // after it covers the case where Io::del() returned false and del left before unregistering.
    del();
    if (registered_) {
        io2Registry().erase(identity());
        registered_ = false;
    }
    delete m_udp;
    m_udp = nullptr;
}

int Io2::ISTHISCLASS(int code) {
    static const int io2Code = codeOf("Io2");
    return code == io2Code ? 1 : Io::ISTHISCLASS(code);
}

bool Io2::del() {
    // If the base class returns false, nothing is undone here and the element stays registered.
    if (!Io::del()) {
        return false;
    }
    if (registered_) {
        auto& registry = io2Registry();
        auto found = registry.find(identity());
        // The key may by now belong to another element, so only an entry that points back here is
        // removed.
        if (found != registry.end() && found->second->self == this) {
            registry.erase(found);
        }
        registered_ = false;
    }
    return true;
}

const char* Io2::GetRecordName() { return GetStaticRecordName(); }
Item* Io2::clone() { return new Io2(); }
const char* Io2::getClassName() { return "Io2"; }
void Io2::OnUdpConnected(IPADDRESS&) {}

void Io2::OnDisConnected() {
    // Cleared before the base handler runs, so code called from there sees no UDP path; update
    // asks for a new one once the connection is back.
    m_udpConnected = false;
    Io::OnDisConnected();
}

String Io2::__getUdpNetIpAndLocIp() {
    return String(textOf(m_udpIp) + "," + textOf(m_udpLocalIp));
}

std::uint32_t Io2::localAddress() {
    for (std::uint32_t ip : platform::net::localIPv4Addresses()) {
        if ((ip & 0xFF) != 127) {
            return ip;
        }
    }
    return 0x0100007F;
}

void Io2::open(const char* define) {
    const std::string text = define ? define : "";
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (text.rfind("sockets:://", 0) == 0 || text.rfind("socket:://", 0) == 0) {
        Io::open(define);
        return;
    }
    if (text.rfind("udp:://", 0) != 0) {
        // The element cannot work without a path it knows; it says so and stays without one.
        alert("IO2 do not allow driver like [%s]", text.c_str());
        return;
    }
    // Cleared before the socket is reopened, so that update repeats "~UDPCHK" until the new path
    // is answered.
    m_udpConnected = false;
    if (!m_udp) {
        m_udp = new UdpSocket();
    } else {
        m_udp->close();
    }
    std::string host;
    int port = 0;
    // The prefix has 7 characters, so "udp:://host:9000" is parsed as "host:9000".
    if (!IoConnect::getIpAndPort(text.c_str() + 7, host, port)) {
        System::Print("io2 open err;%s\n", text.c_str());
        return;
    }
    if (m_udp->openTo(host.c_str(), port)) {
        System::Print("io2 open udp %s:%d", host.c_str(), port);
        m_udpIp = m_udp->address();
        // Kept apart from m_udpIp: that one says where datagrams go, this one is what the senders
        // of incoming datagrams are compared with.
        serverUdp_ = m_udpIp;
    } else {
        System::Print("io2 open udp err %s:%d", host.c_str(), port);
    }
    m_udpLocalIp = IPADDRESS();
    m_udpLocalIp.ip = localAddress();
    m_udpLocalIp.port = platform::net::swapPort(static_cast<std::uint16_t>(m_udp->localPort()));
    const std::string local = textOf(m_udpLocalIp);
    System::Print("io2 open udp LocalHostAddr=%s", local.c_str());
    sendText("-~UDPCHK", local);
}

void Io2::sendText(const char* method, const std::string& text) {
    ItemIo::too(method, text.c_str(), -1, nullptr);
}

void Io2::send(const char* data, int length, IPADDRESS* to) {
    if (!data || length == 0) {
        return;
    }
    if (data[0] != '-' && data[0] != '@') {
        Io::send(data, length, to);
        return;
    }
    IPADDRESS* destination = to ? to : &m_udpIp;
    // Needed even for UDP, because the driver holds the key and its getWrite does the framing.
    IoConnect* driver = __getConnectDriver();
    if (destination->ip == 0 || !driver) {
        return;
    }
    // A negative length means terminated text, and the terminator travels too: "-ab" gives 4
    // bytes. The copy is needed because the first byte is overwritten next.
    std::string message(data, static_cast<std::size_t>(length < 0 ? std::strlen(data) + 1 : length));
    message[0] = '@';
    // ioKey becomes the header's index word, by which aceeptUdpMsg on the receiving side finds its
    // element. The result is empty when the payload exceeds the frame limit.
    const std::string framed = driver->getWrite(message.data(), static_cast<int>(message.size()), ioData().ioKey);
    if (framed.empty()) {
        return;
    }
    int r = 0;
    // The own socket has precedence; an element that never opened one answers through the shared
    // server socket.
    if (m_udp) {
        r = m_udp->sendTo(framed.data(), static_cast<int>(framed.size()), destination);
        if (r < 0) {
            System::Print("send udp err1 %d ", -r);
        }
    } else if (g_udpServerSocket) {
        r = g_udpServerSocket->sendTo(framed.data(), static_cast<int>(framed.size()), destination);
        if (r < 0) {
            System::Print("send udp err2 %d ", -r);
        }
    } else {
        return;
    }
    Io::SENDLENGTH += static_cast<std::uint32_t>(framed.size());
}

void Io2::aceeptUdpMsg(const char* frame, int len, IPADDRESS& from) {
    if (!frame || len < frame::kHeaderSize || len > frame::kMaxFrame) {
        return;
    }
    const frame::Header header = frame::readHeader(reinterpret_cast<const unsigned char*>(frame));
    if (header.length < frame::kHeaderSize || header.length > len) {
        return;
    }
    auto& registry = io2Registry();
    auto found = registry.find(header.index);
    if (found == registry.end()) {
        return;
    }
    Io2* element = found->second->self;
    // The entry counts only while its id still equals the element's; otherwise the datagram is
    // dropped and both halves of the stored id are logged.
    if (found->second->id != element->m_io2Id) {
        System::Print("io2 same pt ,dif ip sv=%d in=%d", static_cast<int>(found->second->id >> 32),
                      static_cast<int>(found->second->id & 0xFFFFFFFFu));
        return;
    }
    if (element->isDestroyed()) {
        return;
    }
    // The 1 marks the road through the server socket: the peer filter is skipped and the sender's
    // address may be adopted.
    element->__acceptudp(frame, len, from, 1);
}

void Io2::__acceptudp(const char* frame, int len, IPADDRESS& from, int viaServer) {
    if (len < frame::kHeaderSize) {
        System::Print("udp len err %d %d", len, frame::kHeaderSize);
        return;
    }
    const frame::Header header = frame::readHeader(reinterpret_cast<const unsigned char*>(frame));
    // Checked here too, since update passes in raw datagrams that did not go through aceeptUdpMsg.
    // Bytes beyond header.length are ignored.
    if (header.length < frame::kHeaderSize || header.length > len || header.length > frame::kMaxFrame) {
        System::Print("udp len err %d %d", len, frame::kHeaderSize);
        return;
    }
    Io::READLENGTH += static_cast<std::uint32_t>(header.length);
    const int payloadLength = header.length - frame::kHeaderSize;
    if (payloadLength < 2) {
        return;
    }
    IoConnect* driver = __getConnectDriver();
    if (!driver) {
        return;
    }
    // Unscrambling rewrites in place and the frame is const, so a copy is used. The zero added
    // behind it ends the payload for handlers that read it as text.
    std::vector<char> payload(frame + frame::kHeaderSize, frame + header.length);
    payload.push_back('\0');
    // The negative length selects unscrambling. The type is passed as kDatagram whatever the
    // header says.
    const int check = driver->getKeyCord(frame::kDatagram, static_cast<int>(header.index), payload.data(), -payloadLength);
    if (check != header.check) {
        System::Print("udp key err %d %d", check, static_cast<int>(header.check));
        return;
    }
    // A peer the server introduced is another client: it may make only the calls a client may make of
    // its server.
    if (!viaServer && isclient() && !sameAddress(from, serverUdp_) && !peerMayCall(payload.data(), payloadLength)) {
        System::Print("peer call refused [udp] %s\n", textOf(from).c_str());
        return;
    }
    // The address moves only for a datagram that checked out.
    if (viaServer && !sameAddress(from, m_udpIp)) {
        // The record moves first, because a send without an address goes to m_udpIp and the notice
        // has to reach the new place.
        m_udpIp = from;
        sendText("-~NEWUDPIP_P2", textOf(m_udpIp));
    }
    // The sender goes along, since netFun takes a message with an address for a datagram.
    accept(payload.data(), payloadLength, &from);
}

void Io2::update() {
    Io::update();
    if (isDestroyed() || !m_udp) {
        return;
    }
    const std::uint32_t passes = getUpdateCount();
    if (passes % 5 == 0 && !m_udpConnected && isConnected()) {
        sendText("-~UDPCHK", textOf(m_udpLocalIp));
    }
    const std::uint64_t now = nowMs();
    // The signed difference copes with a clock set back: 5000 against a stored 9000 gives -4000
    // and not a huge unsigned gap.
    if (static_cast<std::int64_t>(now - m_lastUdpCheckTime) > 1000) {
        m_lastUdpCheckTime = now;
        const std::string bytes = addressBytes(m_udpIpOfSv);
        ItemIo::too("-~UDPCHK2_P2", bytes.data(), 8, nullptr);
    }
    char buffer[frame::kMaxFrame + 2];
    int reads = 0;
    while (m_udp && m_udp->readable()) {
        if (reads == kReadsPerUpdate) {
            System::Print("too many udp msg\n");
            break;
        }
        ++reads;
        IPADDRESS sender;
        const int count = m_udp->recvFrom(buffer, frame::kMaxFrame, &sender, 0);
        // Failed and tiny reads are passed over, and a datagram from an unknown sender is used up
        // by the read, so it does not block those behind it.
        if (count >= 4 && takesDatagramFrom(sender)) {
            __acceptudp(buffer, count, sender, 0);
            // A handled message can destroy the element, and nothing more may be delivered to it
            // then.
            if (isDestroyed()) {
                return;
            }
        }
    }
}

bool Io2::takesDatagramFrom(const IPADDRESS& from) const {
    if (sameAddress(from, serverUdp_)) {
        return true;
    }
    for (const IPADDRESS& peer : introduced_) {
        if (sameAddress(from, peer)) {
            return true;
        }
    }
    return false;
}

void Io2::rememberIntroducedPeers(const char* addresses) {
    // "public,local", or "NO" for a member without a confirmed path.
    const std::string text = addresses ? addresses : "";
    for (std::size_t at = 0; at < text.size();) {
        // The last piece has no comma, so npos is cut to the size. "a:5,NO" gives "a:5" with at =
        // 4, then "NO" with at = 7, which ends the loop; "NO" is skipped for want of a colon.
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string one = text.substr(at, end - at);
        at = end + 1;
        if (one.find(':') == std::string::npos) {
            continue;
        }
        const IPADDRESS address = parseAddress(one.c_str());
        // Keeps duplicates and the server's own address out of the list.
        if (address.port == 0 || takesDatagramFrom(address)) {
            continue;
        }
        // New addresses go to the back, so at 512 entries the one at the front is the oldest and
        // makes room.
        if (introduced_.size() >= 2 * kIntroducedPeers) {
            introduced_.erase(introduced_.begin());
        }
        introduced_.push_back(address);
    }
}

// A code handled here returns 1 even when its conditions fail, so a refused message is used up and
// does not reach the base class.
std::intptr_t Io2::netFun(int code, const char* data, IOMSG& message) {
    static const int udpChkCode = codeOf("~UDPCHK");
    static const int udpOkCode = codeOf("~UDPOK");
    static const int udpChk2Code = codeOf("~UDPCHK2_P2");
    static const int newUdpIpCode = codeOf("~NEWUDPIP_P2");
    static const int askIp2Code = codeOf("~ASKIP2");
    static const int askIp2OkCode = codeOf("~ASKIP2OK");
    // The UDP messages count only when they came as datagrams.
    const bool datagram = message.from != nullptr;
    // A client's path is its server's to tell ("~UDPOK", "~NEWUDPIP_P2", from the server's address);
    // the questions that move a path to the datagram's sender are answered only by the server's
    // element, which a datagram reaches only under the key the server gave the client over TCP.
    const bool serverSide = !isclient();
    if (code == udpChkCode) {
        if (serverSide && datagram && data && message.len > 0) {
            m_udpLocalIp = parseAddress(data);
            // The target is the address the datagram came from, not the one in its text, which is
            // the client's local address. It must be set before the reply, which both goes to it
            // and reports it.
            m_udpIp = *message.from;
            m_udpConnected = true;
            OnUdpConnected(*message.from);
            sendText("-~UDPOK", textOf(m_udpIp));
        }
        return 1;
    }
    if (code == udpOkCode) {
        if (datagram && data && message.len > 0 && sameAddress(*message.from, serverUdp_)) {
            m_udpIp = *message.from;
            // The text is this client's own address as the server saw it; update sends it back in
            // each "~UDPCHK2_P2".
            m_udpIpOfSv = parseAddress(data);
            System::Print("my udp ip %s\n", textOf(m_udpIpOfSv).c_str());
            m_udpConnected = true;
            OnUdpConnected(*message.from);
        }
        return 1;
    }
    if (code == udpChk2Code) {
        if (serverSide && datagram && data && message.len >= 8) {
            IPADDRESS told;
            std::memcpy(&told.ip, data, 4);
            std::memcpy(&told.port, data + 4, 2);
            // Either record can be stale: the server's, if the sender differs, or the client's, if
            // the address it told differs. When both agree nothing is sent.
            if (!sameAddress(*message.from, m_udpIp) || !sameAddress(told, m_udpIp)) {
                m_udpIp = *message.from;
                sendText("-~NEWUDPIP_P2", textOf(m_udpIp));
            }
        }
        return 1;
    }
    if (code == newUdpIpCode) {
        if (datagram && data && message.len > 0 && sameAddress(*message.from, serverUdp_)) {
            m_udpIp = *message.from;
            m_udpIpOfSv = parseAddress(data);
            // Restarts the one-second wait, because the check that update would send goes out
            // right here.
            m_lastUdpCheckTime = nowMs();
            const std::string bytes = addressBytes(m_udpIpOfSv);
            ItemIo::too("-~UDPCHK2_P2", bytes.data(), 8, nullptr);
        }
        return 1;
    }
    if (code == askIp2Code) {
        // The name is used as a C string below, so a terminator has to be found first.
        if (!data || message.len < 1 || !std::memchr(data, '\0', static_cast<std::size_t>(message.len) + 1)) {
            return 1;
        }
        Item* group = getGroup();
        Item* member = group ? group->find(data, true) : nullptr;
        Item* connection = member ? member->getIo() : nullptr;
        if (!connection) {
            return 1;
        }
        std::string answer = data;
        auto* memberIo = dynamic_cast<Io2*>(connection);
        // A connection of another class gives null in the cast and is answered like one without a
        // path: "name,NO" instead of "name,public,local".
        if (!memberIo || !memberIo->udpIsConnected()) {
            answer += ",NO";
        } else {
            answer += ",";
            answer += memberIo->__getUdpNetIpAndLocIp().getString();
        }
        // Without a leading '-' the answer goes over TCP, which the receiver demands before it
        // remembers the peers.
        ItemIo::too("~ASKIP2OK", answer.c_str(), -1, message.from);
        return 1;
    }
    if (code == askIp2OkCode) {
        PARAM values[2];
        if (!data || Item::getParamByStr("ss", data, values, message.len) < 2) {
            return 1;
        }
        if (!datagram && isclient() && values[1].text) {
            rememberIntroducedPeers(values[1].text);
        }
        Window* window = getWindow();
        Item* target = window ? windowAsItem(window)->find(values[0].text, true) : nullptr;
        if (!target) {
            System::Print("io2 ASKIP2OK no this obj[%s]", values[0].text ? values[0].text : "");
            return 1;
        }
        // message.data points into this string, so it has to live until the forwarded call
        // returns. The length includes the terminator: "NO" gives 3.
        const std::string rest = values[1].text ? values[1].text : "";
        message.data = rest.c_str();
        message.len = static_cast<int>(rest.size()) + 1;
        target->ItemIo::netFun("~ASKIP2OK", message);
        return 1;
    }
    return Io::netFun(code, data, message);
}

// Frees the entries, not the elements; an element deleted afterwards simply finds nothing to
// erase.
void Io2::releaseRegistry() { io2Registry().clear(); }
std::size_t Io2::registrySize() { return io2Registry().size(); }
