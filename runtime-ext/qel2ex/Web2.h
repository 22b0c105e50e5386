#pragma once
// Web2 ("web", "web2"): a web page in a rectangle of a runtime window. The page's engine runs in a
// host (WebHost.h); the element paints the page's picture itself, so elements above it stay visible,
// and hands clicks, the wheel and keys to the page. CV_MyWeb: a Web2 that receives its own browser
// events: "#zml://" links run script (only from pages of its own, trusted origin) and a page's new
// window becomes a runtime window with another CV_MyWeb.
#include <cstdint>
#include <string>

#include "core/items/ElementIdentity.h"
#include "qel2ex/Qel2ExExport.h"
#include "qel2ex/WebHost.h"
#include "render/dllbox/DllBox.h"

class QEL2EX_API Web2 : public DllBox {
public:
    QEL_ELEMENT(DllBox)
    static const char* GetStaticRecordName() { return "web"; }
    Web2() = default;
    // A copy shares no host and no picture.
    Web2(const Web2& other);
    Web2& operator=(const Web2&) = delete;
    ~Web2() override;

    void setSrc(const char* address) override;
    void setVisible(bool show) override;
    void update() override;
    void paint(Graphics* graphics) override;
    bool del() override;
    bool OnMouseMove(MouseEvent* event, int x, int y) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseWhell(MouseEvent* event, int x, int y) override;
    bool OnKeyDown(int key) override;
    bool OnKeyUp(int key) override;
    bool OnKeyChar(int key) override;

    // Navigates the host to the stored address.
    void run() override;
    void ModifyUI(unsigned long add, unsigned long remove);
    // The page's picture; the caller owns it. Null without a host.
    Graphics* CopyWeb();
    void SetNotifer(qel2ex::CQel2Ex_WebNotify* notifier);
    // The engine's view of the host (platform::web::View), null without one.
    void* GetWebBrowser() const;

    qel2ex::Web2BrowserHost* host() const { return host_; }
    const std::string& source() const { return source_; }

protected:
    // Makes the host at the element's place in its window; false when the engine gives none.
    bool makeHost();

private:
    void refreshPicture();

    qel2ex::Web2BrowserHost* host_ = nullptr;
    std::string source_;
    bool showWanted_ = true;
    bool scroll_ = false;
    Graphics* picture_ = nullptr;
    std::int64_t pictureTime_ = 0;
    int pressedButtons_ = 0;
};

class QEL2EX_API CV_MyWeb : public Web2 {
public:
    QEL_ELEMENT(Web2)
    CV_MyWeb();
    CV_MyWeb(const CV_MyWeb& other);
    CV_MyWeb& operator=(const CV_MyWeb&) = delete;

    void OnCreated() override;
    // The page's address in the system code page; null on the wait page and without a page.
    char* getSrc() override;

    long OnWebEvent(const qel2ex::WebEventRecord* record);
    Item* newWindowWeb() const { return m_pNewWindow; }
    int uiType() const { return uiType_; }
    const std::string& waitUrl() const { return waitUrl_; }

private:
    struct Notify final : qel2ex::CQel2Ex_WebNotify {
        explicit Notify(CV_MyWeb* element) : owner(element) {}
        long addRef() override { return ++count; }
        long release() override { return --count; }
        long OnWebEvent(const qel2ex::WebEventRecord* record) override { return owner->OnWebEvent(record); }
        CV_MyWeb* owner;
        std::int32_t count = 0;
    };
    void openNewWindow();

    Notify notify_;
    std::string waitUrl_;
    std::string currentUrl_;
    std::string newWindowClass_;
    std::string webClass_;
    std::string newWindowUrl_;
    Item* m_pNewWindow = nullptr;
    int uiType_ = 0;
};
