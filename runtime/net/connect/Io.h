#pragma once
// Io: the script element (class "io") that owns one connection, its connect driver. Other libraries
// derive from it, so its virtual slots (Item's, then 111 to 119) and its fields keep their order.
#include <cstdint>
#include <map>
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/IoMessage.h"
#include "core/items/Item.h"
#include "net/connect/IoConnect.h"

// The element's timing and state record.
struct IoData {
    static constexpr int NO_PING = 1234567;
    int pingDelay = 5000;
    int lastPing = 0;
    int minPing = NO_PING;
    std::uint64_t lastPingTime = 0;
    std::uint64_t lastAcceptTime = 0;
    std::uint64_t serverTimeLast = 0;
    std::int64_t serverTimeOffset = 0;
    std::uint32_t printIoMsg = 0;
    std::uint32_t noIdleClose = 0;
    int noAcceptDelayTime = 40000;
    std::uint32_t ioKey = 0;
    Item* createParent = nullptr;
    Item* groupItem = nullptr;
    Io* serverIo = nullptr;
};

class QEL2_API Io : public Item {
public:
    Io();
    // Member-wise, Item part first; a copy has no driver of its own and its own key.
    Io(const Io& other);
    Io& operator=(const Io& other);
    ~Io() override;

    // --- Item's slots that Io replaces ---
    QEL_ELEMENT(Item)
    void update() override;
    Item* getGroup() override;
    bool del() override;
    bool isConnected() override;
    void send(const char* data, int length, IPADDRESS* to) override;
    Item* getIo() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
    bool canRelease() override;

    // --- Slots 111 to 119 ---
    virtual void open(const char* define);
    virtual void accept(char* data, int len, IPADDRESS* from);
    virtual void accept_2(char* data, int len, IPADDRESS* from);
    virtual void send_2(const char* data, int len, IPADDRESS* to);
    virtual void OnConnected();
    virtual void OnDisConnected();
    virtual void disConnected();
    virtual std::intptr_t webPostFun(int code, std::map<std::string, std::string>& params);
    virtual bool chkWebPost(const char* target, std::map<std::string, std::string>& params);
    // Whether a peer's call may run here. kind: the message kind ('R', 'r', 'P', '*', 'c'); target: the
    // named element or the room of 'c'; className: the class 'c' creates (else null); methodCode: the
    // called method's code (0 when none). By default a client lets its own server do everything the
    // call messages carry; an accepted peer may create only in the "." room and may not run "scriptprc".
    virtual bool chkNetCall(char kind, const char* target, const char* className, int methodCode, Io* sender);

    static const char* GetStaticRecordName() { return "io"; }
    bool isclient() const { return m_isclient; }
    IoConnect* __getConnectDriver() const { return m_connectDriver; }
    // Replaces the pointer only.
    void __setConnectDriver(IoConnect* driver) { m_connectDriver = driver; }
    void* __getIoData() const { return m_ioData; }
    IoData& ioData() const { return *m_ioData; }

    void close();
    void Connected();
    int getPing() const { return m_ioData ? m_ioData->lastPing : 0; }
    void setPingSpeed(float perSecond);
    void setNoAcceptDelayTime(int ms) { m_ioData->noAcceptDelayTime = ms; }
    void setServerIo(Io* server) { m_ioData->serverIo = server; }
    std::int64_t getCurrentTimeMillisOfServer();

    String getIPaddress();
    static String getIPaddress(IPADDRESS& address);
    static IPADDRESS getIPaddress(char* text);
    static unsigned long getNetSpeed_rd() { return average_READLENGTH; }
    static unsigned long getNetSpeed_wt() { return average_SENDLENGTH; }

    bool postMyWebHttp(const char* target, const char* text);
    void __acceptpost(const char* text);
    // A post text: name '?' key=value pairs joined by '&'; a word without '=' ends the pairs.
    static void parsePostText(const std::string& text, std::string& name, std::map<std::string, std::string>& params);
    // The text last given to open.
    const std::string& getOpenDefine() const { return m_openDefine; }
    // The accepted peer's element on a server (its driver was made by the listening element).
    bool isAcceptedPeer() const;

    // The debug marker: the program's path cut after its last '.', then "debug". '?', "~ASKSYSTEM" and
    // the payloads of printed messages are for developers only while it exists.
    static bool debugMarkerExists();
    static void setDebugMarkerPath(const std::string& path);
    // Start-up installs what only the screen and the window layer know.
    struct ScreenFigures {
        std::uint32_t maxActiveObjects = 0;
        std::uint32_t fps = 0;
    };
    static void setScreenFiguresSource(ScreenFigures (*source)());
    static void setDebugTextSource(std::string (*source)(Item* element));
    // The 56-byte "~GETSYSTEM" record of this process.
    static void buildSystemRecord(unsigned char out[56]);

    // The element's key: a random non-zero number, unique among live elements, that stands for the
    // element wherever a number names it (the connection key, the greeting, printed lines).
    std::uint32_t identity() const { return identity_; }
    // Live keys (a test looks at this).
    static std::size_t liveIdentityCount();

    static std::uint32_t READLENGTH;
    static std::uint32_t SENDLENGTH;
    static std::uint32_t average_READLENGTH;
    static std::uint32_t average_SENDLENGTH;
    static std::uint32_t SOCKETCOUNT;

private:
    // "SP": the clock answer to the ping sent at sentAt, with the server's difference.
    void takeClockAnswer(std::uint64_t sentAt, std::int64_t difference);
    // The 'c' message: create an object in a room and call a method on it.
    void acceptCreate(char* text, int len, IOMSG& message);

    IoData* m_ioData = nullptr;
    IoConnect* m_connectDriver = nullptr;
    std::string m_openDefine;
    bool m_isclient = false;
    bool m_isConnected = false;
    std::uint32_t identity_ = 0;
    bool counted_ = false;
};
