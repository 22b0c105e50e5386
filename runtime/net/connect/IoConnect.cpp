/*
 * Forms the common part of the connection drivers: framing, checking, queueing and the
 * connection's state, with the real transport left to derived classes. These are registered as
 * prototypes by kind and cloned when a connection is needed. Incoming stream bytes enter at
 * deliverStream, are cut into frames by OnReceive and go to the owning element; outgoing messages
 * pass through __send, which has getWrite number and scramble them. Both ends must share the key,
 * and ordered frames carry a running count, so they have to be sent in the order in which they
 * were framed. initData resets key, counts and queue at the start of a connection.
 */
#include "net/connect/IoConnect.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/String.h"
#include "core/system/System.h"
#include "net/connect/Frame.h"
#include "net/connect/Io.h"
#include "platform/socket.h"

namespace {

// The kind is the index, and kinds without a driver are null slots. The list owns its prototypes.
std::vector<IoConnect*>& registry() {
    static std::vector<IoConnect*> prototypes;
    return prototypes;
}

bool socketsStarted = false;

// The first address of a host name or dotted text, in dotted form.
bool resolveHost(const std::string& host, std::string& dotted) {
    std::uint32_t ip = 0;
    if (platform::net::resolveIPv4(host.c_str(), &ip) != 0) {
        return false;
    }
    // The longest dotted form has 15 characters, plus the terminator.
    char text[16];
    platform::net::dottedText(ip, text);
    dotted = text;
    return true;
}

// Writes the lowest byte first on every machine: 0x11223344 becomes 44 33 22 11.
void putU32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

IoConnect::~IoConnect() = default;

std::uint32_t IoConnect::identity() const { return m_io ? m_io->identity() : 0; }

// Both ordered counts restart at 0, and messages still queued are dropped, so nothing from an
// earlier connection is sent under the new key.
void IoConnect::initData() {
    m_sendCache.clear();
    mReadindex = 0;
    m_writeIndex = 0;
    m_writeIndexExpress = 0;
    m_key = identity();
    System::Print("!!!!! init data\n");
}

// A driver that does not override this cannot be made by __NEW, which passes the null on.
IoConnect* IoConnect::clone() { return nullptr; }
int IoConnect::open(const char*, int) { return 0; }
int IoConnect::connectto(const char*, int) { return 0; }
// The -1 matters: __send takes it as a failure, whereas 0 would count as a partial send and be
// queued.
int IoConnect::send(const char*, int, IPADDRESS*) { return -1; }

// The sign of len picks the direction: zero or more scrambles, negative unscrambles -len bytes.
// Both work in place and return the check value, which the sender stores and the receiver
// compares.
int IoConnect::getKeyCord(std::uint8_t type, int index, void* data, int len) {
    auto* bytes = static_cast<unsigned char*>(data);
    const auto number = static_cast<std::uint32_t>(index);
    if (len >= 0) {
        return frame::scramble(type, number, m_key, bytes, len);
    }
    return frame::unscramble(type, number, m_key, bytes, -len);
}

int IoConnect::getKeyCord_2(std::uint8_t, int, void*, int) { return 0; }

std::string IoConnect::getWrite(const char* data, int len, unsigned long index) {
    if (!data) {
        return {};
    }
    // Terminated text is sent with its terminator, so "ab" becomes 3 bytes.
    if (len < 0) {
        len = static_cast<int>(std::strlen(data)) + 1;
    }
    if (len < 1 || len > frame::kMaxPayload) {
        return {};
    }
    std::string out(static_cast<std::size_t>(len + frame::kHeaderSize), '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // The payload goes behind the space for the header and is scrambled there, which leaves the
    // caller's data untouched.
    std::memcpy(bytes + frame::kHeaderSize, data, static_cast<std::size_t>(len));
    std::uint8_t type = frame::typeOfFirstByte(data[0]);
    // A datagram transport can lose or swap frames, which the strict count of ordered frames does
    // not allow.
    if (type == frame::kOrdered && m_drivertype == KIND_UDP_CLIENT) {
        type = frame::kUnreliable;
    }
    std::uint32_t number = 0;
    if (type == frame::kOrdered) {
        // Taking a number uses it up: an ordered frame that is built but never sent leaves a gap,
        // which the receiver reports as a sequence error.
        number = m_writeIndex++;
    } else if (type == frame::kDatagram) {
        number = static_cast<std::uint32_t>(index);
    } else {
        number = m_writeIndexExpress++;
    }
    // Has to come before writeHeader, since it yields the check value that the header carries.
    const int check = getKeyCord(type, static_cast<int>(number), bytes + frame::kHeaderSize, len);
    frame::writeHeader(bytes, len + frame::kHeaderSize, type, static_cast<std::uint16_t>(check), number);
    return out;
}

std::string IoConnect::getWrite_2(const char*, int, unsigned long) { return {}; }
int IoConnect::canRelease() { return 1; }
int IoConnect::close() { return 0; }

void IoConnect::printPeerLine() {
    const std::string address = m_io ? m_io->getIPaddress().getString() : std::string();
    String script;
    if (m_io) {
        m_io->getZmlstring("", &script);
    }
    System::Print("connect to %s ip=%s io=%s zml=%s\n", m_host.c_str(), address.c_str(),
                  m_io ? m_io->getClassName() : "", script.c_str() ? script.c_str() : "");
}

namespace {

// Bytes as a diagnostic line shows them: control bytes (below 21) as '.', the rest as they are.
std::string shownBytes(const unsigned char* bytes, int length) {
    std::string shown(static_cast<std::size_t>(length > 0 ? length : 0), '.');
    for (int i = 0; i < length; ++i) {
        if (bytes[i] >= 21) {
            shown[static_cast<std::size_t>(i)] = static_cast<char>(bytes[i]);
        }
    }
    return shown;
}

}  // namespace

// Returns how many bytes were used up. 0 asks the caller to come back with more data; a positive
// count is to be skipped, also when the frame was refused.
int IoConnect::OnReceive(char* buf, int len, IPADDRESS* from) {
    if (!m_io) {
        System::Print("OnReceive err %d len=%d sz=%d\n", static_cast<int>(identity()), len, frame::kHeaderSize);
        return 0;
    }
    if (len < frame::kHeaderSize) {
        return 0;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(buf);
    const frame::Header header = frame::readHeader(bytes);
    const int L = header.length;
    if (L < frame::kHeaderSize) {
        // A length below the header can never be skipped by its own count: a stream that sends one is
        // out of step for good and is closed; a datagram is dropped whole.
        System::Print("协议长度超过合法范围[%d]", L);
        if (isStreamKind()) {
            close();
        }
        return len;
    }
    // The frame is not complete yet: with 100 bytes announced and 60 present nothing is used up,
    // and the same start is read again later.
    if (L > len) {
        return 0;
    }
    // The frame is complete, so it can be skipped by its own length and the stream stays in step.
    if (L > frame::kMaxFrame) {
        System::Print("协议长度超过合法范围[%d]", L);
        return L;
    }
    const std::uint32_t n = header.index;
    if (header.type == frame::kOrdered) {
        const std::uint32_t expected = mReadindex;
        // A number below the expected one is a repeated or late frame; it is dropped and the
        // connection stays open.
        if (expected > n) {
            System::Print("消息次序错误1：old=%d new=%d this=%d %d\n", static_cast<int>(expected), static_cast<int>(n),
                          static_cast<int>(identity()), m_drivertype);
            return L;
        }
        // A higher number means frames are missing: with 5 expected and 7 received, 5 and 6 are
        // lost. The count then goes on from 8, and the frame still has to pass the key check
        // below.
        if (expected < n) {
            if (isStreamKind()) {
                breakKey();
            }
            if (m_drivertype == KIND_TCP_ACCEPTED) {
                close();
                System::Print("INDEX err[%s]\n", shownBytes(bytes, L).c_str());
                printPeerLine();
            }
            System::Print("消息次序错误2：old=%d new=%d this=%d type=%d\n", static_cast<int>(expected),
                          static_cast<int>(n), static_cast<int>(identity()), m_drivertype);
        }
        mReadindex = n + 1;
    }
    Io::READLENGTH += static_cast<std::uint32_t>(L);
    // Here the index just records the last number seen, for every frame type; an ordered frame
    // with that same number is then not refused as old.
    if (m_drivertype == KIND_UDP_CLIENT) {
        mReadindex = n;
    }
    char* payload = buf + frame::kHeaderSize;
    // Unscrambles in the caller's buffer, so from here on the payload lies there in clear.
    const int c = getKeyCord(header.type, static_cast<int>(n), payload, -(L - frame::kHeaderSize));
    if (c == header.check) {
        m_io->accept(payload, L - frame::kHeaderSize, from);
        return L;
    }
    // The payload is shown as it came, scrambled: what a peer sent in clear (a login, say) stays out of
    // the log.
    frame::scramble(header.type, n, m_key, reinterpret_cast<unsigned char*>(payload), L - frame::kHeaderSize);
    if (isStreamKind()) {
        breakKey();
    }
    System::Print("!!key err curkey=%d lpHread->key=%d mReadindex=%d index=[%d]\r\nm_drivertype=%d\r\nbuf=[%s] ", c,
                  header.check, static_cast<int>(mReadindex), static_cast<int>(n), m_drivertype,
                  shownBytes(reinterpret_cast<const unsigned char*>(payload), L - frame::kHeaderSize).c_str());
    printPeerLine();
    // One bad datagram does not end a UDP client; the other kinds are closed.
    if (m_drivertype != KIND_UDP_CLIENT) {
        close();
    }
    return L;
}

// Takes as many whole frames as the data holds. For 250 bytes with frames of 100 each, the result
// is 200, and the caller must keep the last 50 in front of its next read.
int IoConnect::deliverStream(char* data, int len) {
    int consumed = 0;
    while (consumed < len) {
        const int n = OnReceive(data + consumed, len - consumed, nullptr);
        if (n <= 0) {
            break;
        }
        consumed += n;
    }
    return consumed;
}

int IoConnect::OnReceive_2(char*, int, IPADDRESS*) { return 0; }

int IoConnect::del() {
    if (m_active == STATE_DELETED) {
        return 1;
    }
    if (m_active == STATE_LINKED || m_active == STATE_CONNECTED) {
        // Must run before the state changes: OnClose tells the element of the loss only if it
        // still finds STATE_CONNECTED.
        close();
    }
    m_active = STATE_DELETED;
    return 1;
}

void IoConnect::update() {
    if (m_sendCache.empty()) {
        return;
    }
    const std::int64_t now = System::currentTimeMillis();
    // The queue is retried at most once per FLUSH_PERIOD_MS, so a blocked socket is not tried on
    // every update.
    if (now > m_nextFlushTime) {
        m_nextFlushTime = now + FLUSH_PERIOD_MS;
        _outSendCache();
    }
}

IoConnect* IoConnect::OnAcceptConnect(IPADDRESS& from, unsigned socket, int kind) {
    if (!m_io) {
        return nullptr;
    }
    // A server opened without "class=" makes plain "io" elements.
    if (m_className.empty()) {
        m_className = "io";
    }
    Item* made = m_io->NEW(m_className.c_str(), nullptr, true);
    Io* element = dynamic_cast<Io*>(made);
    if (!element) {
        // A class that is no network element cannot carry the peer.
        if (made) {
            made->del();
        }
        System::Print("new [%s] socket err no[%s]", m_io->getZmlClassName(), m_className.c_str());
        return nullptr;
    }
    IoConnect* conn = __NEW(kind, element);
    // No driver is registered for this kind; the element just made has no use without one and is
    // removed again.
    if (!conn) {
        element->del();
        return nullptr;
    }
    element->__setConnectDriver(conn);
    conn->m_accepted = 1;
    conn->setSocket(from, socket);
    // State and key have to be in place before Connected() runs: a message sent from that handler
    // would otherwise be queued, or framed under another key.
    conn->m_active = STATE_CONNECTED;
    conn->m_key = element->identity();
    element->setServerIo(m_io);
    element->Connected();
    return conn;
}

void IoConnect::sendGreeting() {
    // The call "HI" with its 12-byte argument: the address the peer was seen at, then the key. It goes
    // straight to the transport: the element does not count as connected before its greeting is out.
    char argument[12];
    // The ip is copied as it lies in memory, while port and key are written lowest byte first, the
    // port widened to 4 bytes.
    std::memcpy(argument, &m_seenAddress.ip, 4);
    putU32(reinterpret_cast<unsigned char*>(argument + 4), static_cast<std::uint32_t>(m_seenAddress.port));
    putU32(reinterpret_cast<unsigned char*>(argument + 8), m_key);
    int length = sizeof argument;
    const char* message = m_io->getTooBuf("HI", argument, length);
    __send(message, length, nullptr);
}

void IoConnect::OnConnected() {
    // Goes first because the greeting carries m_key, which is set here, and because clearing the
    // queue later could drop the greeting.
    initData();
    if (!m_io) {
        return;
    }
    m_io->lock();
    sendGreeting();
    m_io->unlock();
}

void IoConnect::setSocket(IPADDRESS& from, unsigned socket) {
    m_address = from;
    // Keeps the address seen at the start, which the greeting reports; m_address can be replaced
    // later by __clientAcceptHi.
    m_seenAddress = from;
    m_socketId = socket;
}

void IoConnect::saveSendList(const char*, int) {}

// Takes ownership of the prototype. Registering a kind again raises an alert, deletes the earlier
// prototype and puts the new one in its place.
void IoConnect::REG(int index, IoConnect* prototype) {
    if (index < 0) {
        return;
    }
    auto& prototypes = registry();
    // Grows the list up to the index: index 3 on an empty list gives four slots, the first three
    // null.
    if (prototypes.size() < static_cast<std::size_t>(index) + 1) {
        prototypes.resize(static_cast<std::size_t>(index) + 1, nullptr);
    }
    if (prototypes[static_cast<std::size_t>(index)]) {
        System::Alert("IoConnect::REG this index has reg %d", index);
        delete prototypes[static_cast<std::size_t>(index)];
    }
    prototypes[static_cast<std::size_t>(index)] = prototype;
}

// Returns null for an unknown kind. The clone gets its kind and element here, because the
// prototype knows neither.
IoConnect* IoConnect::__NEW(int kind, Io* io) {
    if (!socketsStarted) {
        System::Print("WSAStartup \n");
        socketsStarted = true;
    }
    auto& prototypes = registry();
    if (kind < 0 || static_cast<std::size_t>(kind) >= prototypes.size() || !prototypes[static_cast<std::size_t>(kind)]) {
        return nullptr;
    }
    IoConnect* conn = prototypes[static_cast<std::size_t>(kind)]->clone();
    if (conn) {
        conn->m_drivertype = static_cast<std::uint8_t>(kind);
        conn->m_io = io;
    }
    return conn;
}

void IoConnect::releaseRegistry() {
    // Only prototypes are deleted; connections cloned from them are separate objects.
    for (IoConnect* prototype : registry()) {
        delete prototype;
    }
    registry().clear();
}

// Splits at the first colon and cuts the port at ';', so "host:9000;x" gives "host" and 9000.
// Without a colon it returns false and leaves host and port as they were; a port without digits
// reads as 0.
bool IoConnect::getIpAndPort(const char* text, std::string& host, int& port) {
    const std::string copy = text ? text : "";
    const std::size_t colon = copy.find(':');
    if (colon == std::string::npos) {
        System::Print("未定义连接的端口[%s]", copy.c_str());
        return false;
    }
    host = copy.substr(0, colon);
    std::string number = copy.substr(colon + 1);
    const std::size_t end = number.find(';');
    if (end != std::string::npos) {
        number.resize(end);
    }
    port = std::atoi(number.c_str());
    return true;
}

int IoConnect::__open(const char* text) {
    // Holds the text as given until the name is resolved, then the dotted form that connectto
    // receives.
    m_host = text ? text : "";
    std::string host;
    if (!getIpAndPort(text, host, m_port)) {
        return 0;
    }
    std::string dotted;
    if (!resolveHost(host, dotted)) {
        return 0;
    }
    m_host = dotted;
    return connectto(m_host.c_str(), m_port);
}

int IoConnect::__openserver(const char* text) {
    const std::string define = text ? text : "";
    std::string value;
    if (StringMethod::getParam(define.c_str(), "class=", value)) {
        m_className = value;
    }
    std::string host;
    bool hasHost = false;
    // A colon anywhere in the definition selects the "host:port" form, ahead of "port=".
    if (define.find(':') != std::string::npos && getIpAndPort(define.c_str(), host, m_port)) {
        hasHost = true;
    } else if (StringMethod::getParam(define.c_str(), "port=", value)) {
        m_port = std::atoi(value.c_str());
    } else {
        System::Print("open soekts err 未定义port %s", define.c_str());
        return 0;
    }
    // Null tells the driver that no host was given, only a port.
    return open(hasHost ? host.c_str() : nullptr, m_port);
}

bool IoConnect::sendCached(CachedSend& entry) {
    // Framing waits until the entry's turn, so its number fits its place in the stream. It happens
    // once: what remains after a partial send is already scrambled.
    if (!entry.framed) {
        std::string frame = getWrite(entry.bytes.data(), static_cast<int>(entry.bytes.size()), 0);
        entry.bytes.swap(frame);
        entry.framed = true;
    }
    const int size = static_cast<int>(entry.bytes.size());
    const int r = send(entry.bytes.data(), size, entry.hasTo ? &entry.to : nullptr);
    if (r < 0) {
        return false;
    }
    if (r < size) {
        // If 40 of 100 bytes went out, the other 60 stay at the head of the queue and go first
        // next time.
        entry.bytes.erase(0, static_cast<std::size_t>(r));
        return false;
    }
    Io::SENDLENGTH += static_cast<std::uint32_t>(size);
    return true;
}

// Returns 1 only when the queue is empty, which __send needs to know before it may send directly.
int IoConnect::_outSendCache() {
    if (m_active != STATE_CONNECTED) {
        return 0;
    }
    while (!m_sendCache.empty()) {
        // Stops at the first entry not fully sent; going on would put the next frame's bytes into
        // the middle of this one.
        if (!sendCached(m_sendCache.front())) {
            return 0;
        }
        m_sendCache.pop_front();
    }
    return 1;
}

// The result is 0 on every path and says nothing about delivery.
int IoConnect::__send(const char* data, int len, IPADDRESS* to) {
    if (data && len < 0) {
        len = static_cast<int>(std::strlen(data)) + 1;
    }
    if (!data || len < 1 || len > frame::kMaxPayload) {
        System::Print("__Send no\n");
        return 0;
    }
    CachedSend entry;
    entry.bytes.assign(data, static_cast<std::size_t>(len));
    if (to) {
        entry.hasTo = true;
        entry.to = *to;
    }
    if (isStreamKind()) {
        // Older messages go first. If one is still waiting, or the connection is not up yet, this
        // one joins the queue unframed and takes its number later.
        if (!_outSendCache()) {
            m_sendCache.push_back(std::move(entry));
            return 0;
        }
        std::string frame = getWrite(data, len, 0);
        const int size = static_cast<int>(frame.size());
        const int r = send(frame.data(), size, to);
        // -10035 is treated like a partial send of nothing: the whole frame is kept for a later
        // try. Any other negative result drops the message.
        if (r == -10035 || (r >= 0 && r < size)) {
            // The frame already has its number, so the rest is kept as framed: after 30 of 100
            // bytes, 70 wait. The queue is empty at this point, so they become its head.
            entry.bytes = r > 0 ? frame.substr(static_cast<std::size_t>(r)) : frame;
            entry.framed = true;
            m_sendCache.push_back(std::move(entry));
            return 0;
        }
        if (r < 0) {
            System::Print("!!send err =%d", r);
            return 0;
        }
        Io::SENDLENGTH += static_cast<std::uint32_t>(size);
        return 0;
    }
    // Kinds that are no stream get one attempt; nothing is queued or repeated.
    std::string frame = getWrite(data, len, 0);
    send(frame.data(), static_cast<int>(frame.size()), to);
    Io::SENDLENGTH += static_cast<std::uint32_t>(frame.size());
    return 0;
}

// Applies to frames built or checked from now on; a queued entry that is already framed keeps the
// old key.
void IoConnect::__setIoKey(unsigned long key) { m_key = static_cast<std::uint32_t>(key); }

// A repeated greeting updates the address but does not announce the connection a second time.
void IoConnect::__clientAcceptHi(IPADDRESS& seen) {
    m_address = seen;
    if (m_active != STATE_CONNECTED) {
        __OnConnected();
    }
}

void IoConnect::__OnConnected() {
    if (m_active == STATE_CONNECTED) {
        return;
    }
    // Set before Connected(), so a message sent from that handler passes the state check; __send
    // empties the queue ahead of it, and the order holds.
    m_active = STATE_CONNECTED;
    if (m_io) {
        m_io->Connected();
    }
    // What waited for the greeting goes out now, ahead of anything sent later.
    _outSendCache();
}

void IoConnect::OnClose() {
    // Read before the state is overwritten. A second call finds STATE_CLOSED and does not report
    // the loss again, and a deleted connection stays deleted.
    const bool wasConnected = m_active == STATE_CONNECTED;
    if (m_active != STATE_DELETED) {
        m_active = STATE_CLOSED;
    }
    if (wasConnected && m_io) {
        m_io->disConnected();
    }
}

// Linked is not yet connected: stream messages are queued until __OnConnected raises the state,
// but del already has to close the socket.
void IoConnect::OnConnecting() { m_active = STATE_LINKED; }
