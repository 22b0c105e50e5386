#pragma once
// The chat dialog's splitter and the keeper of its vertical layout: dragging it changes the input
// pane's height within limits; its methods show and hide the font bar, the panel of all chat notes
// and the head pictures, and reset the input height, each laying the dialog's elements out again.
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/export.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CHATDESK_API CV_DragBar : public Item {
public:
    QEL_ELEMENT(Item)
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnDrag(int dx, int dy) override;
    void OnDraged() override;

    // The names "ChatInitializtion" gives, in the order of its text arguments.
    enum Name {
        kToolRow = 0,
        kUpperPane,
        kLowerPane,
        kHandle,
        kHiddenInBar,
        kMarker,
        kLowerFrame,
        kFriendHeadRow,
        kNotesMarker,
        kNameCount
    };

    int lowerHeight() const { return lower_; }
    int notesHeight() const { return notes_; }
    int fontAllowance() const { return font_; }
    int handleOffset() const { return handleOffset_; }
    int appliedOffset() const { return applied_; }

private:
    void refresh();
    Item* named(Name name);
    void applyLayout();
    void fontBarLayout();
    void userHeadLayout();
    void friendHeadLayout();
    void toggleNotes();
    int friendWidthExtra() const { return friendHeadHidden_ ? -27 : -100; }

    int upperMin_ = 0;
    int lowerMin_ = 0;
    int handleOffset_ = 0;
    std::string names_[kNameCount];
    int lowerFrameBase_ = 0;
    int upperReserve_ = 0;
    bool userHeadHidden_ = false;
    bool friendHeadHidden_ = false;
    int font_ = 0;
    int notes_ = 0;
    bool notesToggle_ = true;
    // Measured at each refresh.
    int upperHeight_ = 0;
    int lower_ = 0;
    long long pointerTotal_ = 0;
    int applied_ = 0;
};

}  // namespace chatdesk
