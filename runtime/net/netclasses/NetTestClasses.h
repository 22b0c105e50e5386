#pragma once
// The element classes for trying out and watching the network layer: a shared position object and a
// peer-to-peer demonstration, shared-object tests, load tests, UDP tests, a server monitor panel with
// its ping bar and the launcher of monitor windows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/Item.h"
#include "net/connect/Io.h"
#include "net/connect/Io2.h"
#include "net/netclasses/IoP2P.h"
#include "render/textelements/Text.h"

class QEL2_API P2pShared : public Item {
public:
    P2pShared();
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "p2p"; }
    Item* clone() override { return new P2pShared(); }
    const char* getClassName() override { return "p2p"; }
    void OnCreated() override;
    bool getShare(String& out) override;
    bool getSelfShare(String& out) override;
};

class QEL2_API P2pClient : public Item, public IoP2P {
public:
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "p2p_client"; }
    Item* clone() override { return new P2pClient(); }
    const char* getClassName() override { return "p2p_client"; }
    using Item::fun;
    std::intptr_t fun(int code, const char* args, Item* caller) override;
    void update() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
    bool OnEvent(int type, Event* event) override;
    bool OnDelete() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool isSelf() const { return self_; }

private:
    bool self_ = false;
};

class QEL2_API ShareMan : public Item {
public:
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "ShareMan"; }
    Item* clone() override { return new ShareMan(); }
    const char* getClassName() override { return "ShareMan"; }
    void OnCreated() override;
    bool OnDrag(int dx, int dy) override;
    bool getShare(String& out) override;
    bool getSelfShare(String& out) override;
    bool willDelInClient() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;

private:
    void sendPosition(bool toOthersOnly);
};

class QEL2_API ShareManClient : public Item {
public:
    ~ShareManClient() override;
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "ShareMan_client"; }
    Item* clone() override { return new ShareManClient(); }
    const char* getClassName() override { return "ShareMan_client"; }
    bool OnDrag(int dx, int dy) override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
};

class QEL2_API IoTest : public Io {
public:
    IoTest();
    IoTest(const IoTest& other);
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "IoTest"; }
    Item* clone() override { return new IoTest(); }
    const char* getClassName() override { return "IoTest"; }
    void setSrc(const char* src) override;
    void update() override;
    bool OnDelete() override;
    // "IoTest" objects alive in the process (prototypes included).
    static int count();

private:
    int limit_ = -1;
    std::int64_t created_ = 0;
    bool counted_ = true;
};

class QEL2_API ServerMonitor : public Io {
public:
    static constexpr int kWords = 11;  // the report's words from byte 8 to byte 48
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "SYS_servermanage"; }
    Item* clone() override { return new ServerMonitor(); }
    const char* getClassName() override { return "SYS_servermanage"; }
    void OnCreated() override;
    void update() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
    void paintTo(Graphics* graphics) override;

    const std::array<unsigned char, 56>& lastReport() const { return report_; }
    std::uint32_t maximum(int word) const { return maxima_[static_cast<std::size_t>(word)]; }
    bool alarm() const { return alarm_; }
    std::size_t historyLength() const { return history_.size(); }
    std::uint32_t historyWord(std::size_t slot, int word) const;

private:
    void scrollHistory();
    void showFigures();

    std::array<unsigned char, 56> report_{};
    std::vector<std::array<unsigned char, 56>> history_;
    std::int64_t historyStart_ = 0;
    std::int64_t scrolled_ = 0;
    std::int64_t lastReport_ = 0;
    std::int64_t lastQuestion_ = 0;
    std::array<std::uint32_t, kWords> maxima_{};
    std::array<int, kWords> colours_{};
    bool alarm_ = false;
};

class QEL2_API AddIoSee : public Item {
public:
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "SYS_addIoSee"; }
    Item* clone() override { return new AddIoSee(); }
    const char* getClassName() override { return "SYS_addIoSee"; }
    void setSrc(const char* src) override;
    void OnCreated() override;
    // The monitor entry's script for a name and a server address; false (and nothing made) unless
    // both are plain names and addresses.
    static bool scriptFor(const std::string& name, const std::string& url, std::string& out);
    static int count();

private:
    std::string url_;
};

class QEL2_API SeeIo : public Text {
public:
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "SYS_seeIo"; }
    Item* clone() override { return new SeeIo(); }
    const char* getClassName() override { return "SYS_seeIo"; }
    void paint(Graphics* graphics) override;
    void update() override;

private:
    // The monitor element this bar shows, looked up from the window by "_NAME" + "_2".
    Io* monitor();
};

class QEL2_API MyIo2 : public Io2 {
public:
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "MYIO2"; }
    Item* clone() override { return new MyIo2(); }
    const char* getClassName() override { return "MYIO2"; }
    void update() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
};

class QEL2_API UdpTester : public Item {
public:
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "CTESTUDP"; }
    Item* clone() override { return new UdpTester(); }
    const char* getClassName() override { return "CTESTUDP"; }
    void update() override;
    // Closes the shared socket (shut-down and tests).
    static void closeShared();
};

class QEL2_API UpdateTester : public Item {
public:
    int ISTHISCLASS(int code) override;
    const char* GetRecordName() override { return "TESTUPDATE"; }
    Item* clone() override { return new UpdateTester(); }
    const char* getClassName() override { return "TESTUPDATE"; }
    void OnCreated() override;
};

// Registers the eleven classes, in their order.
QEL2_API void registerNetTestClasses();
