// The site that embeds the page engine in a window and sends its events to an event window, and the
// STATIC-window host of the older Web element built on it.
#include <algorithm>
#include <cstring>

#include "platform/gbk.h"
#include "platform/window.h"
#include "qel2ex/WebHost.h"

namespace qel2ex {
namespace {

constexpr DWORD kStaticLeftNoWordWrap = 0x0000000C;  // SS_LEFTNOWORDWRAP
constexpr const char* kStaticClass = "STATIC";
constexpr const char* kStaticPrevious = "qel2ex.static.procedure";

// The STATIC control's own procedure: a plain window that draws nothing.
LRESULT staticControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::defWindowProc(window, message, wParam, lParam);
}

// The host's STATIC window: painting is the default window procedure's, everything else (the site's
// event messages among it) goes to the control's own procedure, which lets it pass.
LRESULT staticHostWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) return platform::defWindowProc(window, message, wParam, lParam);
    auto previous = reinterpret_cast<platform::WindowProcedure>(platform::getProp(window, kStaticPrevious));
    return previous ? platform::callWindowProc(previous, window, message, wParam, lParam)
                    : platform::defWindowProc(window, message, wParam, lParam);
}

// The text of a string argument (or a reference to one), UTF-8; null for any other kind.
const char* textOf(const WebVariant& value) {
    if (value.vt == kVtText) return value.text;
    if (value.vt == (kVtByRef | kVtText)) return value.ptext ? *value.ptext : nullptr;
    return nullptr;
}

const WebVariant* argumentAt(const WebDispParams* params, std::uint32_t index) {
    if (params == nullptr || params->rgvarg == nullptr || params->cArgs <= index) return nullptr;
    return &params->rgvarg[index];
}

std::int32_t numberAt(const WebDispParams* params, std::uint32_t index) {
    const WebVariant* value = argumentAt(params, index);
    return value != nullptr && value->vt == kVtI4 ? value->lVal : 0;
}

WebVariant textArgument(const std::string& text) {
    WebVariant value;
    value.vt = kVtText;
    value.text = text.c_str();
    return value;
}

}  // namespace

// --- WebHostSite ---

WebHostSite::~WebHostSite() { shutDown(); }

bool WebHostSite::create(HWND window, HWND eventWindow) {
    if (created_ || !platform::isWindow(window) || !platform::isWindow(eventWindow)) return false;
    window_ = window;
    eventWindow_ = eventWindow;
    RECT client{};
    platform::getClientRect(window, &client);
    view_ = platform::web::createView(std::max<int>(client.right - client.left, 1),
                                      std::max<int>(client.bottom - client.top, 1), this);
    if (!view_) {
        window_ = nullptr;
        eventWindow_ = nullptr;
        return false;
    }
    created_ = true;
    return true;
}

void WebHostSite::shutDown() {
    if (!created_) return;
    view_.reset();
    window_ = nullptr;
    eventWindow_ = nullptr;
    created_ = false;
    busy_ = false;
}

bool WebHostSite::setRects(const RECT& position, const RECT&) {
    if (!view_) return false;
    view_->resize(std::max<int>(position.right - position.left, 1), std::max<int>(position.bottom - position.top, 1));
    return true;
}

void WebHostSite::navigate(const char* address) {
    if (!view_ || address == nullptr) return;
    if (busy_) view_->stop();
    view_->setScrollBarsHidden((uiFlags_ & kUiScrollNo) != 0);
    view_->navigate(engineAddress(address));
}

void WebHostSite::pump() {
    if (view_) view_->pump();
}

void WebHostSite::sendText(std::int32_t dispid, const WebVariant* argument) {
    const char* utf8 = argument != nullptr ? textOf(*argument) : nullptr;
    const std::string gbk = platform::utf8ToGbk(utf8 != nullptr ? utf8 : "");
    if (gbk.size() + 1 > kEventTextBuffer) return;  // does not fit the buffer with its zero: no message
    char buffer[kEventTextBuffer];
    std::memcpy(buffer, gbk.c_str(), gbk.size() + 1);
    platform::sendMessage(eventWindow_, WM_USER + static_cast<UINT>(dispid), reinterpret_cast<WPARAM>(buffer), 0);
}

HRESULT WebHostSite::invoke(std::int32_t dispid, const WebDispParams* params) {
    if (eventWindow_ == nullptr) return S_OK;
    const UINT message = WM_USER + static_cast<UINT>(dispid);
    switch (dispid) {
        case kEventStatusText:
        case kEventTitle:
            sendText(dispid, argumentAt(params, 0));
            return S_OK;
        case kEventDownloadComplete:
            busy_ = false;
            platform::sendMessage(eventWindow_, message, 0, 0);
            return S_OK;
        case kEventDownloadBegin:
            busy_ = true;
            platform::sendMessage(eventWindow_, message, 0, 0);
            return S_OK;
        case kEventProgress:
            // ProgressChange(progress, maximum), reversed.
            platform::sendMessage(eventWindow_, message, static_cast<WPARAM>(static_cast<std::uint32_t>(numberAt(params, 1))),
                                  static_cast<LPARAM>(numberAt(params, 0)));
            return S_OK;
        case kEventBeforeNavigate:
            // BeforeNavigate2's address is its second argument of seven.
            sendText(dispid, argumentAt(params, 5));
            return S_OK;
        case kEventDocumentComplete:
            // DocumentComplete(browser, address), reversed.
            sendText(dispid, argumentAt(params, 0));
            return S_OK;
        case kEventNewWindow2:
            return S_OK;
        default:
            return kNotImplemented;
    }
}

