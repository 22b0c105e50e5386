// Window: the window procedure that turns native messages into element events, the debug keys, and the
// painting of the element tree into the window.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/Event.h"
#include "core/items/ItemSystem.h"
#include "core/items/Param.h"
#include "core/system/DebugConsole.h"
#include "core/system/String.h"
#include "core/files/File.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/WndGraph.h"
#include "render/windows/Window.h"
#include "render/windows/WindowInput.h"
#include "render/windows/WindowState.h"

namespace {

// Lead byte of a two-byte GBK character whose second byte has not arrived yet, or 0 when none
// waits. One value serves every window of the process.
unsigned pendingLeadByte = 0;
bool debugKeysOn = true;
bool overlayOn = false;
// Borrowed pointer, null when no window holds the role. sendMouseEvent dereferences it on mouse
// messages for other windows, so it has to be cleared before the window it names is freed.
Window* alwaysActive = nullptr;

// The high bit of the returned short means the key is down now, which makes the value negative.
bool keyHeld(UINT key) { return platform::getAsyncKeyState(static_cast<int>(key)) < 0; }

// The window layer's answers to what the element layer asks of a window.
const bool hooksInstalled = [] {
    // Runs during static initialisation, so the element layer has its hooks before any window
    // exists.
    ItemEvent::WindowHooks hooks;
    // A null window counts as enabled, so elements outside a window still take the mouse.
    hooks.mouseEnabled = [](Window* window) { return window == nullptr || window->state().mouseEnabled != 0; };
    hooks.showCursor = [](Window* window, const char* name) {
        if (window && window->__getMsWindow() && window->getHWnd()) window->__getMsWindow()->applyCursor(name);
    };
    hooks.mousePosition = [](Window* window, int& x, int& y) {
        // The stored position already includes the window's origin, and the view's left and top
        // are taken off it here. Unlike its neighbours, this hook needs a non-null window.
        x = window->state().mouseX - window->getViewLeft();
        y = window->state().mouseY - window->getViewTop();
    };
    hooks.caretItem = [](Window* window) { return window ? window->getConnectCursorItem() : nullptr; };
    ItemEvent::setWindowHooks(hooks);
    return true;
}();

// Sends a mouse event at the cursor into the window's tree.
void sendMouseEvent(HWND hwnd, Window* window, int kind, WPARAM wParam, LPARAM lParam) {
    // While the always-active window is visible and not destroyed, mouse events for other windows
    // are dropped here, so it behaves like a modal window.
    if (alwaysActive && alwaysActive != window && !alwaysActive->isDestroyed() && alwaysActive->isVisible()) return;
    if (!window->state().mouseEnabled) return;
    POINT cursor{};
    platform::getCursorPos(&cursor);
    platform::screenToClient(hwnd, &cursor);
    // Events carry client coordinates plus the window's origin: a cursor at client (30, 40) in a
    // window at (100, 50) arrives as (130, 90).
    MouseEvent event(kind, cursor.x + window->getX(), cursor.y + window->getY());
    event.wParam = static_cast<std::intptr_t>(wParam);
    event.lParam = lParam;
    event.element1 = windowAsItem(window);
    window->outEvent(&event, false, true);
}

// Delivers synchronously from a stack event, so the event is gone once outEvent returns.
// windowMessage marks it as a raw native message; focus and command messages set it, keys and
// characters do not.
void sendToTree(Window* window, UINT message, WPARAM wParam, LPARAM lParam, bool windowMessage) {
    Event event(static_cast<int>(message), static_cast<std::intptr_t>(wParam), lParam);
    if (windowMessage) event.isWindowMessage = 1;
    window->outEvent(&event, true, false);
}

// The keys that work on every window. True when the key is swallowed.
bool debugKey(Window* window, UINT key) {
    // Called on key release, before the element tree sees the key. A false result means the key
    // still travels on, even when a branch below has acted on it.
    const bool control = keyHeld(VK_CONTROL);
    if (key == VK_F5 && control && keyHeld(VK_SHIFT)) {
        window->alert("debug key is open,can use:\nF2(show message window) F2+CTRL(show all files of mem) F5 "
                      "F8(show objects)");
        // Tested before the debugKeysOn check, because this chord is what turns the keys back on
        // after a script has switched them off.
        debugKeysOn = true;
        return true;
    }
    if (!debugKeysOn) return false;
    // The Ctrl combination has to come before plain F2, whose test would match both.
    if (key == VK_F2 && control) {
        showMemFileList();
    } else if (key == VK_F6 && control) {
        const int on = toggleDebugPrint();
        System::Print("print=%d\n", on);
    } else if (key == VK_F2) {
        window->fun("allocConsole", "", nullptr);
    } else if (key == 'S' && control && DebugConsole::isVisible()) {
        // The console's own commands, which its menu gives on Windows: Ctrl+S saves its lines,
        // Shift+F8 shows the whole element tree.
        DebugConsole::command(32800);
        return true;
    } else if (key == VK_F8 && keyHeld(VK_SHIFT)) {
        // Returning true also keeps WM_KEYUP from running its own F8 dump for the same key.
        DebugConsole::command(32794);
        return true;
    } else if (key == VK_F5 && control) {
        // Ctrl+F5 is swallowed here so that it does not reach the plain F5 branch and flip the
        // overlay.
        return true;
    } else if (key == VK_F5) {
        window->repaint();
        // windowPaint reads this flag to decide whether the figures are drawn over the content.
        overlayOn = !overlayOn;
    }
    return false;
}

}  // namespace

