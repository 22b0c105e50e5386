#pragma once
// The skinned push button (left cap, stretched middle, right cap and a caption, with normal, over and
// pressed picture sets and a disabled state) and the picture check box of the client's dialogs.
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/export.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CHATDESK_API CV_CheckBox : public Item {
public:
    QEL_ELEMENT(Item)
    void OnCreat() override;
    void OnCreated() override;

    void SetCheck(int checked);
    int GetCheck() const { return checked_; }
    // The picture part (null before creation).
    Item* picture() const { return picture_; }

private:
    void showPicture();

    int checked_ = 0;
    Item* picture_ = nullptr;
    std::string checkedPath_;
    std::string uncheckedPath_;
};

class CHATDESK_API CV_Button : public Item {
public:
    QEL_ELEMENT(Item)
    void OnCreated() override {}
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    void OnMouseOver() override;
    void OnMouseOut() override;

    // Stores the flag, shows the normal set and the caption colour; the stored flag.
    int SetForbidState(int forbidden);
    int GetForbidState() const { return forbidden_; }

    // The parts (null until the no-argument "Init").
    Item* leftPart() const { return left_; }
    Item* middlePart() const { return middle_; }
    Item* rightPart() const { return right_; }
    Item* captionPart() const { return caption_; }

    enum Set { kNormal = 0, kOver = 1, kPressed = 2 };
    // The path of a part (0 left, 1 middle, 2 right) of a set.
    const std::string& path(Set set, int part) const { return paths_[set * 3 + part]; }

private:
    void buildParts();
    void showSet(Set set);
    void showNormal();

    Item* left_ = nullptr;
    Item* middle_ = nullptr;
    Item* right_ = nullptr;
    Item* caption_ = nullptr;
    std::string paths_[9];
    int forbidden_ = 0;
};

}  // namespace chatdesk
