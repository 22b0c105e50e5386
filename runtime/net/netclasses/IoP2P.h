#pragma once
// IoP2P: what an element that stands for another user adds to talk to that user's runtime directly
// over UDP. It asks the server for the peer's public and local UDP addresses ("~ASKIP2"), pings both,
// keeps the one answers come from, and measures a second round trip through the server. The owning
// element forwards its update, events, delete and netFun here; its connection element is an Io2.
#include <cstdint>
#include <deque>

#include "core/items/IoMessage.h"
#include "net/connect/IoConnect.h"

class Item;
class Event;
class Io2;

class QEL2_API IoP2P {
public:
    // Event numbers of this class, from Event::ONLYID.
    static int EVENT_P2PADDR;
    static int EVENT_P2PSVPING;
    static constexpr int NO_PING = 100000;

    IoP2P();
    IoP2P(const IoP2P& other) = default;
    IoP2P& operator=(const IoP2P& other) = default;
    virtual ~IoP2P() = default;

    // --- Virtual operations, in table order ---
    // Always false: the event travels on to the element.
    virtual bool p2p_OnEvent(int type, Event* event);
    virtual void printfdebugmsg(const char* a, const char* b, int n);
    // 1 when handled, -1 for codes it does not know.
    virtual std::intptr_t p2p_netFun(int code, const char* data, IOMSG& message);
    virtual bool p2p_OnDelete();

    IoP2P* GETP2P() { return this; }
    void p2p_update(Item* user, bool isself);

    void p2p_send(const char* data, int len, IPADDRESS* to);
    void p2p_too(const char* method, const char* data, int len, IPADDRESS* to);
    void p2p_toc(const char* method, const char* data, int len, IPADDRESS* to);
    void p2p_tog(const char* method, const char* data, int len, Item* except);

    void __setP2pIp(IPADDRESS& address);
    void __setP2pIp(IPADDRESS& net, IPADDRESS& local);
    void __setP2pIpByStr(const char* net, const char* local);
    bool getP2pIp(IPADDRESS& out) const;
    bool getP2pLocalIp(IPADDRESS& out) const;

    void p2p_setUser(Item* user);
    void setByP2p(IoP2P* other) { m_byP2p = other; }
    void p2p_stop();
    void p2p_restart();
    int p2p_getPing() const { return m_ping; }
    int p2p_getPingBySv() const { return m_pingBySv; }
    bool p2p_isStarted() const { return m_isstart; }
    Io2* p2p_io() const { return m_io2; }

protected:
    Io2* m_io2 = nullptr;
    IPADDRESS m_p2pIp;
    IPADDRESS m_p2pLocalIp;
    Item* m_PUser = nullptr;
    std::uint64_t m_lastCPTime = 0;
    int m_ping = NO_PING;
    int m_pingDelay = 20000;
    int m_pingBySv = NO_PING;
    std::uint64_t m_askTime = 0;
    bool m_isself = false;
    IoP2P* m_byP2p = nullptr;
    bool m_isstart = false;
    std::uint64_t m_startTime = 0;

private:
    // The element the group's "~~~SELFVARNAME" names, or null.
    Item* selfElement() const;
    // The block {u64 time; name; NUL}.
    static std::string timeAndName(std::uint64_t time, const char* name);
    // The user's call of `method` (given a leading '-' when it lacks one) framed for its peers;
    // `length` is the data's length on entry and the frame's on return.
    const char* userCallFrame(const char* method, const char* data, int& length);

    // The addresses the server named: only pings from these may move the peer address.
    IPADDRESS namedNet_;
    IPADDRESS namedLocal_;
    // Times of the direct pings this side sent: only their echoes count as answers.
    std::deque<std::uint64_t> sentTimes_;
};
