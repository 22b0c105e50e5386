/*
 * Shows a web page inside a runtime window by painting pictures of it, and turns some of the
 * page's events into script and new windows. makeHost builds the engine's host once and setSrc
 * navigates it. From then on update keeps the host's window on the element's rectangle, pumps the
 * engine and takes a picture when one is due, which paint draws. Input handlers pass events to the
 * host's view, and many mark the picture stale so that the answer shows soon. CV_MyWeb registers a
 * notifier with the host, and the events it receives arrive in OnWebEvent.
 */
#include "qel2ex/Web2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/items/Param.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "core/system/TextNumber.h"
#include "platform/gbk.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/IGraph.h"
#include "render/windows/Window.h"

using qel2ex::WebEventRecord;
using qel2ex::WebVariant;

namespace {

// A changing page is pictured again at most this often.
constexpr std::int64_t kPicturePeriodMs = 100;

// The text argument at an index of an event's reversed arguments, or null.
const char* textAt(const WebEventRecord* record, std::uint32_t index) {
    if (record == nullptr || record->params == nullptr || record->params->cArgs <= index) return nullptr;
    // An argument of another type counts as missing, so callers have one null case to handle.
    const WebVariant& value = record->params->rgvarg[index];
    return value.vt == qel2ex::kVtText ? value.text : nullptr;
}

void setCancel(const WebEventRecord* record) {
    if (record == nullptr || record->params == nullptr || record->params->cArgs == 0) return;
    // The cancel flag is the event's last argument and so lies at index 0. It is written only if
    // it is a boolean passed by reference; -1 is the true value of that type.
    WebVariant& cancel = record->params->rgvarg[0];
    if (cancel.vt == (qel2ex::kVtByRef | qel2ex::kVtBool) && cancel.pboolVal != nullptr) *cancel.pboolVal = -1;
}

// Windows virtual keys the page understands by code; other keys come as characters.
bool pageKey(int key) { return key == 8 || key == 9 || key == 13 || key == 27 || (key >= 33 && key <= 46); }

}  // namespace

// --- Web2 ---

QEL_ELEMENT_DEFINE(Web2, DllBox, GetStaticRecordName(), "Web2")

Web2::Web2(const Web2& other)
    : DllBox(other), source_(other.source_), showWanted_(other.showWanted_), scroll_(other.scroll_) {}

Web2::~Web2() {
    // del() clears host_ after ending the host, so a host is destroyed here only if del() did not
    // do it.
    if (host_) host_->destroy();
    if (picture_) picture_->release();
}

bool Web2::makeHost() {
    if (host_) return true;
    // Without an engine no window is made and dropped again on every pass.
    if (!platform::web::engineAvailable()) return false;
    auto* host = new qel2ex::Web2BrowserHost();
    // scroll_ is read here only, so a later "scroll" call leaves the flags of a host that exists
    // as they are.
    host->setUiFlags(scroll_ ? qel2ex::kUiFlatScrollbar | qel2ex::kUiNo3dBorder : qel2ex::kUiScrollNo | qel2ex::kUiNo3dBorder,
                     0);
    int x = 0, y = 0;
    getPosOfWindow(x, y);
    Window* window = getWindow();
    HWND parent = window ? window->getHWnd() : nullptr;
    // A width or height of 0 is raised to 1. update compares with the same minimum; otherwise it
    // would move the window of an empty element on every pass.
    if (!host->create(nullptr, x, y, std::max(getWidth(), 1), std::max(getHeight(), 1), parent, this)) {
        host->destroy();
        return false;
    }
    // Stored only after create succeeded, so until then the other methods act as they do without a
    // host.
    host_ = host;
    return true;
}

void Web2::setSrc(const char* address) {
    // The address is kept even if no host can be made now: update calls setSrc again on later
    // passes until there is one.
    source_ = address ? address : "";
    if (!makeHost()) return;
    if (!source_.empty()) host_->navigate(source_.c_str());
    if (Window* window = getWindow()) {
        // Posted rather than sent, so the top window handles it from its message queue and not
        // inside this call.
        if (HWND top = window->getHWnd()) platform::postMessage(top, WM_KILLFOCUS, 0, 0);
    }
}

void Web2::setVisible(bool show) {
    DllBox::setVisible(show);
    // Remembers the last wish apart from the actual visibility, so that update can hide the
    // element along with its parent and show it again later.
    showWanted_ = show;
    if (host_) host_->markStale();
}

void Web2::run() {
    if (host_) host_->navigate(source_.c_str());
}

bool Web2::del() {
    if (isDestroyed()) return false;
    if (host_) {
        qel2ex::Web2BrowserHost* host = host_;
        // Cleared before the host is ended, so that code reached from destroy() finds no host and
        // cannot end it twice.
        host_ = nullptr;
        host->destroy();
    }
    setSize(0, 0);
    return DllBox::del();
}

