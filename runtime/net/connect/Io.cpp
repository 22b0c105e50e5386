#include "net/connect/Io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/random.h>

#include "core/system/System.h"

std::uint32_t Io::READLENGTH = 0;
std::uint32_t Io::SENDLENGTH = 0;
std::uint32_t Io::average_READLENGTH = 0;
std::uint32_t Io::average_SENDLENGTH = 0;
std::uint32_t Io::SOCKETCOUNT = 0;

namespace {

std::mutex identityMutex;
std::set<std::uint32_t>& liveIdentities() {
    static std::set<std::uint32_t> keys;
    return keys;
}

std::uint32_t randomWord() {
    std::uint32_t value = 0;
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    }
    return value;
}

std::uint32_t takeIdentity() {
    std::lock_guard lock(identityMutex);
    for (;;) {
        const std::uint32_t key = randomWord();
        if (key != 0 && liveIdentities().insert(key).second) {
            return key;
        }
    }
}

void giveBackIdentity(std::uint32_t key) {
    std::lock_guard lock(identityMutex);
    liveIdentities().erase(key);
}

std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int codeOf(const char* name) { return System::hascord(name); }

std::uint64_t nowMs() { return static_cast<std::uint64_t>(System::currentTimeMillis()); }

}  // namespace

Io::Io() : m_ioData(new IoData()), identity_(takeIdentity()) {
    m_ioData->lastAcceptTime = nowMs() + 40000;
}

Io::Io(const Io& other) : Item(other), m_ioData(new IoData(*other.m_ioData)), identity_(takeIdentity()) {
    m_openDefine = other.m_openDefine;
    m_isclient = other.m_isclient;
    m_isConnected = false;
    m_ioData->createParent = nullptr;
    m_ioData->groupItem = nullptr;
}

Io& Io::operator=(const Io& other) {
    if (this != &other) {
        Item::operator=(other);
        *m_ioData = *other.m_ioData;
        m_ioData->createParent = nullptr;
        m_ioData->groupItem = nullptr;
        m_openDefine = other.m_openDefine;
        m_isclient = other.m_isclient;
    }
    return *this;
}

Io::~Io() {
    if (m_connectDriver) {
        if (m_connectDriver->canRelease()) {
            delete m_connectDriver;
        } else {
            System::Alert("要删除lpConnection，但不能Release");
        }
        m_connectDriver = nullptr;
    }
    if (m_ioData->createParent) {
        m_ioData->createParent->unlock();
    }
    if (m_ioData->groupItem) {
        m_ioData->groupItem->unlock();
    }
    delete m_ioData;
    giveBackIdentity(identity_);
}

std::size_t Io::liveIdentityCount() {
    std::lock_guard lock(identityMutex);
    return liveIdentities().size();
}

int Io::ISTHISCLASS(int code) {
    static const int ioCode = codeOf("Io");
    return code == ioCode ? 1 : Item::ISTHISCLASS(code);
}

void Io::update() {
    Item::update();
    if (isDestroyed()) {
        return;
    }
    if (!counted_) {
        counted_ = true;
        ++SOCKETCOUNT;
    }
    IoData& data = *m_ioData;
    if (data.groupItem && data.groupItem->isDestroyed()) {
        data.groupItem->unlock();
        data.groupItem = nullptr;
    }
    const std::uint64_t now = nowMs();
    if (isConnected() && data.noIdleClose == 0 &&
        static_cast<std::int64_t>(now - data.lastAcceptTime) > data.noAcceptDelayTime) {
        data.lastAcceptTime = now;
        System::Print("长时间未接到任何信息，关闭此IO %d\n", static_cast<int>(identity_));
        close();
    }
    if (m_connectDriver) {
        if (m_connectDriver->isDestroyed()) {
            del();
            return;
        }
        m_connectDriver->update();
    }
}

Item* Io::getGroup() {
    Item* groupItem = m_ioData->groupItem;
    if (groupItem && !groupItem->isDestroyed()) {
        return groupItem->getGroup();
    }
    return Item::getGroup();
}

std::intptr_t Io::fun(int code, const char* args, Item* caller) {
    static const int openCode = codeOf("open");
    if (code == openCode) {
        open(args);
        return 1;
    }
    return Item::fun(code, args, caller);
}

