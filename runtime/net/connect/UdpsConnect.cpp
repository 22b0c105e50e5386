#include "net/connect/UdpsConnect.h"

#include <algorithm>
#include <cstring>

#include "core/system/System.h"
#include "net/connect/Frame.h"
#include "net/connect/Io.h"
#include "net/connect/Io2.h"
#include "platform/socket.h"

namespace pn = platform::net;

UdpSocket* g_udpServerSocket = nullptr;

namespace {

std::map<std::uint64_t, UdpsConnect*>*& connectionMap() {
    static std::map<std::uint64_t, UdpsConnect*>* map = nullptr;
    return map;
}

std::map<std::uint64_t, UdpsConnect*>& mapInUse() {
    auto*& map = connectionMap();
    if (!map) {
        map = new std::map<std::uint64_t, UdpsConnect*>();
    }
    return *map;
}

std::uint32_t readU32(const char* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void writeU32(char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

bool closesConnection(int error) { return error == -pn::kNotSocket || error == -pn::kConnectionReset; }

}  // namespace

// --- SeqWindow ---

bool SeqWindow::put(std::uint32_t seq, std::unique_ptr<std::string> datagram) {
    const std::int64_t number = seq;
    if (number < next || number - next > MAX_AHEAD) {
        return false;
    }
    ++busy;
    end = std::max(end, number + 1);
    const std::int64_t offset = number - base;
    if (offset >= static_cast<std::int64_t>(slots.size())) {
        slots.resize(static_cast<std::size_t>(offset + GROW_STEP));
    }
    slots[static_cast<std::size_t>(offset)] = std::move(datagram);
    --busy;
    return true;
}

std::unique_ptr<std::string> SeqWindow::take(std::uint32_t seq) {
    ++busy;
    next = std::max<std::int64_t>(next, seq);
    std::unique_ptr<std::string> out;
    const std::int64_t offset = next - base;
    if (next < end && offset < static_cast<std::int64_t>(slots.size()) && slots[static_cast<std::size_t>(offset)]) {
        out = std::move(slots[static_cast<std::size_t>(offset)]);
        ++next;
    }
    --busy;
    if (out && busy == 1) {
        if (next >= end) {
            base = next = end;
            slots.clear();
        } else if (next - base > COMPACT_AT) {
            compact();
        }
    }
    return out;
}

void SeqWindow::compact() {
    if (busy != 1 || end - next < COMPACT_AT) {
        return;
    }
    ++busy;
    const std::size_t from = static_cast<std::size_t>(next - base);
    std::vector<std::unique_ptr<std::string>> kept;
    kept.reserve(slots.size() - std::min(from, slots.size()));
    for (std::size_t i = from; i < slots.size(); ++i) kept.push_back(std::move(slots[i]));
    slots.swap(kept);
    base = next;
    --busy;
}

int SeqWindow::missing(std::uint32_t* out, int max) const {
    int count = 0;
    for (std::int64_t n = next; n < end && count < max; ++n) {
        const std::int64_t offset = n - base;
        if (offset >= static_cast<std::int64_t>(slots.size()) || !slots[static_cast<std::size_t>(offset)]) {
            out[count++] = static_cast<std::uint32_t>(n);
        }
    }
    return count;
}

const std::string* SeqWindow::peek(std::uint32_t seq) const {
    const std::int64_t offset = static_cast<std::int64_t>(seq) - base;
    if (offset < 0 || offset >= static_cast<std::int64_t>(slots.size())) {
        return nullptr;
    }
    return slots[static_cast<std::size_t>(offset)].get();
}

void SeqWindow::reset() {
    base = next = end = 0;
    slots.clear();
}

// --- UdpsConnect ---

UdpsConnect::UdpsConnect() : m_lastTry(System::currentTimeMillis() - 2010) { std::memset(m_recvBuf, 0, sizeof m_recvBuf); }

UdpsConnect::~UdpsConnect() {
    leaveMap(m_seenAddress);
    m_udp.close();
}

void UdpsConnect::enterMap(const IPADDRESS& address) { mapInUse()[mapKey(address)] = this; }

void UdpsConnect::leaveMap(const IPADDRESS& address) {
    auto* map = connectionMap();
    if (!map) {
        return;
    }
    const auto found = map->find(mapKey(address));
    if (found != map->end() && found->second == this) {
        map->erase(found);
    }
}

UdpsConnect* UdpsConnect::connectionOf(const IPADDRESS& address) {
    auto* map = connectionMap();
    if (!map) {
        return nullptr;
    }
    const auto found = map->find(mapKey(address));
    return found == map->end() ? nullptr : found->second;
}

void UdpsConnect::releaseRegistry() {
    delete connectionMap();
    connectionMap() = nullptr;
}

void UdpsConnect::initData() {
    IoConnect::initData();
    m_recvWindow.reset();
    m_sendWindow.reset();
}

IoConnect* UdpsConnect::clone() { return new UdpsConnect(); }
int UdpsConnect::open(const char* host, int port) { return IoConnect::open(host, port); }

int UdpsConnect::connectto(const char* host, int port) {
    m_host = host ? host : "";
    m_port = port;
    tryConnect();
    return m_active == STATE_LINKED || m_active == STATE_CONNECTED;
}

int UdpsConnect::send(const char* frameBytes, int len, IPADDRESS* to) {
    if (m_seenAddress.ip == 0 && !to) {
        return 0;
    }
    if (len > frame::kMaxFrame) {
        System::Alert("udp send must len<5120");
    }
    std::string datagram(frameBytes, static_cast<std::size_t>(len));
    if (len >= 2 && (datagram[0] & 3) == frame::kOrdered) {
        datagram[0] = static_cast<char>((datagram[0] & ~3) | frame::kUnreliable);
    }
    const int r = m_udp.sendTo(datagram.data(), len, to ? to : &m_seenAddress);
    if (closesConnection(r)) {
        close();
    }
    return r;
}

void UdpsConnect::sendHi() {
    static const char hi[3] = {'h', 'i', 0};
    const int r = m_udp.sendTo(hi, 3, &m_seenAddress);
    if (r != 3 && closesConnection(r)) {
        close();
    }
}

void UdpsConnect::tryConnect() {
    if (m_accepted || m_active == STATE_CONNECTED) {
        return;
    }
    const std::int64_t now = System::currentTimeMillis();
    if (now - m_lastTry < m_retryPeriod) {
        return;
    }
    m_lastTry = now;
    if (m_active == STATE_LINKED) {
        sendHi();
        return;
    }
    m_udp.close();
    leaveMap(m_seenAddress);
    m_seenAddress = IPADDRESS();
    m_greetedPort = 0;
    initData();
    if (m_udp.openTo(m_host.c_str(), m_port)) {
        m_seenAddress = m_udp.address();
        OnConnecting();
        sendHi();
    }
}

int UdpsConnect::close() {
    if (m_active == STATE_DELETED) {
        return 0;
    }
    if (m_active == STATE_CONNECTED) {
        m_udp.sendTo("Q", 1, &m_seenAddress);
    }
    OnClose();
    leaveMap(m_seenAddress);
    m_udp.close();
    return 0;
}

bool UdpsConnect::isFrameType3(const char* datagram, int len) {
    if (len < 4) {
        return false;
    }
    const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(datagram));
    return h.type == frame::kDatagram && h.length == len;
}

void UdpsConnect::dropDatagramMessage(int len) {
    // A client's own link carries no '@' datagrams: those go to the UDP element's own socket.
    System::Print("udp @msg dropped len=%d\n", len);
}

int UdpsConnect::receiveOne(IPADDRESS& from) {
    return m_udp.recvFrom(m_recvBuf, frame::kMaxFrame, &from, 0);
}

void UdpsConnect::update() {
    if (m_active == STATE_DELETED) {
        return;
    }
    tryConnect();
    for (int i = 0; i < CLIENT_READS_PER_UPDATE && m_active >= STATE_LINKED && m_udp.readable(); ++i) {
        IPADDRESS from;
        const int r = receiveOne(from);
        if (r < 0) {
            if (closesConnection(r)) {
                close();
            }
            break;
        }
        // A client reads only its server: before the greeting any port of its address, after it only
        // the port the greeting came from. A server's peer connection reads only its peer.
        if (m_accepted) {
            if (from.ip != m_seenAddress.ip || from.port != m_seenAddress.port) continue;
        } else if (from.ip != m_seenAddress.ip || (m_greetedPort != 0 && from.port != m_greetedPort)) {
            continue;
        }
        if (r >= 4) {
            if (isFrameType3(m_recvBuf, r)) {
                dropDatagramMessage(r);
                continue;
            }
            const bool waiting = m_active != STATE_CONNECTED;
            OnReceive(m_recvBuf, r, &from);
            if (waiting && m_active == STATE_CONNECTED && !m_accepted) {
                m_greetedPort = from.port;
            }
        } else if (r == 1) {
            close();
        }
    }
}

void UdpsConnect::handleControl(const char* datagram, int len, IPADDRESS* from) {
    if (len < 12) {
        return;
    }
    if (datagram[1] == 'L') {
        const std::uint32_t n = readU32(datagram + 4);
        if (n < 1 || n > MAX_LOST || static_cast<std::uint32_t>(len) < 12 + 4 * n) {
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            if (const std::string* kept = m_sendWindow.peek(readU32(datagram + 12 + 4 * i))) {
                m_udp.sendTo(kept->data(), static_cast<int>(kept->size()), from);
            }
        }
    } else {
        const std::uint32_t acked = readU32(datagram + 4);
        while (m_sendWindow.next < static_cast<std::int64_t>(acked) && m_sendWindow.next < m_sendWindow.end) {
            m_sendWindow.take(static_cast<std::uint32_t>(m_sendWindow.next));
            if (m_sendWindow.next < m_sendWindow.end && !m_sendWindow.peek(static_cast<std::uint32_t>(m_sendWindow.next))) {
                ++m_sendWindow.next;
            }
        }
        m_sendWindow.compact();
    }
}

int UdpsConnect::OnReceive(char* buf, int len, IPADDRESS* from) {
    if (len >= frame::kHeaderSize) {
        m_heard = true;
    }
    if (len >= 2 && buf[0] == '!' && (buf[1] == 'L' || buf[1] == 'C')) {
        const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(buf));
        if (len < frame::kHeaderSize || h.length != len) {
            handleControl(buf, len, from);
            return 0;
        }
    }
    if (len < frame::kHeaderSize || len > frame::kMaxFrame) {
        return 0;
    }
    const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(buf));
    if (h.type != frame::kOrdered) {
        return IoConnect::OnReceive(buf, len, from);
    }
    if (h.length != len) {
        return 0;
    }
    System::Print("++%d %d\n", static_cast<int>(h.index), static_cast<int>(m_recvWindow.end));
    if (!m_recvWindow.put(h.index, std::make_unique<std::string>(buf, static_cast<std::size_t>(len)))) {
        return 0;
    }
    while (auto datagram = m_recvWindow.take(static_cast<std::uint32_t>(m_recvWindow.next))) {
        const frame::Header taken = frame::readHeader(reinterpret_cast<const unsigned char*>(datagram->data()));
        if (taken.index % ACK_EVERY == 0) {
            char ack[12] = {'!', 'C', 0, 0};
            writeU32(ack + 4, taken.index);
            writeU32(ack + 8, 0);
            m_udp.sendTo(ack, sizeof ack, from);
        }
        IoConnect::OnReceive(datagram->data(), static_cast<int>(datagram->size()), from);
        if (m_active == STATE_DELETED) {
            return 0;
        }
    }
    checkLost(from);
    return 0;
}

