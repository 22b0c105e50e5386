#include "core/items/ItemEvent.h"

#include <cstring>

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
    if (type == Event::EVENT_RUNFUN) {
        self()->fun(static_cast<int>(event->wParam), reinterpret_cast<const char*>(event->lParam), event->element1);
        return false;
    }
    // Keys, wheel and mouse: the events issue routes them to the operations below.
    return false;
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

// The focus bit only; the events issue adds the siblings' focus loss and the handlers.
void ItemEvent::setFocus(bool focus) { setMouseFlag(MOUSE_FOCUS, focus); }
bool ItemEvent::isFocus() { return (mouseFlags_ & MOUSE_FOCUS) != 0; }
void ItemEvent::OnLostFocus() {}
void ItemEvent::OnFocus() {}
// No scroll bars yet: the wheel is not handled.
bool ItemEvent::OnMouseWhell(MouseEvent*, int, int) { return false; }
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
    return child->outEvent(event, toChildren, reverse);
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

void ItemEvent::setCursor(const char* name) {
    cursorName_ = name ? name : "";
    setMouseFlag(MOUSE_TRACK_OVER_OUT, true);
}

void ItemEvent::__setMousePos(int x, int y) {
    mouseX_ = static_cast<std::int16_t>(x);
    mouseY_ = static_cast<std::int16_t>(y);
}

void ItemEvent::__updateEvent() {}

Item* ItemEvent::__getDragItem() { return dragItem; }
void ItemEvent::__setDragItem(Item* item) { dragItem = item; }
void ItemEvent::__popDragItem() {
    Item* item = dragItem;
    dragItem = nullptr;
    if (item && !item->isDestroyed() && item->getDragMode() == 5) {
        // An edit-mode drag ends after one drag.
        item->dragMode_ = 0;
    }
}