bool Io::del() {
    if (!Item::del()) {
        return false;
    }
    close();
    if (counted_) {
        --SOCKETCOUNT;
        counted_ = false;
    }
    if (m_connectDriver) {
        m_connectDriver->del();
    }
    if (m_ioData->groupItem) {
        m_ioData->groupItem->unlock();
        m_ioData->groupItem = nullptr;
    }
    if (Item* group = getGroup()) {
        // The group's connection field, not its getIo: a group that is itself an Io answers getIo with
        // itself, and the lock it holds on this element would never be let go.
        if (group->ItemIo::getIo() == this) {
            group->setIo(nullptr);
        }
    }
    return true;
}

bool Io::isConnected() { return m_isConnected; }

void Io::send(const char* data, int length, IPADDRESS* to) {
    if (m_connectDriver && isConnected()) {
        SENDLENGTH += static_cast<std::uint32_t>(m_connectDriver->__send(data, length, to));
    }
}

void Io::send_2(const char* data, int len, IPADDRESS* to) { Io::send(data, len, to); }

Item* Io::getIo() { return this; }

std::intptr_t Io::netFun(int code, const char* data, IOMSG& message) {
    static const int hiCode = codeOf("HI");
    if (code == hiCode) {
        // Only a client waiting for its greeting takes one, once per link, and only whole.
        IoConnect* driver = m_connectDriver;
        if (!driver || !m_isclient || driver->getActive() != IoConnect::STATE_LINKED || message.len != 12 || !data) {
            return 1;
        }
        const auto* bytes = static_cast<const unsigned char*>(static_cast<const void*>(data));
        const std::uint32_t key = readU32(bytes + 8);
        m_ioData->ioKey = key;
        System::Print("hi...%d\n", static_cast<int>(key));
        driver->__setIoKey(key);
        IPADDRESS seen;
        std::memcpy(&seen.ip, bytes, 4);
        std::memcpy(&seen.port, bytes + 4, 2);
        driver->__clientAcceptHi(seen);
        return 1;
    }
    return Item::netFun(code, data, message);
}

const char* Io::GetRecordName() { return GetStaticRecordName(); }
Item* Io::clone() { return new Io(); }
const char* Io::getClassName() { return "Io"; }

bool Io::canRelease() {
    if (m_connectDriver && !m_connectDriver->canRelease()) {
        return false;
    }
    return Item::canRelease();
}

void Io::open(const char* define) {
    const std::string text = define ? define : "";
    System::Print("IO open [%s] %s\n", text.c_str(), getZmlClassName());
    m_openDefine = text;
    m_ioData->lastAcceptTime = nowMs();
    delete m_connectDriver;
    m_connectDriver = nullptr;
    m_ioData->noIdleClose = 1;
    m_isConnected = false;
    m_isclient = false;

    struct Scheme {
        const char* prefix;
        int kind;  // -1: no driver
        bool server;
        bool connected;
        bool client;
    };
    static const Scheme schemes[] = {
        {"self:://server", -1, false, true, false}, {"self:://client", -1, false, true, true},
        {"udps:://", IoConnect::KIND_UDP_SERVER, true, true, false},
        {"udp:://", IoConnect::KIND_UDP_CLIENT, false, true, true},
        {"tcps:://", IoConnect::KIND_TCP_SERVER, true, true, false},
        {"sockets:://", IoConnect::KIND_TCP_SERVER, true, true, false},
        {"tcp:://", IoConnect::KIND_TCP_CLIENT, false, false, true},
        {"socket:://", IoConnect::KIND_TCP_CLIENT, false, false, true},
    };
    for (const Scheme& scheme : schemes) {
        const std::size_t prefixLength = std::strlen(scheme.prefix);
        if (text.compare(0, prefixLength, scheme.prefix) != 0) {
            continue;
        }
        if (scheme.kind < 0) {
            System::Print(scheme.client ? "open io self client driver" : "open io self driver");
        } else {
            m_connectDriver = IoConnect::__NEW(scheme.kind, this);
            const std::string rest = text.substr(prefixLength);
            if (m_connectDriver) {
                if (scheme.server) {
                    m_connectDriver->__openserver(rest.c_str());
                } else {
                    m_connectDriver->__open(rest.c_str());
                }
            }
            if (scheme.server) {
                setGroup(true);
            }
        }
        m_isConnected = scheme.connected;
        m_isclient = scheme.client;
        return;
    }
    alert("inaccurate IO's define[%s]", text.c_str());
}

