#pragma once
// What sits between a web element and the page engine: a native window bound to its object
// (WindowWrapper), the host that owns the window and the engine's view (Web2BrowserHost), and the
// notifier through which another library receives every browser event of a web element with the
// browser's own event numbers and argument shapes; and for the older Web element, the site whose event
// sink sends those events to a window as WM_USER + event number (WebHostSite) with the STATIC window
// that holds it (WebStaticHost).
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
        const char* const* ptext;  // with kVtByRef | kVtText: where the text is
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
    kEventStatusText = 102,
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
    void onStatusText(const std::string& text) override;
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

// A new picture of the view's page (RGB565, the page's size); null without one.
QEL2EX_API Graphics* takeViewPicture(platform::web::View* view);

// COM-style answers of the event sink.
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);  // E_NOTIMPL
// DOCHOSTUIFLAG bits of the static host.
constexpr std::uint32_t kUiDialog = 0x1;
constexpr std::uint32_t kUiOpenNewWindow = 0x20;
// The longest event text with its terminating zero.
constexpr std::size_t kEventTextBuffer = 2048;

// The page engine embedded in a window, with an event sink that sends the browser's events to an event
// window as WM_USER + the dispatch id. The page is drawn by the element that owns the host.
class QEL2EX_API WebHostSite : private platform::web::ViewListener {
public:
    WebHostSite() = default;
    WebHostSite(const WebHostSite&) = delete;
    WebHostSite& operator=(const WebHostSite&) = delete;
    ~WebHostSite() override;

    // Embeds the engine at the window's client size; false when created already, when either handle
    // is not a window, or when the engine gives no view.
    bool create(HWND window, HWND eventWindow);
    // Lets the engine go; nothing more is sent.
    void shutDown();
    // The engine takes the rectangles' size (both are placed at their own origin); false without it.
    bool setRects(const RECT& position, const RECT& clip);
    // Opens a GBK address, stopping a download that runs first; "file//path" is the path's file.
    void navigate(const char* address);
    void setUiFlags(std::uint32_t add, std::uint32_t remove) { uiFlags_ = (uiFlags_ & ~remove) | add; }
    std::uint32_t uiFlags() const { return uiFlags_; }

    // The event sink: one browser event by its dispatch id, the arguments reversed as the browser
    // passes them. Texts go in a buffer of kEventTextBuffer bytes, GBK; one that does not fit sends
    // nothing. Dispatch ids outside the handled ones answer kNotImplemented.
    HRESULT invoke(std::int32_t dispid, const WebDispParams* params);

    // Runs the engine's pending work and its events.
    void pump();
    bool created() const { return created_; }
    bool busy() const { return busy_; }
    HWND window() const { return window_; }
    HWND eventWindow() const { return eventWindow_; }
    platform::web::View* view() const { return view_.get(); }

private:
    void onNavigate(const std::string& url, const std::string& page, bool newWindow, bool& cancel) override;
    void onLoadStarted() override;
    void onProgress(int percent) override;
    void onTitle(const std::string& title) override;
    void onLoadFinished(const std::string& url, bool failed) override;
    void onStatusText(const std::string& text) override;
    void sendText(std::int32_t dispid, const WebVariant* argument);

    std::unique_ptr<platform::web::View> view_;
    HWND window_ = nullptr;
    HWND eventWindow_ = nullptr;
    bool created_ = false;
    bool busy_ = false;
    std::uint32_t uiFlags_ = 0;
};

// The host of the older Web element: a STATIC child window of the given parent at the element's
// rectangle, with the site embedded in it. The site's events go to the STATIC window, which lets them
// pass.
class QEL2EX_API WebStaticHost {
public:
    WebStaticHost();
    ~WebStaticHost();
    WebStaticHost(const WebStaticHost&) = delete;
    WebStaticHost& operator=(const WebStaticHost&) = delete;

    // Rectangle in the parent's client coordinates, GBK address. Once created: moves and navigates.
    // False only when no parent window was given (the host then waits for one).
    bool open(const RECT& rectangle, const char* address, HWND parent);
    void resize(const RECT& rectangle);

    WebHostSite& site() { return site_; }
    HWND staticWindow() const { return static_; }
    bool created() const { return created_; }
    bool pending() const { return pending_; }
    const RECT& rectangle() const { return rectangle_; }

private:
    WebHostSite site_;
    HWND static_ = nullptr;
    RECT rectangle_{};
    bool created_ = false;
    bool pending_ = false;
};

}  // namespace qel2ex
