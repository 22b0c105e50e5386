/*
 * Opens a direct datagram path between users who are already connected through a server, and
 * measures the ping on both routes. p2p_update drives it: it asks the server for the peer's
 * addresses, then pings both with the send time. p2p_netFun answers such pings and takes the
 * echoes, which confirm an address and give the ping. What concerns another user is raised as an
 * event on that user's element and handled in p2p_OnEvent. Nothing is sent before p2p_update has
 * found the connection, since m_io2 is set only there.
 */
#include "net/netclasses/IoP2P.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/items/Item.h"
#include "core/items/Param.h"
#include "core/system/System.h"
#include "net/connect/Io.h"
#include "net/connect/Io2.h"

int IoP2P::EVENT_P2PADDR = Event::ONLYID();
int IoP2P::EVENT_P2PSVPING = Event::ONLYID();

namespace {

// The group variable that points to the local user's own element; p2p_update sets it and
// p2p_OnDelete clears it.
constexpr char kSelfVariable[] = "~~~SELFVARNAME";
// At one ping every 200 ms, 64 entries reach back about 12.8 seconds; an echo older than the list
// is ignored.
constexpr std::size_t kRememberedPings = 64;

std::uint64_t nowMs() { return static_cast<std::uint64_t>(System::currentTimeMillis()); }
int codeOf(const char* name) { return System::hascord(name); }
bool sameAddress(const IPADDRESS& a, const IPADDRESS& b) { return a.ip == b.ip && a.port == b.port; }
std::string textOf(IPADDRESS address) { return Io::getIPaddress(address).getString(); }

// Reads the lowest byte first on any host, the reverse of timeAndName: the bytes 01 02 followed by
// zeros give 0x0201 = 513.
std::uint64_t readU64(const char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(p[i]);
    }
    return value;
}

// The NUL-terminated name behind the 8-byte time, or null when the argument holds none.
const char* nameAfterTime(const char* data, int len) {
    // Nine bytes are the least possible: 8 for the time and the NUL of an empty name. The search
    // for the NUL keeps later string reads inside the message.
    if (!data || len < 9 || !std::memchr(data + 8, '\0', static_cast<std::size_t>(len - 8))) {
        return nullptr;
    }
    return data + 8;
}

}  // namespace

IoP2P::IoP2P() { p2p_restart(); }

void IoP2P::printfdebugmsg(const char*, const char*, int) {}

// Lays out 8 time bytes, lowest first, then the name and its NUL, as nameAfterTime expects. A null
// name becomes an empty one, which gives 9 bytes.
std::string IoP2P::timeAndName(std::uint64_t time, const char* name) {
    std::string block(8, '\0');
    for (int i = 0; i < 8; ++i) {
        block[static_cast<std::size_t>(i)] = static_cast<char>((time >> (8 * i)) & 0xFF);
    }
    block += name ? name : "";
    block += '\0';
    return block;
}

Item* IoP2P::selfElement() const {
    Item* group = m_PUser ? m_PUser->getGroup() : nullptr;
    if (!group) {
        return nullptr;
    }
    VARCLASS* value = group->getVarClass(kSelfVariable);
    // The kind is checked before the cast, so a variable of another type is not taken for an
    // element.
    if (!value || value->kind != VARCLASS::POINTER) {
        return nullptr;
    }
    return static_cast<Item*>(value->getPointer());
}

// Does nothing while running; a fresh start needs p2p_stop first. The user is cleared here and not
// in p2p_stop, so a stopped object still knows its user.
void IoP2P::p2p_restart() {
    if (m_isstart) {
        return;
    }
    m_startTime = nowMs();
    // Set 400 ms back, so the wait of more than 500 ms in p2p_update ends about 100 ms after the
    // start.
    m_askTime = m_startTime - 400;
    m_p2pIp.port = 0;
    m_p2pLocalIp.port = 0;
    namedNet_ = IPADDRESS();
    namedLocal_ = IPADDRESS();
    sentTimes_.clear();
    m_io2 = nullptr;
    m_PUser = nullptr;
    m_lastCPTime = 0;
    m_byP2p = nullptr;
    m_isself = false;
    m_isstart = true;
}

void IoP2P::p2p_stop() {
    m_isstart = false;
    m_ping = NO_PING;
    m_pingBySv = NO_PING;
    m_p2pIp.port = 0;
    m_p2pLocalIp.port = 0;
}

