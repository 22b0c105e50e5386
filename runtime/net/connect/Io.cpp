#include "net/connect/Io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>
#include <vector>

#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/paths.h"

std::uint32_t Io::READLENGTH = 0;
std::uint32_t Io::SENDLENGTH = 0;
std::uint32_t Io::average_READLENGTH = 0;
std::uint32_t Io::average_SENDLENGTH = 0;
std::uint32_t Io::SOCKETCOUNT = 0;

namespace {

// Whether `found` lies strictly inside `room`.
bool memberOf(Item* found, Item* room) {
    for (Item* up = found && room ? found->getParent() : nullptr; up; up = up->getParent()) {
        if (up == room) {
            return true;
        }
        if (up->getParent() == up) {
            break;
        }
    }
    return false;
}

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

std::uint64_t readU64(const unsigned char* p) {
    return static_cast<std::uint64_t>(readU32(p)) | static_cast<std::uint64_t>(readU32(p + 4)) << 32;
}

void putU32(char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void putU64(char* out, std::uint64_t value) {
    putU32(out, static_cast<std::uint32_t>(value));
    putU32(out + 4, static_cast<std::uint32_t>(value >> 32));
}

std::string& debugMarkerOverride() {
    static std::string path;
    return path;
}

Io::ScreenFigures (*screenFiguresSource)() = nullptr;
std::string (*debugTextSource)(Item*) = nullptr;

// A peer's text enters a reply only as a quoted literal: with the quote character it lacks, and
// never with line breaks, ';', braces or parentheses.
bool quotedLiteral(const std::string& text, std::string& out) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == ';' || c == '{' || c == '}' || c == '(' || c == ')') {
            return false;
        }
    }
    const bool hasDouble = text.find('"') != std::string::npos;
    const bool hasSingle = text.find('\'') != std::string::npos;
    if (hasDouble && hasSingle) {
        return false;
    }
    const char quote = hasDouble ? '\'' : '"';
    out = quote + text + quote;
    return true;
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
    // Idle supervision measures against the pass's time: hundreds of accepted peers share one reading.
    if (isConnected() && data.noIdleClose == 0 &&
        static_cast<std::int64_t>(static_cast<std::uint64_t>(System::passTimeMillis()) - data.lastAcceptTime) >
            data.noAcceptDelayTime) {
        data.lastAcceptTime = nowMs();
        System::Print("长时间未接到任何信息，关闭此IO %d\n", static_cast<int>(identity_));
        close();
    }
    if (m_connectDriver) {
        if (m_connectDriver->isDestroyed()) {
            del();
            return;
        }
        m_connectDriver->update();
        if (isDestroyed()) {
            return;
        }
    }
    // Pings need the link's key: a datagram client counts as connected from its open on, but its
    // link is up only once the greeting came.
    if (m_isclient && isConnected() && m_connectDriver && m_connectDriver->getActive() == IoConnect::STATE_CONNECTED) {
        const std::uint32_t passes = getUpdateCount();
        const std::uint64_t sinceLastPing = nowMs() - data.lastPingTime;
        if (static_cast<std::int32_t>(static_cast<std::uint32_t>(sinceLastPing)) > data.pingDelay ||
            (passes < 100 && passes > 0 && passes % 20 == 0)) {
            const std::uint64_t sentAt = nowMs();
            char argument[8];
            putU64(argument, sentAt);
            ItemIo::too("CP", argument, 8, nullptr);
            data.lastPingTime = sentAt;
        }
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
    static const int pingCode = codeOf("ping");
    static const int tooCode = codeOf("too");
    static const int getopendefCode = codeOf("getopendef");
    static const int noAcceptDelayCode = codeOf("NoAcceptDelayTime");
    static const int printiomsgCode = codeOf("printiomsg");
    static const int newobjectparentCode = codeOf("newobjectparent");
    if (code == openCode) {
        open(args);
        return 1;
    }
    if (code == pingCode) {
        setPingSpeed(args ? static_cast<float>(std::atof(args)) : 0.0f);
        return 1;
    }
    if (code == tooCode) {
        PARAM values[2];
        if (args && Item::getParamByStr("ss", args, values) == 2) {
            ItemIo::too(values[0].text, values[1].text, -1, nullptr);
        }
        return 1;
    }
    if (code == getopendefCode) {
        // The text is handed to C++ callers through getOpenDefine; a script's argument text is no
        // place to write it to.
        return 1;
    }
    if (code == noAcceptDelayCode) {
        setNoAcceptDelayTime(args ? std::atoi(args) : 0);
        return 1;
    }
    if (code == printiomsgCode) {
        m_ioData->printIoMsg = StringMethod::toBoolean(args) ? 1 : 0;
        System::Print("printiomsg........%d\n", static_cast<int>(m_ioData->printIoMsg));
        return 1;
    }
    if (code == newobjectparentCode) {
        const char* name = args ? args : "";
        if (m_ioData->createParent) {
            m_ioData->createParent->unlock();
            m_ioData->createParent = nullptr;
        }
        Window* window = getWindow();
        Item* found = window ? windowAsItem(window)->find(name, true) : nullptr;
        if (found) {
            found->lock();
            m_ioData->createParent = found;
            System::Print("set io createobject parent=%s", name);
        } else {
            System::Print("set io createobject parent=%s err ,no this object!", name);
        }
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
    static const int postCode = codeOf("@POST");
    static const int scriptprcCode = codeOf("scriptprc");
    static const int askSystemCode = codeOf("~ASKSYSTEM");
    static const int cpCode = codeOf("CP");
    static const int spCode = codeOf("SP");
    static const int testCode = codeOf("TEST");
    static const int noCode = codeOf("NO");
    const auto* bytes = static_cast<const unsigned char*>(message.data);
    if (code == hiCode) {
        // Only a client waiting for its greeting takes one, once per link, and only whole.
        IoConnect* driver = m_connectDriver;
        if (!driver || !m_isclient || driver->getActive() != IoConnect::STATE_LINKED || message.len < 12 || !bytes) {
            return 1;
        }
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
    if (code == postCode) {
        if (data) {
            __acceptpost(data);
        }
        return 1;
    }
    if (code == scriptprcCode) {
        if (data && data[0]) {
            scriptprc(data);
        }
        return 1;
    }
    if (code == askSystemCode) {
        if (debugMarkerExists()) {
            unsigned char record[56];
            buildSystemRecord(record);
            ItemIo::too("~GETSYSTEM", reinterpret_cast<const char*>(record), 56, nullptr);
        }
        return 1;
    }
    if (code == cpCode) {
        if (message.len >= 8 && bytes) {
            const std::uint64_t sentAt = readU64(bytes);
            char answer[16];
            putU64(answer, sentAt);
            putU64(answer + 8, sentAt - nowMs());
            ItemIo::too("SP", answer, 16, nullptr);
        }
        return 1;
    }
    if (code == spCode) {
        if (message.len >= 16 && bytes) {
            takeClockAnswer(readU64(bytes), static_cast<std::int64_t>(readU64(bytes + 8)));
        }
        return 1;
    }
    if (code == testCode) {
        System::Print("test %d\n", message.len);
        return 1;
    }
    if (code == noCode) {
        return 1;
    }
    return Item::netFun(code, data, message);
}

void Io::takeClockAnswer(std::uint64_t sentAt, std::int64_t difference) {
    const auto rtt = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMs()) - static_cast<std::uint32_t>(sentAt));
    if (rtt < 0) {
        return;
    }
    IoData& data = *m_ioData;
    data.lastPing = rtt;
    if (rtt < data.minPing) {
        data.minPing = rtt;
        data.serverTimeOffset = difference + rtt / 2;
    }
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
        // A server or datagram element counts as connected only when its driver really opened.
        bool opened = true;
        if (scheme.kind < 0) {
            System::Print(scheme.client ? "open io self client driver" : "open io self driver");
        } else {
            m_connectDriver = IoConnect::__NEW(scheme.kind, this);
            const std::string rest = text.substr(prefixLength);
            opened = false;
            if (m_connectDriver) {
                opened = (scheme.server ? m_connectDriver->__openserver(rest.c_str())
                                        : m_connectDriver->__open(rest.c_str())) != 0;
            }
            if (scheme.server) {
                setGroup(true);
            }
        }
        m_isConnected = scheme.connected && opened;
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
    if (len < 2) {
        if (m_ioData->printIoMsg) {
            System::Print("accept:[%c] 0 1\n", static_cast<unsigned char>(data[0]) < 21 ? '.' : data[0]);
        }
        if (data[0] == '?') {
            if (debugMarkerExists()) {
                const std::string text = debugTextSource ? debugTextSource(this) : std::string();
                send(text.c_str(), static_cast<int>(text.size()) + 1, nullptr);
            }
        } else if (data[0] == 'Q' || data[0] == 'q') {
            close();
        }
        return;
    }
    // Routing reads and changes a copy with a NUL behind it: argument texts are always terminated, and
    // the connection's buffer is never written.
    std::vector<char> copy(data, data + len);
    copy.push_back('\0');
    IOMSG message;
    message.io = this;
    message.from = from;
    message.raw = copy.data();
    message.rawLen = len;
    char* body = copy.data();
    int bodyLength = len;
    if (body[0] == '-' || body[0] == '@' || body[0] == '!') {
        ++body;
        --bodyLength;
        message.isPlain = false;
    }
    const char kind = body[0];
    if (m_ioData->printIoMsg) {
        int shownCode = 0;
        if (kind == 'R' && bodyLength >= 5) {
            shownCode = static_cast<int>(readU32(reinterpret_cast<unsigned char*>(body + 1)));
        }
        System::Print("accept:[%c] %d %d\n", static_cast<unsigned char>(kind) < 21 ? '.' : kind, shownCode, len);
        if (debugMarkerExists()) {
            std::string shown(data, static_cast<std::size_t>(len));
            for (char& c : shown) {
                if (static_cast<unsigned char>(c) < 21) c = '.';
            }
            System::Print("accept:[%s]\n", shown.c_str());
        }
    }
    // The target name of 'r', 'w' and 'P', then the code behind its NUL; false when too short.
    auto readNamed = [&](std::string& name, int& code, char*& args, int& argsLength) {
        const void* nul = std::memchr(body + 1, '\0', static_cast<std::size_t>(bodyLength - 1));
        if (!nul) {
            return false;
        }
        const int nameLength = static_cast<int>(static_cast<const char*>(nul) - (body + 1));
        if (nameLength + 2 + 4 > bodyLength) {
            return false;
        }
        name.assign(body + 1, static_cast<std::size_t>(nameLength));
        code = static_cast<int>(readU32(reinterpret_cast<unsigned char*>(body + 2 + nameLength)));
        args = body + 2 + nameLength + 4;
        argsLength = bodyLength - (2 + nameLength + 4);
        return true;
    };
    auto refuse = [&](const char* what, int code) {
        System::Print("peer call refused [%c] %s %d %s\n", kind, what ? what : "", code, getZmlClassName());
    };
    auto groupMember = [&](const std::string& name) -> Item* {
        if (name == ".") {
            return this;
        }
        Item* group = getGroup();
        Item* found = group ? group->find(name.c_str(), true) : nullptr;
        // The look-up also answers reserved names ("window", "screen", "parent", "self" ...) with
        // elements outside the group or the group itself: a peer reaches only the group's members.
        return memberOf(found, group) ? found : nullptr;
    };
    switch (kind) {
        case 'R': {
            if (bodyLength < 5) {
                return;
            }
            const int code = static_cast<int>(readU32(reinterpret_cast<unsigned char*>(body + 1)));
            if (!isPeerCallable(code) || !chkNetCall('R', nullptr, nullptr, code, this)) {
                refuse(".", code);
                return;
            }
            if (bodyLength > 5) {
                message.data = body + 5;
                message.len = bodyLength - 5;
            }
            if (netFun(code, static_cast<const char*>(message.data), message) == 0) {
                const std::string* file = getOwnCreateFile();
                System::Print("netfun err no[%s] [%d] %s %s\n", body + 1, code, getZmlClassName(),
                              file ? file->c_str() : "");
            }
            return;
        }
        case 'r':
        case 'w': {
            std::string name;
            int code = 0;
            char* args = nullptr;
            int argsLength = 0;
            if (!readNamed(name, code, args, argsLength) || name.empty()) {
                return;
            }
            if (!isPeerCallable(code) || !chkNetCall(kind, name.c_str(), nullptr, code, this)) {
                refuse(name.c_str(), code);
                return;
            }
            Item* target = groupMember(name);
            if (!target) {
                return;
            }
            if (argsLength > 0) {
                message.data = args;
                message.len = argsLength;
            }
            target->netFun(code, static_cast<const char*>(message.data), message);
            return;
        }
        case 'P': {
            std::string name;
            int code = 0;
            char* args = nullptr;
            int argsLength = 0;
            if (!readNamed(name, code, args, argsLength) || name.empty()) {
                return;
            }
            if (!chkNetCall('P', name.c_str(), nullptr, code, this)) {
                refuse(name.c_str(), code);
                return;
            }
            Item* target = groupMember(name);
            if (!target) {
                return;
            }
            body[0] = 'r';
            target->send(copy.data(), len, nullptr);
            return;
        }
        case '*': {
            if (m_isclient) {
                System::Print("only server accept *msg");
                return;
            }
            // Every member runs the relayed call as its server's: the peer rule holds for it here,
            // before it goes out, as for a call made on this server.
            std::string name;
            int code = 0;
            char* args = nullptr;
            int argsLength = 0;
            if (!readNamed(name, code, args, argsLength) || name.empty()) {
                return;
            }
            if (!isClientCallable(code) || !chkNetCall('*', name.c_str(), nullptr, code, this)) {
                refuse("*", code);
                return;
            }
            body[0] = 'r';
            __sendGroup(body, nullptr, bodyLength);
            return;
        }
        case 'c':
            acceptCreate(body + 1, bodyLength - 1, message);
            return;
        case '\'': {
            // One answer, marked, so two runtimes do not return the same echo to each other forever.
            if (bodyLength > 1 && body[1] == '\x01') {
                return;
            }
            std::string answer = "'";
            answer += '\x01';
            answer.append(body + 1);
            send(answer.c_str(), static_cast<int>(answer.size()) + 1, nullptr);
            return;
        }
        case 'Q':
        case 'q':
            close();
            return;
        default:
            System::Print("IO:no this fun[%s]", body);
            return;
    }
}

