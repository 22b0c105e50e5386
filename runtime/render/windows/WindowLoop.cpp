// Window: the message loop, the per-frame update and the script methods of the window itself (the
// window procedure and painting are in WindowProcedure.cpp).
#include <algorithm>
#include <climits>

#include "core/items/Event.h"
#include "core/items/SoundManager.h"
#include "core/system/String.h"
#include "core/system/DebugConsole.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "render/surfaces/WndGraph.h"
#include "render/windows/Window.h"
#include "render/windows/WindowInput.h"
#include "render/windows/WindowState.h"

namespace {

// The pointer in the coordinates of each element from the window down to this one. The update pass
// sets these only after the drag step, and a drag target that places itself by the pointer (a scroll
// bar's thumb) would otherwise always trail it by the last movement.
void followPointer(Item* item) {
    Item* parent = item->getParent();
    if (parent == nullptr || parent == item || windowAsItem(item->getWindow()) == item) return;
    followPointer(parent);
    item->__setMousePos(parent->getMouseX() - item->getViewLeft(), parent->getMouseY() - item->getViewTop());
}

// The pauses hidden and minimised windows ask for during a pass (1000 / fps + 20 ms each), taken as
// one wait after the pass, so that nothing inside a pass sleeps.
thread_local std::int64_t t_deferredPauseMs = 0;

// Waits ms between two passes, running messages as they arrive: a message another thread sends is
// answered at once rather than after the pause. Under the manual clock, the pause is a plain sleep
// (recorded, no waiting). False when WM_QUIT was taken.
bool pauseBetweenPasses(std::int64_t ms) {
    if (ms <= 0) return true;
    if (platform::manualClockActive()) {
        platform::sleepMs(ms);
        return true;
    }
    const std::int64_t end = System::currentTimeMillis() + ms;
    for (std::int64_t left = ms; left > 0; left = end - System::currentTimeMillis()) {
        if (!platform::waitMessage(static_cast<int>(std::min<std::int64_t>(left, INT_MAX)))) continue;
        MSG message{};
        while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) {
            if (message.message == WM_QUIT) return false;
            platform::translateMessage(&message);
            platform::dispatchMessage(&message);
        }
    }
    return true;
}

}  // namespace

int Window::framePauseMs(int fps, std::int64_t updateMs, std::uint32_t updateCount) {
    const std::int64_t pause = std::min<std::int64_t>(1000 / std::max(fps, 1) - updateMs, 100);
    return pause > 0 && updateCount > 2 ? static_cast<int>(pause) : 0;
}

void Window::__systemupdateall() {
    while (!isDestroyed() && System::SYSTEMWILLEXIT.load() == 0) {
        if (const int signalNumber = platform::stopSignal(); signalNumber != 0) {
            // The session or the terminal asks the program to end: the window closes as if the user
            // closed it (its script's "onclose" still runs), and the loop ends even when that script
            // would keep the window open, since nobody is left to answer it.
            System::Print("signal %d: window close\n", signalNumber);
            if (HWND window = getHWnd()) {
                platform::sendMessage(window, WM_CLOSE, 0, 0);
            } else {
                WndProc(nullptr, WM_CLOSE, 0, 0);
            }
            break;
        }
        MSG message{};
        if (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) {
            if (message.message == WM_QUIT) break;
            platform::translateMessage(&message);
            platform::dispatchMessage(&message);
            continue;
        }
        t_deferredPauseMs = 0;
        const std::int64_t start = System::currentTimeMillis();
        update();
        const std::int64_t end = System::currentTimeMillis();
        // The hidden windows' pauses count as part of the pass, as when they slept inside it.
        const std::int64_t deferred = t_deferredPauseMs;
        t_deferredPauseMs = 0;
        const std::int64_t pause = deferred + framePauseMs(state_->fps, end - start + deferred, getUpdateCount());
        if (!pauseBetweenPasses(pause)) break;
    }
    del();
}

namespace {

// Registered elements are forgotten once deleted, before a tidy pass can free them.
void forgetDeleted(Item*& item) {
    if (item != nullptr && item->isDestroyed()) item = nullptr;
}

}  // namespace

