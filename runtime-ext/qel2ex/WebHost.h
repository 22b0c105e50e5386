#pragma once
// What sits between a web element and the page engine: a native window bound to its object
// (WindowWrapper), the host that owns the window and the engine's view (Web2BrowserHost), and the
// notifier through which another library receives every browser event of a web element with the
// browser's own event numbers and argument shapes.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/webview.h"
#include "platform/wintypes.h"
#include "qel2ex/Qel2ExExport.h"
#include "qel2ex/WebRules.h"

class Item;
class Graphics;

namespace qel2ex {

// Argument kinds of the browser events, with the browser's numbers.
enum : std::uint16_t {
    kVtEmpty = 0,
    kVtI4 = 3,
    kVtText = 8,   // UTF-8 text in `text` (the browser's wide strings)
    kVtBool = 11,  // -1 true, 0 false
    kVtByRef = 0x4000,
};

struct WebVariant {
    std::uint16_t vt = kVtEmpty;
    union {
        std::int32_t lVal;
        std::int16_t boolVal;
        const char* text;
        std::int16_t* pboolVal;  // with kVtByRef | kVtBool: where a handler answers (the cancel flag)
    };
    WebVariant() : lVal(0) {}
};

// Arguments in reverse order, as the browser passes them.
struct WebDispParams {
    WebVariant* rgvarg = nullptr;
    std::int32_t* rgdispidNamedArgs = nullptr;
    std::uint32_t cArgs = 0;
    std::uint32_t cNamedArgs = 0;
};

// One browser event, valid only during the call. The head has the shape of a notification header
// (sender window, child identifier, code), so the record can travel as WM_NOTIFY.
struct WebEventRecord {
    HWND hwndFrom = nullptr;
    std::uintptr_t idFrom = 0;  // the web element that owns the host
    UINT code = 0;              // the dispatch id
    std::int32_t dispid = 0;    // the dispatch id again
    const void* riid = nullptr;
    std::uint32_t lcid = 0;
    std::uint16_t flags = 0;
    WebDispParams* params = nullptr;
    WebVariant* result = nullptr;
    void* excepInfo = nullptr;
    std::uint32_t* argErr = nullptr;
};

// Browser event numbers used here.
enum : std::int32_t {
    kEventDownloadComplete = 104,
    kEventDownloadBegin = 106,
    kEventProgress = 108,
    kEventTitle = 113,
    kEventBeforeNavigate = 250,
    kEventNewWindow2 = 251,
    kEventDocumentComplete = 259,
    kEventNewWindow3 = 273,
};

// Implemented by the receivers of browser events (CV_MyWeb, the client plug-in).
class QEL2EX_API CQel2Ex_WebNotify {
public:
    virtual long addRef() = 0;
    virtual long release() = 0;
    virtual long OnWebEvent(const WebEventRecord* record) = 0;

protected:
    ~CQel2Ex_WebNotify() = default;
};

constexpr UINT WM_NOTIFY = 0x004E;
// DOCHOSTUIFLAG bits the hosts set; only SCROLL_NO changes what the engine shows.
constexpr std::uint32_t kUiNo3dBorder = 0x4;
constexpr std::uint32_t kUiScrollNo = 0x8;
constexpr std::uint32_t kUiFlatScrollbar = 0x80;

// An object bound to one native window: the window's class procedure finds the object through the
// window's first extra word and hands it every message.
class QEL2EX_API WindowWrapper {
public:
    WindowWrapper() = default;
    WindowWrapper(const WindowWrapper&) = delete;
    WindowWrapper& operator=(const WindowWrapper&) = delete;
    virtual ~WindowWrapper();

    // Registers the class (again is fine) and makes the window; the child identifier goes in the
    // window's second extra word. False when no window was made.
    bool create(const char* className, const char* windowName, DWORD style, DWORD exStyle, int x, int y,
                int width, int height, HWND parent, std::uintptr_t childId);
    HWND window() const { return window_; }
    static std::uintptr_t childIdOf(HWND window);

    LRESULT messageEntry(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Handles a message; clearing handled sends it on to the default processing.
    virtual LRESULT dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT defaultProcessing(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void onDestroy();

private:
    static LRESULT classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    std::uintptr_t pendingChildId_ = 0;
};

// The host of a Web2 element: a hidden native window (the element paints the page itself) that owns
// the engine's view and turns the view's reports into browser events for the notifier.
class QEL2EX_API Web2BrowserHost : public WindowWrapper, private platform::web::ViewListener {
public:
    Web2BrowserHost();
    ~Web2BrowserHost() override;

    // Makes the window and the view; false (and no window) when the engine gives no view.
    bool create(const char* address, int x, int y, int width, int height, HWND parent, Item* owner);
    // Navigates to a GBK address; "file//path" stands for the file address of the path.
    void navigate(const char* address);
    void setNotifier(CQel2Ex_WebNotify* notifier);
    CQel2Ex_WebNotify* notifier() const { return notifier_; }
    void setUiFlags(std::uint32_t add, std::uint32_t remove) { uiFlags_ = (uiFlags_ & ~remove) | add; }
    std::uint32_t uiFlags() const { return uiFlags_; }
    platform::web::View* view() const { return view_.get(); }
    bool busy() const { return busy_; }
    // The page's address as the engine has it (UTF-8), empty without a page.
    std::string location() const;

    // Runs the engine's pending work and its events. False when the host was let go during them and
    // has been freed (the caller must not touch it again).
    bool pump();
    // Frees the host now, or after the events being run when one of them lets it go.
    void destroy();
    // The page's picture as RGB565 pixels in a new picture of the page's size; null without one.
    Graphics* takePicture();
    // Whether the page changed since the last picture.
    bool pictureStale() const { return stale_; }
    void markStale() { stale_ = true; }

protected:
    LRESULT dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void onNavigate(const std::string& url, const std::string& page, bool newWindow, bool& cancel) override;
    void onLoadStarted() override;
    void onProgress(int percent) override;
    void onTitle(const std::string& title) override;
    void onLoadFinished(const std::string& url, bool failed) override;
    // Builds the record of one event and hands it to the notifier.
    void fire(std::int32_t dispid, WebVariant* arguments, std::uint32_t count);

    std::unique_ptr<platform::web::View> view_;
    CQel2Ex_WebNotify* notifier_ = nullptr;
    std::uint32_t uiFlags_ = 0;
    bool busy_ = false;
    bool stale_ = true;
    int pumping_ = 0;
    bool doomed_ = false;
    std::string createAddress_;
};

}  // namespace qel2ex
