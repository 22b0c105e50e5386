#pragma once
// The input layer: mouse, keys, focus, wheel, hover and drag. Virtual operations 31 to 58 of the
// chain's table are declared here, in the contracted order.
#include <cstdint>
#include <string>

#include "core/items/Event.h"
#include "core/items/ItemActive.h"

class QEL2_API ItemEvent : public ItemActive {
public:
    // Mouse flag bits.
    static constexpr std::uint32_t MOUSE_LEFT_PRESSED = 1u << 0;
    static constexpr std::uint32_t MOUSE_RIGHT_PRESSED = 1u << 1;
    static constexpr std::uint32_t MOUSE_CAPTURE = 1u << 3;
    static constexpr std::uint32_t MOUSE_OVER = 1u << 4;
    static constexpr std::uint32_t MOUSE_TRACK_OVER_OUT = 1u << 5;
    static constexpr std::uint32_t MOUSE_CHILDREN_EDIT = 1u << 6;
    static constexpr std::uint32_t MOUSE_FOCUS = 1u << 7;
    // A mouse position far outside every element.
    static constexpr std::int16_t FAR_AWAY = 31072;

    ItemEvent() = default;
    ItemEvent(const ItemEvent&) = default;
    ItemEvent& operator=(const ItemEvent&) = default;
    ~ItemEvent() override = default;

    // --- Virtual operations, in table order ---
    bool OnEvent(int type, Event* event) override;
    virtual bool OnAcceptWndMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual bool outEventToChild(Event* event, bool toChildren, bool reverse);
    virtual Item* outMsgToParent(Item* from, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual bool OnKeyDown(int key);
    virtual bool OnKeyUp(int key);
    virtual bool OnKeyChar(int key);
    virtual void setFocus(bool focus);
    virtual bool isFocus();
    virtual void OnLostFocus();
    virtual void OnFocus();
    virtual bool OnMouseWhell(MouseEvent* event, int x, int y);
    virtual bool OnMouseMove(MouseEvent* event, int x, int y);
    virtual bool OnMouseDownL(MouseEvent* event, int x, int y);
    virtual bool OnMouseDownOtherL(MouseEvent* event, int x, int y);
    virtual bool OnMouseUpL(MouseEvent* event, int x, int y);
    virtual bool OnMouseUpOtherL(MouseEvent* event, int x, int y);
    virtual bool OnMouseDownR(MouseEvent* event, int x, int y);
    virtual bool OnMouseDownOtherR(MouseEvent* event, int x, int y);
    virtual bool OnMouseUpR(MouseEvent* event, int x, int y);
    virtual bool OnMouseUpOtherR(MouseEvent* event, int x, int y);
    virtual bool OnLBDClick(MouseEvent* event, int x, int y);
    virtual bool OnLBDClickOther(MouseEvent* event, int x, int y);
    virtual bool OnRBDClick(MouseEvent* event, int x, int y);
    virtual bool OnRBDClickOther(MouseEvent* event, int x, int y);
    virtual void OnMouseOver();
    virtual void OnMouseOut();
    virtual bool OnDrag(int dx, int dy);
    virtual void OnDraged();

    // Offers an event to this element and, unless handled, to its children.
    bool outEvent(Event* event, bool toChildren, bool reverse);
    // OnEvent of this element (when includeSelf) and then of each ancestor, until one handles it.
    bool outEventToParent(Event* event, bool includeSelf);

    // "self"/"this", "parent", "group", "window", "edit", "none"; other texts change nothing.
    void setDrag(const char* mode);
    std::uint8_t getDragMode() const { return dragMode_; }
    void setCaptureMouse(bool capture) { setMouseFlag(MOUSE_CAPTURE, capture); }
    bool isCaptureMouse() const { return (mouseFlags_ & MOUSE_CAPTURE) != 0; }
    void setCursor(const char* name);
    // Null when the element has no cursor name.
    const char* getCursor() const { return cursorName_.empty() ? nullptr : cursorName_.c_str(); }
    int getMouseX() const { return mouseX_; }
    int getMouseY() const { return mouseY_; }
    void __setMousePos(int x, int y);
    bool mouseIsOver() const { return (mouseFlags_ & MOUSE_OVER) != 0; }
    std::uint32_t getMouseDown() const { return mouseFlags_ & (MOUSE_LEFT_PRESSED | MOUSE_RIGHT_PRESSED); }
    void __releaseMouseDown() { mouseFlags_ &= ~(MOUSE_LEFT_PRESSED | MOUSE_RIGHT_PRESSED); }
    std::uint32_t getMouseFlags() const { return mouseFlags_; }
    // The per-pass input work: the mouse position from the parent, hover, and a release outside.
    void __updateEvent();
    // Mouse events: children first (topmost first), then this element's handlers by kind.
    bool __OnMouseEvent(MouseEvent* event);
    void __setMouseOver(bool over);
    void __checkMouseOverOut(int x, int y);
    void __setEnableMouseChk(bool on) { setMouseFlag(MOUSE_TRACK_OVER_OUT, on); }
    bool __getEnableMouseChk() const { return (mouseFlags_ & MOUSE_TRACK_OVER_OUT) != 0; }
    void __setEditCanChoiceChild(bool on) { setMouseFlag(MOUSE_CHILDREN_EDIT, on); }
    bool __getEditCanChoiceChild() const { return (mouseFlags_ & MOUSE_CHILDREN_EDIT) != 0; }
    // Passes a drag step to the target of the drag mode; false without one.
    bool drag(int dx, int dy);
    // Ends a drag: an edit drag switches itself off, the others tell their target.
    void draged();

    // The script name of a virtual-key code ("ENTER", "F1" ...); empty for keys without one.
    static const char* keyName(int virtualKey);

    // What the element layer asks of the window layer above it; the window layer installs these.
    struct WindowHooks {
        // Whether the window passes mouse input to its elements.
        bool (*mouseEnabled)(Window* window) = nullptr;
        // Shows a cursor by name in the window.
        void (*showCursor)(Window* window, const char* name) = nullptr;
        // The pointer in the window element's content coordinates.
        void (*mousePosition)(Window* window, int& x, int& y) = nullptr;
        // The window's caret item (null: none).
        Item* (*caretItem)(Window* window) = nullptr;
    };
    static void setWindowHooks(const WindowHooks& hooks);
    static const WindowHooks& windowHooks();

    // The element being dragged, process-wide.
    static Item* __getDragItem();
    static void __setDragItem(Item* item);
    static void __popDragItem();

    // The focus event number.
    static int EVENT_FOCUS;

protected:
    Item* dragTarget();
    void setMouseFlag(std::uint32_t bit, bool on) { mouseFlags_ = on ? (mouseFlags_ | bit) : (mouseFlags_ & ~bit); }

private:
    std::uint32_t mouseFlags_ = MOUSE_TRACK_OVER_OUT | MOUSE_CHILDREN_EDIT;
    std::uint8_t dragMode_ = 0;
    std::int16_t mouseX_ = FAR_AWAY;
    std::int16_t mouseY_ = FAR_AWAY;
    std::string cursorName_;
};
