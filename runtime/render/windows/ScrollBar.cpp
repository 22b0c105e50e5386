// The built-in scroll bar and its buttons.
#include "render/windows/ScrollBar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/items/Event.h"
#include "core/items/Param.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"

namespace {

// A hidden or destroyed button counts as absent, so the track grows into its place.
Item* visibleChild(Item* owner, const char* name) {
    Item* child = owner->find(name, false);
    return child != nullptr && child->isVisible() && !child->isDestroyed() ? child : nullptr;
}

// The cast holds only for variables that were set to an Item pointer, as setType does with the
// "~~" names.
Item* pointerVar(Item* owner, const char* name) { return static_cast<Item*>(owner->getVar(name)); }

}  // namespace

// --- ScrollBar ---

ScrollBar::ScrollBar() {
    // update keeps one of these as the bar's thickness, the width when vertical and the height
    // when horizontal, and stretches the other along the object.
    Item2D::setSize(16, 16);
    setCaptureMouse(true);
    setCursor("hand");
    Font* font = createFont();
    font->charHeight = 12;
    font->charWidth = 6;
    font->colour = toRgb("#405293");
    // Placed absolutely by its own update, outside its parent's layout.
    setPossitionType(2);
    // Made again by its element whenever the tree is loaded: never written back.
    setGetZml(false);
}

int ScrollBar::ISTHISCLASS(int code) {
    static const int own = System::hascord("ScrollBar");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}

// A clone is a fresh bar with the constructor's defaults; type, object and wheel step are not
// carried over.
Item* ScrollBar::clone() { return new ScrollBar(); }
const char* ScrollBar::getClassName() { return "ScrollBar"; }
const char* ScrollBar::GetRecordName() { return "scrollbar"; }

void ScrollBar::setType(int type) {
    // Clamping comes before the narrowing to 8 bits, which would otherwise turn 256 into 0.
    type_ = static_cast<std::uint8_t>(std::clamp(type, 1, 2));
    setVar("SCROLLTYPE", type_ == 1 ? "1" : "2");
    const char* name = type_ == 1 ? "HSCROOLBAR" : "VSCROOLBAR";
    setName(name);
    // Lets the other bar find this one in its update and leave the corner free. Without an object
    // nothing is stored, so the object has to be set before the type.
    if (object_ != nullptr) object_->setVar((std::string("~~") + name).c_str(), this);
}

void ScrollBar::setScrollObject(Item* object) { object_ = object; }

void ScrollBar::OnSetParent() {
    Item::OnSetParent();
    // A bar that has its object keeps it. object_ is set before the move to the outer parent
    // below, so a further call for that move can't bind the bar to the outer element.
    if (object_ != nullptr) return;
    Item* parent = getParent();
    if (parent == nullptr) return;
    // The element the bar was made in is the one it scrolls; the bar itself becomes its sibling.
    object_ = parent;
    if (Item* outer = parent->getParent()) setParent(outer);
}

int ScrollBar::trackStart() {
    if (type_ == 2) {
        Item* up = visibleChild(this, "SCROLLUP");
        return up != nullptr ? up->getY() + up->getHeight() : 0;
    }
    Item* left = visibleChild(this, "SCROLLLEFT");
    return left != nullptr ? left->getX() + left->getWidth() : 0;
}

// The early returns leave length, and without a thumb or object also track, as the caller set
// them, so callers start both at 0.
int ScrollBar::getMidBarSize(int& length, int& track) {
    Item* thumb = find("SCROLLMID", false);
    if (thumb == nullptr || object_ == nullptr) return 0;
    const bool vertical = type_ == 2;
    const int start = trackStart();
    // The right button's name has three Ls; ScrollOneBar::OnMouseDownL compares against the same
    // spelling.
    Item* endButton = visibleChild(this, vertical ? "SCROLLDOWN" : "SCROLLLRIGHT");
    const int end = endButton != nullptr ? (vertical ? endButton->getY() : endButton->getX())
                                         : (vertical ? getHeight() : getWidth());
    track = end - start;
    // A thumb of fixed size gives a range even when the document fits; update then hides the bar
    // by its own extent test.
    if (!autoThumb_) {
        length = vertical ? thumb->getHeight() : thumb->getWidth();
        return track - length;
    }
    int documentWidth = 0;
    int documentHeight = 0;
    object_->getDocumentSize(documentWidth, documentHeight);
    const int document = vertical ? documentHeight : documentWidth;
    const int own = vertical ? object_->getHeight() : object_->getWidth();
    if (document > own && track >= 10) {
        // The thumb takes the share of the track that the track has of the document: a track of
        // 168 and a document of 800 give 168 * 168 / 800 = 35, leaving a range of 133. The length
        // is at least 12, but never more than the track, so a track of 10 gives length 10 and
        // range 0.
        length = static_cast<int>(static_cast<float>(track) * static_cast<float>(track) / static_cast<float>(document));
        length = std::min(std::max(length, 12), track);
        return track - length;
    }
    return 0;
}