namespace window_input {

// Joins the bytes of successive WM_CHAR messages into one code, the lead byte in the low half. For
// 0xD6 then 0xD0, the first call stores 0xD6 and returns -1, and the second returns 0xD0D6. A
// single-byte character such as 'A' comes back at once as 65.
int assembleCharacter(unsigned byte) {
    byte &= 0xFF;
    // The waiting byte is looked at before the lead test, since a second byte may itself lie in
    // the lead range, as 0xD0 does.
    if (pendingLeadByte != 0) {
        const int code = static_cast<int>((byte << 8) | pendingLeadByte);
        pendingLeadByte = 0;
        return code;
    }
    if (platform::isGbkLead(static_cast<unsigned char>(byte))) {
        pendingLeadByte = byte;
        return -1;
    }
    return static_cast<int>(byte);
}

// Forgets half a character, so that the next byte is read as the start of a new one.
void resetCharacter() { pendingLeadByte = 0; }
void setDebugKeys(bool on) { debugKeysOn = on; }
bool debugKeys() { return debugKeysOn; }
bool overlay() { return overlayOn; }
void setOverlay(bool on) { overlayOn = on; }
// Stores the pointer without taking ownership; null gives the role up.
void setAlwaysActiveWindow(Window* window) { alwaysActive = window; }
Window* alwaysActiveWindow() { return alwaysActive; }

}  // namespace window_input

namespace {
// Atomic, so the handler can be exchanged on one thread while another is handling a tray message.
std::atomic<Window::TrayNotifyHandler> trayNotifyHandler{nullptr};
}  // namespace

// Null is a valid value and turns notifications off, because WndProc tests the pointer before
// calling it.
void Window::setTrayNotifyHandler(TrayNotifyHandler handler) { trayNotifyHandler.store(handler); }