// The first user stays until the next restart; later calls change nothing.
void IoP2P::p2p_setUser(Item* user) {
    if (!m_PUser) {
        m_PUser = user;
    }
}

void IoP2P::p2p_update(Item* user, bool isself) {
    if (!m_isstart) {
        return;
    }
    if (!m_PUser) {
        m_PUser = user;
        m_isself = isself;
        if (isself && user) {
            if (Item* group = user->getGroup()) {
                group->setVar(kSelfVariable, user);
            }
        }
    }
    if (!m_PUser) {
        return;
    }
    Item* connection = m_PUser->isDestroyed() ? nullptr : m_PUser->getIo();
    // Looked up anew on each pass, so a connection that was destroyed or replaced is not used any
    // longer.
    m_io2 = connection && !connection->isDestroyed() ? dynamic_cast<Io2*>(connection) : nullptr;
    if (!m_io2) {
        return;
    }
    const std::uint64_t now = nowMs();
    if (!m_byP2p) {
        // A non-zero m_askTime means that a question is still to be sent; 0 means that it is out.
        // An answer that does not parse sets the time again, and the question is repeated after
        // 500 ms.
        if (m_askTime > 0 && static_cast<std::int64_t>(now - m_askTime) > 500) {
            m_io2->too("~ASKIP2", m_PUser->getName() ? m_PUser->getName() : "", -1, nullptr);
            m_askTime = 0;
        }
    } else if (m_p2pLocalIp.port == 0) {
        IPADDRESS net;
        IPADDRESS local;
        // With m_byP2p set, the addresses come from that object and the server is not asked. Both
        // must be known, otherwise the next pass tries again.
        if (m_byP2p->getP2pIp(net) && m_byP2p->getP2pLocalIp(local)) {
            namedNet_ = net;
            namedLocal_ = local;
            __setP2pIp(net, local);
        }
    }
    Item* self = selfElement();
    // The ping carries the local user's name, by which the receiver finds the sender, so there is
    // no ping without it.
    if (m_p2pIp.port == 0 || !self) {
        return;
    }
    // Pings every 200 ms for the first 3 seconds to find a path soon, then at m_pingDelay.
    const std::int64_t interval = static_cast<std::int64_t>(now - m_startTime) < 3000 ? 200 : m_pingDelay;
    if (static_cast<std::int64_t>(now - m_lastCPTime) <= interval) {
        return;
    }
    const std::string block = timeAndName(now, self->getName());
    IPADDRESS net = m_p2pIp;
    IPADDRESS local = m_p2pLocalIp;
    p2p_toc("-CPp2p", block.data(), static_cast<int>(block.size()), &net);
    // Both addresses are tried each time, since either may be the one that gets through; the echo
    // decides in __setP2pIp.
    p2p_toc("-CPp2p", block.data(), static_cast<int>(block.size()), &local);
    sentTimes_.push_back(now);
    if (sentTimes_.size() > kRememberedPings) {
        sentTimes_.pop_front();
    }
    m_lastCPTime = now;
    if (!m_isself) {
        // The same block also goes by way of the server, so that route gets its own ping, kept in
        // m_pingBySv.
        m_PUser->top(m_PUser->getName(), "-~CP2", block.data(), static_cast<int>(block.size()), nullptr);
    }
}

