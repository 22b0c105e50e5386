// OBJECT, EMBED and PARAM, and the Flash movie element with its control host.
#include <cstring>

#include "core/files/File.h"
#include "core/items/Child.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "elements/html/HtmlClassMacros.h"
#include "elements/html/HtmlObjects.h"
#include "platform/axhost.h"
#include "platform/window.h"
#include "render/windows/Window.h"

namespace {

// Window property that links createFlashControl, which stores the control's original procedure
// under this name, with forwardingProcedure, which reads it back. Both must use the same name.
constexpr const char* kPreviousProcedure = "qel.flash.previous";

// The control's window procedure while it is hosted: keys and mouse messages also reach the page's
// window (in that window's coordinates), and the right button never reaches the player, so it shows
// no menu of its own.
LRESULT forwardingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window procedure receives no FlashHost, so the original procedure is looked up on the
    // window itself. It is read before the page gets the message; when there is none, the default
    // procedure answers at the end.
    auto previous = reinterpret_cast<platform::WindowProcedure>(platform::getProp(window, kPreviousProcedure));
    // The range 0x200 to 0x206 runs from WM_MOUSEMOVE to the right button's double click; the
    // middle button and the wheel lie above it and go to the player alone.
    if (message == WM_KEYDOWN || (message >= 0x200 && message <= 0x206)) {
        const HWND host = platform::getParent(window);
        const HWND page = host ? platform::getParent(host) : nullptr;
        if (page && platform::isWindow(page)) {
            LPARAM position = lParam;
            // A key message carries repeat and key flags in lParam, not a point, so it is passed
            // on unchanged.
            if (message != WM_KEYDOWN) {
                // The casts keep the sign: 0xFFFF becomes -1, as happens when the mouse is
                // captured and moves left of the control. With the control at (100, 50) in the
                // page, a click at (5, 5) reaches the page as (105, 55).
                POINT point{static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                            static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)))};
                platform::clientToScreen(window, &point);
                platform::screenToClient(page, &point);
                position = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
            }
            platform::sendMessage(page, message, wParam, position);
        }
        if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) return 0;
    }
    return previous ? platform::callWindowProc(previous, window, message, wParam, lParam)
                    : platform::defWindowProc(window, message, wParam, lParam);
}

}  // namespace

// --- WEB_OBJECT, WEB_EMBED, WEB_PARAM ---

QEL_ELEMENT_DEFINE(WEB_OBJECT, Div, "OBJECT", "WEB_OBJECT")

WEB_OBJECT::WEB_OBJECT() {
    enableClip(true);
    autoAddToVar(true);
}

void WEB_OBJECT::__adjustPosAndSize(Item*) {}

void WEB_OBJECT::update() {
    Div::update();
    // Matching one exact count makes building the movie a single step; at other counts only
    // Div::update runs.
    if (getUpdateCount() != 2) return;
    const char* codebase = getVarString("codebase");
    if (!codebase || !std::strstr(codebase, "swflash.cab")) return;
    auto* flash = new Flash();
    append(flash);
    flash->OnCreat();
    // The movie stays hidden until Flash::setSrc has started it. If no "movie" item is found
    // below, the child remains hidden and without a source.
    flash->setVisible(false);
    Item* movie = find("movie", true);
    if (!movie) return;
    flash->setPossitionType(2);
    const char* value = movie->getVarString("value");
    // The host does not exist yet, so this only stores the name; Flash::run plays it on the
    // child's first update.
    flash->setSrc(value ? value : "");
    flash->setSize(getClientWidth(), getClientHeight());
    flash->Item2D::setSize("100%", "100%");
}

QEL_ELEMENT_DEFINE(WEB_EMBED, Div, "EMBED", "WEB_EMBED")

WEB_EMBED::WEB_EMBED() {
    autoAddToVar(true);
    // An EMBED starts hidden; the player is created by WEB_OBJECT::update, which does not read
    // this element.
    setVisible(false);
}

QEL_ELEMENT_DEFINE(WEB_PARAM, WebFont, "PARAM", "WEB_PARAM")

WEB_PARAM::WEB_PARAM() {
    autoAddToVar(true);
    // A PARAM has no end tag in pages: the next PARAM is its sibling, not its child.
    enableChild(1);
    setVisible(false);
}

// --- FlashHost ---

FlashHost::~FlashHost() {
    // The original procedure goes back before the host closes, so the control's last messages no
    // longer pass through forwardingProcedure. The isWindow checks cover windows already destroyed
    // along with their parent.
    if (control_ && previousProcedure_ && platform::isWindow(control_)) {
        platform::setWindowLongPtr(control_, platform::GWLP_WNDPROC, previousProcedure_);
    }
    if (host_ && platform::isWindow(host_)) platform::sendMessage(host_, WM_CLOSE, 0, 0);
}

