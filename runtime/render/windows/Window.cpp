// Window: construction, the native window, geometry, visibility and lifetime.
#include "render/windows/Window.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/items/SoundManager.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "render/surfaces/WndGraph.h"
#include "render/windows/WindowInput.h"
#include "render/windows/WindowState.h"

namespace {

Window* mainWindowElement = nullptr;
Window::PluginLoader pluginLoader = nullptr;
int fileReleaseDelayValue = 30;

}  // namespace

Window::Window() : Window(false) {}

Window::Window(bool independent) : state_(std::make_unique<WindowState>()) {
    setGroup(true);
    Item2D::setSize(640, 480);
    state_->independent = independent ? 1 : 0;
    state_->cursorName = "arrow";
    state_->frameStart = System::currentTimeMillis();
}

Window::~Window() {
    if (state_->surface != nullptr) {
        state_->surface->release();
        state_->surface = nullptr;
    }
    if (mainWindowElement == this) mainWindowElement = nullptr;
    if (window_input::alwaysActiveWindow() == this) window_input::setAlwaysActiveWindow(nullptr);
}

int Window::ISTHISCLASS(int code) {
    static const int windowCode = System::hascord("Window");
    return code == windowCode ? 1 : Item::ISTHISCLASS(code);
}

void Window::OnCreat() { createMsWindow(); }

void Window::createMsWindow() {
    if (state_->native) return;
    state_->native = std::make_unique<MsWindow>(this);
    if (MsWindow::mainWindow() == state_->native.get()) mainWindowElement = this;
    HWND window = state_->native->create(getX(), getY(), getWidth(), getHeight(), state_->title.c_str(),
                                         state_->frameStyle.empty() ? nullptr : state_->frameStyle.c_str(),
                                         state_->parentHwnd);
    if (window == nullptr) return;
    // System::Alert's boxes stand over the native window the runtime made last.
    setAlertOwner(window);
    if (state_->parentHwnd != nullptr) {
        platform::setParent(window, state_->parentHwnd);
    } else if (!state_->independent) {
        // A dialog belongs to the nearest window above it: it stays over that window and goes down
        // with it when that window is minimised. An independent window (a chat) stands on its own.
        Item* parent = getParent();
        Window* above = parent != nullptr ? parent->getWindow() : nullptr;
        if (above != nullptr && above != this && above->getHWnd() != nullptr) {
            platform::setWindowLongPtr(window, platform::GWLP_HWNDPARENT,
                                       reinterpret_cast<std::intptr_t>(above->getHWnd()));
        }
    }
    state_->surface = new WndGraph(window);
    OnCreateWindow();
}

void Window::OnCreateWindow() { setFocus(true); }

void Window::OnCreated() {
    if (getVar("istopmotst") != nullptr) setTOPMOST(true);
    MsWindow* native = state_->native.get();
    if (native == nullptr || native->hwnd() == nullptr) return;
    if (state_->centrePending) {
        native->center(state_->parentHwnd);
        state_->centrePending = 0;
    } else if (!state_->fullScreen) {
        native->moveTo(getX(), getY());
    }
    native->show('H');
}

Window* Window::getWindow() { return this; }
Item* Window::getGroup() { return this; }

bool Window::__tidy() {
    Item::__tidy();
    return true;
}

void Window::import(const char* file, int mode) {
    if (file != nullptr && (std::strstr(file, ".dll") != nullptr || std::strstr(file, ".zll") != nullptr)) {
        if (pluginLoader != nullptr) pluginLoader(file);
        return;
    }
    Item::import(file, mode);
}

bool Window::__willSaveScriptParam() { return false; }

void Window::setPluginLoader(PluginLoader loader) { pluginLoader = loader; }

HWND Window::getHWnd() { return state_->native ? state_->native->hwnd() : nullptr; }
void Window::setHWND(HWND parent) { state_->parentHwnd = parent; }
MsWindow* Window::__getMsWindow() { return state_->native.get(); }
Window* Window::getMainWidow() { return mainWindowElement; }

bool Window::isNormalWindowShow() {
    HWND window = getHWnd();
    return window != nullptr && !platform::isIconic(window) && platform::isWindow(window) &&
           platform::isWindowVisible(window);
}

bool Window::setSize(int width, int height) {
    width = state_->limitWidth(width);
    height = state_->limitHeight(height);
    state_->rescale(width, height);
    if (width == getWidth() && height == getHeight()) return false;
    Item2D::setSize(width, height);
    if (width != getWidth() || height != getHeight()) return false;
    if (state_->showState != 3) {
        // The native window follows while it is hidden or minimised too: a skin sizes its window before
        // the first frame shows it, and a dialog is often resized while hidden, then shown.
        if (state_->native && getHWnd() != nullptr) state_->native->fitClientSize(width, height);
        if (!isNormalWindowShow()) return true;
        if (state_->centrePending) {
            state_->native->center(state_->parentHwnd);
            state_->centrePending = 0;
        }
    }
    scriptprc("OnWndSize");
    return true;
}

