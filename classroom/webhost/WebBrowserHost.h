#pragma once
// A web page inside a window of the classroom: a page engine placed in a placeholder window, whose
// events reach an owner window as WM_USER + the event's number (the numbers the service's pages and
// the classroom have always used). Headless the platform's page engine runs it (pages fetched and
// parsed, not drawn), so the classroom's logic runs the same without a display.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/webview.h"
#include "platform/wintypes.h"

namespace classroom {

// The events, as WM_USER + number.
enum HostEvent : UINT {
    kStatusText = 102,       // wParam: GBK text: the link under the pointer, empty off every link
    kDownloadComplete = 104,
    kDownloadBegin = 106,
    kProgress = 108,         // wParam: progress, lParam: its maximum
    kTitle = 113,            // wParam: GBK title
    kBeforeNavigate = 250,   // wParam: GBK address (never cancelled)
    kDocumentComplete = 259  // wParam: GBK address
};

// Host flags the classroom sets; only "no scroll bars" changes what a page engine does.
enum HostFlag : std::uint32_t {
    kFlagDialog = 1,
    kFlagNo3dBorder = 4,
    kFlagScrollNo = 8,
    kFlagDisableScriptInactive = 16,
    kFlagFlatScrollBar = 128,
};

// A text sent with an event lives in a buffer of this many bytes with its NUL: longer ones are dropped.
inline constexpr std::size_t kEventTextBuffer = 2048;

class WebBrowserHost final : private platform::web::ViewListener {
public:
    WebBrowserHost() = default;
    ~WebBrowserHost() override;
    WebBrowserHost(const WebBrowserHost&) = delete;
    WebBrowserHost& operator=(const WebBrowserHost&) = delete;

    // Sets or clears one of the single-bit flags 1 .. 512; any other value changes nothing.
    void SetHostFlag(std::uint32_t flag, bool on);
    std::uint32_t hostFlags() const { return flags_; }
    // Whether the page may show its own context menu (every host of the classroom turns it off).
    void SetContextMenuEnabled(bool enabled) { menuAllowed_ = enabled; }
    bool contextMenuEnabled() const { return menuAllowed_; }
    // Where the page engine comes from: the platform's (offscreen with a display, headless without), or
    // a native view the front end places in the placeholder's spot.
    using ViewFactory = std::function<std::unique_ptr<platform::web::View>(int width, int height,
                                                                             platform::web::ViewListener* listener)>;
    // Fails when created already, when either window does not exist or no page engine can be had.
    bool Create(HWND placeholder, HWND owner, const ViewFactory& factory = nullptr);
    void Destroy();
    bool created() const { return view_ != nullptr; }
    // The engine takes the rectangle's size (it fills the placeholder from its origin).
    void Resize(const RECT& rectangle);
    // Opens a GBK address, stopping a download that is running first.
    void Navigate(std::string_view gbkAddress);
    // The current address as GBK into buffer; false without a page engine or when it does not fit.
    bool GetLocationUrl(char* buffer, std::size_t size);
    // Pages that want a new window open in the other host; without one, in the desktop's browser; only
    // an http or https address, any other is refused (and printed).
    void SetNewWindowTarget(WebBrowserHost* other) { newWindowTarget_ = other; }
    WebBrowserHost* newWindowTarget() const { return newWindowTarget_; }
    bool downloading() const { return downloading_; }

    // Runs the engine's pending work (the owner's loop calls it each pass).
    void pump();
    // Whether the next pump has work (the loop then does not sleep).
    bool pumpPending() const { return view_ != nullptr && view_->pumpPending(); }
    platform::web::View* view() const { return view_.get(); }

private:
    void onNavigate(const std::string& url, const std::string& page, bool newWindow, bool& cancel) override;
    void onLoadStarted() override;
    void onProgress(int percent) override;
    void onTitle(const std::string& title) override;
    void onLoadFinished(const std::string& url, bool failed) override;
    void onStatusText(const std::string& text) override;
    void sendText(HostEvent event, const std::string& utf8);
    void send(HostEvent event, WPARAM wParam, LPARAM lParam);

    std::uint32_t flags_ = 0;
    bool menuAllowed_ = true;
    bool downloading_ = false;
    HWND placeholder_ = nullptr;
    HWND owner_ = nullptr;
    WebBrowserHost* newWindowTarget_ = nullptr;
    std::unique_ptr<platform::web::View> view_;
};

// Whether an address given by the server or a page may be opened: http and https only.
bool isWebAddress(std::string_view address);

}  // namespace classroom
