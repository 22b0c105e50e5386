#pragma once
// The on-screen keyboard "CDlgSoftKeyboard" the login dialog opens beside itself, so that the password
// can be typed with the mouse. Its 47 character keys ("nKey0" to "nKey46") are labelled in a rotation
// drawn anew at each opening, so the characters move from one opening to the next. What it types goes
// into the password field only; it never prints it.
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CV_DlgLogin;

class CHATDESK_API CV_DlgSoftKeyboard : public Window {
public:
    QEL_ELEMENT(Window)
    void OnCreated() override;
    bool OnDelete() override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;

    static constexpr int kKeys = 47;
    // The lower row, then the upper row, key for key.
    static constexpr const char* kLower = "`-=\\[];',./1234567890abcdefghijklmnopqrstuvwxyz";
    static constexpr const char* kUpper = "~_+|{}:\"<>?!@#$%^&*()ABCDEFGHIJKLMNOPQRSTUVWXYZ";

    // Where the rotation comes from: std::random_device unless a test gives a source (null: back to
    // random_device). The draw is taken modulo 47.
    using RotationSource = unsigned (*)();
    static void setRotationSource(RotationSource source);

    void setOpener(CV_DlgLogin* opener) { opener_ = opener; }
    // Right of the window element above it, at its y; left of it when that passes the work area.
    void placeBesideOpener();

    int rotation() const { return rotation_; }
    bool shifted() const { return shifted_; }
    Item* target() const { return target_; }
    const std::vector<Item*>& keys() const { return keys_; }

private:
    int rotation_ = 0;
    bool shifted_ = false;
    std::vector<Item*> keys_;
    Item* target_ = nullptr;
    Item* space_ = nullptr;
    Item* shift_ = nullptr;
    Item* backSpace_ = nullptr;
    CV_DlgLogin* opener_ = nullptr;
};

}  // namespace chatdesk