void Window::setPos(int x, int y) {
    if (state_->keepInScreen) {
        x = std::max(0, std::min(x, platform::getSystemMetrics(platform::SM_CXSCREEN) - getWidth()));
        y = std::max(0, std::min(y, platform::getSystemMetrics(platform::SM_CYSCREEN) - getHeight()));
    }
    if (x != getX() || y != getY()) {
        state_->posChanged = 1;
        Item2D::setPos(x, y);
    }
}

void Window::getPosOfWindow(int&, int&) {}

void Window::setVisible(bool visible) {
    Item2D::setVisible(visible);
    if (getUpdateCount() < 1 || !state_->native || getHWnd() == nullptr) return;
    state_->native->show(visible ? 'S' : 'H');
}

void Window::setTitle(const char* text) {
    state_->title = text ? text : "";
    if (state_->native) state_->native->setCaption(state_->title.c_str());
}

void Window::setBorder(const char* name) {
    state_->frameStyle = name ? name : "";
    if (state_->native) state_->native->setFrameStyle(name);
    willRgnWindow();
}

void Window::centerToScreen(bool centre) {
    state_->centrePending = centre ? 1 : 0;
    if (centre && isNormalWindowShow()) {
        state_->native->center(state_->parentHwnd);
        state_->centrePending = 0;
    }
}

void Window::setTOPMOST(bool topmost) {
    setVar("istopmotst", topmost ? "true" : "false");
    HWND window = getHWnd();
    if (getUpdateCount() < 1 || window == nullptr) return;
    platform::setWindowPos(window, topmost ? platform::HWND_TOPMOST : platform::HWND_NOTOPMOST, 0, 0, 0, 0,
                           platform::SWP_NOMOVE | platform::SWP_NOSIZE |
                               (topmost ? 0u : platform::SWP_NOACTIVATE));
}

void Window::setFlipspeed(int fps) {
    state_->fps = std::max(fps, 10);
    System::Print("window flip speed delay=%d\n", 1000 / state_->fps);
}

int Window::getFlipspeed() const { return state_->fps; }

void Window::setMinArea(int width, int height) {
    state_->minW = width;
    state_->minH = height;
}

void Window::getMinArea(int& width, int& height) const {
    width = state_->minW;
    height = state_->minH;
}

void Window::setMaxArea(int width, int height) {
    state_->maxW = width < 1 ? INT_MAX : width;
    state_->maxH = height < 1 ? INT_MAX : height;
}

void Window::getMaxArea(int& width, int& height) const {
    width = state_->maxW;
    height = state_->maxH;
}

void Window::setKeepInScreen(bool keep) { state_->keepInScreen = keep ? 1 : 0; }

void Window::willRgnWindow() {
    state_->repaintRequest = 1;
    state_->regionPaints = 3;
}

bool Window::__sysIsRePaint() {
    const bool request = state_->repaintRequest != 0;
    state_->repaintRequest = 0;
    return request;
}

void Window::setFocus(bool focus) {
    HWND window = getHWnd();
    if (!focus || window == nullptr || !platform::isWindowVisible(window)) return;
    Item::setFocus(true);
}

bool Window::isFocus() { return Item::isFocus(); }

void Window::OnDraged() { repaint(); }

bool Window::OnAcceptWndMsg(UINT, WPARAM, LPARAM) { return false; }

void Window::paint(Graphics*) {}

bool Window::willRepaint() {
    // While the window's shape is still being cut from the key colour, every frame paints.
    if (getKeyColor() >= 0 && state_->regionPaints > 0) return true;
    return Item::willRepaint();
}

// A window's native window lies wherever it is on the screen, apart from its parent element's
// rectangle: the hit test of its elements ends at the window.
bool Window::isVisibleThisPoint(int x, int y) {
    if ((!__getIsRect() || isEnableClip()) && !pointInView(x, y)) return false;
    return true;
}

Item* Window::clone() { return new Window(state_->independent != 0); }

const char* Window::getClassName() { return "Window"; }
// A window is written under Item's record name; it has none of its own.
const char* Window::GetRecordName() { return Item::GetRecordName(); }

std::int64_t Window::currentTimeMillis(bool now) {
    static std::int64_t lastReading = 0;
    if (now) {
        lastReading = System::currentTimeMillis();
        return lastReading;
    }
    return state_->frameStart;
}