void WebHostSite::onNavigate(const std::string& url, const std::string& page, bool newWindow, bool& cancel) {
    std::int16_t cancelFlag = 0;
    WebVariant cancelArgument;
    cancelArgument.vt = kVtByRef | kVtBool;
    cancelArgument.pboolVal = &cancelFlag;
    if (newWindow) {
        // NewWindow2(browser, cancel), reversed; the view never opens a window of its own.
        WebVariant arguments[2];
        arguments[0] = cancelArgument;
        arguments[1] = textArgument(page);
        WebDispParams params{arguments, nullptr, 2, 0};
        invoke(kEventNewWindow2, &params);
        cancel = true;
        return;
    }
    WebVariant arguments[7];
    arguments[0] = cancelArgument;
    arguments[4].vt = kVtI4;
    arguments[5] = textArgument(url);
    arguments[6] = textArgument(page);
    WebDispParams params{arguments, nullptr, 7, 0};
    invoke(kEventBeforeNavigate, &params);
    cancel = cancelFlag != 0;
}

void WebHostSite::onLoadStarted() { invoke(kEventDownloadBegin, nullptr); }

void WebHostSite::onProgress(int percent) {
    WebVariant arguments[2];
    arguments[0].vt = kVtI4;
    arguments[0].lVal = 100;
    arguments[1].vt = kVtI4;
    arguments[1].lVal = percent;
    WebDispParams params{arguments, nullptr, 2, 0};
    invoke(kEventProgress, &params);
}

void WebHostSite::onTitle(const std::string& title) {
    WebVariant argument = textArgument(title);
    WebDispParams params{&argument, nullptr, 1, 0};
    invoke(kEventTitle, &params);
}

void WebHostSite::onLoadFinished(const std::string& url, bool) {
    invoke(kEventDownloadComplete, nullptr);
    WebVariant arguments[2];
    arguments[0] = textArgument(url);
    arguments[1] = textArgument(url);
    WebDispParams params{arguments, nullptr, 2, 0};
    invoke(kEventDocumentComplete, &params);
}

void WebHostSite::onStatusText(const std::string& text) {
    WebVariant argument = textArgument(text);
    WebDispParams params{&argument, nullptr, 1, 0};
    invoke(kEventStatusText, &params);
}

// --- WebStaticHost ---

WebStaticHost::WebStaticHost() {
    site_.setUiFlags(kUiOpenNewWindow, kUiDialog);
    site_.setUiFlags(kUiFlatScrollbar, kUiDialog);
    site_.setUiFlags(kUiNo3dBorder, kUiDialog);
}

WebStaticHost::~WebStaticHost() {
    if (created_) {
        platform::showWindow(static_, platform::SW_HIDE);
        platform::updateWindow(static_);
    }
    // The window goes whether or not the engine could be embedded in it: nothing else closes it.
    if (static_ != nullptr && platform::isWindow(static_)) platform::sendMessage(static_, WM_CLOSE, 0, 0);
    static_ = nullptr;
    created_ = false;
    pending_ = false;
    site_.shutDown();
}

bool WebStaticHost::open(const RECT& rectangle, const char* address, HWND parent) {
    if (static_ == nullptr && parent != nullptr) {
        // Registering the class again fails harmlessly.
        platform::registerWindowClass(kStaticClass, staticControl, nullptr);
        // Not shown: a window of this platform is a window of the desktop of its own, so a shown child
        // would stand beside the runtime's window as an empty one; the element paints the page.
        static_ = platform::createWindow(0, kStaticClass, " ", platform::WS_CHILD | kStaticLeftNoWordWrap, rectangle.left,
                                         rectangle.top, rectangle.right - rectangle.left, rectangle.bottom - rectangle.top,
                                         parent);
        if (static_ != nullptr) {
            const std::intptr_t own =
                platform::setWindowLongPtr(static_, platform::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&staticHostWindow));
            platform::setProp(static_, kStaticPrevious, reinterpret_cast<HANDLE>(own));
        }
    }
    if (created_) {
        resize(rectangle);
        site_.navigate(address);
        return true;
    }
    rectangle_ = rectangle;
    if (parent == nullptr) {
        pending_ = true;
        return false;
    }
    if (site_.create(static_, static_)) {
        created_ = true;
        site_.navigate(address);
    }
    resize(rectangle);
    return true;
}

void WebStaticHost::resize(const RECT& rectangle) {
    if (!created_) return;
    rectangle_ = rectangle;
    platform::moveWindow(static_, rectangle.left, rectangle.top, rectangle.right - rectangle.left,
                         rectangle.bottom - rectangle.top, true);
    site_.setRects(rectangle, rectangle);
}

}  // namespace qel2ex