void UdpsConnect::checkLost(IPADDRESS* peer) {
    const std::int64_t now = System::currentTimeMillis();
    if (m_nextLostCheck > now || m_active != STATE_CONNECTED) {
        return;
    }
    m_nextLostCheck = now + m_lostPeriod;
    std::uint32_t numbers[MAX_LOST];
    const int count = m_recvWindow.missing(numbers, MAX_LOST);
    if (count == 0) {
        return;
    }
    System::Print("lost %d %d s=%d\n", static_cast<int>(m_recvWindow.next), m_recvWindow.pending(), count);
    char list[12 + 4 * MAX_LOST] = {'!', 'L', 0, 0};
    writeU32(list + 4, static_cast<std::uint32_t>(count));
    writeU32(list + 8, 0);
    for (int i = 0; i < count; ++i) writeU32(list + 12 + 4 * i, numbers[i]);
    m_udp.sendTo(list, 12 + 4 * count, peer);
}

void UdpsConnect::setSocket(IPADDRESS& from, unsigned) {
    m_seenAddress = from;
    m_address = from;
    m_port = pn::swapPort(from.port);
    m_udp.open(-1);
    m_udp.address() = from;
    enterMap(from);
}

// --- UdpsServerConnect ---

void UdpsServerConnect::boundUnheard() {
    std::erase_if(m_unheard, [](const IPADDRESS& address) {
        UdpsConnect* conn = connectionOf(address);
        return !conn || conn->heardFromPeer();
    });
    while (m_unheard.size() >= MAX_UNHEARD) {
        UdpsConnect* oldest = connectionOf(m_unheard.front());
        m_unheard.pop_front();
        if (oldest) {
            oldest->close();
        }
    }
}

