#pragma once
// The phonebook's dialogs: the entry editor "CDlgAddPhone", which adds a contact to a group or edits
// one, and the picker "CDlgPhoneBook", whose tree of ticked numbers fills the receiver field of the SMS
// panel or of the song panel. The picker's three row classes tick with the tree's three states.
#include <cstdint>

#include "chatdesk/ContactRows.h"
#include "core/items/ElementIdentity.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace wobbin {
struct PhonebookEntry;
}

namespace chatdesk {

// The picker's modes: whose receiver field it fills.
inline constexpr int kPickerSongs = 0;
inline constexpr int kPickerSms = 1;

// The tick picture of a picker row and what the row does with it; the three classes differ in places.
class CHATDESK_API PickerTick {
public:
    struct Layout {
        int tickX, tickY;       // the tick picture
        int pictureY;           // the two row pictures, 9 by 9 at x 0 (numbers: full size at x 15)
        int textX;
    };
    // Makes the tick picture under row; the state 1 picture at first.
    void create(CV_TreeCtrl* row, const Layout& layout);
    // The picture of a state: 1 unticked, 2 ticked, 3 partly.
    void show(std::uint8_t state);
    Item* picture() const { return tick_; }
    // A left release on a row whose tick picture has the focus: flips the row's state through the tree.
    // True when it was.
    bool click(CV_TreeCtrl* row);
    // A left press at the row's x, y: off the picture, the picture loses the focus of an earlier press.
    void press(int x, int y);

private:
    Item* tick_ = nullptr;
};

class CHATDESK_API CV_PBGroupCtrl : public CV_GroupCtrl {
public:
    QEL_ELEMENT(CV_GroupCtrl)
    void OnCreat() override;
    void OnFocus() override;
    void OnLostFocus() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseDownR(MouseEvent* event, int x, int y) override;
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;
    void setCheckState(std::uint8_t state) override;
    Item* tickPicture() const { return tick_.picture(); }

private:
    PickerTick tick_;
};

class CHATDESK_API CV_PBLinkMan : public CV_LinkMan {
public:
    QEL_ELEMENT(CV_LinkMan)
    void OnCreat() override;
    void OnFocus() override;
    void OnLostFocus() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseDownR(MouseEvent* event, int x, int y) override;
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;
    void setCheckState(std::uint8_t state) override;
    Item* tickPicture() const { return tick_.picture(); }
    Item* contactPicture() const { return contactPicture_; }

private:
    PickerTick tick_;
    Item* contactPicture_ = nullptr;
};

class CHATDESK_API CV_PBPhoneNumCtrl : public CV_PhoneNumCtrl {
public:
    QEL_ELEMENT(CV_PhoneNumCtrl)
    void OnCreat() override;
    void OnFocus() override;
    void OnLostFocus() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseDownR(MouseEvent* event, int x, int y) override;
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;
    void setCheckState(std::uint8_t state) override;
    Item* tickPicture() const { return tick_.picture(); }

private:
    PickerTick tick_;
};

class CHATDESK_API CV_DlgPhoneBook : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;

    void setMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }
    // Refills the tree from the library's phonebook (only while online).
    void fill();
    // "OnOk": the ticked numbers into the receiver field; then hides.
    void handOver();
    CV_TreeContainer* tree();

private:
    int mode_ = kPickerSms;
};

class CHATDESK_API CV_DlgAddPhone : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;

    // Before each use: the group id (adding) or the contact row's key (editing), the library's entry
    // being edited (null when adding). Fills the fields from the entry; 1, or 0 without an entry.
    int open(std::intptr_t key, wobbin::PhonebookEntry* entry, bool adding);
    // "OnOk": checks and saves; true when the dialog closed.
    bool save();
    void cancel();
    wobbin::PhonebookEntry* entry() const { return entry_; }

private:
    void clearFields();
    wobbin::PhonebookEntry* entry_ = nullptr;
    std::intptr_t key_ = 0;
    bool adding_ = true;
};

// The main window's picker in that mode, refilled and shown; null without a main window or picker.
CHATDESK_API CV_DlgPhoneBook* showPhonebookPicker(int mode);
// The main window's entry editor, opened for that use and shown.
CHATDESK_API CV_DlgAddPhone* showPhonebookEditor(std::intptr_t key, wobbin::PhonebookEntry* entry, bool adding);
// The entry editor opened for a new contact in the first group of the main window's phonebook tree;
// without a group, a message and no editor.
CHATDESK_API CV_DlgAddPhone* showNewPhonebookEntry();

}  // namespace chatdesk
