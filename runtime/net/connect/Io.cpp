// The element itself: its life, its script calls, opening its connection, its state and the clock
// it keeps with its server.
#include "net/connect/Io.h"

#include <cstring>
#include <mutex>
#include <set>
#include <sys/random.h>
#include <vector>

#include "core/system/String.h"
#include "core/system/System.h"
#include "net/connect/IoDetail.h"

// Runs one element's connection from opening to deletion. open picks a driver by the address
// prefix and sets the starting flags; Connected, disConnected and close then move the connected
// flag that send and update test. update drives the driver, closes a silent link and, on a client,
// sends pings whose answers reach takeClockAnswer and feed getCurrentTimeMillisOfServer. del ends
// the element's activity but keeps the driver object and the key; the destructor frees both. The
// byte and socket counters are shared by all elements.
std::uint32_t Io::READLENGTH = 0;
std::uint32_t Io::SENDLENGTH = 0;
std::uint32_t Io::average_READLENGTH = 0;
std::uint32_t Io::average_SENDLENGTH = 0;
std::uint32_t Io::SOCKETCOUNT = 0;

namespace {

// Guards the key set. The set is a function-local static, so it exists even when an element is
// built during static initialisation.
std::mutex identityMutex;
std::set<std::uint32_t>& liveIdentities() {
    static std::set<std::uint32_t> keys;
    return keys;
}

std::uint32_t randomWord() {
    std::uint32_t value = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so anything but a full word
    // is drawn again.
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    }
    return value;
}

std::uint32_t takeIdentity() {
    std::lock_guard lock(identityMutex);
    for (;;) {
        const std::uint32_t key = randomWord();
        // insert reports false for a key already in use, so a duplicate is redrawn just like zero.
        if (key != 0 && liveIdentities().insert(key).second) {
            return key;
        }
    }
}

// Called from the destructor, not from del, so a deleted element still in memory keeps its number
// reserved.
void giveBackIdentity(std::uint32_t key) {
    std::lock_guard lock(identityMutex);
    liveIdentities().erase(key);
}

}  // namespace

using namespace io_detail;

Io::Io() : m_ioData(new IoData()), identity_(takeIdentity()) {
    // Puts the last arrival 40 s ahead. With the default 40 s limit a new element gets about 80 s
    // before it counts as idle, unless open or Connected sets the time again. The idle test must
    // therefore subtract signed: the difference starts negative.
    m_ioData->lastAcceptTime = nowMs() + 40000;
}

Io::Io(const Io& other) : Item(other), m_ioData(new IoData(*other.m_ioData)), identity_(takeIdentity()) {
    m_openDefine = other.m_openDefine;
    m_isclient = other.m_isclient;
    m_isConnected = false;
    // The record was copied whole, but the copy took no locks on these two items. Left in place,
    // the destructor would unlock what this element never locked.
    m_ioData->createParent = nullptr;
    m_ioData->groupItem = nullptr;
}

// Takes over the definition, the client side and the timing record, while the driver, the key and
// the connected flag stay this element's own.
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
            // A driver that is still busy is left allocated and only the pointer is dropped;
            // canRelease normally holds the element back until its driver is ready.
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
    // Counting starts at the first pass, not at construction; del subtracts only when counted_ is
    // set, so an element deleted before any update leaves SOCKETCOUNT alone.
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
        // isConnected is virtual and may still answer true after close; restarting the period
        // keeps the message and the close from repeating on the next pass.
        data.lastAcceptTime = nowMs();
        System::Print("长时间未接到任何信息，关闭此IO %d\n", static_cast<int>(identity_));
        close();
    }
    if (m_connectDriver) {
        // The element does not outlive its driver's deletion.
        if (m_connectDriver->isDestroyed()) {
            del();
            return;
        }
        m_connectDriver->update();
        // The driver's update can end in this element's del, for instance through disConnected on
        // an accepted peer, so the state is read again before pinging.
        if (isDestroyed()) {
            return;
        }
    }
    // Pings need the link's key: a datagram client counts as connected from its open on, but its
    // link is up only once the greeting came.
    if (m_isclient && isConnected() && m_connectDriver && m_connectDriver->getActive() == IoConnect::STATE_CONNECTED) {
        const std::uint32_t passes = getUpdateCount();
        // Besides the regular delay, pings go out at pass counts 20, 40, 60 and 80, which gives
        // the clock several early samples to choose the shortest round trip from.
        const std::uint64_t sinceLastPing = nowMs() - data.lastPingTime;
        if (static_cast<std::int32_t>(static_cast<std::uint32_t>(sinceLastPing)) > data.pingDelay ||
            (passes < 100 && passes > 0 && passes % 20 == 0)) {
            const std::uint64_t sentAt = nowMs();
            char argument[8];
            putU64(argument, sentAt);
            // The length is passed explicitly because the eight bytes are a binary time and may
            // contain zeros.
            ItemIo::too("CP", argument, 8, nullptr);
            data.lastPingTime = sentAt;
        }
    }
}