void Io::acceptCreate(char* text, int len, IOMSG& message) {
    PARAM values[5];
    // A comma with nothing behind it ends the list: the parser would keep it in the last word.
    const int n = Item::getParamByStr("ssssv", text, values, len > 0 && text[len - 1] == ',' ? len - 1 : len);
    if (n < 3) {
        System::Print("在指定组产生一个指定对象参数不对[c%s] s=%d", text, n);
        return;
    }
    const char* room = values[0].text ? values[0].text : "";
    const char* name = values[1].text ? values[1].text : "";
    const char* className = values[2].text ? values[2].text : "";
    const char* method = n >= 4 && values[3].text ? values[3].text : "";
    const int methodCode = n >= 4 ? codeOf(method) : 0;
    if ((n >= 4 && !isPeerCallable(methodCode)) || !chkNetCall('c', room, className, methodCode, this)) {
        System::Print("peer call refused [c] %s %s %s %s\n", room, className, method, getZmlClassName());
        return;
    }
    Item* roomItem = nullptr;
    if (std::strcmp(room, ".") == 0) {
        roomItem = m_ioData->createParent ? m_ioData->createParent : getGroup();
        if (!roomItem) {
            alert("accept %s no group", text);
            return;
        }
    } else {
        Window* window = getWindow();
        roomItem = window ? windowAsItem(window)->find(room, true) : nullptr;
        if (!roomItem) {
            System::Print("no this room [%s]:", room);
            return;
        }
    }
    Item* made = roomItem->NEW(className, nullptr, true);
    if (!made) {
        System::Print(":无法创建此对象：[%s]", className);
        return;
    }
    if (std::strlen(name) >= 2) {
        // Only an element inside the room is replaced: the look-up also answers reserved names, and
        // names that merely share their code, with the room itself or elements above it.
        if (Item* old = roomItem->find(name, true); old && old != made && memberOf(old, roomItem)) {
            old->del();
        }
        made->setName(name);
    }
    made->setIo(this);
    if (!m_ioData->groupItem) {
        m_ioData->groupItem = made;
        made->lock();
    }
    if (n >= 4) {
        // The argument bytes with a NUL behind them, as every other routed call has.
        const std::string arguments =
            n >= 5 && values[4].text && values[4].value > 0 ? std::string(values[4].text, static_cast<std::size_t>(values[4].value)) : std::string();
        message.data = arguments.empty() ? nullptr : arguments.c_str();
        message.len = static_cast<int>(arguments.size());
        made->ItemIo::netFun(method, message);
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

std::intptr_t Io::webPostFun(int, std::map<std::string, std::string>& params) {
    std::string reply = "index_list.htm,target=MAINFM,";
    std::string name;
    if (quotedLiteral(params["username"], name)) {
        reply += "var _username=" + name + ";";
    }
    reply += "alert(test passed)";
    ItemIo::too("href", reply.c_str(), static_cast<int>(reply.size()), nullptr);
    return 0;
}

bool Io::chkWebPost(const char*, std::map<std::string, std::string>&) { return true; }

bool Io::chkNetCall(char kind, const char* target, const char*, int methodCode, Io*) {
    if (!isAcceptedPeer()) {
        return true;
    }
    if (!isClientCallable(methodCode)) {
        return false;
    }
    if (kind == 'c' && (!target || std::strcmp(target, ".") != 0)) {
        return false;
    }
    return true;
}

bool Io::isAcceptedPeer() const { return m_connectDriver && m_connectDriver->isAccepted(); }

bool Io::debugMarkerExists() {
    std::string path = debugMarkerOverride();
    if (path.empty()) {
        path = platform::programPath().string();
        const std::size_t dot = path.rfind('.');
        const std::size_t slash = path.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
            path = "debug";
        } else {
            path = path.substr(0, dot + 1) + "debug";
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void Io::setDebugMarkerPath(const std::string& path) { debugMarkerOverride() = path; }
void Io::setScreenFiguresSource(ScreenFigures (*source)()) { screenFiguresSource = source; }
void Io::setDebugTextSource(std::string (*source)(Item*)) { debugTextSource = source; }

void Io::buildSystemRecord(unsigned char out[56]) {
    std::memset(out, 0, 56);
    char* bytes = reinterpret_cast<char*>(out);
    const ScreenFigures figures = screenFiguresSource ? screenFiguresSource() : ScreenFigures{};
    putU64(bytes, nowMs());
    putU32(bytes + 8, static_cast<std::uint32_t>(ItemSystem::OBJECTCOUNT));
    putU32(bytes + 12, figures.maxActiveObjects);
    putU32(bytes + 16, READLENGTH);
    putU32(bytes + 20, average_READLENGTH);
    putU32(bytes + 24, SENDLENGTH);
    putU32(bytes + 28, average_SENDLENGTH);
    putU32(bytes + 32, SOCKETCOUNT);
    putU32(bytes + 48, figures.fps);
}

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

void Io::parsePostText(const std::string& text, std::string& name, std::map<std::string, std::string>& params) {
    std::size_t start = 0;
    std::string key;
    bool hasKey = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        if (c == '?') {
            name = text.substr(start, i - start);
            start = i + 1;
        } else if (c == '=') {
            key = text.substr(start, i - start);
            hasKey = true;
            start = i + 1;
        } else if (c == '&' || c == '\0') {
            if (!hasKey) {
                return;
            }
            params[key] = text.substr(start, i - start);
            hasKey = false;
            start = i + 1;
            if (c == '\0') {
                return;
            }
        }
    }
}

bool Io::postMyWebHttp(const char* target, const char* text) {
    std::string name;
    std::map<std::string, std::string> params;
    parsePostText(text ? text : "", name, params);
    if (!chkWebPost(target, params)) {
        System::Print("chkWebPost err\n");
        return false;
    }
    if (!isConnected()) {
        System::Print("网络未连接，无法发送 post消息\n");
        return false;
    }
    ItemIo::too("@POST", text ? text : "", -1, nullptr);
    return true;
}

void Io::__acceptpost(const char* text) {
    std::string name;
    std::map<std::string, std::string> params;
    parsePostText(text ? text : "", name, params);
    webPostFun(codeOf(name.c_str()), params);
}