void Window::update() {
    if (isDestroyed()) return;
    WindowState& s = *state_;
    if (Item* dragged = ItemEvent::__getDragItem(); dragged != nullptr && dragged->isDestroyed()) {
        ItemEvent::__popDragItem();
    }
    forgetDeleted(s.acceptWndMsgItem);
    forgetDeleted(s.d3dItem);
    std::int64_t now = System::currentTimeMillis();
    if (s.caretItem != nullptr && s.caretItem->isDestroyed()) {
        s.caretItem->repaint();
        s.caretItem = nullptr;
    }
    if (now - s.lastTidy > 3000) {
        s.lastTidy = now;
        __tidy();
    }
    now = System::currentTimeMillis();
    s.frameMs = static_cast<int>(now - s.frameStart);
    s.frameStart = now;
    if (getUpdateCount() % 10 == 0 && s.frameMs > 0) s.measuredFps = 1000 / s.frameMs;
    if (getUpdateCount() < 3) repaint();
    if (!isVisible() || !s.updateEnabled) {
        Item::update();
        return;
    }
    if (s.caretItem != nullptr) s.caretItem->paintMyCursor(s.caretItem, nullptr);
    if (s.native && s.native->hwnd() != nullptr && !s.cursorName.empty() && s.cursorName != s.appliedCursor) {
        s.native->applyCursor(s.cursorName.c_str());
        s.appliedCursor = s.cursorName;
    }
    __modifywindowsize();
    if (HWND window = getHWnd()) {
        // The cursor in logical coordinates, offset by the window's position, so that moving the window
        // under a still cursor is no movement.
        POINT cursor{};
        platform::getCursorPos(&cursor);
        platform::screenToClient(window, &cursor);
        int x = cursor.x;
        int y = cursor.y;
        PtoLI(x, y);
        x += getX();
        y += getY();
        const int dx = x - s.mouseX;
        const int dy = y - s.mouseY;
        if (ItemEvent::__getDragItem() != nullptr && !MouseEvent::LBISDOWN()) ItemEvent::__popDragItem();
        if (platform::getForegroundWindow() == window && (dx != 0 || dy != 0) && s.mouseEnabled) {
            s.mouseX = x;
            s.mouseY = y;
            Item* dragged = ItemEvent::__getDragItem();
            bool handled = false;
            if (dragged != nullptr && MouseEvent::LBISDOWN() && dragged->getWindow() == this) {
                __setMousePos(x - getX(), y - getY());
                followPointer(dragged);
                handled = dragged->drag(dx, dy);
            }
            if (!handled) {
                MouseEvent move(MouseEvent::MOVE, x, y);
                move.element1 = this;
                outEvent(&move, false, false);
            }
        }
        platform::getCursorPos(&cursor);
        platform::screenToClient(window, &cursor);
        x = cursor.x;
        y = cursor.y;
        PtoLI(x, y);
        __setMousePos(x, y);
    }
    Item::update();
    if (isDestroyed()) return;
    if (g_SoundMgr != nullptr) g_SoundMgr->update();
    forgetDeleted(s.acceptWndMsgItem);
    if (window_input::overlay() && platform::getAsyncKeyState(VK_CONTROL) < 0) repaint();
    if (s.repaintRequest) repaint();
    const bool normal = isNormalWindowShow();
    if (normal || (getUpdateCount() < 2 && isVisible())) {
        if (getUpdateCount() == 1 && isVisible()) {
            repaint();
            if (s.native) s.native->show('S');
            if (!s.pendingShow.empty()) {
                const std::string pending = std::move(s.pendingShow);
                s.pendingShow.clear();
                showWindow(pending.c_str());
            }
        }
        if (s.d3dItem != nullptr) {
            s.d3dItem->paint(nullptr);
        } else if (willRepaint() || getUpdateCount() < 4 || s.repaintRequest) {
            // Until the element tree marks its own repaints, the first frames paint the window whole.
            windowPaint(getGraph());
        }
    }
    if (!isNormalWindowShow()) t_deferredPauseMs += 1000 / s.fps + 20;
    s.lastUpdateEnd = System::currentTimeMillis();
    s.repaintRequest = 0;
}

void Window::__modifywindowsize() {
    if (!isNormalWindowShow()) return;
    WindowState& s = *state_;
    HWND window = getHWnd();
    RECT client{};
    platform::getClientRect(window, &client);
    if (client.right != getWidth() || client.bottom != getHeight()) setSize(client.right, client.bottom);
    RECT outer{};
    platform::getWindowRect(window, &outer);
    if (s.fullScreen) {
        s.centrePending = 0;
        if (outer.left != 0 || outer.top != 0) {
            Item2D::setPos(0, 0);
            s.native->moveTo(0, 0);
        }
        s.posChanged = 0;
        return;
    }
    if (s.posChanged && (outer.left != getX() || outer.top != getY())) s.native->moveTo(getX(), getY());
    if (s.centrePending && s.parentHwnd != nullptr) {
        s.native->center(s.parentHwnd);
        s.centrePending = 0;
    }
    platform::getWindowRect(window, &outer);
    Item2D::setPos(outer.left, outer.top);
    s.posChanged = 0;
}
