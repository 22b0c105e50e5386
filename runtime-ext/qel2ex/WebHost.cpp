#include "qel2ex/WebHost.h"

#include <algorithm>
#include <strings.h>

#include "core/items/Item.h"
#include "core/script/ScriptOrigin.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/IGraph.h"

namespace qel2ex {
namespace {

// The object whose window is being made: its first messages come before createWindow returns the
// handle, so the class procedure binds the window to it then.
thread_local WindowWrapper* objectBeingCreated = nullptr;

constexpr int kObjectWord = 0;
constexpr int kChildIdWord = 8;

WebVariant textArgument(const std::string& text) {
    WebVariant value;
    value.vt = kVtText;
    value.text = text.c_str();
    return value;
}

WebVariant cancelArgument(std::int16_t* flag) {
    WebVariant value;
    value.vt = kVtByRef | kVtBool;
    value.pboolVal = flag;
    return value;
}

}  // namespace

// --- WindowWrapper ---

WindowWrapper::~WindowWrapper() {
    if (window_ != nullptr && platform::isWindow(window_)) {
        platform::setWindowLongPtr(window_, kObjectWord, 0);
        platform::destroyWindow(window_);
    }
}

bool WindowWrapper::create(const char* className, const char* windowName, DWORD style, DWORD exStyle, int x,
                           int y, int width, int height, HWND parent, std::uintptr_t childId) {
    // Registering a class again fails harmlessly.
    platform::registerWindowClass(className, &WindowWrapper::classProcedure,
                                  platform::loadCursor(platform::SystemCursor::Arrow),
                                  platform::CS_HREDRAW | platform::CS_VREDRAW | platform::CS_DBLCLKS);
    WindowWrapper* outer = objectBeingCreated;
    objectBeingCreated = this;
    // The child identifier is readable from the first message on: the binding step stores it.
    pendingChildId_ = childId;
    HWND made = platform::createWindow(exStyle, className, windowName ? windowName : "", style, x, y, width, height,
                                       parent);
    objectBeingCreated = outer;
    if (made == nullptr) return false;
    window_ = made;
    return true;
}

std::uintptr_t WindowWrapper::childIdOf(HWND window) {
    return static_cast<std::uintptr_t>(platform::getWindowLongPtr(window, kChildIdWord));
}

LRESULT WindowWrapper::classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* object = reinterpret_cast<WindowWrapper*>(platform::getWindowLongPtr(window, kObjectWord));
    if (object == nullptr && objectBeingCreated != nullptr && objectBeingCreated->window_ == nullptr) {
        object = objectBeingCreated;
        object->window_ = window;
        platform::setWindowLongPtr(window, kObjectWord, reinterpret_cast<std::intptr_t>(object));
        platform::setWindowLongPtr(window, kChildIdWord, static_cast<std::intptr_t>(object->pendingChildId_));
    }
    if (object == nullptr) return platform::defWindowProc(window, message, wParam, lParam);
    return object->messageEntry(message, wParam, lParam);
}

LRESULT WindowWrapper::messageEntry(UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = true;
    const LRESULT result = dispatch(message, wParam, lParam, handled);
    return handled ? result : defaultProcessing(message, wParam, lParam);
}

LRESULT WindowWrapper::dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    if (message == WM_DESTROY) {
        onDestroy();
        return 0;
    }
    handled = false;
    return 0;
}

void WindowWrapper::onDestroy() {
    // The window goes: the object lets go of it.
    if (window_ != nullptr) platform::setWindowLongPtr(window_, kObjectWord, 0);
    window_ = nullptr;
}

LRESULT WindowWrapper::defaultProcessing(UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::defWindowProc(window_, message, wParam, lParam);
}

// --- Web2BrowserHost ---

Web2BrowserHost::Web2BrowserHost() = default;

Web2BrowserHost::~Web2BrowserHost() {
    setNotifier(nullptr);
    // The view goes before the window so that no report arrives for a window that is gone.
    view_.reset();
}

