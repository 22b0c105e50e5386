/*
 * Lays out a dialog's stacked panes around a draggable handle and recomputes sizes and offsets
 * when the split, the font bar, the notes panel or a head setting changes. Elements are found by
 * the names that "ChatInitializtion" stores, so that call has to come first. A press measures the
 * panes, OnDrag moves just the handle, and OnDraged commits the new lower height and resizes the
 * panes. The layouts share notes_, lower_, font_ and upperReserve_, so a change to one of these
 * has to be followed by a layout pass.
 */
#include "chatdesk/widgets/DragBar.h"

#include <algorithm>

#include "chatdesk/widgets/WidgetSupport.h"
#include "core/system/System.h"
#include "render/windows/Window.h"

namespace chatdesk {

using widgets::parseArgs;
using widgets::textOf;

QEL_ELEMENT_DEFINE(CV_DragBar, Item, Item::GetRecordName(), "CV_DragBar")

namespace {

constexpr const char* kFontBar = "nChatFontBar";
constexpr const char* kNotesEdit = "nAllChatNoteEdit";
constexpr int kNotesPanel = 120;

// Callers add in long long and narrow the result here, so a sum of several int offsets cannot
// overflow before it is brought into the coordinate range.
int clamp(long long value) { return Item2D::clampCoordinate(value); }

// A larger offset lies lower: OnDrag adds a downward movement to it. Missing elements are skipped,
// so a layout still places the parts that exist.
void bottomAligned(Item* element, long long offset) {
    if (element != nullptr) element->setValign(100, clamp(offset));
}

// The qualified call runs Item2D's own setSize and bypasses an override in the element's class.
void sized(Item* element, int height, long long extraWidth, long long extraHeight) {
    if (element != nullptr) element->Item2D::setSize(-100, height, clamp(extraWidth), clamp(extraHeight));
}

}  // namespace

Item* CV_DragBar::named(Name name) {
    const std::string& text = names_[name];
    Item* parent = getParent();
    // The search root depends on the name: the parent for the panes and rows, this bar for its own
    // parts, and the grandparent for kMarker, kLowerFrame and kNotesMarker. A new Name falls into
    // the grandparent group unless it gets a case.
    switch (name) {
        case kToolRow:
        case kUpperPane:
        case kLowerPane:
        case kFriendHeadRow: return widgets::findDeep(parent, text.c_str());
        case kHandle:
        case kHiddenInBar: return widgets::findDeep(this, text.c_str());
        default: return widgets::findDeep(parent != nullptr ? parent->getParent() : nullptr, text.c_str());
    }
}

// Drops any drag in progress and takes the pane heights from the elements themselves. A pane that
// isn't found keeps its last measured height.
void CV_DragBar::refresh() {
    pointerTotal_ = 0;
    applied_ = 0;
    named(kToolRow);
    if (Item* upper = named(kUpperPane)) upperHeight_ = upper->getHeight();
    if (Item* lower = named(kLowerPane)) lower_ = lower->getHeight();
    if (Item* handle = named(kHandle)) handle->setCaptureMouse(true);
}

bool CV_DragBar::OnMouseDownL(MouseEvent*, int, int) {
    refresh();
    return true;
}

bool CV_DragBar::OnDrag(int, int dy) {
    // The limits come from the heights measured at the press. With an upper pane of 300 (minimum
    // 100) and a lower one of 150 (minimum 60), the movement may run from -200 to 90. If the two
    // minimums cannot both be met, lo is applied last and wins, which favours the upper pane.
    const long long lo = static_cast<long long>(upperMin_) - upperHeight_;
    const long long hi = static_cast<long long>(lower_) - lowerMin_;
    // The total is kept inside the range's reach, so that dragging back starts at once past the limit.
    pointerTotal_ = std::clamp<long long>(pointerTotal_ + dy, -4LL * Item2D::COORDINATE_LIMIT, 4LL * Item2D::COORDINATE_LIMIT);
    long long applied = pointerTotal_;
    if (applied > hi) applied = hi;
    if (applied < lo) applied = lo;
    applied_ = clamp(applied);
    // Only the handle follows the pointer; the panes keep their sizes until OnDraged. notes_ is
    // absent from the sum because toggleNotes has already worked it into handleOffset_.
    if (Item* handle = named(kHandle)) {
        bottomAligned(handle, static_cast<long long>(handleOffset_) - font_ - (static_cast<long long>(lower_) - applied_));
    }
    return true;
}

// Moving down shrinks the lower pane: a height of 150 with 40 applied becomes 110, and with -40 it
// becomes 190. applied_ is cleared once it is part of lower_, or it would count twice.
void CV_DragBar::OnDraged() {
    lower_ = clamp(static_cast<long long>(lower_) - applied_);
    applied_ = 0;
    pointerTotal_ = 0;
    applyLayout();
    Item::OnDraged();
}

// Does not place the handle, so callers must have done that before: OnDrag during a drag,
// "ReSetEdit" by itself.
void CV_DragBar::applyLayout() {
    Item* parent = getParent();
    const long long n = notes_, l = lower_, f = font_, r = upperReserve_;
    sized(named(kLowerFrame), lower_, userHeadHidden_ ? -27 : static_cast<long long>(lowerFrameBase_) + 63, 0);
    sized(named(kLowerPane), lower_, -63, 0);
    bottomAligned(named(kToolRow), -n - l - 11);
    // The font bar's own height is added so that it ends above the tool row. With notes 120 and
    // lower 100, the tool row gets -231 and a font bar 24 high gets -253.
    if (Item* fontBar = widgets::findDeep(parent, kFontBar)) bottomAligned(fontBar, -n - l - fontBar->getHeight() - 9);
    bottomAligned(named(kMarker), 42 - n - l);
    bottomAligned(named(kNotesMarker), -n - l);
    if (Item* upper = named(kUpperPane)) upper->Item2D::setSize(-100, -100, friendWidthExtra(), clamp(-n - f - r - l));
    if (Item* hidden = named(kHiddenInBar)) hidden->setVisible(false);
}

// The upper pane gives up the font bar's allowance and the handle moves up by the same amount. The
// tool row's height is measured here, and counts as 0 when the row is missing.
void CV_DragBar::fontBarLayout() {
    const long long n = notes_, l = lower_, f = font_, r = upperReserve_;
    if (Item* upper = named(kUpperPane)) upper->Item2D::setSize(-100, -100, friendWidthExtra(), clamp(-r - l - f - n));
    Item* toolRow = named(kToolRow);
    const long long toolHeight = toolRow != nullptr ? toolRow->getHeight() : 0;
    bottomAligned(named(kHandle), -f - n - toolHeight - l - 12);
}

void CV_DragBar::userHeadLayout() {
    const int extra = userHeadHidden_ ? -27 : -100;
    sized(named(kToolRow), 23, extra, 0);
    sized(named(kLowerPane), lower_, -63, 0);
    sized(named(kLowerFrame), lower_, extra, 0);
    sized(widgets::findDeep(getParent(), kFontBar), 24, extra, 0);
}

void CV_DragBar::friendHeadLayout() {
    const long long n = notes_, l = lower_, f = font_, r = upperReserve_;
    sized(named(kFriendHeadRow), 23, friendHeadHidden_ ? -27 : -100, 0);
    if (Item* upper = named(kUpperPane)) upper->Item2D::setSize(-100, -100, friendWidthExtra(), clamp(-n - f - r - l));
}

// notesToggle_ holds what the next call will do: true shows the panel, false hides it. The window
// grows or shrinks by the panel's height, and the sum taken off the upper pane changes by the same
// 120.
void CV_DragBar::toggleNotes() {
    Window* window = getWindow();
    Item* windowItem = window != nullptr ? windowAsItem(window) : nullptr;
    if (notesToggle_) {
        notes_ = kNotesPanel;
        if (window != nullptr) {
            window->setMinArea(453, 525);
            windowItem->setSize(windowItem->getWidth(), clamp(static_cast<long long>(windowItem->getHeight()) + kNotesPanel));
        }
        handleOffset_ = clamp(static_cast<long long>(handleOffset_) - kNotesPanel);
    } else {
        if (window != nullptr) {
            // The two minimum heights, 525 and 405, differ by kNotesPanel; change them together.
            window->setMinArea(453, 405);
            windowItem->setSize(windowItem->getWidth(), clamp(static_cast<long long>(windowItem->getHeight()) - notes_));
        }
        // notes_ is still needed to undo the shift of handleOffset_, so it is zeroed after this.
        handleOffset_ = clamp(static_cast<long long>(handleOffset_) + notes_);
        notes_ = 0;
    }
    const long long n = notes_, l = lower_, f = font_, r = upperReserve_;
    Item* parent = getParent();
    bottomAligned(named(kLowerFrame), -n - 12);
    Item* toolRow = named(kToolRow);
    bottomAligned(toolRow, -l - n - 11);
    if (Item* fontBar = widgets::findDeep(parent, kFontBar)) bottomAligned(fontBar, -l - n - fontBar->getHeight() - 9);
    if (Item* upper = named(kUpperPane)) upper->Item2D::setSize(-100, -100, friendWidthExtra(), clamp(-l - r - f - n));
    bottomAligned(named(kMarker), 42 - l - n);
    bottomAligned(named(kNotesMarker), -l - n);
    if (Item* notesEdit = widgets::findDeep(parent, kNotesEdit)) {
        notesEdit->setVisible(notesToggle_);
        notesEdit->setFocus(false);
    }
    const long long toolHeight = toolRow != nullptr ? toolRow->getHeight() : 0;
    bottomAligned(named(kHandle), -f - n - l - toolHeight - 12);
    notesToggle_ = !notesToggle_;
}

std::intptr_t CV_DragBar::fun(int code, const char* args, Item* caller) {
    // The method codes are computed once, at the first call, and kept.
    static const int kInit = System::hascord("ChatInitializtion");
    static const int kFontBarMethod = System::hascord("ShowFontBar");
    static const int kNotes = System::hascord("ShowAllChatNote");
    static const int kReset = System::hascord("ReSetEdit");
    static const int kHideUser = System::hascord("HideUserHead");
    static const int kShowUser = System::hascord("ShowUserHead");
    static const int kHideFriend = System::hascord("HideFriendHead");
    static const int kShowFriend = System::hascord("ShowFriendHead");
    if (code == kInit) {
        // One cell more than the call takes, so that a sixteenth argument is seen as one.
        PARAM cells[16];
        // The settings are taken together or not at all: any other argument count leaves them as
        // they were, yet the call still answers 1.
        if (parseArgs("dddssssdddssssss", args, cells) == 15) {
            upperMin_ = clamp(cells[0].value);
            lowerMin_ = clamp(cells[1].value);
            handleOffset_ = clamp(cells[2].value);
            // Indexed by Name. Numbers stand between the names, so kHandle (3) takes cell 6 but
            // kHiddenInBar (4) takes cell 10. Reordering the enum means reordering this table.
            const int textCells[kNameCount] = {3, 4, 5, 6, 10, 11, 12, 13, 14};
            for (int i = 0; i < kNameCount; ++i) names_[i] = textOf(cells[textCells[i]]);
            lowerFrameBase_ = clamp(cells[7].value);
            upperReserve_ = clamp(cells[8].value);
        }
        return 1;
    }
    if (code == kFontBarMethod) {
        PARAM cells[1];
        if (parseArgs("i", args, cells) == 1) {
            refresh();
            Item* fontBar = widgets::findDeep(getParent(), kFontBar);
            // One pixel less than the bar's height, so a bar 25 high counts as 24. A zero argument
            // or a missing bar gives 0.
            font_ = cells[0].value != 0 && fontBar != nullptr ? clamp(static_cast<long long>(fontBar->getHeight()) - 1) : 0;
            fontBarLayout();
        }
        return 1;
    }
    if (code == kNotes) {
        refresh();
        toggleNotes();
        return 1;
    }
    if (code == kReset) {
        Item* lower = named(kLowerPane);
        // Heights up to 190 are left alone. lower_ has to be set before applyLayout, which sizes
        // the pane from it.
        if (lower != nullptr && lower->getHeight() > 190) {
            bottomAligned(named(kHandle), -static_cast<long long>(notes_) - 136);
            lower_ = 100;
            applyLayout();
        }
        return 1;
    }
    if (code == kHideUser || code == kShowUser) {
        // lower_ must be current here, since the layout writes it back as the pane's height.
        refresh();
        userHeadHidden_ = code == kHideUser;
        userHeadLayout();
        return 1;
    }
    if (code == kHideFriend || code == kShowFriend) {
        refresh();
        friendHeadHidden_ = code == kHideFriend;
        friendHeadLayout();
        return 1;
    }
    return Item::fun(code, args, caller);
}

}  // namespace chatdesk
