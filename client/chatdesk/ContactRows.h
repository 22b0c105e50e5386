#pragma once
// The rows of the friend and phonebook trees: groups, friends, phonebook contacts and their numbers.
// Each decides by the name of its tree what its clicks and menu items do.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "chatdesk/ContactTree.h"

class Edit;

namespace wobbin {
struct PeerRecord;
struct ContactListRecord;
struct ImEvent;
}  // namespace wobbin

namespace chatdesk {

class CV_Menu;

// What a friend row hands the chat dialog it opens (the script class "CDlgChat"); the chat dialog's
// class implements it. A skin whose "CDlgChat" is a plain window gets shown and nothing more.
class CHATDESK_API ChatPeer {
public:
    virtual ~ChatPeer() = default;
    virtual void setPeer(std::uint32_t userId) = 0;
    // Title, names, pictures and input state from the friend's record; the record, or null.
    virtual const wobbin::PeerRecord* refresh() = 0;
    // An event of the friend's chat (1245 a message; others are ignored).
    virtual void deliver(const wobbin::ImEvent& event) = 0;
};

inline constexpr const char* kFriendTreeName = "nTC_ParleeFriend";
inline constexpr const char* kPhonebookTreeName = "nTC_PhoneBook";
inline constexpr const char* kPickerTreeName = "nDlgPB_TC_PhoneBook";

// The friend with this user id in a contact list, or null (a null list, or no such friend).
CHATDESK_API const wobbin::PeerRecord* FindFriend(const wobbin::ContactListRecord* contacts, std::uint32_t userId);
// The same in the list the library lent the module last.
CHATDESK_API const wobbin::PeerRecord* FindFriend(std::uint32_t userId);

// Why a group may not be deleted from its menu: the message, or null when it may go. In the friend
// tree the default groups 0 to 2 are left alone without a message (silent is set).
CHATDESK_API const char* groupDeleteRefusal(const char* treeName, int groupId, bool hasMembers, bool* silent);

class CHATDESK_API CV_GroupCtrl : public CV_TreeCtrl {
public:
    QEL_ELEMENT(CV_TreeCtrl)
    void OnCreat() override;
    void OnLostFocus() override;
    bool OnKeyDown(int key) override;

    // Starts or ends renaming; ending shows the typed name (the stored row text stays) and, in the
    // phonebook tree, writes it cut to 10 bytes into the library's group record.
    void setRenaming(bool on);
    bool isRenaming() const { return renaming_; }
    Edit* renameField() const { return renameField_; }
    // An item of the group menu: 1 deletes the group (or says why not), 2 starts renaming. Adding a
    // member (0) opens the search or phonebook entry dialog, which the main window owns.
    void onMenuItem(int item);
    // Right button up: the group menu "CAddMemberMenu" at the mouse (not in the phonebook picker).
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    CV_Menu* menu() const { return menu_; }
    ~CV_GroupCtrl() override;

    // Friends offline or hidden go last, in the order met (friend tree only).
    void sortByPresence();
    // The same with the friends' records looked up in an index of the lent list (first entry of each
    // user id), for sorting every group at once.
    using FriendIndex = std::unordered_map<std::uint32_t, const wobbin::PeerRecord*>;
    void sortByPresence(const FriendIndex& index);
    static FriendIndex indexFriends(const wobbin::ContactListRecord* contacts);

private:
    Edit* renameField_ = nullptr;
    bool renaming_ = false;
    CV_Menu* menu_ = nullptr;
};

class CHATDESK_API CV_PeerCtrl : public CV_TreeCtrl {
public:
    QEL_ELEMENT(CV_TreeCtrl)
    void OnCreat() override;
    // The left button goes down only while the friend's record exists; a friend row never expands.
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseDownR(MouseEvent* event, int x, int y) override;
    // Re-reads the friend's record and draws head, overlay and shade; nothing without the record.
    void refresh();
    Item* shade() const { return shade_; }

    // Asks whether to delete the friend (Yes and No, over the main window); on Yes, while online, asks
    // the library to delete it. The tree changes when the library reports the new list. 1 when asked.
    int deleteFriend();

    // What a friend-menu item does for a friend of a group.
    enum class MenuAction { None, Chat, Card, Profile, Delete, Dial };
    static MenuAction menuAction(int group, int item);
    // What the friend menu's item does for this row's friend (by its group); nothing without the record.
    void onMenuItem(int item);
    // Right button up: the one friend menu "C_FriendMenu" at the mouse.
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;

    // Opens the chat dialog (made on the main window when there is none) and shows it with the mode.
    void openChat(const char* mode);
    // 1245 opens the dialog minimised when there is none, flashes it when it is not in front and hands
    // it the event; 1244 and 1246 reach an open dialog only. Nothing without the friend's record.
    void handleChatEvent(const wobbin::ImEvent& event);
    // The chat dialog going away.
    void clearChat() { chat_ = nullptr; }
    Item* chatDialog() const { return chat_; }
    // The chat dialog goes with its row.
    bool OnDelete() override;
    ~CV_PeerCtrl() override;

protected:
    void showPicturesForState() override;

private:
    Item* shade_ = nullptr;
    Item* chat_ = nullptr;
};

class CHATDESK_API CV_LinkMan : public CV_TreeCtrl {
public:
    QEL_ELEMENT(CV_TreeCtrl)
    void OnCreat() override;
    // Asks whether to delete the contact; on Yes the library deletes its entry, the row leaves its
    // group and the tree is laid out again. 1 when deleted.
    int deleteContact();
    // Right button up in the phonebook tree: "CLinkmanMenu" at the mouse; item 1 deletes the contact.
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    void onMenuItem(int item);
    CV_Menu* menu() const { return menu_; }
    ~CV_LinkMan() override;

private:
    CV_Menu* menu_ = nullptr;
};

class CHATDESK_API CV_PhoneNumCtrl : public CV_TreeCtrl {
public:
    QEL_ELEMENT(CV_TreeCtrl)
    void OnCreat() override;
    // The number the row shows: its text after the first ':' ("" without one).
    const char* dialNumber() const;
    // Double click and item 0 of "C_PhoneMenu": the main window's first channel, for the dial pad.
    bool OnLBDClick(MouseEvent* event, int x, int y) override;
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    void onMenuItem(int item);
    CV_Menu* menu() const { return menu_; }
    ~CV_PhoneNumCtrl() override;

private:
    CV_Menu* menu_ = nullptr;
};

// The friend menu all friend rows share (made on first use on the main window), or null.
CHATDESK_API CV_Menu* friendMenu();

// The friend row of a user id in the friend tree, by the list the library lent last, or null.
CHATDESK_API CV_PeerCtrl* FindFriendRow(CV_TreeCtrl* tree, std::uint32_t userId);

// The head picture of a head number under the client folder, or the stand-in picture when that file
// does not exist.
CHATDESK_API std::string headPicturePath(unsigned head);

}  // namespace chatdesk