void Web2::update() {
    // The page is painted into the rectangle like any element: nothing is cut out of the window.
    Item::update();
    Item* parent = getParent();
    if (parent != nullptr) {
        if (isVisible() && !parent->canSee()) {
            setVisible(false);
            // setVisible(false) has just cleared the wish. Without setting it again the element
            // would stay hidden after the parent can be seen again.
            showWanted_ = true;
        } else if (showWanted_ && parent->canSee() && !isVisible()) {
            setVisible(true);
        }
    }
    if (host_ == nullptr) {
        if (!source_.empty() && !isDestroyed()) setSrc(source_.c_str());
        return;
    }
    HWND window = host_->window();
    int x = 0, y = 0;
    getPosOfWindow(x, y);
    RECT rect{};
    POINT corner{};
    if (window && platform::getWindowRect(window, &rect)) {
        corner = POINT{rect.left, rect.top};
        // The window's rectangle is in screen coordinates, the element's position in those of its
        // top window. With a client area starting at 100, 50 on the screen, a window at 110, 70
        // becomes 10, 20 and can be compared.
        if (HWND parentWindow = platform::getParent(window)) platform::screenToClient(parentWindow, &corner);
    }
    if (window && (corner.x != x || corner.y != y || rect.right - rect.left != std::max(getWidth(), 1) ||
                   rect.bottom - rect.top != std::max(getHeight(), 1))) {
        platform::setWindowPos(window, nullptr, x, y, std::max(getWidth(), 1), std::max(getHeight(), 1),
                               platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        // The view has a size of its own and must follow the window; the picture of the old size
        // is then out of date.
        if (host_->view()) host_->view()->resize(std::max(getWidth(), 1), std::max(getHeight(), 1));
        host_->markStale();
    }
    // The engine's events may run script that lets this element go.
    if (!host_->pump() || host_ == nullptr) return;
    refreshPicture();
}

void Web2::refreshPicture() {
    if (!host_ || !isVisible()) return;
    const std::int64_t now = System::currentTimeMillis();
    // At most one picture per period; without a change one per ten periods (pages animate).
    if (picture_ && now - pictureTime_ < kPicturePeriodMs) return;
    // With a period of 100 ms, a stale page 60 ms after its last picture still waits and is
    // pictured from 100 ms on; an unchanged page waits until 1000 ms have passed.
    if (picture_ && !host_->pictureStale() && now - pictureTime_ < 10 * kPicturePeriodMs) return;
    Graphics* fresh = host_->takePicture();
    // On failure the old picture and its time stay, so the next pass tries again at once.
    if (!fresh) return;
    if (picture_) picture_->release();
    picture_ = fresh;
    pictureTime_ = now;
    repaint();
}

void Web2::paint(Graphics* graphics) {
    DllBox::paint(graphics);
    if (graphics == nullptr || picture_ == nullptr) return;
    // Limited to the smaller of both sizes, since the picture can still have the old size just
    // after the element was resized.
    graphics->drawGraphics(picture_, getLeft(), getTop(), 0, 0, 0, std::min(getWidth(), picture_->getWidth()),
                           std::min(getHeight(), picture_->getHeight()), 0, 0, nullptr);
}

void Web2::ModifyUI(unsigned long add, unsigned long remove) {
    if (!host_) return;
    host_->setUiFlags(static_cast<std::uint32_t>(add), static_cast<std::uint32_t>(remove));
    if (host_->window()) platform::updateWindow(host_->window());
}

Graphics* Web2::CopyWeb() { return host_ ? host_->takePicture() : nullptr; }

void Web2::SetNotifer(qel2ex::CQel2Ex_WebNotify* notifier) {
    // The host is made without touching the address given so far.
    if (!makeHost()) return;
    host_->setNotifier(notifier);
}

void* Web2::GetWebBrowser() const { return host_ ? host_->view() : nullptr; }

std::intptr_t Web2::fun(int code, const char* args, Item* caller) {
    // The codes are looked up once, on the first call; after that choosing a command is a
    // comparison of numbers.
    static const int modifyUi = System::hascord("modifyui", -1);
    static const int scroll = System::hascord("scroll", -1);
    static const int saveGraph = System::hascord("save_graph", -1);
    if (code == modifyUi) {
        PARAM values[2];
        // Both numbers are needed. With fewer the flags stay as they are, yet the command still
        // counts as handled.
        if (Item::getParamByStr("ii", args, values) == 2) {
            ModifyUI(static_cast<unsigned long>(values[0].value), static_cast<unsigned long>(values[1].value));
        }
        return 1;
    }
    if (code == scroll) {
        scroll_ = StringMethod::toBoolean(args);
        return 1;
    }
    // Saving does not end the call: the base class gets the command as well and its result is
    // returned.
    if (code == saveGraph && host_) {
        if (Graphics* picture = CopyWeb()) {
            if (IGraph* surface = picture->getGrapics(); surface && args) {
                surface->saveBmp(args, 0, 0, picture->getWidth(), picture->getHeight());
            }
            // CopyWeb handed over ownership, so the picture is released even if there was no
            // surface or no file name.
            picture->release();
        }
    }
    return DllBox::fun(code, args, caller);
}

bool Web2::OnMouseMove(MouseEvent* event, int x, int y) {
    if (host_ && host_->view()) host_->view()->mouse(platform::web::MouseKind::Move, x, y, pressedButtons_, 0);
    return DllBox::OnMouseMove(event, x, y);
}

bool Web2::OnMouseDownL(MouseEvent* event, int x, int y) {
    pressedButtons_ = 1;
    if (host_ && host_->view()) host_->view()->mouse(platform::web::MouseKind::Down, x, y, 1, 0);
    // The base class sees the press too, but its answer is dropped: the press counts as handled in
    // any case.
    DllBox::OnMouseDownL(event, x, y);
    return true;
}

bool Web2::OnMouseUpL(MouseEvent* event, int x, int y) {
    pressedButtons_ = 0;
    if (host_ && host_->view()) {
        host_->view()->mouse(platform::web::MouseKind::Up, x, y, 1, 0);
        // A click may have changed the page, so the next picture need not wait for the long
        // period.
        host_->markStale();
    }
    DllBox::OnMouseUpL(event, x, y);
    return true;
}

bool Web2::OnMouseWhell(MouseEvent* event, int x, int y) {
    if (!host_ || !host_->view()) return DllBox::OnMouseWhell(event, x, y);
    // Down is -1; other kinds, and a missing event, count as one step up.
    host_->view()->mouse(platform::web::MouseKind::Wheel, x, y, 0, event && event->kind == MouseEvent::SCOLLDOWN ? -1 : 1);
    host_->markStale();
    return true;
}

bool Web2::OnKeyDown(int key) {
    // A letter such as 65 goes to the base class here and reaches the page as a character through
    // OnKeyChar.
    if (!host_ || !host_->view() || !pageKey(key)) return DllBox::OnKeyDown(key);
    host_->view()->key(key, true);
    host_->markStale();
    return true;
}

bool Web2::OnKeyUp(int key) {
    if (!host_ || !host_->view() || !pageKey(key)) return DllBox::OnKeyUp(key);
    host_->view()->key(key, false);
    return true;
}

bool Web2::OnKeyChar(int key) {
    // Codes below 32, such as 13 for Enter, are left out because OnKeyDown already gave those keys
    // to the page.
    if (!host_ || !host_->view() || key < 32) return DllBox::OnKeyChar(key);
    // A double-byte character comes as one value, lead byte high.
    std::string gbk;
    // 0xB0A1 becomes the bytes B0 and A1, in this order, while 0x41 stays a single byte.
    if (key > 0xFF) gbk.push_back(static_cast<char>((key >> 8) & 0xFF));
    gbk.push_back(static_cast<char>(key & 0xFF));
    host_->view()->text(platform::gbkToUtf8(gbk));
    host_->markStale();
    return true;
}

// --- CV_MyWeb ---

// Written under the record name of the Web2 it is.
QEL_ELEMENT_DEFINE(CV_MyWeb, Web2, Web2::GetRecordName(), "CV_MyWeb")

CV_MyWeb::CV_MyWeb() : notify_(this) {}

// The notifier is bound to the new element, since a copied one would report to the original. The
// current address and the opened window are not taken over.
CV_MyWeb::CV_MyWeb(const CV_MyWeb& other)
    : Web2(other), notify_(this), waitUrl_(other.waitUrl_), newWindowClass_(other.newWindowClass_),
      webClass_(other.webClass_), uiType_(other.uiType_) {}

void CV_MyWeb::OnCreated() {
    Web2::OnCreated();
    // A notifier needs a host, so this makes one if it can, even before an address is given.
    SetNotifer(&notify_);
}

char* CV_MyWeb::getSrc() {
    if (!host()) return nullptr;
    const std::string location = host()->location();
    // The returned pointer leads into currentUrl_, so it holds only until the next call. The field
    // is filled on the wait page too, although the result is null there.
    currentUrl_ = platform::utf8ToGbk(location);
    if (!waitUrl_.empty() && location == qel2ex::engineAddress(waitUrl_.c_str())) return nullptr;
    return currentUrl_.empty() ? nullptr : currentUrl_.data();
}

std::intptr_t CV_MyWeb::fun(int code, const char* args, Item* caller) {
    static const int waitUrl = System::hascord("waiturl", -1);
    static const int newWindow = System::hascord("newwindow", -1);
    static const int uiType = System::hascord("uitype", -1);
    static const int webClass = System::hascord("WebClass", -1);
    if (code == waitUrl) {
        // The wait page is the file of that name (appending to an earlier one made a name of neither).
        waitUrl_ = std::string("file//") + (args ? args : "");
        // currentUrl_ is filled by getSrc alone, so the wait page is opened unless an earlier
        // getSrc call found an address.
        if (!waitUrl_.empty() && currentUrl_.empty()) setSrc(waitUrl_.c_str());
        return 1;
    }
    if (code == newWindow) {
        newWindowClass_ = args ? args : "";
        return 1;
    }
    if (code == uiType) {
        const int value = textToInt(args);
        // A negative number keeps the earlier type, whose flags are then applied again. Types
        // above 1 are stored without changing flags.
        if (value >= 0) uiType_ = value;
        if (uiType_ == 0) ModifyUI(qel2ex::kUiFlatScrollbar | qel2ex::kUiNo3dBorder, 0);
        if (uiType_ == 1) ModifyUI(qel2ex::kUiScrollNo | qel2ex::kUiNo3dBorder, 0);
        return 1;
    }
    if (code == webClass) {
        webClass_ = args ? args : "";
        return 1;
    }
    return Web2::fun(code, args, caller);
}

long CV_MyWeb::OnWebEvent(const WebEventRecord* record) {
    if (record == nullptr) return 0;
    switch (record->dispid) {
        case 100:
        case 200:
        case qel2ex::kEventBeforeNavigate: {
            // Arguments are stored last first: 0 is the cancel flag, 5 the address and 6 the text
            // that is checked as the asking page.
            const char* address = textAt(record, 5);
            if (address == nullptr) break;
            // The address in the system code page, cut to the browser's buffer.
            static char buffer[10240];
            const std::string gbk = platform::utf8ToGbk(address);
            // At most 10239 bytes are copied, which leaves room for the closing zero.
            const std::size_t length = std::min(gbk.size(), sizeof buffer - 1);
            std::memcpy(buffer, gbk.data(), length);
            buffer[length] = '\0';
            const char* marker = std::strstr(buffer, "#zml://");
            // An address without the marker is not cancelled, so the engine follows it as an
            // ordinary link.
            if (marker == nullptr) break;
            System::Print("web zml:%s\n", marker + 7);
            std::string script;
            const char* page = textAt(record, 6);
            // The page is checked against the element's own address first, and only then is the
            // script taken out. It comes from the whole address, not from the cut buffer.
            if (qel2ex::pageMayRunScript(page ? page : "", source()) && qel2ex::scriptOfLink(address, script)) {
                zml(script.c_str(), nullptr);
            }
            // Reached whether or not the script ran, so a link with the marker does not navigate.
            setCancel(record);
            break;
        }
        case 107:
        case qel2ex::kEventNewWindow2:
            System::Print("Click to open new window\n");
            // Cancelled so that the engine opens no window of its own beside the runtime window.
            setCancel(record);
            openNewWindow();
            break;
        case qel2ex::kEventDocumentComplete:
            if (Item* parent = getParent()) parent->update();
            break;
        case qel2ex::kEventNewWindow3: {
            System::Print("Call 273\n");
            const char* address = textAt(record, 0);
            // Only stores the address, which openNewWindow reads later, so this event has to come
            // before the one that opens the window. An event without text clears the address of an
            // earlier window.
            newWindowUrl_ = address ? platform::utf8ToGbk(address) : std::string();
            break;
        }
        default:
            break;
    }
    return 0;
}

void CV_MyWeb::openNewWindow() {
    const char* className = newWindowClass_.empty() ? "window" : newWindowClass_.c_str();
    Item* made = NEW(className, nullptr, true);
    if (made == nullptr) {
        System::Print("Create window error - Object is NULL\n");
        return;
    }
    // The class can be set by script, so the cast needs this check. An element of another class is
    // not shown or given a border here, but still becomes the parent of the new page.
    if (made->ISTHISCLASS(System::hascord("Window", -1))) {
        auto* window = static_cast<Window*>(made);
        window->showWindow("show");
        window->setBorder("FIXED_SINGLE22");
    }
    // Being a CV_MyWeb itself, the new page handles its script links and further windows in the
    // same way.
    m_pNewWindow = made->NEW("CV_MyWeb", nullptr, true);
    if (m_pNewWindow != nullptr && !m_pNewWindow->isDestroyed()) {
        m_pNewWindow->setSize("100%", "100%");
        m_pNewWindow->setSrc(newWindowUrl_.c_str());
    } else {
        System::Print("Create web error - Object named \"m_pNewWindow\" is NULL or have been destroyed\n");
    }
}