bool Web2BrowserHost::create(const char* address, int x, int y, int width, int height, HWND parent, Item* owner) {
    createAddress_ = address ? address : "";
    // The window stays hidden: the element paints the page into its own rectangle.
    const bool made = WindowWrapper::create("ZWebBrowserCtrl", createAddress_.c_str(), platform::WS_CHILD, 0, x, y,
                                            std::max(width, 1), std::max(height, 1), parent,
                                            reinterpret_cast<std::uintptr_t>(owner));
    if (made && view_ == nullptr) {
        platform::destroyWindow(window());
        return false;
    }
    return made;
}

LRESULT Web2BrowserHost::dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    switch (message) {
        case WM_CREATE: {
            // The window has no frame: its rectangle is the page's.
            RECT rect{};
            platform::getWindowRect(window(), &rect);
            view_ = platform::web::createView(rect.right - rect.left, rect.bottom - rect.top, this);
            if (view_ && !createAddress_.empty()) navigate(createAddress_.c_str());
            return 0;
        }
        case WM_SIZE:
            if (view_) {
                view_->resize(static_cast<std::int16_t>(lParam & 0xFFFF),
                              static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
                stale_ = true;
            }
            handled = false;
            return 0;
        case WM_DESTROY:
            view_.reset();
            busy_ = false;
            return WindowWrapper::dispatch(message, wParam, lParam, handled);
        case WM_NOTIFY: {
            const auto* record = reinterpret_cast<const WebEventRecord*>(lParam);
            if (record == nullptr || record->hwndFrom != window()) break;
            if (notifier_) return notifier_->OnWebEvent(record);
            if (record->dispid == kEventDownloadComplete) busy_ = false;
            if (record->dispid == kEventDownloadBegin) busy_ = true;
            // Without a receiver no page gets a window of its own.
            if ((record->dispid == 107 || record->dispid == kEventNewWindow2) && record->params &&
                record->params->cArgs > 0) {
                WebVariant& cancel = record->params->rgvarg[0];
                if (cancel.vt == (kVtByRef | kVtBool) && cancel.pboolVal) *cancel.pboolVal = -1;
            }
            return 0;
        }
        default:
            break;
    }
    handled = false;
    return 0;
}

void Web2BrowserHost::navigate(const char* address) {
    if (!view_ || !address) return;
    if (busy_) view_->stop();
    view_->setScrollBarsHidden((uiFlags_ & kUiScrollNo) != 0);
    view_->navigate(engineAddress(address));
}

void Web2BrowserHost::setNotifier(CQel2Ex_WebNotify* notifier) {
    if (notifier) notifier->addRef();
    if (notifier_) notifier_->release();
    notifier_ = notifier;
}

std::string Web2BrowserHost::location() const { return view_ ? view_->address() : std::string(); }

bool Web2BrowserHost::pump() {
    // An event's script that updates the element again does not run the engine inside its own report.
    if (!view_ || pumping_ > 0) return true;
    ++pumping_;
    view_->pump();
    --pumping_;
    if (doomed_ && pumping_ == 0) {
        delete this;
        return false;
    }
    return true;
}

void Web2BrowserHost::destroy() {
    if (pumping_ > 0) {
        // An event's script let the host go: no more events reach anybody, and the host is freed
        // once the engine has returned.
        setNotifier(nullptr);
        doomed_ = true;
        return;
    }
    delete this;
}

Graphics* takeViewPicture(platform::web::View* view) {
    platform::web::Snapshot shot;
    if (view == nullptr || !view->snapshot(shot) || shot.width < 1 || shot.height < 1) return nullptr;
    auto* picture = new Graphics(0, shot.width, shot.height);
    int width = 0, height = 0, bytes = 0, frames = 0;
    auto* pixels = picture->getGrapics()
                       ? static_cast<std::uint16_t*>(picture->getGrapics()->getParam(&width, &height, &bytes, &frames))
                       : nullptr;
    if (pixels == nullptr || width != shot.width || height != shot.height) {
        picture->release();
        return nullptr;
    }
    pixelsToRgb565(shot.pixels.data(), pixels, shot.pixels.size());
    return picture;
}

