/*
 * Keeps a scroll bar and the element it scrolls in step. CScroll finds its arrows and thumb by
 * name, then compares the target's view with the last known one in each update: a view changed
 * elsewhere moves the thumb, otherwise a moved thumb moves the view. Arrows, page keys and clicks
 * on the track set the view directly. Offsets run from 0 at the start down to view size minus
 * range, so scrolling forward makes them more negative. The thumb element just limits its own
 * drag; CScroll notices the new position by comparing it with the one it remembers.
 */
#include "qel2ex/Scroll.h"

#include <algorithm>

#include "core/items/Event.h"
#include "core/system/String.h"
#include "platform/window.h"

namespace {

bool keyDown(UINT key) { return platform::getAsyncKeyState(static_cast<int>(key)) != 0; }

bool boolArgument(const char* args) { return StringMethod::toBoolean(args); }

double clampUnit(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

// --- CScroll: binding and settings ---

QEL_ELEMENT_DEFINE(CScroll, Item, GetStaticRecordName(), "CScroll")

void CScroll::OnCreated() {
    Item::OnCreated();
    // The parts give themselves these names in OnCreat, which must therefore have run before this.
    upBar_ = find("UPBAR", true);
    downBar_ = find("DOWNBAR", true);
    dragBar_ = find("DRAGBAR", true);
    if (dragBar_ != nullptr) {
        dragX_ = dragBar_->getX();
        dragY_ = dragBar_->getY();
    }
    // Methods that use the parts test this flag instead of the three pointers, so one missing part
    // turns scrolling off.
    partsReady_ = upBar_ != nullptr && downBar_ != nullptr && dragBar_ != nullptr;
    if (upBar_ == nullptr) System::Print("scroll err: no upbar!\n");
    if (downBar_ == nullptr) System::Print("scroll err: no downbar!\n");
    if (dragBar_ == nullptr) System::Print("scroll err: no dragbar!\n");
    Item* parent = getParent();
    Item* grandParent = parent != nullptr ? parent->getParent() : nullptr;
    if (grandParent != nullptr) {
        // The controller stays where it was on screen, beside the element it scrolls.
        target_ = parent;
        // Taken before setParent, while getX and getY still count from the old parent: a parent at
        // 100 and a bar at 180 give 280 in the grandparent.
        const int x = parent->getX() + getX();
        const int y = parent->getY() + getY();
        setParent(grandParent);
        setPos(x, y);
        // The target's resting place, from which offsets count when scrollPos_ moves the element
        // itself.
        originX_ = target_->getX();
        originY_ = target_->getY();
    }
}

// The search starts at the current parent, which after OnCreated is the former grandparent, so
// neighbours of the first target can be found.
void CScroll::SetScrollObj(const char* name) {
    Item* parent = getParent();
    if (parent == nullptr || name == nullptr) return;
    if (Item* found = parent->find(name, true)) {
        target_ = found;
        return;
    }
    // No element has the name, so a variable of the parent is tried; it must hold an Item pointer.
    target_ = static_cast<Item*>(parent->getVar(name));
}

// Sizes given here stay fixed: the flag stops update and SetPressBar from measuring the parent
// again. SetScrollRange does the same for the target's size.
void CScroll::SetMinView(int width, int height) {
    minViewW_ = width;
    minViewH_ = height;
    minViewSet_ = true;
}

void CScroll::SetScrollRange(int width, int height) {
    rangeW_ = width;
    rangeH_ = height;
    rangeSet_ = true;
}

void CScroll::GetMinView() {
    if (Item* parent = getParent()) {
        minViewW_ = parent->getWidth();
        minViewH_ = parent->getHeight();
    }
}

void CScroll::GetScrollRange() {
    if (target_ != nullptr) {
        rangeW_ = target_->getWidth();
        rangeH_ = target_->getHeight();
    }
}

// Scrolls either by moving the target around its resting place or by moving the view inside it.
// Callers pass the same offsets for both ways, and MyGetView turns either back into an offset.
void CScroll::MyMoveViewTo(int x, int y) {
    if (target_ == nullptr) return;
    if (scrollPos_) {
        target_->setPos(originX_ + x, originY_ + y);
    } else {
        target_->moveViewTo(x, y);
    }
}

void CScroll::MyGetView(int& x, int& y) {
    if (target_ == nullptr) {
        x = y = 0;
    } else if (scrollPos_) {
        x = target_->getX() - originX_;
        y = target_->getY() - originY_;
    } else {
        target_->getView(x, y);
    }
}

// --- Thumb and view ---

bool CScroll::SetDragPercent(double percent) {
    // Places the thumb between the arrows. With the upper arrow ending at 16, the lower one
    // starting at 200 and a thumb of 40, the track is 144 long and 0.5 puts the thumb at 16 + 72 =
    // 88.
    percent = clampUnit(percent);
    if (!partsReady_) return false;
    if (isHori_) {
        const int start = upBar_->getX() + upBar_->getWidth();
        const int x = start + static_cast<int>((downBar_->getX() - start - dragBar_->getWidth()) * percent);
        if (dragBar_->getX() != x) dragBar_->setPos(x, dragBar_->getY());
        // Remember the place, or AdjustDragBar would take this move for a drag by the user.
        dragX_ = x;
    } else {
        const int start = upBar_->getY() + upBar_->getHeight();
        const int y = start + static_cast<int>((downBar_->getY() - start - dragBar_->getHeight()) * percent);
        if (dragBar_->getY() != y) dragBar_->setPos(dragBar_->getX(), y);
        dragY_ = y;
    }
    return false;
}

void CScroll::SetHoriScroll() {
    // With a range of 500 and a view of 200 the offset stays within -300 .. 0, and -150 puts the
    // thumb at 0.5. Content that fits gives a lower limit of 0, so offset and thumb go back to the
    // start.
    viewPos_ = std::clamp(viewPos_, std::min(0, minViewW_ - rangeW_), 0);
    SetDragPercent(rangeW_ > minViewW_ ? std::min(1.0, -static_cast<double>(viewPos_) / (rangeW_ - minViewW_)) : 0.0);
}

void CScroll::SetVoriScroll() {
    viewPos_ = std::clamp(viewPos_, std::min(0, minViewH_ - rangeH_), 0);
    SetDragPercent(rangeH_ > minViewH_ ? std::min(1.0, -static_cast<double>(viewPos_) / (rangeH_ - minViewH_)) : 0.0);
}

// The reverse of the share computed in SetHoriScroll and SetVoriScroll: range 500, view 200 and
// 0.5 give -150.
int CScroll::viewForPercent(double percent) const {
    const int range = isHori_ ? rangeW_ : rangeH_;
    const int view = isHori_ ? minViewW_ : minViewH_;
    return range > view ? -static_cast<int>((range - view) * percent) : 0;
}

bool CScroll::roundToStep() {
    if (scrollStep_ <= 0 || viewPos_ % scrollStep_ == 0) return false;
    const int range = isHori_ ? rangeW_ : rangeH_;
    const int view = isHori_ ? minViewW_ : minViewH_;
    // Division cuts toward zero, so this is the step nearer the start. With a step of 20, -50
    // becomes -40; -55 is more than half a step away and goes on to -60, but not past the end of
    // the range.
    int rounded = viewPos_ / scrollStep_ * scrollStep_;
    if (rounded - viewPos_ > scrollStep_ / 2) rounded = std::max(rounded - scrollStep_, view - range);
    viewPos_ = rounded;
    return true;
}

void CScroll::AdjustDragBar() {
    if (target_ == nullptr || !partsReady_) return;
    // Both axes are read because the final move must pass the other one on unchanged.
    MyGetView(viewX_, viewY_);
    const int armEnd = isHori_ ? upBar_->getX() + upBar_->getWidth() : upBar_->getY() + upBar_->getHeight();
    const int thumbSize = isHori_ ? dragBar_->getWidth() : dragBar_->getHeight();
    const int downStart = isHori_ ? downBar_->getX() : downBar_->getY();
    const int track = downStart - armEnd - thumbSize;
    // Such a short track offers no positions, and a length of zero would break the division below.
    if (track <= 1) return;
    const int thumb = isHori_ ? dragBar_->getX() : dragBar_->getY();
    // A reference, so that the assignments below update dragX_ or dragY_ itself.
    int& known = isHori_ ? dragX_ : dragY_;
    auto placeThumb = [this](int at) {
        if (isHori_) {
            dragBar_->setPos(at, dragBar_->getY());
        } else {
            dragBar_->setPos(dragBar_->getX(), at);
        }
    };
    double percent = 0;
    bool inside = false;
    // A thumb outside the track is put back at the nearer end, and the view goes to that end with
    // it.
    if (thumb < armEnd) {
        placeThumb(armEnd);
        known = armEnd;
    } else if (thumb > downStart - thumbSize) {
        placeThumb(downStart - thumbSize);
        known = downStart - thumbSize;
        // The thumb is where this controller last put it, so nobody dragged it and the view stays.
        percent = 1;
    } else if (thumb == known) {
        return;
    } else {
        known = thumb;
        percent = static_cast<double>(thumb - armEnd) / track;
        inside = true;
    }
    viewPos_ = viewForPercent(percent);
    // During a drag chgDragPos_ is false, so the view is rounded to a step but the thumb is not
    // moved here. The division is sound because roundToStep returns true only for an offset other
    // than 0, which viewForPercent gives only when range exceeds view.
    if (inside && roundToStep() && chgDragPos_) {
        const int range = isHori_ ? rangeW_ : rangeH_;
        const int view = isHori_ ? minViewW_ : minViewH_;
        SetDragPercent(clampUnit(-static_cast<double>(viewPos_) / (range - view)));
    }
    if (isHori_) {
        MyMoveViewTo(viewPos_, viewY_);
    } else {
        MyMoveViewTo(viewX_, viewPos_);
    }
}

// Also stores what it compares, so a second call in the same frame would report no change; update
// calls it once.
bool CScroll::ViewChged() {
    int x = 0;
    int y = 0;
    MyGetView(x, y);
    const int view = isHori_ ? x : y;
    const int size = isHori_ ? minViewW_ : minViewH_;
    const int range = isHori_ ? rangeW_ : rangeH_;
    const bool changed = view != lastView_ || size != lastMinView_ || range != lastRange_;
    lastView_ = view;
    lastMinView_ = size;
    lastRange_ = range;
    // Something else may have moved the view, so its offset replaces the one kept here before the
    // thumb is placed.
    if (changed) viewPos_ = view;
    return changed;
}

// Goes to the start on both axes, whichever one the bar shows; CtrlEnd likewise goes to both ends.
void CScroll::CtrlHome() {
    if (target_ == nullptr || !partsReady_) return;
    SetDragPercent(0);
    viewPos_ = 0;
    MyMoveViewTo(0, 0);
}

void CScroll::CtrlEnd() {
    if (target_ == nullptr || !partsReady_) return;
    SetDragPercent(1);
    MyMoveViewTo(rangeW_ > minViewW_ ? minViewW_ - rangeW_ : 0, rangeH_ > minViewH_ ? minViewH_ - rangeH_ : 0);
    viewPos_ = 0;
}

// A positive amount scrolls back toward the start. With a step set, only the sign of a nonzero
// amount counts: 7 moves one step back and -7 one step forward.
void CScroll::SetPressBar(int amount) {
    if (scrollStep_ > 0) amount = amount >= 1 ? scrollStep_ : -scrollStep_;
    // An arrow can call this before update has measured anything.
    if (!minViewSet_) GetMinView();
    if (!rangeSet_) GetScrollRange();
    if (amount == 0 || target_ == nullptr) return;
    int x = 0;
    int y = 0;
    if (isHori_ && rangeW_ > minViewW_) {
        // Starts from the target's real offset, as viewPos_ may be out of date.
        MyGetView(x, y);
        viewPos_ = x + amount;
        // Limits viewPos_ and places the thumb, so it must run before the move: -10 plus 30 gives
        // 20, which is cut to 0.
        SetHoriScroll();
        MyMoveViewTo(viewPos_, y);
    } else if (!isHori_ && rangeH_ > minViewH_) {
        MyGetView(x, y);
        viewPos_ = y + amount;
        SetVoriScroll();
        MyMoveViewTo(x, viewPos_);
    }
}

// --- Per frame, keys, clicks and focus ---

void CScroll::pollKeys(bool& handled) {
    handled = false;
    // update has already checked target_ for null.
    const bool focused = target_->isFocus();
    if (keyDown(VK_CONTROL)) {
        if (keyDown(VK_HOME)) {
            // Set even without focus: update then ends early, so thumb and view are not compared
            // while the keys are down.
            handled = true;
            if (focused) CtrlHome();
        } else if (keyDown(VK_END)) {
            handled = true;
            if (focused) CtrlEnd();
        }
        // With Ctrl held, the page keys do nothing.
        return;
    }
    const bool pageUp = keyDown(VK_PRIOR);
    const bool pageDown = keyDown(VK_NEXT);
    if (!pageUp && !pageDown) return;
    handled = true;
    if (isHori_ || !focused) return;
    // Without a scroll step, a page is 12 pixels shorter than the view, so a strip of the old page
    // stays in sight: 200 moves by 188.
    int page = minViewH_ - 12;
    if (scrollStep_ > 0) page = page / scrollStep_ * scrollStep_;
    SetPressBar(pageUp ? page : -page);
}

void CScroll::update() {
    Item::update();
    if (isDestroyed() || target_ == nullptr || !partsReady_ || !scrolling_) return;
    // Sizes that were not set by hand are measured again in each frame, so the bar follows a
    // target that grows or shrinks.
    if (!minViewSet_) GetMinView();
    if (!rangeSet_) GetScrollRange();
    if (canKey_) {
        bool handled = false;
        pollKeys(handled);
        if (handled) return;
    }
    // Comes after the measuring, so the bar shows again as soon as the content no longer fits.
    if (hideSelf_) setVisible(isHori_ ? rangeW_ > minViewW_ : rangeH_ > minViewH_);
    if (!isVisible()) return;
    // The view has priority over the thumb. A move made by AdjustDragBar shows up here in the next
    // frame, and the thumb is then placed from the view.
    if (ViewChged()) {
        if (isHori_) {
            SetHoriScroll();
        } else {
            SetVoriScroll();
        }
    } else {
        AdjustDragBar();
    }
}

bool CScroll::OnMouseDownL(MouseEvent* event, int x, int y) {
    if (target_ == nullptr || !partsReady_) return false;
    // pollKeys scrolls only a focused target, so a click on the bar also makes the keys work.
    target_->setFocus(true);
    MyGetView(viewX_, viewY_);
    const int armEnd = isHori_ ? upBar_->getX() + upBar_->getWidth() : upBar_->getY() + upBar_->getHeight();
    const int downStart = isHori_ ? downBar_->getX() : downBar_->getY();
    const int thumbSize = isHori_ ? dragBar_->getWidth() : dragBar_->getHeight();
    const int at = isHori_ ? x : y;
    const int track = downStart - armEnd - thumbSize;
    // A track of one pixel or less has no positions to choose from (and would divide by zero).
    if (track <= 1 || at < armEnd || at > downStart) return false;
    // Centres the thumb on the click. With an arrow end of 16, a thumb of 40 and a track of 144, a
    // click at 108 gives (108 - 20 - 16) / 144 = 0.5.
    double percent = clampUnit(static_cast<double>(at - thumbSize / 2 - armEnd) / track);
    viewPos_ = viewForPercent(percent);
    // A click at the very end is not rounded, so the end stays reachable when the range is no
    // multiple of the step.
    if (scrollStep_ > 0 && percent < 1 && roundToStep()) {
        const int range = isHori_ ? rangeW_ : rangeH_;
        const int view = isHori_ ? minViewW_ : minViewH_;
        if (range > view) percent = clampUnit(-static_cast<double>(viewPos_) / (range - view));
    }
    SetDragPercent(percent);
    if (isHori_) {
        MyMoveViewTo(viewPos_, viewY_);
    } else {
        MyMoveViewTo(viewX_, viewPos_);
    }
    return false;
}

void CScroll::setFocus(bool focus) {
    // The controller never keeps the focus: its target takes it.
    if (focus && target_ != nullptr) target_->setFocus(true);
}

// Maps script codes to the setters. The codes are looked up once, on the first call, and shared by
// all bars. A known code whose arguments do not parse falls through to Item::fun like an unknown
// one; handled codes return 1.
std::intptr_t CScroll::fun(int code, const char* args, Item* caller) {
    static const int scrollObj = System::hascord("scrollobj", -1);
    static const int isHori = System::hascord("ishori", -1);
    static const int pressBar = System::hascord("pressbar", -1);
    static const int hideSelf = System::hascord("hideself", -1);
    static const int minSize = System::hascord("scrollminsize", -1);
    static const int maxSize = System::hascord("scrollmaxsize", -1);
    static const int step = System::hascord("scrollstep", -1);
    static const int canKey = System::hascord("cankey", -1);
    static const int scrollPos = System::hascord("scrollpos", -1);
    static const int home = System::hascord("scrollhome", -1);
    PARAM params[2];
    if (code == scrollObj) {
        SetScrollObj(args);
    } else if (code == isHori) {
        SetIsHoriScroll(boolArgument(args));
    } else if (code == pressBar && Item::getParamByStr("d", args, params) == 1) {
        SetPressBar(params[0].value);
    } else if (code == hideSelf) {
        SetHideSelf(boolArgument(args));
    } else if (code == minSize && Item::getParamByStr("dd", args, params) == 2) {
        SetMinView(params[0].value, params[1].value);
    } else if (code == maxSize && Item::getParamByStr("dd", args, params) == 2) {
        SetScrollRange(params[0].value, params[1].value);
    } else if (code == step && Item::getParamByStr("d", args, params) == 1) {
        SetScrollStep(params[0].value);
    } else if (code == canKey) {
        canKey_ = boolArgument(args);
    } else if (code == scrollPos) {
        scrollPos_ = boolArgument(args);
    } else if (code == home) {
        CtrlHome();
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

// --- Arrows ---

QEL_ELEMENT_DEFINE(CScrollArrowItemUp, Item, GetStaticRecordName(), "CScrollArrowItemUp")

void CScrollArrowItemUp::OnCreat() {
    Item::OnCreat();
    // Taken before CScroll::OnCreated changes its own parent; the arrow stays a child of the bar.
    owner_ = getParent();
    setName("UPBAR");
}

QEL_ELEMENT_DEFINE(CScrollArrowItemDown, CScrollArrowItemUp, GetStaticRecordName(), "CScrollArrowItemDown")

void CScrollArrowItemDown::OnCreat() {
    CScrollArrowItemUp::OnCreat();
    // Must follow the base call, which names the element UPBAR.
    setName("DOWNBAR");
}

void CScrollArrowItemUp::OnUpdate(std::uint32_t passCount) {
    Item::OnUpdate(passCount);
    if (owner_ == nullptr || !mouseIsOver() || !MouseEvent::LBISDOWN()) return;
    const std::int64_t now = System::currentTimeMillis();
    // The first press acts at once; while the button is held over the arrow, the next one waits
    // until more than repeatMs have passed.
    if (lastRepeat_ != 0 && now - lastRepeat_ <= repeatMs) return;
    lastRepeat_ = now;
    // owner_ is a plain Item, so its class is checked before the cast.
    if (owner_->ISTHISCLASS(System::hascord("CScroll", -1))) {
        static_cast<CScroll*>(owner_)->SetPressBar(direction_ == 1 ? stepPixels : -stepPixels);
    }
}

// --- Thumb ---

QEL_ELEMENT_DEFINE(CSrollDragItem, Item, GetStaticRecordName(), "CSrollDragItem")

void CSrollDragItem::OnCreat() {
    Item::OnCreat();
    owner_ = getParent();
    setName("DRAGBAR");
    setDrag("self");
}

void CSrollDragItem::OnCreated() {
    Item::OnCreated();
    if (owner_ == nullptr) return;
    upBar_ = owner_->find("UPBAR", true);
    downBar_ = owner_->find("DOWNBAR", true);
    // Without both arrows there are no limits, and OnDrag leaves the move to the plain drag.
    ready_ = upBar_ != nullptr && downBar_ != nullptr;
}

void CSrollDragItem::OnUpdate(std::uint32_t passCount) {
    Item::OnUpdate(passCount);
    if (!ready_) return;
    // Computed again in each frame, so the limits follow arrows that move or change size.
    lo_ = isHori_ ? upBar_->getX() + upBar_->getWidth() : upBar_->getY() + upBar_->getHeight();
    hi_ = isHori_ ? downBar_->getX() : downBar_->getY();
}

bool CSrollDragItem::OnDrag(int dx, int dy) {
    if (!ready_) return drag(dx, dy);
    // Tells the bar that a drag is running, until OnDraged sets the flag back.
    if (owner_ != nullptr && owner_->ISTHISCLASS(System::hascord("CScroll", -1))) {
        static_cast<CScroll*>(owner_)->setChgDragPos(false);
    }
    if (isHori_) {
        // The thumb's far edge stops at the second arrow: limits 16 and 200 with a thumb of 40
        // allow 16 .. 160. std::max keeps the upper limit from falling below the lower one, which
        // std::clamp does not allow.
        setPos(std::clamp(getX() + dx, lo_, std::max(lo_, hi_ - getWidth())), getY());
    } else {
        setPos(getX(), std::clamp(getY() + dy, lo_, std::max(lo_, hi_ - getHeight())));
    }
    return true;
}

void CSrollDragItem::OnDraged() {
    if (owner_ != nullptr && owner_->ISTHISCLASS(System::hascord("CScroll", -1))) {
        static_cast<CScroll*>(owner_)->setChgDragPos(true);
    }
}

// The thumb keeps its own direction, separate from the bar's, so "ishori" must reach both for them
// to agree.
std::intptr_t CSrollDragItem::fun(int code, const char* args, Item* caller) {
    static const int isHori = System::hascord("ishori", -1);
    if (code == isHori) {
        isHori_ = StringMethod::toBoolean(args);
        return 1;
    }
    return Item::fun(code, args, caller);
}