// Creates the host, finds the player's window inside it, hooks that window, then fetches the
// control. A null parent counts as a failed creation. After a later failure host_ stays set, and
// the destructor closes it.
bool FlashHost::createFlashControl(HWND parent, const RECT& rect, DWORD style) {
    platform::atlAxWinInit();
    host_ = parent ? platform::createWindow(0, platform::kAxHostClass, platform::kFlashProgId, style, rect.left,
                                            rect.top, rect.right - rect.left, rect.bottom - rect.top, parent)
                   : nullptr;
    if (!host_) {
        System::Alert("create err 1 %d", static_cast<int>(platform::windowNumber(parent)));
        return false;
    }
    // The style passed by Flash::run includes WS_VISIBLE, so the host is hidden until a movie
    // plays.
    hide();
    for (HWND child : platform::enumChildWindows(host_)) {
        if (platform::getClassName(child) == platform::kFlashControlClass) {
            control_ = child;
            break;
        }
    }
    if (control_) {
        // Each control keeps its own previous procedure, so any number of movies can be hosted.
        const std::intptr_t previous = platform::getWindowLongPtr(control_, platform::GWLP_WNDPROC);
        // The property must be set before the procedure is switched, because forwardingProcedure
        // may be called from that moment and looks it up.
        platform::setProp(control_, kPreviousProcedure, reinterpret_cast<HANDLE>(previous));
        previousProcedure_ = platform::setWindowLongPtr(control_, platform::GWLP_WNDPROC,
                                                        reinterpret_cast<std::intptr_t>(&forwardingProcedure));
    }
    holder_ = platform::atlAxGetControl(host_);
    return holder_ != nullptr;
}

void FlashHost::setMovie(const char* movie) {
    // strncpy writes no terminator when the path fills its limit; the zeroed last byte supplies
    // it. A 300-byte path keeps its first 255 bytes.
    std::memset(movie_, 0, sizeof movie_);
    if (movie) std::strncpy(movie_, movie, sizeof movie_ - 1);
}

bool FlashHost::play() {
    holder_ = host_ ? platform::atlAxGetControl(host_) : nullptr;
    if (!holder_) return false;
    holder_->put_Movie(movie_);
    // Play returns an HRESULT, where a value of zero or more means success.
    return holder_->Play() >= 0;
}

void FlashHost::show() {
    platform::showWindow(host_, platform::SW_SHOW);
    platform::showWindow(host_, platform::SW_RESTORE);
    platform::updateWindow(host_);
}

void FlashHost::hide() {
    platform::showWindow(host_, platform::SW_HIDE);
    platform::updateWindow(host_);
}

// --- Flash ---

// A movie is written under the record name of the DllBox it is.
QEL_ELEMENT_DEFINE(Flash, DllBox, DllBox::GetRecordName(), "Flash")

Flash::~Flash() { delete host_; }

// Keeps both the name as given, which the player receives, and the full name for getMovie. Without
// a host it stops after storing them, and run calls it again once the host exists.
void Flash::setSrc(const char* movie) {
    movieText_ = movie ? movie : "";
    String full(movieText_.c_str());
    File::getFullFileName(full);
    movie_ = full.c_str();
    if (!host_) return;
    host_->setMovie(movieText_.c_str());
    if (host_->play()) {
        System::Print("flash play[%s]\n", movieText_.c_str());
        // Shown directly because setVisible reaches the host only when visibility changes, which
        // it does not if the element is already visible.
        host_->show();
        setVisible(true);
    } else {
        System::Print("flash play err\n");
    }
}

void Flash::run() {
    if (host_) return;
    host_ = new FlashHost();
    int x = 0;
    int y = 0;
    getPosOfWindow(x, y);
    const RECT rect{x, y, x + getWidth(), y + getHeight()};
    Window* window = getWindow();
    if (!host_->createFlashControl(window ? window->getHWnd() : nullptr, rect, platform::WS_CHILD | platform::WS_VISIBLE)) {
        delete host_;
        host_ = nullptr;
        // Without a host the element deletes itself, so update has to test isDestroyed after
        // calling run.
        del();
        return;
    }
    // A movie given before the host existed is played now.
    if (!movieText_.empty()) setSrc(movieText_.c_str());
}

void Flash::update() {
    // The stand-in player draws nothing: the page keeps painting the movie's rectangle (no exclusion).
    Item::update();
    if (!ran_) {
        ran_ = true;
        run();
        if (isDestroyed()) return;
    }
    if (!host_) return;
    int x = 0;
    int y = 0;
    getPosOfWindow(x, y);
    RECT rect{};
    // The rectangle is in screen coordinates, so only its differences are used: (400, 300) to
    // (720, 540) gives 320 by 240. The host thus follows the element's position on each pass and
    // keeps its size.
    platform::getWindowRect(host_->hostWindow(), &rect);
    platform::moveWindow(host_->hostWindow(), x, y, rect.right - rect.left, rect.bottom - rect.top, true);
}

void Flash::setVisible(bool visible) {
    const bool was = isVisible();
    DllBox::setVisible(visible);
    // Comparing the state before and after DllBox::setVisible leaves the native window alone when
    // nothing changed.
    if (host_ && was != isVisible()) {
        if (visible) {
            host_->show();
        } else {
            host_->hide();
        }
    }
}

bool Flash::OnDelete() {
    delete host_;
    // Cleared so that the destructor's delete does not free the host a second time.
    host_ = nullptr;
    return true;
}