// Returns 1 for a message it has dealt with, even a malformed one, and -1 for an unknown code,
// without a user, or for the direct-path messages while stopped.
std::intptr_t IoP2P::p2p_netFun(int code, const char* data, IOMSG& message) {
    static const int askOkCode = codeOf("~ASKIP2OK");
    static const int cpCode = codeOf("CPp2p");
    static const int spCode = codeOf("SPp2p");
    static const int cp2Code = codeOf("~CP2");
    static const int sp2Code = codeOf("~SP2");
    if (!m_PUser) {
        return -1;
    }
    if (code == askOkCode) {
        if (!m_isstart) {
            return -1;
        }
        PARAM values[2];
        if (data && Item::getParamByStr("ss", data, values, message.len) == 2) {
            __setP2pIpByStr(values[0].text, values[1].text);
            // Makes the next p2p_update ping at once instead of waiting out the interval.
            m_lastCPTime = 0;
        } else {
            m_askTime = nowMs();
        }
        return 1;
    }
    if (code == cpCode) {
        if (!m_isstart) {
            return -1;
        }
        const char* name = nameAfterTime(data, message.len);
        if (!name || !message.from) {
            return 1;
        }
        Item* group = m_PUser->getGroup();
        Item* sender = group ? group->find(name, true) : nullptr;
        if (!sender) {
            System::Print("no this obj [%s]", name);
            return 1;
        }
        // The event carries only a pointer to the sender's address, so a handler has to copy what
        // it wants to keep.
        Event event(EVENT_P2PADDR, reinterpret_cast<std::intptr_t>(message.from));
        sender->outEvent(&event, true, false);
        // Sends back just the 8 time bytes, unchanged, so the asker compares its own clock with
        // itself and the two clocks need not agree.
        p2p_toc("-SPp2p", data, 8, message.from);
        return 1;
    }
    if (code == spCode) {
        if (!m_isstart) {
            return -1;
        }
        if (!data || message.len < 8 || !message.from) {
            return 1;
        }
        const std::uint64_t sentAt = readU64(data);
        // Only the echo of a time this side sent is an answer.
        if (std::find(sentTimes_.begin(), sentTimes_.end(), sentAt) == sentTimes_.end()) {
            return 1;
        }
        __setP2pIp(*message.from);
        // The unsigned 32-bit difference stays right when the low half wraps: sent at 0xFFFFFFFB
        // and answered at 5 gives 10.
        m_ping = static_cast<int>(static_cast<std::uint32_t>(nowMs()) - static_cast<std::uint32_t>(sentAt));
        return 1;
    }
    if (code == cp2Code) {
        const char* name = nameAfterTime(data, message.len);
        if (!name) {
            return 1;
        }
        // Answers with the received time but this user's own name, so the asker can tell whose
        // ping it was.
        const std::string block = timeAndName(readU64(data), m_PUser->getName());
        m_PUser->top(name, "-~SP2", block.data(), static_cast<int>(block.size()), nullptr);
        return 1;
    }
    if (code == sp2Code) {
        const char* name = nameAfterTime(data, message.len);
        if (!name) {
            return 1;
        }
        Item* group = m_PUser->getGroup();
        Item* answerer = group ? group->find(name, true) : nullptr;
        if (answerer) {
            std::uint64_t sentAt = readU64(data);
            // Points at a local variable, which is valid only until this block ends.
            Event event(EVENT_P2PSVPING, reinterpret_cast<std::intptr_t>(&sentAt));
            answerer->outEvent(&event, true, false);
        }
        return 1;
    }
    return -1;
}

// Returns false on every path, whether or not the event was used.
bool IoP2P::p2p_OnEvent(int type, Event* event) {
    if (!m_isstart || !event) {
        return false;
    }
    if (type == Event::EVENT_IOP2P) {
        // p2p_tog raises this on the children of the group; the user it came from is left out, and
        // each other one sends the finished frame to its own peer.
        if (event->element1 != m_PUser) {
            p2p_send(reinterpret_cast<const char*>(event->wParam), static_cast<int>(event->lParam), nullptr);
        }
    } else if (type == EVENT_P2PADDR) {
        auto* from = reinterpret_cast<IPADDRESS*>(event->wParam);
        // Only the addresses the server named for this peer.
        if (from && ((namedNet_.port != 0 && sameAddress(*from, namedNet_)) ||
                     (namedLocal_.port != 0 && sameAddress(*from, namedLocal_)))) {
            __setP2pIp(*from);
        }
    } else if (type == EVENT_P2PSVPING) {
        const auto* sentAt = reinterpret_cast<const std::uint64_t*>(event->wParam);
        if (sentAt) {
            m_pingBySv = static_cast<int>(static_cast<std::uint32_t>(nowMs()) - static_cast<std::uint32_t>(*sentAt));
        }
    }
    return false;
}

// Clears the group variable only when it still names this user; otherwise other users would go on
// reading a pointer to a deleted element.
bool IoP2P::p2p_OnDelete() {
    if (m_PUser) {
        m_io2 = nullptr;
        if (Item* group = m_PUser->getGroup(); group && selfElement() == m_PUser) {
            group->setVar(kSelfVariable, static_cast<int>(0));
        }
    }
    return true;
}

