#pragma once
// The element classes for trying out and watching the network layer: a shared position object and a
// peer-to-peer demonstration, shared-object tests, load tests, UDP tests, a server monitor panel with
// its ping bar and the launcher of monitor windows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "net/connect/Io.h"
#include "net/connect/Io2.h"
#include "net/netclasses/IoP2P.h"
#include "render/textelements/Text.h"

class QEL2_API P2pShared : public Item {
public:
    P2pShared();
    QEL_ELEMENT_IDENTITY()
    void OnCreated() override;
    bool getShare(String& out) override;
    bool getSelfShare(String& out) override;
};

class QEL2_API P2pClient : public Item, public IoP2P {
public:
    QEL_ELEMENT(Item)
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
    QEL_ELEMENT_IDENTITY()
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
    QEL_ELEMENT_IDENTITY()
    bool OnDrag(int dx, int dy) override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
};

class QEL2_API IoTest : public Io {
public:
    IoTest();
    IoTest(const IoTest& other);
    QEL_ELEMENT_IDENTITY()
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
    QEL_ELEMENT_IDENTITY()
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
    QEL_ELEMENT_IDENTITY()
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
    QEL_ELEMENT_IDENTITY()
    void paint(Graphics* graphics) override;
    void update() override;

private:
    // The monitor element this bar shows, looked up from the window by "_NAME" + "_2".
    Io* monitor();
};

class QEL2_API MyIo2 : public Io2 {
public:
    QEL_ELEMENT_IDENTITY()
    void update() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
};

class QEL2_API UdpTester : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    void update() override;
    // Closes the shared socket (shut-down and tests).
    static void closeShared();
};

class QEL2_API UpdateTester : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    void OnCreated() override;
};

// Registers the eleven classes, in their order.
QEL2_API void registerNetTestClasses();
