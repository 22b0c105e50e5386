#include "core/items/ItemEvent.h"

#include <cstring>
#include <string>

#include "core/items/Child.h"
#include "core/items/Item.h"

int ItemEvent::EVENT_FOCUS = Event::ONLYID();

namespace {
Item* dragItem = nullptr;
}  // namespace

bool ItemEvent::OnEvent(int type, Event* event) {
    if (!event) {
        return false;
    }
    if (event->filter && event->filter(self(), type, event)) {
        return true;
    }
    if (type == EVENT_FOCUS) {
        setFocus(event->wParam != 0);
        return false;
    }
    if (event->type == WM_MOUSEWHEEL) {
        return self()->isVisibleThisPoint(mouseX_, mouseY_) &&
               OnMouseWhell(static_cast<MouseEvent*>(event), event->x, event->y);
    }
    if (event->type == WM_KEYDOWN || event->type == WM_KEYUP) {
        const bool down = event->type == WM_KEYDOWN;
        const int key = static_cast<int>(event->wParam);
        const std::string name = keyName(key);
        if (name.size() >= 2 && self()->scriptprc(((down ? "OnKeyDown_" : "OnKeyUp_") + name).c_str())) {
            return true;
        }
        return down ? OnKeyDown(key) : OnKeyUp(key);
    }
    if (event->type == WM_CHAR) {
        return OnKeyChar(static_cast<int>(event->wParam));
    }
    if (type == Event::EVENT_RUNFUN) {
        self()->fun(static_cast<int>(event->wParam), reinterpret_cast<const char*>(event->lParam), event->element1);
        return false;
    }
    if (type == Event::EVENT_MOUSE) {
        return __OnMouseEvent(static_cast<MouseEvent*>(event));
    }
    return false;
}

const char* ItemEvent::keyName(int virtualKey) {
    // The function keys from F7 on carry the next key's name, as scripts have always seen them; F12
    // has none.
    switch (virtualKey) {
        case 13: return "ENTER";
        case 27: return "ESC";
        case 32: return "SPACE";
        case 112: return "F1";
        case 113: return "F2";
        case 114: return "F3";
        case 115: return "F4";
        case 116: return "F5";
        case 117: return "F6";
        case 118: return "F8";
        case 119: return "F9";
        case 120: return "F10";
        case 121: return "F11";
        default: return "";
    }
}

bool ItemEvent::OnAcceptWndMsg(UINT, WPARAM, LPARAM) { return false; }

bool ItemEvent::outEventToChild(Event* event, bool toChildren, bool reverse) {
    Child* child = getChild();
    return child ? child->outEvent(event, toChildren, reverse) : false;
}

Item* ItemEvent::outMsgToParent(Item* from, UINT msg, WPARAM wParam, LPARAM lParam) {
    Item* parent = getParent();
    return parent && parent != self() ? parent->outMsgToParent(from, msg, wParam, lParam) : nullptr;
}

bool ItemEvent::OnKeyDown(int) { return false; }
bool ItemEvent::OnKeyUp(int) { return false; }
bool ItemEvent::OnKeyChar(int) { return false; }

