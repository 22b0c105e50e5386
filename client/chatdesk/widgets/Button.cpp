/*
 * Draws a check box and a push button from pictures and runs them by named commands. The check box
 * keeps two picture paths and swaps them as its state changes. The button keeps nine paths, three
 * parts for each of three looks; "Init" without arguments fills them and builds the parts, and
 * mouse events then switch the look unless the button is forbidden. "Caption" has an effect only
 * after that "Init", which creates the caption. Commands reach fun as codes, and those it does not
 * know go on to Item::fun.
 */
#include "chatdesk/widgets/Button.h"

#include "chatdesk/widgets/WidgetSupport.h"
#include "core/system/System.h"

namespace chatdesk {

using widgets::parseArgs;
using widgets::textOf;

QEL_ELEMENT_DEFINE(CV_CheckBox, Item, Item::GetRecordName(), "CV_CheckBox")
QEL_ELEMENT_DEFINE(CV_Button, Item, Item::GetRecordName(), "CV_Button")

namespace {

constexpr int kGrey = 0xA0A0A0;
constexpr const char* kButtonFolder = "BaseCtrl\\BTN";

// The order must match path(), which reads set * 3 + part: the pressed middle is 2 * 3 + 1 = 7,
// BTN_Click_M.gif.
const char* const kDefaultFiles[9] = {
    "BTN_L.gif",      "BTN_M.gif",      "BTN_R.gif",      "BTN_Over_L.gif",  "BTN_Over_M.gif",
    "BTN_Over_R.gif", "BTN_Click_L.gif", "BTN_Click_M.gif", "BTN_Click_R.gif",
};

}  // namespace

// --- CV_CheckBox ---

void CV_CheckBox::OnCreat() {
    Item::OnCreat();
    checkedPath_ = widgets::skinPicture(kButtonFolder, "复选框2.gif");
    uncheckedPath_ = widgets::skinPicture(kButtonFolder, "复选框1.gif");
    picture_ = NEW("img", nullptr, true);
}

void CV_CheckBox::OnCreated() {
    if (picture_ != nullptr) picture_->setPos(1, 0);
    enableUpdate(false);
    Item::OnCreated();
}

// The picture part gets its source here, so it follows the state from the first SetCheck or
// "OnCheck" on; any value but 0 shows the checked picture.
void CV_CheckBox::showPicture() {
    if (picture_ != nullptr) picture_->setSrc(checked_ != 0 ? checkedPath_.c_str() : uncheckedPath_.c_str());
}

// The value is stored as given: after SetCheck(2) GetCheck returns 2, and the next "OnCheck" makes
// it 0.
void CV_CheckBox::SetCheck(int checked) {
    checked_ = checked;
    showPicture();
}

std::intptr_t CV_CheckBox::fun(int code, const char* args, Item* caller) {
    // The codes are worked out once, on the first call, and shared by all check boxes.
    static const int kSetCheck = System::hascord("SetCheck");
    static const int kOnCheck = System::hascord("OnCheck");
    if (code == kSetCheck) {
        PARAM cells[1];
        // Without a state there is nothing to set: the box keeps its state and picture.
        if (parseArgs("i", args, cells) >= 1) SetCheck(cells[0].value);
        return 1;
    }
    if (code == kOnCheck) {
        SetCheck(checked_ == 0 ? 1 : 0);
        return 1;
    }
    return Item::fun(code, args, caller);
}

// --- CV_Button ---

void CV_Button::buildParts() {
    left_ = NEW("img", nullptr, true);
    if (left_ != nullptr) {
        left_->setPos(0, 0);
        left_->setSrc(paths_[0].c_str());
    }
    right_ = NEW("img", nullptr, true);
    if (right_ != nullptr) {
        right_->setHalign(100, 0);
        right_->setSrc(paths_[2].c_str());
    }
    // The middle is made after the caps because its place and width depend on theirs, and they
    // have a picture by now. With caps 5 and 7 wide it starts at x 5 and its width is corrected by
    // -12; a cap that could not be made counts as 0.
    middle_ = NEW("item", nullptr, true);
    if (middle_ != nullptr) {
        const int leftWidth = left_ ? left_->getWidth() : 0;
        const int rightWidth = right_ ? right_->getWidth() : 0;
        middle_->setPos(leftWidth, 0);
        middle_->Item2D::setSize(-100, -100, -(rightWidth + leftWidth), 0);
        middle_->setFillImg(paths_[1].c_str());
    }
    caption_ = NEW("BN_Text", nullptr, true);
    showNormal();
}

// Changes all three parts or none, so the button never shows a mix of sets. Before "Init" the
// parts are null and mouse events change no picture.
void CV_Button::showSet(Set set) {
    if (left_ == nullptr || right_ == nullptr || middle_ == nullptr) return;
    left_->setSrc(path(set, 0).c_str());
    right_->setSrc(path(set, 2).c_str());
    middle_->setFillImg(path(set, 1).c_str());
}

// The normal look also sets the caption colour, grey while forbidden and 0 otherwise; the over and
// pressed looks leave the colour alone.
void CV_Button::showNormal() {
    showSet(kNormal);
    if (caption_ != nullptr) caption_->setColor(forbidden_ != 0 ? kGrey : 0);
}

// Goes to the normal set even with the pointer on the button, so a button forbidden while pressed
// does not stay in its pressed look.
int CV_Button::SetForbidState(int forbidden) {
    forbidden_ = forbidden;
    showNormal();
    return forbidden_;
}

// The base class sees the click first, but its result is dropped: the click is reported as handled
// even when the button is forbidden and its picture stays.
bool CV_Button::OnMouseDownL(MouseEvent* event, int x, int y) {
    Item::OnMouseDownL(event, x, y);
    if (forbidden_ == 0) showSet(kPressed);
    return true;
}

// A release shows the over set rather than the normal one; OnMouseOut brings the normal set back.
bool CV_Button::OnMouseUpL(MouseEvent* event, int x, int y) {
    Item::OnMouseUpL(event, x, y);
    if (forbidden_ == 0) showSet(kOver);
    return true;
}

void CV_Button::OnMouseOver() {
    Item::OnMouseOver();
    if (forbidden_ == 0) showSet(kOver);
}

void CV_Button::OnMouseOut() {
    Item::OnMouseOut();
    if (forbidden_ == 0) showSet(kNormal);
}

std::intptr_t CV_Button::fun(int code, const char* args, Item* caller) {
    static const int kInit = System::hascord("Init");
    static const int kForbid = System::hascord("SetForbidState");
    static const int kCaption = System::hascord("Caption");
    if (code == kInit) {
        // One cell more than the call takes, so that a fourth argument is seen as one.
        PARAM cells[4];
        const int count = parseArgs("ssss", args, cells);
        if (count == 0) {
            // All nine paths are filled before buildParts, which reads the first three for the
            // parts it creates.
            for (int i = 0; i < 9; ++i) paths_[i] = widgets::skinPicture(kButtonFolder, kDefaultFiles[i]);
            buildParts();
        } else if (count == 3) {
            // The new normal set shows at the next return to the normal state.
            for (int i = 0; i < 3; ++i) paths_[i] = textOf(cells[i]);
        }
        return 1;
    }
    if (code == kForbid) {
        PARAM cells[1];
        if (parseArgs("i", args, cells) == 1) SetForbidState(cells[0].value);
        return 1;
    }
    if (code == kCaption) {
        PARAM cells[1];
        if (parseArgs("s", args, cells) == 1 && caption_ != nullptr) {
            caption_->setZindex("top");
            caption_->setSrc(textOf(cells[0]));
        }
        return 1;
    }
    return Item::fun(code, args, caller);
}

}  // namespace chatdesk