// True means the message has been answered here, false leaves it to the caller. Message hooks come
// first, then the switch, which passes input on to the element tree through sendToTree and
// sendMouseEvent.
bool Window::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)hooksInstalled;
    if (isDestroyed()) return false;
    WindowState& s = *state_;
    // A hook may remove hooks, or add some, while it runs: walk a copy.
    if (!s.hooks.empty()) {
        const auto hooks = s.hooks;
        for (const auto& hook : hooks) {
            // The first hook with a nonzero answer ends the handling: later hooks and the switch
            // below do not see the message.
            if (const int answer = hook(hwnd, message, wParam, lParam); answer != 0) return true;
            // A hook may have destroyed the window, and the remaining steps must not run on it
            // then.
            if (isDestroyed()) return false;
        }
    }
    // Keeps the cursor's place (logical client coordinates plus the window's origin, as the update's
    // movement step counts it) as the mouse position.
    auto storeMousePosition = [&] {
        // Reads the cursor as it is now instead of unpacking lParam, which also makes it usable
        // for messages such as WM_SETFOCUS that carry no position.
        POINT cursor{};
        platform::getCursorPos(&cursor);
        platform::screenToClient(hwnd, &cursor);
        int x = cursor.x;
        int y = cursor.y;
        // Pixels become logical units before the origin is added; adding first would scale the
        // origin too.
        PtoLI(x, y);
        s.mouseX = x + getX();
        s.mouseY = y + getY();
    };
    switch (message) {
        case WM_SIZE:
            if (wParam == platform::SIZE_MINIMIZED && s.hideWhenMinimised) {
                platform::showWindow(hwnd, platform::SW_HIDE);
            } else if (isNormalWindowShow()) {
                // The low word is the client width and the high word the height, so 0x02580320
                // means 800 by 600.
                setSize(static_cast<int>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                        static_cast<int>(HIWORD(static_cast<std::uintptr_t>(lParam))));
            }
            return false;
        case WM_PAINT: {
            Event paint(Event::EVENT_WNDPAINT);
            outEvent(&paint, true, false);
            // The repaint belongs to a frame of its own, so the next update paints it in full.
            Item2D::setFrameNumber(Item2D::frameNumber() + 2);
            repaint();
            // Takes back exactly what was added: at frame 10 the repaint sees 12, and afterwards
            // the count is 10 again.
            Item2D::setFrameNumber(Item2D::frameNumber() - 2);
            willRgnWindow();
            s.repaintRequest = 1;
            return false;
        }
        case WM_CLOSE: {
            // A runtime that serves others asks before its window goes.
            if (ItemSystem::M_ISSERVER &&
                platform::messageBox(hwnd, "will close server?", "Tovenna", MB_YESNO | MB_ICONSTOP) != IDYES) {
                return false;
            }
            System::Print("window close\n");
            // Set only while OnClose runs, so code reached from there can tell that a close is in
            // progress.
            s.closing = 1;
            const bool closed = OnClose();
            s.closing = 0;
            // The result is inverted: when OnClose returns true the message goes on to the caller,
            // and when it returns false handling ends here.
            return !closed;
        }
        case WM_SETCURSOR:
            // A name of one character or less counts as no cursor of the window's own.
            if (s.cursorName.size() > 1 && s.native) s.native->applyCursor(s.cursorName.c_str());
            return false;
        case WM_INPUTLANGCHANGE:
            sendToTree(this, 0x51, wParam, lParam, false);
            return false;
        case WM_ACTIVATE:
            if (wParam != 0) {
                if (s.native && s.centrePending) {
                    // The size is fitted before centring, because the centred position depends on
                    // the final size. Clearing the mark afterwards makes this happen on one
                    // activation only, so later ones leave a moved window in place.
                    s.native->fitClientSize(getWidth(), getHeight());
                    s.native->center(s.parentHwnd);
                    s.centrePending = 0;
                }
                scriptprc("OnActivate");
            } else {
                scriptprc("OnDeactivate");
            }
            return false;
        case WM_SETFOCUS: {
            // Stored before the event goes out, so focus handlers already read the current
            // position.
            storeMousePosition();
            sendToTree(this, message, wParam, lParam, true);
            setFocus(true);
            return false;
        }
        case WM_KILLFOCUS:
            // The always-active window keeps its focus and asks its script to draw attention.
            if (alwaysActive == this && isNormalWindowShow()) {
                setFocus(true);
                scriptprc("OnFlashWindowTitle");
            } else {
                // The qualified call goes directly to the base version and bypasses any override
                // in Window.
                Item::setFocus(false);
            }
            return false;
        case WM_DISPLAYCHANGE: {
            const auto size = static_cast<std::uintptr_t>(lParam);
            const int width = static_cast<int>(LOWORD(size));
            const int height = static_cast<int>(HIWORD(size));
            // A window that already has exactly the size of the new display is left as it is, for
            // example 1920 by 1080 on a display of that size.
            if ((width != getWidth() || height != getHeight()) && s.native && s.native->hwnd() != nullptr) {
                // The frame is measured again for the new display, the window centred when it still
                // waits for that, and it leaves the top-most band unless it was asked to keep it.
                s.native->setFrameStyle(s.frameStyle.empty() ? nullptr : s.frameStyle.c_str());
                if (s.centrePending) {
                    s.native->center(s.parentHwnd);
                    s.centrePending = 0;
                }
                if (!s.keepTopmostMark) {
                    platform::setWindowPos(s.native->hwnd(), platform::HWND_NOTOPMOST, 0, 0, 0, 0,
                                           platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
                }
                willRgnWindow();
            }
            return false;
        }
        case WM_DROPFILES: {
            // The names are read and the drop finished before any script runs, so a script that closes
            // the window leaves no drop behind.
            const auto drop = static_cast<HANDLE>(reinterpret_cast<void*>(wParam));
            // The index 0xFFFFFFFF asks for the number of files instead of a name.
            const UINT count = platform::dragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
            std::vector<std::string> names;
            for (UINT i = 0; i < count; ++i) {
                char name[260] = {};
                // A name that cannot be read is skipped. The buffer holds 259 characters and the
                // terminator.
                if (platform::dragQueryFile(drop, i, name, sizeof name) > 0) names.emplace_back(name);
            }
            platform::dragFinish(drop);
            for (const std::string& name : names) {
                // The script is called once per file, and any of these calls may destroy the
                // window, so this is checked again before each.
                if (isDestroyed()) break;
                VARCLASS value(name.c_str());
                std::vector<VARCLASS*> values{&value};
                scriptprc("OnDropFiles", &values);
            }
            return false;
        }
        case WM_SYSCOMMAND: {
            // Windows uses the low four bits of a system command internally, so they are masked
            // off before comparing: 0xF095 counts as 0xF090. Both commands listed here are
            // swallowed, and the others go back to the caller.
            const auto command = static_cast<unsigned>(wParam) & 0xFFF0u;
            return command == 0xF100u || command == 0xF090u;
        }
        case WM_COMMAND:
            sendToTree(this, message, wParam, lParam, true);
            return false;
        case WM_TIMER:
            // The native timer is what drives the window's updates from here.
            update();
            return false;
        case platform::WM_SIZING: {
            // The element's size limits hold for sizes the user drags too.
            auto* rect = reinterpret_cast<RECT*>(lParam);
            if (rect == nullptr) return false;
            RECT outer{};
            RECT client{};
            platform::getWindowRect(hwnd, &outer);
            platform::getClientRect(hwnd, &client);
            // The client rectangle starts at 0, so its right edge is its width. An outer width of
            // 816 around a client width of 800 gives a frame of 16.
            const int frameWidth = (outer.right - outer.left) - client.right;
            const int frameHeight = (outer.bottom - outer.top) - client.bottom;
            // Limits apply to the content, so the frame comes off first and is added back below.
            // With that frame of 16, dragging to 516 asks for 500; a minimum of 600 turns it into
            // an outer width of 616.
            const int width = s.limitWidth(rect->right - rect->left - frameWidth);
            const int height = s.limitHeight(rect->bottom - rect->top - frameHeight);
            const int mode = static_cast<int>(wParam);
            // These modes drag the left side, so the right edge stays fixed and the left one is
            // corrected. Moving the right edge instead would push the window along under the
            // mouse.
            if (mode == 1 || mode == 4 || mode == 7) {
                rect->left = rect->right - width - frameWidth;
            } else {
                rect->right = rect->left + width + frameWidth;
            }
            // The same for the modes that drag the top side: the bottom edge stays fixed.
            if (mode == 3 || mode == 4 || mode == 5) {
                rect->top = rect->bottom - height - frameHeight;
            } else {
                rect->bottom = rect->top + height + frameHeight;
            }
            return true;
        }
        case WM_KEYDOWN:
            sendToTree(this, WM_KEYDOWN, wParam, lParam, false);
            return false;
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4 && keyHeld(VK_MENU)) {
                // Posted instead of closing directly, so Alt+F4 takes the WM_CLOSE path with its
                // server question and OnClose, after this message has finished.
                platform::postMessage(hwnd, WM_CLOSE, 0, 0);
                return false;
            }
            // Sent as WM_KEYDOWN, so elements handle keys pressed with Alt like any others.
            sendToTree(this, WM_KEYDOWN, wParam, lParam, false);
            return false;
        case WM_KEYUP: {
            const UINT key = static_cast<UINT>(wParam);
            // The debug keys get the first look; only what they do not swallow reaches the F8
            // dumps and the tree.
            if (debugKey(this, key)) return true;
            if (debugKeysOn && key == VK_F8) {
                if (keyHeld(VK_CONTROL)) {
                    const std::string live = Item::liveItemDumpText();
                    System::openNotepad(live.c_str(), static_cast<int>(live.size()));
                } else {
                    String text;
                    // The address of the local string travels in the event for the elements to
                    // append their XML to. This works because outEvent has finished before the
                    // string is read.
                    Event save(Event::EVENT_SAVEXML, reinterpret_cast<std::intptr_t>(&text));
                    outEvent(&save, true, false);
                    System::openNotepad(text.c_str(), text.length());
                }
                return false;
            }
            sendToTree(this, WM_KEYUP, wParam, lParam, false);
            return false;
        }
        case WM_SYSKEYUP:
            sendToTree(this, WM_KEYUP, wParam, lParam, false);
            return false;
        case WM_CHAR: {
            const int code = window_input::assembleCharacter(static_cast<unsigned>(wParam));
            // A lead byte alone is swallowed; the tree gets one WM_CHAR for the whole character
            // when the second byte comes.
            if (code < 0) return true;
            sendToTree(this, WM_CHAR, static_cast<WPARAM>(code), lParam, false);
            return false;
        }
        case WM_LBUTTONDOWN:
            platform::setForegroundWindow(hwnd);
            platform::setFocus(hwnd);
            storeMousePosition();
            // Cleared before the event is sent, so an element that is hit can claim the caret for
            // itself. Clearing it afterwards would undo that claim.
            setConnectCursorItem(nullptr);
            sendMouseEvent(hwnd, this, MouseEvent::LBDOWN, wParam, lParam);
            return false;
        case WM_LBUTTONUP:
            sendMouseEvent(hwnd, this, MouseEvent::LBUP, wParam, lParam);
            return false;
        case WM_LBUTTONDBLCLK:
            sendMouseEvent(hwnd, this, MouseEvent::LBDCLIK, wParam, lParam);
            return false;
        case WM_RBUTTONDOWN:
            // The right button stores the position but takes neither the foreground nor the focus.
            storeMousePosition();
            sendMouseEvent(hwnd, this, MouseEvent::RBDOWN, wParam, lParam);
            return false;
        case WM_RBUTTONUP:
            sendMouseEvent(hwnd, this, MouseEvent::RBUP, wParam, lParam);
            return false;
        case WM_RBUTTONDBLCLK:
            sendMouseEvent(hwnd, this, MouseEvent::RBDCLIK, wParam, lParam);
            return false;
        case WM_MOUSEWHEEL: {
            POINT cursor{};
            platform::getCursorPos(&cursor);
            platform::screenToClient(hwnd, &cursor);
            // The tree counts in logical units: a scaled window ("fscale") converts the pixels first.
            long logicalX = cursor.x;
            long logicalY = cursor.y;
            PtoLL(logicalX, logicalY);
            MouseEvent wheel(static_cast<int>(WM_MOUSEWHEEL), static_cast<int>(logicalX), static_cast<int>(logicalY));
            wheel.type = WM_MOUSEWHEEL;
            wheel.wParam = static_cast<std::intptr_t>(wParam);
            wheel.lParam = lParam;
            wheel.element1 = windowAsItem(this);
            // The wheel goes straight to the tree and not through sendMouseEvent, so neither the
            // mouseEnabled test nor the always-active test applies to it.
            outEvent(&wheel, true, false);
            return false;
        }
        case 4458:
            if (wParam != 0) {
                // Loaded once into a local, so the null test and the call use the same pointer
                // even if it is exchanged in between.
                if (TrayNotifyHandler handler = trayNotifyHandler.load()) handler(wParam, lParam);
            }
            return true;
        case 4358:
            // Another instance asks this program to end: the screen goes, and the program with it.
            if (Window* screen = ItemRuntime::screen) screen->delayDel(20);
            return true;
        default:
            return false;
    }
}