void ItemEvent::setFocus(bool focus) {
    if (focus == isFocus()) {
        return;
    }
    if (focus) {
        Item* parent = getParent();
        if (parent && parent != self()) {
            // Every sibling and its subtree loses the focus.
            Event lose(EVENT_FOCUS, 0, 0, nullptr, self());
            parent->outEventToChild(&lose, true, false);
        }
        setMouseFlag(MOUSE_FOCUS, true);
        self()->scriptprc("OnFocus");
        OnFocus();
        // The ancestors gain it in turn, each making its own siblings lose it.
        Event gain(EVENT_FOCUS, 1, 0, nullptr, self());
        outEventToParent(&gain, false);
        return;
    }
    setMouseFlag(MOUSE_FOCUS, false);
    self()->scriptprc("OnLostFocus");
    OnLostFocus();
    Event lose(EVENT_FOCUS, 0);
    outEventToChild(&lose, true, false);
}
bool ItemEvent::isFocus() { return (mouseFlags_ & MOUSE_FOCUS) != 0; }
void ItemEvent::OnLostFocus() {}
void ItemEvent::OnFocus() {}
bool ItemEvent::OnMouseWhell(MouseEvent* event, int x, int y) {
    Item* bar = self()->getScrollBar(2);
    return bar && bar != self() ? bar->OnMouseWhell(event, x, y) : false;
}
bool ItemEvent::OnMouseMove(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnMouseDownL(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnMouseDownOtherL(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnMouseUpL(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnMouseUpOtherL(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnMouseDownR(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnMouseDownOtherR(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnMouseUpR(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnMouseUpOtherR(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnLBDClick(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnLBDClickOther(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnRBDClick(MouseEvent*, int, int) { return isCaptureMouse(); }
bool ItemEvent::OnRBDClickOther(MouseEvent*, int, int) { return isCaptureMouse(); }
void ItemEvent::OnMouseOver() {}
void ItemEvent::OnMouseOut() {}

bool ItemEvent::OnDrag(int dx, int dy) {
    self()->setPos(self()->getX() + dx, self()->getY() + dy);
    return true;
}

void ItemEvent::OnDraged() {}

bool ItemEvent::outEvent(Event* event, bool toChildren, bool reverse) {
    if (!event) {
        return false;
    }
    const int type = static_cast<int>(event->type);
    if (type == Event::EVENT_SAVEXML) {
        return OnEvent(type, event);
    }
    if ((event->type == WM_KEYDOWN || event->type == WM_KEYUP || event->type == WM_CHAR) && !self()->isVisible()) {
        return false;
    }
    const bool handled = event->isWindowMessage
                             ? OnAcceptWndMsg(event->type, static_cast<WPARAM>(event->wParam), event->lParam)
                             : OnEvent(type, event);
    if (handled) {
        return true;
    }
    if (event->passDown == 0) {
        event->passDown = 1;
        return false;
    }
    Child* child = getChild();
    if (!toChildren || !child) {
        return false;
    }
    // Positions reach the children in their parent's content coordinates.
    Item* me = self();
    int dx = 0;
    int dy = 0;
    if (type == Event::EVENT_TITEMDRAW) {
        dx = me->getLeft2();
        dy = me->getTop2();
    } else if (event->type == WM_MOUSEWHEEL) {
        if (!me->isVisible() || !(mouseFlags_ & MOUSE_CHILDREN_EDIT)) {
            return false;
        }
        dx = me->getViewLeft();
        dy = me->getViewTop();
    } else if (type == Event::EVENT_POINTIN) {
        if (!me->isVisible()) {
            return false;
        }
        dx = -me->getViewLeft();
        dy = -me->getViewTop();
    }
    event->x += dx;
    event->y += dy;
    const bool result = child->outEvent(event, toChildren, reverse);
    event->x -= dx;
    event->y -= dy;
    return result;
}

bool ItemEvent::outEventToParent(Event* event, bool includeSelf) {
    Item* element = includeSelf ? self() : getParent();
    while (element) {
        if (element->OnEvent(static_cast<int>(event->type), event)) {
            return true;
        }
        Item* parent = element->getParent();
        if (parent == element) {
            break;
        }
        element = parent;
    }
    return false;
}

void ItemEvent::setDrag(const char* mode) {
    if (!mode) {
        return;
    }
    static const struct {
        const char* name;
        std::uint8_t mode;
    } modes[] = {{"self", 1}, {"this", 1}, {"parent", 2}, {"group", 3}, {"window", 4}, {"edit", 5}, {"none", 0}};
    for (const auto& entry : modes) {
        if (std::strcmp(mode, entry.name) == 0) {
            dragMode_ = entry.mode;
            return;
        }
    }
}

namespace {
ItemEvent::WindowHooks windowHooks;
}  // namespace

void ItemEvent::setWindowHooks(const WindowHooks& hooks) { ::windowHooks = hooks; }
const ItemEvent::WindowHooks& ItemEvent::windowHooks() { return ::windowHooks; }

void ItemEvent::setCursor(const char* name) {
    cursorName_ = name ? name : "";
    setMouseFlag(MOUSE_TRACK_OVER_OUT, true);
}

void ItemEvent::__setMousePos(int x, int y) {
    mouseX_ = static_cast<std::int16_t>(x);
    mouseY_ = static_cast<std::int16_t>(y);
}

bool ItemEvent::__OnMouseEvent(MouseEvent* event) {
    Item* me = self();
    if (!me->isVisible()) {
        return false;
    }
    if (event->element1 && event->element1 != windowAsItem(me->getWindow())) {
        return false;
    }
    __setMousePos(event->x - me->getViewLeft(), event->y - me->getViewTop());
    if (!me->pointInView(mouseX_, mouseY_)) {
        return false;
    }
    if (Child* child = getChild()) {
        const int savedX = event->x;
        const int savedY = event->y;
        event->x -= me->getViewLeft();
        event->y -= me->getViewTop();
        const bool handled = child->outEvent(event, false, true);
        event->x = savedX;
        event->y = savedY;
        if (handled) {
            return true;
        }
    }
    if ((me->getWidth() < 1 || me->getHeight() < 1) && me->__getIsRect()) {
        return false;
    }
    const int x = mouseX_;
    const int y = mouseY_;
    const std::uint32_t pressed = MOUSE_LEFT_PRESSED | MOUSE_RIGHT_PRESSED;
    switch (event->kind) {
        case MouseEvent::MOVE:
            return OnMouseMove(event, x, y);
        case MouseEvent::LBDOWN:
            mouseFlags_ = (mouseFlags_ | MOUSE_LEFT_PRESSED) & ~MOUSE_RIGHT_PRESSED;
            if (dragMode_ != 0) {
                __setDragItem(me);
            }
            setFocus(true);
            me->scriptprc("OnMouseDownL");
            return OnMouseDownL(event, x, y);
        case MouseEvent::LBUP:
            if ((mouseFlags_ & pressed) == 0) {
                me->scriptprc("OnMouseUpL_Lost");
                return false;
            }
            mouseFlags_ &= ~pressed;
            me->scriptprc("OnMouseUpL");
            me->scriptprc("OnClick");
            return OnMouseUpL(event, x, y);
        case MouseEvent::RBDOWN:
            mouseFlags_ = (mouseFlags_ | MOUSE_RIGHT_PRESSED) & ~MOUSE_LEFT_PRESSED;
            me->scriptprc("OnMouseDownR");
            setFocus(true);
            return OnMouseDownR(event, x, y);
        case MouseEvent::RBUP:
            if ((mouseFlags_ & pressed) == 0) {
                me->scriptprc("OnMouseUpR_Lost");
                return false;
            }
            mouseFlags_ &= ~pressed;
            me->scriptprc("OnMouseUpR");
            me->scriptprc("OnClick");
            return OnMouseUpR(event, x, y);
        case MouseEvent::LBDCLIK:
            mouseFlags_ &= ~pressed;
            me->scriptprc("OnLBDClick");
            return OnLBDClick(event, x, y);
        case MouseEvent::RBDCLIK:
            mouseFlags_ &= ~pressed;
            me->scriptprc("OnRBDClick");
            return OnRBDClick(event, x, y);
        default:
            return false;
    }
}

void ItemEvent::__setMouseOver(bool over) {
    Item* me = self();
    if (over && !cursorName_.empty() && ::windowHooks.showCursor) {
        ::windowHooks.showCursor(me->getWindow(), cursorName_.c_str());
    }
    if (over == mouseIsOver()) {
        return;
    }
    setMouseFlag(MOUSE_OVER, over);
    if (over) {
        me->scriptprc("OnMouseOver");
        OnMouseOver();
    } else {
        me->scriptprc("OnMouseOut");
        OnMouseOut();
    }
}

void ItemEvent::__checkMouseOverOut(int x, int y) { __setMouseOver(self()->isVisibleThisPoint(x, y)); }

void ItemEvent::__updateEvent() {
    Item* me = self();
    Item* parent = getParent();
    Window* window = me->getWindow();
    if (parent && parent != me && windowAsItem(window) != me) {
        __setMousePos(parent->getMouseX() - me->getViewLeft(), parent->getMouseY() - me->getViewTop());
    } else if (window && windowAsItem(window) == me && ::windowHooks.mousePosition) {
        int x = 0;
        int y = 0;
        ::windowHooks.mousePosition(window, x, y);
        __setMousePos(x, y);
    }
    if (window && ::windowHooks.mouseEnabled && !::windowHooks.mouseEnabled(window)) {
        return;
    }
    if (mouseFlags_ & MOUSE_TRACK_OVER_OUT) {
        __checkMouseOverOut(mouseX_, mouseY_);
    }
    if ((mouseFlags_ & (MOUSE_LEFT_PRESSED | MOUSE_RIGHT_PRESSED)) && !MouseEvent::LBISDOWN() &&
        !MouseEvent::RBISDOWN() && !mouseIsOver()) {
        const bool left = (mouseFlags_ & MOUSE_LEFT_PRESSED) != 0;
        __releaseMouseDown();
        if (left) {
            me->scriptprc("OnMouseUpL");
            OnMouseUpL(nullptr, mouseX_, mouseY_);
        } else {
            me->scriptprc("OnMouseUpR");
            OnMouseUpR(nullptr, mouseX_, mouseY_);
        }
    }
}

Item* ItemEvent::dragTarget() {
    Item* me = self();
    switch (dragMode_) {
        case 1:
        case 5: return me;
        case 2: {
            Item* parent = getParent();
            return parent && parent != me && !parent->isDestroyed() ? parent : nullptr;
        }
        case 3: return me->getGroup();
        case 4: return windowAsItem(me->getWindow());
        default: return nullptr;
    }
}

bool ItemEvent::drag(int dx, int dy) {
    Item* target = dragTarget();
    return target ? target->OnDrag(dx, dy) : false;
}

void ItemEvent::draged() {
    if (dragMode_ == 5) {
        dragMode_ = 0;
        return;
    }
    if (Item* target = dragTarget()) {
        target->OnDraged();
    }
}

Item* ItemEvent::__getDragItem() { return dragItem; }
void ItemEvent::__setDragItem(Item* item) { dragItem = item; }
void ItemEvent::__popDragItem() {
    Item* item = dragItem;
    dragItem = nullptr;
    if (item && !item->isDestroyed()) {
        item->draged();
    }
}
