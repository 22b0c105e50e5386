/*
 * Types characters into the login dialog's password field by mouse clicks on keys whose labels are
 * shifted round by a random amount. OnCreated draws the rotation, labels the keys and finds the
 * target field; OnMouseUpL then decides by focus which key was hit and edits the field's text. The
 * label on a key is also the character it types, so switching rows only rewrites labels.
 */
#include "chatdesk/windows/SoftKeyboard.h"

#include <cstdio>
#include <random>

#include "chatdesk/windows/LoginDialog.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"
#include "platform/gbk.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgSoftKeyboard, Window, Window::GetRecordName(), "CV_DlgSoftKeyboard")

namespace {

// Shared by all keyboards and read when one is created, so a source set later does not affect a
// keyboard already open.
CV_DlgSoftKeyboard::RotationSource g_rotationSource = nullptr;

unsigned drawRotation() {
    if (g_rotationSource) return g_rotationSource();
    std::random_device device;
    return device();
}

// The element's own window's parent element: the window the keyboard opened from.
Item* windowAbove(Item* keyboard) {
    Item* parent = keyboard->getParent();
    return parent ? windowAsItem(parent->getWindow()) : nullptr;
}

}  // namespace

void CV_DlgSoftKeyboard::setRotationSource(RotationSource source) { g_rotationSource = source; }

void CV_DlgSoftKeyboard::OnCreated() {
    rotation_ = static_cast<int>(drawRotation() % kKeys);
    shifted_ = false;
    keys_.clear();
    for (int i = 0; i < kKeys; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "nKey%d", i);
        Item* key = childOf(this, name);
        // A skin short of keys leaves the keyboard without target and without the window's own
        // first-update step, as the service's client has it.
        if (!key) return;
        // With rotation 45 key 0 shows "y", key 1 "z" and key 2 wraps round to the first character
        // of the row.
        const char label[2] = {kLower[(rotation_ + i) % kKeys], 0};
        key->setSrc(label);
        keys_.push_back(key);
    }
    if (Item* above = windowAbove(this)) target_ = childOf(above, "nLogin_PassWord");
    backSpace_ = childOf(this, "nKeyBackSpace");
    shift_ = childOf(this, "nKeyShift");
    space_ = childOf(this, "nKeySpace");
    setTOPMOST(true);
    Window::OnCreated();
}

bool CV_DlgSoftKeyboard::OnDelete() {
    // The opener is told first, so it does not keep a pointer to a keyboard being deleted.
    if (opener_) opener_->forgetDialog(this);
    opener_ = nullptr;
    return Window::OnDelete();
}

bool CV_DlgSoftKeyboard::OnMouseUpL(MouseEvent* event, int x, int y) {
    if (!target_) return false;
    if (space_ && space_->isFocus()) {
        setFieldText(target_, (fieldText(target_) + " ").c_str());
        target_->repaint();
    } else if (backSpace_ && backSpace_->isFocus()) {
        // The last character goes whole: both bytes of a double-byte one, found by walking from the start.
        std::string text = fieldText(target_);
        // Ends as the start of the last character. For "a" and one double-byte character it goes
        // 0, then 1, and erasing from 1 leaves "a". Empty text stays empty.
        std::size_t last = 0;
        for (std::size_t at = 0; at < text.size();) {
            last = at;
            at += platform::isGbkLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
        }
        text.erase(last);
        setFieldText(target_, text.c_str());
        target_->repaint();
    } else if (shift_ && shift_->isFocus()) {
        // shifted_ still holds the old state, so this is the row being switched to. The rotation
        // stays, so "a" turns into "A" on the same key.
        const char* row = shifted_ ? kLower : kUpper;
        for (int i = 0; i < static_cast<int>(keys_.size()); ++i) {
            const char label[2] = {row[(rotation_ + i) % kKeys], 0};
            keys_[i]->setSrc(label);
        }
        shifted_ = !shifted_;
    } else {
        for (Item* key : keys_) {
            Item* parent = key->getParent();
            // The focus lies on the element around the label, not on the label itself.
            if (!parent || !parent->isFocus()) continue;
            const char* label = key->getSrc();
            setFieldText(target_, (fieldText(target_) + (label ? label : "")).c_str());
            target_->repaint();
            break;
        }
    }
    return Window::OnMouseUpL(event, x, y);
}

void CV_DlgSoftKeyboard::placeBesideOpener() {
    Item* above = windowAbove(this);
    if (!above) return;
    const RECT area = workArea();
    int x = above->getX() + above->getWidth();
    // With the work area ending at 1920, an opener at 1500 of width 300 and a keyboard of width
    // 200, 1800 + 200 is too far, so x becomes 1300.
    if (x + getWidth() > area.right) x = above->getX() - getWidth();
    setPos(x, above->getY());
}

std::intptr_t CV_DlgSoftKeyboard::fun(int code, const char* args, Item* caller) {
    static const int place = System::hascord("ReSetPosition");
    if (code == place) {
        placeBesideOpener();
        return 1;
    }
    return Window::fun(code, args, caller);
}

}  // namespace chatdesk