Item* Io::getGroup() {
    Item* groupItem = m_ioData->groupItem;
    // A live group item stands in for the element's own place in the tree; without one the usual
    // parent search applies.
    if (groupItem && !groupItem->isDestroyed()) {
        return groupItem->getGroup();
    }
    return Item::getGroup();
}

// Gives 1 for every code handled here, even when the arguments were unusable and nothing happened;
// other codes go on to Item.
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
        // The old parent is let go before the search, so an unknown name leaves no parent set. The
        // new one stays locked until it is replaced or the element is destroyed; del does not
        // release it.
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
    // close calls del again for an accepted peer; this early return is what ends that recursion.
    if (!Item::del()) {
        return false;
    }
    close();
    if (counted_) {
        --SOCKETCOUNT;
        counted_ = false;
    }
    if (m_connectDriver) {
        // The driver is only marked here. Its memory goes in the destructor, since del may be
        // running inside one of the driver's own calls.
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
    // Data sent while unconnected is dropped silently. The counter adds what the driver reports,
    // not the length asked for.
    if (m_connectDriver && isConnected()) {
        SENDLENGTH += static_cast<std::uint32_t>(m_connectDriver->__send(data, length, to));
    }
}

// The qualified call bypasses a subclass's override of send.
void Io::send_2(const char* data, int len, IPADDRESS* to) { Io::send(data, len, to); }

Item* Io::getIo() { return this; }

void Io::takeClockAnswer(std::uint64_t sentAt, std::int64_t difference) {
    // Subtracting in 32 bits keeps the round trip right when the low word wraps; a negative result
    // is refused.
    const auto rtt = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMs()) - static_cast<std::uint32_t>(sentAt));
    if (rtt < 0) {
        return;
    }
    IoData& data = *m_ioData;
    data.lastPing = rtt;
    // Only a new shortest round trip moves the offset, because its halfway estimate has the
    // smallest possible error. With sentAt 1000, difference -4000 and the answer taken at 1080,
    // rtt is 80 and the offset -3960, so the server clock reads 1080 + 3960 = 5040.
    if (rtt < data.minPing) {
        data.minPing = rtt;
        data.serverTimeOffset = difference + rtt / 2;
    }
}

const char* Io::GetRecordName() { return GetStaticRecordName(); }
// Gives a fresh element with default state, not a copy of this one.
Item* Io::clone() { return new Io(); }
const char* Io::getClassName() { return "Io"; }

bool Io::canRelease() {
    if (m_connectDriver && !m_connectDriver->canRelease()) {
        return false;
    }
    return Item::canRelease();
}

void Io::open(const char* define) {
    // Copied first, since define may point into m_openDefine, which is overwritten below.
    const std::string text = define ? define : "";
    System::Print("IO open [%s] %s\n", text.c_str(), getZmlClassName());
    m_openDefine = text;
    m_ioData->lastAcceptTime = nowMs();
    delete m_connectDriver;
    m_connectDriver = nullptr;
    // Exempts elements opened here from the idle close in update; one that never went through open
    // keeps the default 0 and is supervised.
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
    // The TCP client rows alone start unconnected: their flag waits for Connected.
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
        // A text shorter than the prefix simply fails to match. For "udp:://abc" the driver
        // receives "abc".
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
        // Set even when opening failed, so isclient tells the side asked for, not success.
        m_isclient = scheme.client;
        return;
    }
    alert("inaccurate IO's define[%s]", text.c_str());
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
    // Forgets the best round trip so that a new link measures afresh; until its first answer the
    // server time reads 0.
    m_ioData->minPing = IoData::NO_PING;
    if (m_connectDriver && m_connectDriver->isAccepted()) {
        del();
    }
}

void Io::close() {
    // Cleared before the driver closes, so send drops anything attempted during the closing.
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
        // The group's connection and this flag are both set before the callbacks, so OnConnected
        // handlers can already send. Without a group the element stays unconnected.
        m_isConnected = true;
        OnConnected();
        scriptprc("OnConnected");
        // Taken again so that time spent in the script does not count as silence.
        m_ioData->lastAcceptTime = nowMs();
    }
}

void Io::setPingSpeed(float perSecond) {
    if (perSecond > 0) {
        // 0.5 per second gives 2000 ms and 4 gives 250. Zero, which a missing script argument
        // becomes, leaves the delay as it was.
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
    // A better sample can move the offset and set the estimate back; the last value is repeated
    // until the estimate passes it, so callers do not see time run backwards.
    if (static_cast<std::int64_t>(t) <= static_cast<std::int64_t>(data.serverTimeLast)) {
        return static_cast<std::int64_t>(data.serverTimeLast);
    }
    data.serverTimeLast = t;
    return static_cast<std::int64_t>(t);
}