namespace {

// The element's alpha (a transparency percentage) as the native window's opacity: below 5 the window
// is opaque (not layered), from 5 on it shows at (100 - alpha) x 255 / 100.
void applyWindowAlpha(HWND window, int alpha) {
    const auto style = static_cast<DWORD>(platform::getWindowLongPtr(window, platform::GWL_EXSTYLE));
    if (alpha < 5) {
        platform::setWindowLongPtr(window, platform::GWL_EXSTYLE, style & ~platform::WS_EX_LAYERED);
        return;
    }
    // The layered style has to be set before the attributes call below, which fails on a window
    // without it.
    platform::setWindowLongPtr(window, platform::GWL_EXSTYLE, style | platform::WS_EX_LAYERED);
    // Integer division rounds down: alpha 50 gives 127 and alpha 5 gives 242. An alpha above 100
    // would turn negative, so it is held at 0.
    const int opacity = std::max(0, (100 - alpha) * 255 / 100);
    platform::setLayeredWindowAttributes(window, 0, static_cast<BYTE>(opacity), platform::LWA_ALPHA);
}

// The error number of a window surface that has no presents to clip (Windows' invalid handle).
constexpr int kNoWindowSurface = 6;

}  // namespace

void Window::windowPaint(Graphics* graphics) {
    WindowState& s = *state_;
    // A window being dragged paints every fourth update only; moving it is the work then.
    if (ItemEvent::__getDragItem() == this && getUpdateCount() % 4 != 0) {
        // Asks for the paint again before leaving, so the skipped one is made up for in a later
        // update.
        repaint();
        return;
    }
    // A Direct3D item paints the whole window itself; none of the steps below run then.
    if (s.d3dItem != nullptr) {
        s.d3dItem->paint(nullptr);
        return;
    }
    HWND window = getHWnd();
    if (window == nullptr) return;
    if (graphics == nullptr) {
        // The window's own drawing surface is made on the first paint that needs it.
        if (getGraph() == nullptr) __setGraphics(window);
        graphics = getGraph();
    }
    if (graphics == nullptr || graphics->getGrapics() == nullptr) return;
    // Two attempts at the most, so a surface that is made anew on each flip cannot keep the paint
    // looping.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (s.useSystemPaint) {
            graphics->reset();
            graphics->clip(0, 0, getWidth(), getHeight());
            // The background goes first, then the element tree, and the overlay last so that it
            // stays on top.
            graphics->fillRect(0, 0, getWidth(), getHeight(), static_cast<int>(s.background), 0);
            paintTo(graphics);
            if (window_input::overlay()) outsysmsg(graphics);
        }
        if (s.regionPaints > 0) {
            // Counts down with every pass, whether or not there is a key colour, so the region is
            // set only for a limited number of paints after a request.
            --s.regionPaints;
            if (getKeyColor() >= 0) graphics->setRgnWindow(window, 0, 0, 0);
        }
        // The native style is touched only when the alpha has changed since it was last applied.
        if (getAlpha() != s.appliedAlpha) {
            s.appliedAlpha = getAlpha();
            applyWindowAlpha(window, s.appliedAlpha);
        }
        if (getUpdateCount() > 3 && !s.excludeRects.empty()) {
            // The checksum wraps as a 32-bit word does, whatever the rectangles.
            std::uint32_t wrapped = 0;
            for (std::size_t i = 0; i < s.excludeRects.size(); ++i) {
                // Weighting each number by its index makes the order count: 10, 20, 110, 70 gives
                // 0 + 20 + 220 + 210 = 450.
                wrapped += static_cast<std::uint32_t>(s.excludeRects[i]) * static_cast<std::uint32_t>(i);
            }
            const auto sum = static_cast<int>(wrapped);
            if (sum != s.excludeSum) {
                // A negative stored sum first becomes 0, so the next paint finds a difference
                // again and hands the rectangles over a second time. With a sum of 450 the stored
                // value goes from -1 to 0 to 450, and then the step rests.
                s.excludeSum = s.excludeSum < 0 ? 0 : sum;
                if (auto* surface = dynamic_cast<WndGraph*>(graphics->getGrapics())) {
                    std::vector<RECT> rectangles;
                    // Four numbers make one rectangle, and an incomplete group at the end is
                    // ignored: six numbers give one rectangle.
                    for (std::size_t i = 0; i + 3 < s.excludeRects.size(); i += 4) {
                        rectangles.push_back({s.excludeRects[i], s.excludeRects[i + 1], s.excludeRects[i + 2],
                                              s.excludeRects[i + 3]});
                    }
                    surface->setExclusions(rectangles);
                } else {
                    alert("ExcludeClipRect err:%d\r\n", kNoWindowSurface);
                }
            }
        }
        // 3: the surface was made again at the window's new size; paint once more.
        if (graphics->flipToScreen(static_cast<std::int32_t>(getUpdateCount())) != 3) break;
    }
}