void Window::showWindow(const char* how) {
    if (!state_->native || getHWnd() == nullptr) {
        state_->pendingShow = how ? how : "";
        return;
    }
    HWND window = getHWnd();
    if (Item::STREQUETE(how, "min")) {
        platform::showWindow(window, platform::SW_MINIMIZE);
    } else if (Item::STREQUETE(how, "max")) {
        state_->showState = 3;
        platform::showWindow(window, platform::SW_MAXIMIZE);
        platform::setForegroundWindow(window);
    } else if (Item::STREQUETE(how, "hide")) {
        platform::showWindow(window, platform::SW_HIDE);
    } else if (Item::STREQUETE(how, "show")) {
        setVisible(true);
        if (getUpdateCount() >= 2) {
            state_->showState = 5;
            platform::setForegroundWindow(window);
            platform::showWindow(window, platform::SW_RESTORE);
        }
    }
}

void Window::setUseSystemPaint(bool use) { state_->useSystemPaint = use ? 1 : 0; }

bool Window::OnClose() {
    if (isDestroyed()) return true;
    // A procedure "onclose" keeps the window open: the script closes it itself when it wants to.
    if (scriptprc("onclose")) return false;
    delayDel(20);
    return true;
}

bool Window::del() {
    if (isDestroyed()) return false;
    if (!Item::del()) return false;
    if (state_->surface != nullptr) {
        state_->surface->release();
        state_->surface = nullptr;
    }
    if (!state_->closing && state_->native) state_->native->close();
    return true;
}

bool Window::OnDelete() {
    if (window_input::alwaysActiveWindow() == this) window_input::setAlwaysActiveWindow(nullptr);
    if (this == mainWindowElement && g_SoundMgr != nullptr) {
        g_SoundMgr->shutdown();
        g_SoundMgr = nullptr;
    }
    Item::OnDelete();
    return true;
}

void Window::setRgnwindow(bool) {}
void Window::__deleteMsWnd() {}

void Window::getScale(float& x, float& y) const {
    x = state_->scaleX;
    y = state_->scaleY;
}

void Window::setScaleSize(int w, int h) {
    state_->logicalW = w > 0 && h > 0 ? w : 0;
    state_->logicalH = w > 0 && h > 0 ? h : 0;
    state_->rescale(getWidth(), getHeight());
}

void Window::LtoPL(long& x, long& y) const {
    x = static_cast<long>(static_cast<float>(x) * state_->scaleX);
    y = static_cast<long>(static_cast<float>(y) * state_->scaleY);
}
void Window::LtoPI(int& x, int& y) const {
    x = static_cast<int>(static_cast<float>(x) * state_->scaleX);
    y = static_cast<int>(static_cast<float>(y) * state_->scaleY);
}
void Window::LtoPF(float& x, float& y) const {
    x *= state_->scaleX;
    y *= state_->scaleY;
}
void Window::PtoLL(long& x, long& y) const {
    x = static_cast<long>(static_cast<float>(x) / state_->scaleX);
    y = static_cast<long>(static_cast<float>(y) / state_->scaleY);
}
void Window::PtoLI(int& x, int& y) const {
    x = static_cast<int>(static_cast<float>(x) / state_->scaleX);
    y = static_cast<int>(static_cast<float>(y) / state_->scaleY);
}
void Window::PtoLF(float& x, float& y) const {
    x /= state_->scaleX;
    y /= state_->scaleY;
}

void Window::setEnableMouse(bool enable) { state_->mouseEnabled = enable ? 1 : 0; }
bool Window::getEnableMouse() const { return state_->mouseEnabled != 0; }

int Window::getKeyState(int) {
    HWND window = getHWnd();
    if (window == nullptr || platform::getForegroundWindow() != window) return 0;
    return platform::getAsyncKeyState(VK_CONTROL);
}

void Window::regD3D(Item* painter) { state_->d3dItem = painter; }
Item* Window::getD3D() const { return state_->d3dItem; }
void Window::__willAcceptWndMsg(Item* item) { state_->acceptWndMsgItem = item; }
Item* Window::__getAcceptWndMsgObject() const { return state_->acceptWndMsgItem; }

void Window::__excludeClipRect(int left, int top, int right, int bottom) {
    WindowState& s = *state_;
    if (getUpdateCount() != s.excludeFrame) {
        s.excludeRects.clear();
        s.excludeFrame = getUpdateCount();
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (right < 1 || bottom < 1) return;
    s.excludeRects.insert(s.excludeRects.end(), {left, top, right, bottom});
}

void Window::setFileReleaseDelay(int value) {
    fileReleaseDelayValue = static_cast<unsigned>(value) < 10u ? 10 : value;
}

int Window::fileReleaseDelay() { return fileReleaseDelayValue; }