int ScrollBar::getMidCanMovSizee() {
    int length = 0;
    int track = 0;
    return getMidBarSize(length, track);
}

// Returns the view to the start along this bar's axis only, leaving the other axis to the other
// bar. object_ must not be null; update checks it first.
void ScrollBar::resetView() {
    int x = 0;
    int y = 0;
    object_->getView(x, y);
    if (type_ == 2) {
        object_->moveViewTo(x, 0);
    } else {
        object_->moveViewTo(0, y);
    }
}

// The object's view decides where the thumb stands: buttons, track presses, the wheel and drags
// only move the view, and the thumb follows here. The bar also follows its object's life, deleting
// itself once the object is destroyed and hiding while it is hidden.
void ScrollBar::update() {
    Item::update();
    if (object_ == nullptr || isDestroyed()) return;
    if (object_->isDestroyed()) {
        del();
        return;
    }
    if (!object_->isVisible()) {
        setVisible(false);
        return;
    }
    const bool vertical = type_ == 2;
    if (vertical) {
        Item* other = pointerVar(object_, "~~HSCROOLBAR");
        // Leaves the corner to a visible horizontal bar, so the two don't overlap: an object 200
        // high with a bar of 16 below gives this one 184.
        const int below = other != nullptr && other->isVisible() ? other->getHeight() : 0;
        setPos(object_->getX() + object_->getWidth() - getWidth(), object_->getY());
        setSize(getWidth(), object_->getHeight() - below);
    } else {
        Item* other = pointerVar(object_, "~~VSCROOLBAR");
        const int beside = other != nullptr && other->isVisible() ? other->getWidth() : 0;
        setPos(object_->getX(), object_->getY() + object_->getHeight() - getHeight());
        setSize(object_->getWidth() - beside, getHeight());
    }
    int viewX = 0;
    int viewY = 0;
    object_->getView(viewX, viewY);
    int length = 0;
    int track = 0;
    const int range = getMidBarSize(length, track);
    if (range < 1) {
        setVisible(false);
        // Without this, a document that shrank while scrolled would stay shifted with no bar to
        // bring it back.
        resetView();
        return;
    }
    if (!isVisible()) resetView();
    int documentWidth = 0;
    int documentHeight = 0;
    object_->getDocumentSize(documentWidth, documentHeight);
    // The hidden part of the document. It is the divisor below, so values under 1 must leave
    // first.
    const int extent = vertical ? documentHeight - object_->getHeight() : documentWidth - object_->getWidth();
    if (extent < 1) {
        setVisible(false);
        return;
    }
    // Read again, since resetView may just have moved the view of a bar that is about to appear.
    object_->getView(viewX, viewY);
    Item* thumb = find("SCROLLMID", false);
    if (thumb == nullptr) return;
    if (autoThumb_) {
        if (vertical) {
            thumb->setSize(thumb->getWidth(), length);
        } else {
            thumb->setSize(length, thumb->getHeight());
        }
    }
    // View offsets are 0 or negative, hence the minus. With an extent of 600 and a view of -150
    // the share is 0.25; a range of 133 and a track starting at 16 put the thumb at 16 + 33 = 49.
    const float share = std::min(1.0f, -static_cast<float>(vertical ? viewY : viewX) / static_cast<float>(extent));
    const int at = trackStart() + static_cast<int>(static_cast<float>(range) * share);
    if (vertical) {
        thumb->setPos(thumb->getX(), at);
    } else {
        thumb->setPos(at, thumb->getY());
    }
    // Shown only now, with the thumb already in place.
    if (!isVisible()) setVisible(true);
}

void ScrollBar::scroll(int dx, int dy) {
    if (object_ == nullptr) return;
    int x = 0;
    int y = 0;
    object_->getView(x, y);
    scrollTo(x - dx, y - dy);
}