UdpsServerConnect::~UdpsServerConnect() {
    if (g_udpServerSocket == &m_udp) {
        g_udpServerSocket = nullptr;
    }
}

IoConnect* UdpsServerConnect::clone() { return new UdpsServerConnect(); }

int UdpsServerConnect::open(const char*, int port) {
    if (m_io) {
        m_io->setGroup(true);
    }
    if (!m_udp.open(port)) {
        return 0;
    }
    m_seenAddress = IPADDRESS();
    m_seenAddress.port = static_cast<std::uint16_t>(m_udp.localPort());
    enterMap(m_seenAddress);
    m_localAddresses = pn::localIPv4Addresses();
    __OnConnected();
    m_udp.setSendBufferSize(BUFFER_BYTES);
    m_udp.setRecvBufferSize(BUFFER_BYTES);
    g_udpServerSocket = &m_udp;
    return 1;
}

int UdpsServerConnect::connectto(const char*, int) { return 0; }

int UdpsServerConnect::close() {
    OnClose();
    return 0;
}

void UdpsServerConnect::update() {
    if (m_active == STATE_DELETED || System::SYSTEMWILLEXIT) {
        return;
    }
    for (int i = 0; i < SERVER_READS_PER_UPDATE && m_active >= STATE_LINKED && m_udp.readable(); ++i) {
        IPADDRESS from;
        const int r = receiveOne(from);
        if (r < 0) {
            System::Print("udps Receive err port=%d err=%d", m_port, -r);
            System::Print("udps accept err");
            return;
        }
        if (isFrameType3(m_recvBuf, r)) {
            // The UDP elements' datagrams: the element is named by the frame's sequence word.
            Io2::aceeptUdpMsg(m_recvBuf, r, from);
            continue;
        }
        if (from.port == m_seenAddress.port &&
            std::find(m_localAddresses.begin(), m_localAddresses.end(), from.ip) != m_localAddresses.end()) {
            continue;
        }
        UdpsConnect* conn = connectionOf(from);
        if (!conn) {
            // Only a greeting request opens a connection for a new address.
            if (r < 2 || std::memcmp(m_recvBuf, "hi", 2) != 0 || r > 3) {
                continue;
            }
            boundUnheard();
            conn = static_cast<UdpsConnect*>(OnAcceptConnect(from, 0, KIND_UDP_CLIENT));
            if (!conn) {
                continue;
            }
            m_unheard.push_back(from);
            conn->OnConnected();
        }
        if (r >= 4) {
            conn->OnReceive(m_recvBuf, r, &from);
        } else if (r == 1) {
            conn->close();
        }
    }
}
