#pragma once
// The built-in scroll bar: ScrollBar ("scrollbar") docks at the right (vertical) or bottom
// (horizontal) edge of the element it scrolls, sizes and places its thumb from that element's document
// size and view, and moves the view for its buttons, track presses, thumb drags and the wheel.
// ScrollOneBar ("ScrollOneBar") is a button or the thumb, its role given by its name: "SCROLLUP",
// "SCROLLDOWN", "SCROLLLEFT", "SCROLLLRIGHT" or "SCROLLMID". Their look comes from the script
// "RC:/scrolldefine.zml".
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class QEL2_API ScrollBar : public Item {
public:
    ScrollBar();

    QEL_ELEMENT(Item)
    void update() override;
    bool OnEvent(int type, Event* event) override;
    bool OnDelete() override;
    void OnSetParent() override;
    bool OnKeyDown(int key) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseWhell(MouseEvent* event, int x, int y) override;
    bool OnDrag(int dx, int dy) override;

    // 1 horizontal, 2 vertical (other values are clamped into 1..2).
    void setType(int type);
    int getType() const { return type_; }
    void setScrollObject(Item* object);
    Item* getScrollObject() const { return object_; }
    // Moves the object's view by (dx, dy) the other way: a positive dy shows what lies further down.
    void scroll(int dx, int dy);
    // Sets the object's view, kept between 0 and the document's hidden extent.
    void scrollTo(int x, int y);
    void setAutoThumbSize(bool on) { autoThumb_ = on ? 1 : 0; }
    void setWheelStep(std::int16_t step) { wheelStep_ = step; }

    // The thumb's length and its movable range along the bar (the result); 0 without a thumb.
    int getMidBarSize(int& length, int& track);
    int getMidCanMovSizee();

private:
    // The start of the track: the end of a visible up (left) button, else 0.
    int trackStart();
    void resetView();

    std::uint8_t type_ = 2;
    std::int16_t wheelStep_ = -10;
    Item* object_ = nullptr;
    std::uint8_t autoThumb_ = 1;
    int pressX_ = 0;
    int pressY_ = 0;
    int pressViewX_ = 0;
    int pressViewY_ = 0;
};

class QEL2_API ScrollOneBar : public Item {
public:
    ScrollOneBar();

    QEL_ELEMENT(Item)
    void update() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;

    // A held button repeats timesPerSecond times a second (0 changes nothing).
    void setCheckMouseDownSpeed(float timesPerSecond);
    int repeatPeriod() const { return repeatMs_; }
    std::int64_t pressTime() const { return pressTime_; }

private:
    int repeatMs_ = 10;
    std::int64_t pressTime_ = 0;
};

// Registers "scrollbar" and "ScrollOneBar".
QEL2_API void registerScrollBarClasses();