void ScrollBar::scrollTo(int x, int y) {
    if (object_ == nullptr) return;
    int documentWidth = 0;
    int documentHeight = 0;
    object_->getDocumentSize(documentWidth, documentHeight);
    // A document of 800 in an object of 200 allows views from -600 to 0. The max with 0 makes a
    // smaller document give 0 and keeps the lower bound from passing the upper one, which
    // std::clamp requires.
    const int lowestX = -std::max(0, documentWidth - object_->getWidth());
    const int lowestY = -std::max(0, documentHeight - object_->getHeight());
    object_->moveViewTo(std::clamp(x, lowestX, 0), std::clamp(y, lowestY, 0));
}

// Script entry point: the name codes are worked out once, null arguments count as empty text, and
// numbers missing from a "scroll" call count as 0. Codes not handled here go on to Item.
std::intptr_t ScrollBar::fun(int code, const char* args, Item* caller) {
    static const int setTypeCode = System::hascord("setscrollbartype");
    static const int midautosize = System::hascord("midautosize");
    static const int scrollCode = System::hascord("scroll");
    const char* text = args ? args : "";
    if (code == setTypeCode) {
        setType(std::atoi(text));
    } else if (code == midautosize) {
        setAutoThumbSize(StringMethod::toBoolean(text));
    } else if (code == scrollCode) {
        PARAM values[2];
        const int count = Item::getParamByStr("ii", text, values);
        scroll(count >= 1 ? values[0].value : 0, count >= 2 ? values[1].value : 0);
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

bool ScrollBar::OnEvent(int type, Event* event) {
    if (event != nullptr && (type == Event::EVENT_GETDOCSIZE || type == Event::EVENT_GETMAXOBJSZ)) {
        // The bar and its buttons never count in the size of the document around them.
        event->passDown = 0;
        return false;
    }
    return Item::OnEvent(type, event);
}

bool ScrollBar::OnDelete() {
    if (object_ != nullptr) {
        // The object must forget the bar, or the other bar's update would read a dangling pointer.
        // The cast picks the pointer overload of setVar, as a bare nullptr would also fit a text
        // one.
        object_->setVar(type_ == 1 ? "~~HSCROOLBAR" : "~~VSCROOLBAR", static_cast<const Item*>(nullptr));
        object_->delScrollBar(type_);
    }
    Item::OnDelete();
    return true;
}

bool ScrollBar::OnKeyDown(int) { return false; }

bool ScrollBar::OnMouseDownL(MouseEvent*, int x, int y) {
    if (object_ == nullptr) return false;
    // OnDrag measures from this press point and view instead of adding up small moves, so rounding
    // errors don't build up.
    pressX_ = x;
    pressY_ = y;
    object_->getView(pressViewX_, pressViewY_);
    Item* thumb = find("SCROLLMID", false);
    if (thumb == nullptr) return true;
    if (type_ == 2) {
        // A press before or after the thumb pages by the bar's own length; one on the thumb leaves
        // the view alone.
        if (y < thumb->getY()) {
            scroll(0, -getHeight());
        } else if (y > thumb->getY() + thumb->getHeight()) {
            scroll(0, getHeight());
        }
    } else {
        if (x < thumb->getX()) {
            scroll(-getWidth(), 0);
        } else if (x > thumb->getX() + thumb->getWidth()) {
            scroll(getWidth(), 0);
        }
    }
    return true;
}

bool ScrollBar::OnMouseWhell(MouseEvent* event, int x, int y) {
    if (object_ == nullptr || !isVisible()) return false;
    if (wheelStep_ == 0) return Item::OnMouseWhell(event, x, y);
    // The wheel distance is the signed high word of wParam, 120 for one notch away from the user.
    const auto distance = static_cast<std::int16_t>((static_cast<std::uintptr_t>(event ? event->wParam : 0) >> 16) & 0xFFFF);
    const int w = distance;
    const int s = wheelStep_;
    // A positive step multiplies the distance and a negative one divides it. For w = 120, steps of
    // 10 and -10 both give -60, towards the start, while 20 gives -120 and -20 gives -30.
    const int dy = s > 0 ? -(s * w / 10) / 2 : (10 * w / s) / 2;
    scroll(0, dy);
    return true;
}

bool ScrollBar::OnDrag(int, int) {
    if (find("SCROLLMID", false) == nullptr) {
        System::Print("no dragbar ");
        return true;
    }
    const int range = getMidCanMovSizee();
    // The range is the divisor below, so a thumb with no room to move ends the drag here.
    if (range < 1 || object_ == nullptr) return true;
    int viewX = 0;
    int viewY = 0;
    object_->getView(viewX, viewY);
    int documentWidth = 0;
    int documentHeight = 0;
    object_->getDocumentSize(documentWidth, documentHeight);
    if (type_ == 2) {
        // Scales thumb pixels to document pixels, in 64 bits so that the product can't overflow.
        // Dragging down by 20 with a range of 133, a document of 800 and a bar of 200 gives -20 *
        // 600 / 133 = -90, which is added to the view at the press.
        const long long moved = static_cast<long long>(pressY_ - getMouseY()) * (documentHeight - getHeight()) / range;
        scrollTo(viewX, clampCoordinate(moved + pressViewY_));
    } else {
        const long long moved = static_cast<long long>(pressX_ - getMouseX()) * (documentWidth - getWidth()) / range;
        scrollTo(clampCoordinate(moved + pressViewX_), viewY);
    }
    return true;
}

// --- ScrollOneBar ---

ScrollOneBar::ScrollOneBar() {
    setColor(255);
    setGetZml(false);
}

int ScrollOneBar::ISTHISCLASS(int code) {
    static const int own = System::hascord("ScrollOneBar");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}

Item* ScrollOneBar::clone() { return new ScrollOneBar(); }
const char* ScrollOneBar::getClassName() { return "ScrollOneBar"; }
const char* ScrollOneBar::GetRecordName() { return "ScrollOneBar"; }

std::intptr_t ScrollOneBar::fun(int code, const char* args, Item* caller) { return Item::fun(code, args, caller); }

void ScrollOneBar::setCheckMouseDownSpeed(float timesPerSecond) {
    // 4 times a second gives 250 ms. Rates above 1000 truncate to 0 ms, so a held button then
    // repeats on each update.
    if (timesPerSecond != 0) repeatMs_ = static_cast<int>(1000.0f / timesPerSecond);
}

bool ScrollOneBar::OnMouseDownL(MouseEvent*, int, int) {
    // Set on repeats too, as update calls this method for them, so each repeat waits a full period
    // again.
    pressTime_ = System::currentTimeMillis();
    const char* name = getName();
    Item* bar = getParent();
    if (name == nullptr || bar == nullptr) return false;
    const char* step = nullptr;
    if (std::strcmp(name, "SCROLLLEFT") == 0) {
        step = "-10,0";
    } else if (std::strcmp(name, "SCROLLLRIGHT") == 0) {
        step = "10,0";
    } else if (std::strcmp(name, "SCROLLUP") == 0) {
        step = "0,-10";
    } else if (std::strcmp(name, "SCROLLDOWN") == 0) {
        step = "0,10";
    }
    if (step == nullptr) return false;
    // The step travels as text through the parent's fun, so the button needs no knowledge of the
    // bar's class. "0,10" takes a view y of -30 to -40, within the document's limits.
    bar->fun("scroll", step, this);
    return true;
}

bool ScrollOneBar::OnMouseUpL(MouseEvent*, int, int) {
    pressTime_ = 0;
    return true;
}

void ScrollOneBar::update() {
    Item::update();
    if (isDestroyed()) return;
    // The name isn't known yet in the constructor, so the thumb is recognised on its first update.
    const char* name = getName();
    // The thumb drags its bar: the bar turns the drag into a view position.
    if (getUpdateCount() == 1 && name != nullptr && std::strcmp(name, "SCROLLMID") == 0) setDrag("parent");
    // Only a press that began on this button repeats: releasing or leaving it clears pressTime_,
    // and coming back with the button still held doesn't start it again.
    if (MouseEvent::LBISDOWN() && mouseIsOver() && pressTime_ != 0) {
        if (System::currentTimeMillis() - pressTime_ >= repeatMs_) {
            scriptprc("OnMouseDownL");
            // The script handler run just before may have deleted this button, so its state is
            // tested again before the built-in step.
            if (!isDestroyed()) OnMouseDownL(nullptr, 0, 0);
        }
    } else {
        pressTime_ = 0;
    }
}

void registerScrollBarClasses() {
    System::addClass("scrollbar", new ScrollBar());
    System::addClass("ScrollOneBar", new ScrollOneBar());
}