Graphics* Web2BrowserHost::takePicture() {
    Graphics* picture = takeViewPicture(view_.get());
    if (picture != nullptr) stale_ = false;
    return picture;
}

void Web2BrowserHost::fire(std::int32_t dispid, WebVariant* arguments, std::uint32_t count) {
    stale_ = true;
    if (dispid == kEventDownloadBegin) busy_ = true;
    if (dispid == kEventDownloadComplete) busy_ = false;
    if (doomed_ || notifier_ == nullptr) return;
    WebDispParams params;
    params.rgvarg = arguments;
    params.cArgs = count;
    WebEventRecord record;
    record.hwndFrom = window();
    record.idFrom = childIdOf(window());
    record.code = static_cast<UINT>(dispid);
    record.dispid = dispid;
    record.flags = 1;  // a method call, as the browser's events come
    record.params = &params;
    notifier_->OnWebEvent(&record);
}

void Web2BrowserHost::onNavigate(const std::string& url, const std::string& page, bool newWindow, bool& cancel) {
    std::int16_t cancelFlag = 0;
    if (newWindow) {
        // A page's new window: its address first, then the request the receiver may open it for. The
        // view never opens one itself.
        WebVariant third[5];
        third[0] = textArgument(url);
        third[1] = textArgument(page);
        third[2].vt = kVtI4;
        third[3] = cancelArgument(&cancelFlag);
        third[4] = textArgument(page);
        fire(kEventNewWindow3, third, 5);
        WebVariant second[2];
        second[0] = cancelArgument(&cancelFlag);
        second[1] = textArgument(page);
        fire(kEventNewWindow2, second, 2);
        cancel = true;
        return;
    }
    // A network page that may not run script may not open local files either.
    if (strncasecmp(url.c_str(), "file:", 5) == 0 && script::isNetworkAddress(page.c_str()) &&
        !script::isTrustedScriptOrigin(page.c_str())) {
        cancel = true;
        return;
    }
    // BeforeNavigate2's seven arguments, reversed: cancel, headers, post data, target frame, flags,
    // the address, and in the browser object's place the address of the page that asks.
    WebVariant arguments[7];
    arguments[0] = cancelArgument(&cancelFlag);
    arguments[4].vt = kVtI4;
    arguments[5] = textArgument(url);
    arguments[6] = textArgument(page);
    fire(kEventBeforeNavigate, arguments, 7);
    cancel = cancelFlag != 0 || doomed_;
}

void Web2BrowserHost::onLoadStarted() { fire(kEventDownloadBegin, nullptr, 0); }

void Web2BrowserHost::onProgress(int percent) {
    WebVariant arguments[2];
    arguments[0].vt = kVtI4;
    arguments[0].lVal = 100;
    arguments[1].vt = kVtI4;
    arguments[1].lVal = percent;
    fire(kEventProgress, arguments, 2);
}

void Web2BrowserHost::onTitle(const std::string& title) {
    WebVariant argument = textArgument(title);
    fire(kEventTitle, &argument, 1);
}

void Web2BrowserHost::onStatusText(const std::string& text) {
    WebVariant argument = textArgument(text);
    fire(kEventStatusText, &argument, 1);
}

void Web2BrowserHost::onLoadFinished(const std::string& url, bool) {
    fire(kEventDownloadComplete, nullptr, 0);
    WebVariant arguments[2];
    arguments[0] = textArgument(url);
    arguments[1] = textArgument(url);
    fire(kEventDocumentComplete, arguments, 2);
}

}  // namespace qel2ex