void IoP2P::__setP2pIp(IPADDRESS& address) {
    if (!m_PUser || !m_io2 || sameAddress(address, m_p2pIp)) {
        return;
    }
    // Once the local address is in use it is kept, even if an echo arrives from the other one. The
    // port test keeps two unset addresses from counting as a match.
    if (sameAddress(m_p2pIp, m_p2pLocalIp) && m_p2pIp.port != 0) {
        System::Print("__setP2pIp is loc %s new=%s", textOf(m_p2pIp).c_str(), textOf(address).c_str());
        return;
    }
    // Compares the address without the port, so no port on the server's host is taken for the
    // peer.
    if (address.ip == m_io2->getUdpIpOfSv().ip) {
        return;
    }
    System::Print("__setP2pIp %s old=%s", textOf(address).c_str(), textOf(m_p2pIp).c_str());
    m_p2pIp = address;
}

// Overwrites both addresses without the checks of the single-address form, as these are the
// starting values for the pings.
void IoP2P::__setP2pIp(IPADDRESS& net, IPADDRESS& local) {
    if (!m_PUser || !m_io2) {
        return;
    }
    m_p2pIp = net;
    m_p2pLocalIp = local;
}

void IoP2P::__setP2pIpByStr(const char* net, const char* local) {
    // getIPaddress is handed writable copies, and a null text becomes an empty one.
    std::string netText = net ? net : "";
    std::string localText = local ? local : "";
    IPADDRESS netAddress = Io::getIPaddress(netText.data());
    IPADDRESS localAddress = Io::getIPaddress(localText.data());
    namedNet_ = netAddress;
    namedLocal_ = localAddress;
    __setP2pIp(netAddress, localAddress);
}

// Writes out even when it returns false; the result alone tells whether the address can be used.
bool IoP2P::getP2pIp(IPADDRESS& out) const {
    out = m_p2pIp;
    return m_p2pIp.port != 0;
}

bool IoP2P::getP2pLocalIp(IPADDRESS& out) const {
    out = m_p2pLocalIp;
    return m_p2pLocalIp.port != 0;
}

// A null target means the current peer address. Without one the data is dropped silently.
void IoP2P::p2p_send(const char* data, int len, IPADDRESS* to) {
    if (!m_isstart || !m_PUser || !m_io2) {
        return;
    }
    if (to) {
        m_io2->send(data, len, to);
    } else if (m_p2pIp.port != 0) {
        m_io2->send(data, len, &m_p2pIp);
    }
}

// Needs a connected m_io2, which p2p_toc does not ask for.
void IoP2P::p2p_too(const char* method, const char* data, int len, IPADDRESS* to) {
    if (!m_PUser || !m_io2 || (!to && m_p2pIp.port == 0) || !m_io2->isConnected()) {
        return;
    }
    int length = len;
    const char* message = m_PUser->getTooBuf(method, data, length);
    p2p_send(message, length, to);
}

// Puts a '-' in front unless there is one: "CPp2p" and "-CPp2p" both give "-CPp2p". length goes in
// as the size of the data and is then used as the size of the frame. m_PUser must be set, which
// both callers check.
const char* IoP2P::userCallFrame(const char* method, const char* data, int& length) {
    std::string name = method ? method : "";
    if (name.empty() || name[0] != '-') {
        name = "-" + name;
    }
    // An unnamed user is addressed as "." by the frame builder itself.
    return m_PUser->getTocBuf(m_PUser->getName(), name.c_str(), data, length);
}

void IoP2P::p2p_toc(const char* method, const char* data, int len, IPADDRESS* to) {
    if (!m_PUser || !m_io2 || (!to && m_p2pIp.port == 0)) {
        return;
    }
    int length = len;
    const char* message = userCallFrame(method, data, length);
    p2p_send(message, length, to);
}

// Builds the frame once and hands it to the group's children as an event, so each child's own
// IoP2P sends the same bytes to its peer.
void IoP2P::p2p_tog(const char* method, const char* data, int len, Item* except) {
    if (!m_isstart) {
        System::Print("p2p_tog no m_isstart %s", method ? method : "");
        return;
    }
    if (!m_PUser || m_PUser->isDestroyed()) {
        System::Print("p2p_tog no m_PUser %s", method ? method : "");
        return;
    }
    Item* group = m_PUser->getGroup();
    if (!group || !group->getChild() || group->getChild()->size() == 0) {
        System::Print("p2p_tog no gropt %s", method ? method : "");
        return;
    }
    int length = len;
    const char* message = userCallFrame(method, data, length);
    // The event holds the frame by pointer and not as a copy, so the buffer has to stay unchanged
    // until outEventToChild is done.
    Event event(Event::EVENT_IOP2P, reinterpret_cast<std::intptr_t>(message), length, m_PUser, except);
    group->outEventToChild(&event, true, false);
}