void Io::accept(char* data, int len, IPADDRESS* from) {
    if (isDestroyed() || !data || len < 1) {
        return;
    }
    m_ioData->lastAcceptTime = nowMs();
    if (m_ioData->printIoMsg) {
        std::string shown(data, static_cast<std::size_t>(len));
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 21) c = '.';
        }
        System::Print("accept:[%s]\n", shown.c_str());
    }
    if (len < 2) {
        if (data[0] == 'Q' || data[0] == 'q') {
            close();
        }
        return;
    }
    IOMSG message;
    message.io = this;
    message.from = from;
    message.raw = data;
    message.rawLen = len;
    char* body = data;
    int bodyLength = len;
    if (body[0] == '-' || body[0] == '@' || body[0] == '!') {
        ++body;
        --bodyLength;
        message.isPlain = false;
    }
    switch (body[0]) {
        case 'R': {
            if (bodyLength < 5) {
                return;
            }
            const int code = static_cast<int>(readU32(reinterpret_cast<unsigned char*>(body + 1)));
            if (bodyLength > 5) {
                message.data = body + 5;
                message.len = bodyLength - 5;
            }
            if (netFun(code, static_cast<const char*>(message.data), message) == 0) {
                System::Print("netfun err no[%d] %s\n", code, getZmlClassName());
            }
            return;
        }
        case 'Q':
        case 'q':
            close();
            return;
        default:
            System::Print("IO:no this fun[%.*s]\n", bodyLength, body);
            return;
    }
}

void Io::accept_2(char*, int, IPADDRESS*) {}
void Io::OnConnected() {}
void Io::OnDisConnected() { m_isConnected = false; }

void Io::disConnected() {
    m_isConnected = false;
    if (m_isclient) {
        System::Print(" io [%s] disConnected\n", m_openDefine.c_str());
    }
    OnDisConnected();
    m_ioData->minPing = IoData::NO_PING;
    if (m_connectDriver && m_connectDriver->isAccepted()) {
        del();
    }
}

std::intptr_t Io::webPostFun(int, std::map<std::string, std::string>&) { return 0; }
bool Io::chkWebPost(const char*, std::map<std::string, std::string>&) { return true; }

void Io::close() {
    m_isConnected = false;
    if (m_connectDriver) {
        m_connectDriver->close();
        if (m_connectDriver->isAccepted()) {
            del();
        }
    }
}

void Io::Connected() {
    if (isDestroyed()) {
        return;
    }
    m_ioData->lastAcceptTime = nowMs();
    if (Item* group = getGroup()) {
        group->setIo(this);
        if (m_isclient) {
            System::Print("Connected %s\n", m_openDefine.c_str());
        }
        m_isConnected = true;
        OnConnected();
        scriptprc("OnConnected");
        m_ioData->lastAcceptTime = nowMs();
    }
}

void Io::setPingSpeed(float perSecond) {
    if (perSecond > 0) {
        m_ioData->pingDelay = static_cast<int>(1000 / perSecond);
        System::Print("set ping delay %d\n", m_ioData->pingDelay);
    }
}

std::int64_t Io::getCurrentTimeMillisOfServer() {
    IoData& data = *m_ioData;
    if (!isConnected() || data.minPing == IoData::NO_PING) {
        return 0;
    }
    const std::uint64_t t = nowMs() - static_cast<std::uint64_t>(data.serverTimeOffset);
    if (static_cast<std::int64_t>(t) <= static_cast<std::int64_t>(data.serverTimeLast)) {
        return static_cast<std::int64_t>(data.serverTimeLast);
    }
    data.serverTimeLast = t;
    return static_cast<std::int64_t>(t);
}

String Io::getIPaddress() {
    if (!m_connectDriver) {
        return String("");
    }
    return getIPaddress(*m_connectDriver->__getIpAddress());
}

String Io::getIPaddress(IPADDRESS& address) {
    if (address.port == 0) {
        return String("");
    }
    const auto* b = reinterpret_cast<const unsigned char*>(&address.ip);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], address.port);
    return String(text);
}

IPADDRESS Io::getIPaddress(char* text) {
    // Works on a copy: the caller's text is never written.
    IPADDRESS out;
    const std::string copy = text ? text : "";
    auto* bytes = reinterpret_cast<unsigned char*>(&out.ip);
    std::size_t start = 0;
    for (int piece = 0; piece < 6 && start <= copy.size(); ++piece) {
        std::size_t end = copy.find_first_of(".:", start);
        if (end == std::string::npos) end = copy.size();
        const int value = std::atoi(copy.substr(start, end - start).c_str());
        if (piece < 4) {
            bytes[piece] = static_cast<unsigned char>(value);
        } else if (piece == 4) {
            out.port = static_cast<std::uint16_t>(value);
        }
        if (end >= copy.size()) break;
        start = end + 1;
    }
    return out;
}

bool Io::postMyWebHttp(const char*, const char*) { return false; }
void Io::__acceptpost(const char*) {}
