/*
 * Gives the contact tree's rows their behaviour: groups, friends, phonebook contacts and phone
 * numbers, plus the tree's own menu for adding a group. A right click makes or reuses a menu on
 * the main window, popAtMouse shows it, and the chosen index comes back to the row's onMenuItem,
 * which opens a dialog, asks the messaging session or changes the tree. The main window, session
 * and contact list all come from moduleState() and may be missing. Friend rows hold a user id in
 * key_ and fetch the record anew with FindFriend. Menus and chat dialogs are children of the main
 * window, not of the row, so kept pointers go through alive before reuse and the rows delete them
 * by hand.
 */
#include "chatdesk/ContactRows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chatdesk/ContactTreeBuild.h"
#include "chatdesk/Module.h"
#include "chatdesk/widgets/Menu.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/PeerTexts.h"
#include "chatdesk/windows/Phonebook.h"
#include "chatdesk/windows/PhonePad.h"
#include "im/ImSession.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "qel2ex/Scroll.h"
#include "render/windows/Window.h"
#include "render/textelements/Text.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_GroupCtrl, CV_TreeCtrl, CV_TreeCtrl::GetRecordName(), "CV_GroupCtrl")
QEL_ELEMENT_DEFINE(CV_PeerCtrl, CV_TreeCtrl, CV_TreeCtrl::GetRecordName(), "CV_PeerCtrl")
QEL_ELEMENT_DEFINE(CV_LinkMan, CV_TreeCtrl, CV_TreeCtrl::GetRecordName(), "CV_LinkMan")
QEL_ELEMENT_DEFINE(CV_PhoneNumCtrl, CV_TreeCtrl, CV_TreeCtrl::GetRecordName(), "CV_PhoneNumCtrl")

namespace {

constexpr int kRenameBackground = 16755370;  // 0xFFAAAA

// "Linkman.gif" becomes "Skins\Default\Img\Linkman.gif" under the client's folder. A path of 600
// bytes or more is cut to fit the buffer.
std::string skinPicture(const char* file) {
    char path[600];
    std::snprintf(path, sizeof path, "%s\\%s\\%s\\%s\\%s", GetImFolder(), "Skins", "Default", "Img", file);
    return path;
}

std::string headImagesFile(const char* file) {
    char path[600];
    std::snprintf(path, sizeof path, "%s\\%s\\%s", GetImFolder(), "HeadImages", file);
    return path;
}

// The group row's rename field: renaming ends when it loses the focus or takes Enter.
class GroupRenameField : public Edit {
public:
    explicit GroupRenameField(CV_GroupCtrl* group) : group_(group) {}
    void OnLostFocus() override {
        Edit::OnLostFocus();
        // Hiding the field after Enter can take its focus and lead here again. By then setRenaming
        // has cleared its flag, so the second call returns at once.
        group_->setRenaming(false);
    }
    bool OnKeyDown(int key) override {
        // Enter is consumed during a rename; at other times it goes to Edit like any other key.
        if (key == 13 && group_->isRenaming()) {
            group_->setRenaming(false);
            return true;
        }
        return Edit::OnKeyDown(key);
    }

private:
    CV_GroupCtrl* group_;
};

// "SetInterval" with two integers is accepted and ignored by every row class.
bool isIgnoredInterval(int code, const char* args) {
    static const int setInterval = System::hascord("SetInterval", -1);
    if (code != setInterval) return false;
    PARAM params[2];
    // The values are dropped and the parse result is not looked at, so a call with wrong arguments
    // counts as handled too.
    Item::getParamByStr("ii", args, params);
    return true;
}

// Null when there is no main window and also when it is of another class, so callers test the
// result.
CV_DlgParlee* mainWindow() { return dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow); }

// An element a row keeps on the main window that may go before the row does (menus, the chat
// dialog): null once it was deleted, or when the main window that holds it is gone.
template <typename T>
T* alive(T* element) {
    Item* main = moduleState().mainWindow;
    // The order matters: ISSAFE is asked before getParent, so that a deleted element is not
    // dereferenced.
    return element && main && ItemActive::ISSAFE(element) && element->getParent() == main ? element : nullptr;
}

// A menu of the skin's script class, made on the main window and kept by the caller; null when the
// skin has no such menu class.
CV_Menu* makeMenu(const char* scriptClass) {
    Item* main = moduleState().mainWindow;
    Item* made = main ? main->NEW(scriptClass, nullptr, false) : nullptr;
    auto* menu = dynamic_cast<CV_Menu*>(made);
    // An element of another class cannot serve as a menu; it is deleted here, or it would stay on
    // the main window with nobody keeping it.
    if (made && !menu) made->del();
    return static_cast<CV_Menu*>(ItemActive::REF(menu));
}

// Called from the row destructors. If the main window went first, alive gives null and nothing is
// deleted twice.
void dropMenu(CV_Menu* menu) {
    if (CV_Menu* kept = alive(menu)) kept->del();
}

// Shows a row's menu at the mouse; the chosen item reaches onItem with the context.
void popAtMouse(CV_Menu* menu, MenuCallback onItem, void* context) {
    if (!menu) return;
    // Set again at each popup, because a shared menu may still carry the context of the row that
    // used it last.
    menu->SetCallback(onItem, context);
    menu->Popup(0, 0, CV_Menu::kAtCursor);
}

// The first channel of the main window, where the dial pad is, the number in the pad.
void showDialPad(const char* number) {
    CV_DlgParlee* main = mainWindow();
    if (!main) return;
    // The channel is switched before the pad is looked up, so it changes even when no pad is found
    // and the number is dropped.
    main->selectChannel(0);
    if (auto* pad = dynamic_cast<CV_DlgPhone*>(childOf(main, "nChannel_Phone"))) pad->setNumber(number);
}

}  // namespace

// A linear search in which the first record with the id wins. The result points into the contact
// list, so it must not be kept past the life of that list.
const wobbin::PeerRecord* FindFriend(const wobbin::ContactListRecord* contacts, std::uint32_t userId) {
    if (!contacts) return nullptr;
    // The library checked the record's length against its friend count when it lent it.
    const wobbin::PeerRecord* friends = contacts->friends();
    for (int i = 0; i < contacts->friendCount(); ++i) {
        if (friends[i].userId() == userId) return &friends[i];
    }
    return nullptr;
}

const wobbin::PeerRecord* FindFriend(std::uint32_t userId) { return FindFriend(moduleState().contacts, userId); }

std::string headPicturePath(unsigned head) {
    char name[16];
    // The largest 32-bit number has 10 digits; with ".gif" and the terminator that makes 15 bytes,
    // so the 16-byte buffer is enough.
    std::snprintf(name, sizeof name, "%u.gif", head);
    std::string path = headImagesFile(name);
    // The fallback is not checked in its turn, so the returned path may name a file that does not
    // exist.
    if (!IsExistingFile(path.c_str())) path = headImagesFile("FriendHead.gif");
    return path;
}

// There are three outcomes. A text means refuse and say why; null with *silent set means refuse
// without a word; null with *silent clear means delete. Group 1 of the friend tree is refused
// silently, group 1 of another tree gets the first message, and group 7 gets the second one if it
// has members and is deletable if it has none. A null tree name counts as another tree.
const char* groupDeleteRefusal(const char* treeName, int groupId, bool hasMembers, bool* silent) {
    *silent = false;
    if (treeName && std::strcmp(treeName, kFriendTreeName) == 0 && groupId >= 0 && groupId <= 2) {
        *silent = true;
        return nullptr;
    }
    if (groupId == 1) return "该组为系统缺省组,不能删除";
    if (hasMembers) return "删除组前请先清除组内的成员";
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// CV_GroupCtrl

std::intptr_t CV_GroupCtrl::fun(int code, const char* args, Item* caller) {
    if (isIgnoredInterval(code, args)) return 1;
    return CV_TreeCtrl::fun(code, args, caller);
}

void CV_GroupCtrl::OnCreat() {
    CV_TreeCtrl::OnCreat();
    setPicture(0, skinPicture("group_Back.gif").c_str());
    setPicture(1, skinPicture("group_Front.gif").c_str());
    leaveUpdateAfterFirstPass();
    // When the child is refused the row goes on without a rename field, and setRenaming then does
    // nothing.
    if (refuseNewChild("edit")) return;
    // The field is a local subclass of Edit, so the steps are done by hand: it gets its class
    // name, is appended to the row, and then receives OnCreat.
    auto* field = new GroupRenameField(this);
    field->setZmlClassName("edit");
    append(field, nullptr, 1);
    field->OnCreat();
    renameField_ = field;
    Item* made = field;
    made->setPos(20, 2);
    // The qualified call runs Item2D's own setSize, not an override of it.
    made->Item2D::setSize(120, 18);
    made->setBgcolor(kRenameBackground);
    field->setFont("宋体", -1, 12);
    field->setDrawstartx(2);
    field->setYcenter(1);
    field->setMaxsize(16);
    field->setChoicebkcolor("#CCCCCC");
    field->setSelectall(true);
    made->setVisible(false);
}

void CV_GroupCtrl::OnLostFocus() {
    CV_TreeCtrl::OnLostFocus();
    // Starting a rename moves the focus from the row to its field, which can bring us here. That
    // must not end the rename, so it ends only if the field does not have the focus.
    if (renaming_ && !(renameField_ && renameField_->isFocus())) setRenaming(false);
}

bool CV_GroupCtrl::OnKeyDown(int key) {
    if (key == 13 && renaming_) {
        setRenaming(false);
        return true;
    }
    return CV_TreeCtrl::OnKeyDown(key);
}

// Swaps the row's label for the edit field and back. Ending a rename shows the typed name and, in
// the phonebook tree, also writes it into the group's record; in other trees the change stops at
// the display. Ending a rename that is not running does nothing.
void CV_GroupCtrl::setRenaming(bool on) {
    if (!renameField_) return;
    if (on) {
        // Set before setFocus, so that a focus callback arriving during the switch already sees a
        // rename in progress.
        renaming_ = true;
        if (textElement_) textElement_->setVisible(false);
        renameField_->setVisible(true);
        renameField_->setSrc(text_);
        renameField_->setFocus(true);
        return;
    }
    if (!renaming_) return;
    // Cleared before the field is hidden, so that a lost-focus callback caused by the hiding does
    // not end the rename a second time.
    renaming_ = false;
    renameField_->setVisible(false);
    const char* typed = renameField_->getSrc();
    // Copied before other elements are touched. Null counts as an empty name, which is accepted
    // like any other.
    std::string name = typed ? typed : "";
    if (textElement_) {
        textElement_->setVisible(true);
        // Only the display changes; the stored row text stays as it was.
        textElement_->setSrc(name.c_str());
    }
    if (std::strcmp(containerName(), kPhonebookTreeName) != 0) return;
    wobbin::ImSession* im = moduleState().im;
    if (!im || !im->GetPhonebookGroups) return;
    // Starts out empty: if the session fills nothing in, the loop below runs zero times and there
    // is nothing to release.
    wobbin::ImList list{nullptr, nullptr};
    im->GetPhonebookGroups(im, &list);
    // Room for 10 bytes and a terminator, matching the 11 bytes that putText is given in the
    // record.
    char cut[11];
    copyGbkCut(cut, name.c_str(), 10);
    for (wobbin::ImListNode* node = list.first; node; node = node->next) {
        auto* group = static_cast<wobbin::PhonebookGroupRecord*>(node->payload);
        if (group && group->id() == key_) {
            // Writes through the list's payload pointer, so this must happen before the list is
            // released.
            wobbin::detail::putText(group->bytes + 1, 11, cut);
            break;
        }
    }
    if (list.release) list.release(&list);
}

// Item 0 adds a member, 1 deletes the group and 2 renames it. OnMouseUpR forbids items 1 and 2 by
// these same numbers, so the two must change together.
void CV_GroupCtrl::onMenuItem(int item) {
    if (item == 0) {
        // Adding a member: the search in the friend tree, a new contact of this group in the phonebook.
        CV_DlgParlee* main = mainWindow();
        if (main && std::strcmp(containerName(), kFriendTreeName) == 0) main->showDialog("CDlgSearch", "show");
        else if (main && std::strcmp(containerName(), kPhonebookTreeName) == 0) showPhonebookEditor(key_, nullptr, true);
        return;
    }
    if (item == 2) {
        setRenaming(true);
        return;
    }
    if (item != 1) return;
    bool silent = false;
    if (const char* refusal =
            groupDeleteRefusal(containerName(), static_cast<int>(key_), !children_.empty(), &silent)) {
        ShowClientMessage(moduleState().mainWindow, refusal, "Quillora");
        return;
    }
    // This row stands for the group being deleted, so nothing of the row is touched after the
    // call.
    if (!silent) deleteContactGroup(container(), static_cast<int>(key_), moduleState().im);
}

CV_GroupCtrl::~CV_GroupCtrl() { dropMenu(menu_); }

bool CV_GroupCtrl::OnMouseUpR(MouseEvent* event, int x, int y) {
    CV_TreeCtrl::OnMouseUpR(event, x, y);
    const char* tree = containerName();
    if (std::strcmp(tree, kPickerTreeName) == 0) return true;
    // Made at the first right click and kept; made again if it has been deleted since.
    if (!alive(menu_)) menu_ = makeMenu("CAddMemberMenu");
    if (!menu_) return true;
    const bool friends = std::strcmp(tree, kFriendTreeName) == 0;
    // In the friend tree, deleting and renaming are forbidden. The state is set at each click, in
    // both directions.
    menu_->SetItemForbid(1, friends);
    menu_->SetItemForbid(2, friends);
    // The lambda captures nothing, so that it can be passed as a plain function; the row travels
    // as the untyped context and must be cast back to the same type.
    popAtMouse(menu_, [](int item, void* row) { static_cast<CV_GroupCtrl*>(row)->onMenuItem(item); }, this);
    return true;
}

// --- the tree's own menu ---

bool CV_TreeContainer::OnMouseUpR(MouseEvent* event, int x, int y) {
    const bool handled = CV_TreeCtrl::OnMouseUpR(event, x, y);
    // A tree without a name matches neither name below, so it gets the menu as the phonebook tree
    // does.
    const char* name = getName() ? getName() : "";
    if (std::strcmp(name, kPickerTreeName) == 0 || std::strcmp(name, kFriendTreeName) == 0) return handled;
    if (!alive(addGroupMenu_)) addGroupMenu_ = makeMenu("CAddGroupMenu");
    popAtMouse(addGroupMenu_, [](int item, void* tree) { static_cast<CV_TreeContainer*>(tree)->onAddGroupMenu(item); },
               this);
    return true;
}

void CV_TreeContainer::onAddGroupMenu(int item) {
    if (item != 0) return;
    CV_DlgParlee* main = mainWindow();
    // Looked up by name on the main window, so the tree that gets the group is the one found
    // there.
    auto* tree = main ? dynamic_cast<CV_TreeContainer*>(childOf(main, getName())) : nullptr;
    if (!addContactGroup(tree, kNewGroupName, moduleState().im)) return;
    tree->scrollToEnd();
}

// Clearing the pointer makes the next right click build a new menu.
void CV_TreeContainer::dropAddGroupMenu() {
    dropMenu(addGroupMenu_);
    addGroupMenu_ = nullptr;
}

// Builds an index for this one group. A caller with several groups can build it once and pass it
// to the other overload.
void CV_GroupCtrl::sortByPresence() { sortByPresence(indexFriends(moduleState().contacts)); }

// The index holds pointers into the contact list and must be dropped before that list is replaced.
CV_GroupCtrl::FriendIndex CV_GroupCtrl::indexFriends(const wobbin::ContactListRecord* contacts) {
    FriendIndex index;
    if (!contacts) return index;
    index.reserve(contacts->friendCount());
    const wobbin::PeerRecord* friends = contacts->friends();
    // emplace keeps the first entry of a user id, as FindFriend does.
    for (int i = 0; i < contacts->friendCount(); ++i) index.emplace(friends[i].userId(), &friends[i]);
    return index;
}

// Splits the rows in two rather than sorting them fully: those with status 0 or 4 go last, and
// each part keeps its order. Rows with status 1, 0, 2, 4 end up as 1, 2, 0, 4. A row without a
// record stays in the front part. Only the order in children_ changes; no layout is done here.
void CV_GroupCtrl::sortByPresence(const FriendIndex& index) {
    if (children_.empty() || std::strcmp(containerName(), kFriendTreeName) != 0) return;
    std::vector<CV_TreeCtrl*> kept, last;
    for (CV_TreeCtrl* row : children_) {
        const auto found = index.find(static_cast<std::uint32_t>(row->key()));
        const wobbin::PeerRecord* peer = found == index.end() ? nullptr : found->second;
        const bool away = peer && (peer->status() == 0 || peer->status() == 4);
        (away ? last : kept).push_back(row);
    }
    kept.insert(kept.end(), last.begin(), last.end());
    children_.swap(kept);
}

// ---------------------------------------------------------------------------------------------------
// CV_PeerCtrl

std::intptr_t CV_PeerCtrl::fun(int code, const char* args, Item* caller) {
    if (isIgnoredInterval(code, args)) return 1;
    return CV_TreeCtrl::fun(code, args, caller);
}

void CV_PeerCtrl::OnCreat() {
    CV_TreeCtrl::OnCreat();
    if (textElement_) textElement_->setPos(28, 0);
    shade_ = NEW("item", nullptr, true);
    if (shade_) shade_->setBgcolor(0);
}

bool CV_PeerCtrl::OnMouseDownL(MouseEvent* event, int x, int y) {
    // A press on a row whose friend is no longer in the contact list is consumed here and does not
    // reach the tree's handling.
    if (!FindFriend(static_cast<std::uint32_t>(key_))) return true;
    return CV_TreeCtrl::OnMouseDownL(event, x, y);
}

bool CV_PeerCtrl::OnMouseUpL(MouseEvent*, int, int) { return true; }

bool CV_PeerCtrl::OnMouseDownR(MouseEvent*, int, int) { return true; }

void CV_PeerCtrl::showPicturesForState() {
    // Head and overlay are both drawn whatever the expanded state.
    for (Item* picture : pictures_) {
        if (picture) picture->setVisible(true);
    }
}

// Brings the row in line with the friend's record: shade, head, presence overlay and any open
// chat. Without a record the row keeps its last look.
void CV_PeerCtrl::refresh() {
    const wobbin::PeerRecord* peer = FindFriend(static_cast<std::uint32_t>(key_));
    if (!peer) return;
    const int status = peer->status();
    if (shade_) {
        shade_->setBgcolor(0);
        // The same two states that sortByPresence moves to the end get -100; the others get 100.
        shade_->setAlpha(status == 0 || status == 4 ? -100 : 100);
    }
    setPicture(0, headPicturePath(peer->head()).c_str());
    setPicture(1, presenceOverlayFile(status));
    // Runs after both setPicture calls, so that the pictures just set are the ones made square at
    // the row's height.
    for (Item* picture : pictures_) {
        if (picture) picture->Item2D::setSize(getHeight(), getHeight());
    }
    // An open chat follows the friend's state: its title, and whether its input takes text.
    if (auto* chat = dynamic_cast<ChatPeer*>(alive(chat_))) chat->refresh();
}

bool CV_PeerCtrl::OnDelete() {
    // The dialog is a child of the main window and would outlive the row. Clearing the pointer
    // afterwards leaves the destructor nothing to delete again.
    if (Item* chat = alive(chat_)) chat->del();
    chat_ = nullptr;
    return CV_TreeCtrl::OnDelete();
}

CV_PeerCtrl::~CV_PeerCtrl() {
    // A row freed without being deleted first still takes its dialog along.
    if (Item* chat = alive(chat_)) chat->del();
}

// One menu serves all friend rows, so no row's destructor drops it. It is made again once it, or
// the main window holding it, is gone.
CV_Menu* friendMenu() {
    static CV_Menu* menu = nullptr;
    if (!alive(menu)) menu = makeMenu("C_FriendMenu");
    return menu;
}

bool CV_PeerCtrl::OnMouseUpR(MouseEvent*, int, int) {
    // The menu is shared: it carries the user id, and the row is looked up again when an item is chosen
    // (the tree may have been rebuilt meanwhile).
    popAtMouse(
        friendMenu(),
        [](int item, void* user) {
            CV_DlgParlee* main = mainWindow();
            // The context is the user id itself stored in a pointer, not an address, and it must
            // not be dereferenced. If no row is found for it, the choice is dropped.
            const auto userId = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(user));
            if (CV_PeerCtrl* row = main ? FindFriendRow(main->friendTree(), userId) : nullptr) row->onMenuItem(item);
        },
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(key_)));
    return true;
}

bool CV_PeerCtrl::OnLBDClick(MouseEvent* event, int x, int y) {
    CV_TreeCtrl::OnLBDClick(event, x, y);
    openChat("show");
    return true;
}

void CV_PeerCtrl::onMenuItem(int item) {
    const wobbin::PeerRecord* peer = FindFriend(static_cast<std::uint32_t>(key_));
    if (!peer) return;
    wobbin::ImSession* im = moduleState().im;
    // The item's meaning depends on the friend's group, so the index is translated first. The
    // group comes from the current record and may differ from the one at the time of the click.
    switch (menuAction(peer->group(), item)) {
        case MenuAction::Chat:
            openChat("show");
            break;
        case MenuAction::Profile:
            if (im && im->IsOnline(im) > 0) im->RequestPeerInfo(im, peer->userId());
            break;
        case MenuAction::Delete:
            deleteFriend();
            break;
        case MenuAction::Dial:
            showDialPad(accountText(*peer).c_str());
            break;
        case MenuAction::Card:
            if (CV_DlgParlee* main = mainWindow()) main->showPeerCard("show", peer->userId());
            break;
        case MenuAction::None:
            break;
    }
}

// Reuses the row's dialog or makes one, then shows it in the given mode. The dialog is told its
// friend before it is shown and is refreshed after. If the skin yields no dialog, nothing happens.
void CV_PeerCtrl::openChat(const char* mode) {
    const auto userId = static_cast<std::uint32_t>(key_);
    if (!FindFriend(userId)) return;
    if (!alive(chat_)) {
        Item* main = moduleState().mainWindow;
        chat_ = main ? ItemActive::REF(main->NEW("CDlgChat", nullptr, false)) : nullptr;
        if (!chat_) return;
    }
    auto* peer = dynamic_cast<ChatPeer*>(chat_);
    if (peer) peer->setPeer(userId);
    if (auto* window = dynamic_cast<Window*>(chat_)) window->showWindow(mode);
    if (peer) peer->refresh();
    chat_->repaint();
}

void CV_PeerCtrl::handleChatEvent(const wobbin::ImEvent& event) {
    if (!FindFriend(static_cast<std::uint32_t>(key_))) return;
    if (event.code != wobbin::kEventChat) {
        // Events other than chat messages do not open a dialog; without one they are dropped.
        if (auto* peer = dynamic_cast<ChatPeer*>(alive(chat_))) peer->deliver(event);
        return;
    }
    // Remembered now, because after openChat the dialog exists in both cases and the repeated
    // setup below is meant for one that was already there.
    const bool open = alive(chat_) != nullptr;
    if (!open) openChat("min");  // which also tells the new dialog its friend and refreshes it
    // Asked again, since openChat may have failed to make a dialog.
    Item* chat = alive(chat_);
    if (!chat) return;
    if (open) {
        if (auto* peer = dynamic_cast<ChatPeer*>(chat)) {
            peer->setPeer(static_cast<std::uint32_t>(key_));
            peer->refresh();
        }
        chat->repaint();
    }
    if (auto* window = dynamic_cast<Window*>(chat)) {
        HWND native = window->getHWnd();
        // Flashes when another window has the foreground, as is the case for a dialog that was
        // just opened minimised behind it.
        if (native && platform::getForegroundWindow() != native) platform::flashWindow(native, true);
    }
    // Delivered last, when the dialog, new or old, already knows its friend.
    if (auto* peer = dynamic_cast<ChatPeer*>(chat)) peer->deliver(event);
}

// Returns 0 when the friend has no record and 1 otherwise, even if the user answers No. It sends a
// request to the session and does not take the row out of the tree.
int CV_PeerCtrl::deleteFriend() {
    const wobbin::PeerRecord* peer = FindFriend(static_cast<std::uint32_t>(key_));
    if (!peer) return 0;
    char question[128];
    // Zone and number are joined without a separator: zone 12 and number 345 read "12345",
    // followed by the nickname in brackets.
    std::snprintf(question, sizeof question, "你确定要删除好友%u%u[%s]吗?\n", static_cast<unsigned>(peer->zone()),
                  static_cast<unsigned>(peer->number()), peer->nickname());
    auto* window = dynamic_cast<Window*>(moduleState().mainWindow);
    const int answer = platform::messageBox(window ? window->getHWnd() : nullptr, question, "Quillora", MB_YESNO);
    wobbin::ImSession* im = moduleState().im;
    if (answer == IDYES && im && im->IsOnline && im->IsOnline(im) && im->ModifyFriend) {
        im->ModifyFriend(im, 1, static_cast<std::intptr_t>(peer->userId()), peer->group());
    }
    return 1;
}

// Translates a menu index by the friend's group. Item 1 is the card in group 0 but dials in groups
// 1 and 2, and deleting is item 3 in the one and item 9 in the others. The numbers follow the item
// order of the skin's menu, so a change there needs one here.
CV_PeerCtrl::MenuAction CV_PeerCtrl::menuAction(int group, int item) {
    if (group == 0) {
        switch (item) {
            case 0:
                return MenuAction::Chat;
            case 1:
                return MenuAction::Card;
            case 2:
                return MenuAction::Profile;
            case 3:
                return MenuAction::Delete;
            default:
                return MenuAction::None;
        }
    }
    if (group == 1 || group == 2) {
        switch (item) {
            case 0:
                return MenuAction::Chat;
            case 1:
                return MenuAction::Dial;
            case 6:
                return MenuAction::Card;
            case 7:
                return MenuAction::Profile;
            case 9:
                return MenuAction::Delete;
            default:
                return MenuAction::None;
        }
    }
    // Groups the user made have the menu, but its items do nothing.
    return MenuAction::None;
}

// ---------------------------------------------------------------------------------------------------
// CV_LinkMan and CV_PhoneNumCtrl

std::intptr_t CV_LinkMan::fun(int code, const char* args, Item* caller) {
    if (isIgnoredInterval(code, args)) return 1;
    return CV_TreeCtrl::fun(code, args, caller);
}

void CV_LinkMan::OnCreat() {
    CV_TreeCtrl::OnCreat();
    const std::string picture = skinPicture("Linkman.gif");
    // Both states get the same picture, so the row looks alike in either.
    setPicture(0, picture.c_str());
    setPicture(1, picture.c_str());
    leaveUpdateAfterFirstPass();
    // Worked out once, here. With a scroll width of 12 and an indent of 20 the third value is -(12
    // + 20 + 16) = -48.
    geometry_ = Geometry{-100, 20, -(scrollWidth_ + indent_ + 16), 0};
}

CV_LinkMan::~CV_LinkMan() { dropMenu(menu_); }

bool CV_LinkMan::OnMouseUpR(MouseEvent* event, int x, int y) {
    CV_TreeCtrl::OnMouseUpR(event, x, y);
    if (std::strcmp(containerName(), kPhonebookTreeName) != 0) return true;
    if (!alive(menu_)) menu_ = makeMenu("CLinkmanMenu");
    popAtMouse(menu_, [](int item, void* row) { static_cast<CV_LinkMan*>(row)->onMenuItem(item); }, this);
    return true;
}

void CV_LinkMan::onMenuItem(int item) {
    // The false marks an existing entry being edited; the group row passes true and no entry to
    // add one.
    if (item == 0) showPhonebookEditor(key_, static_cast<wobbin::PhonebookEntry*>(data_), false);
    else if (item == 1) deleteContact();
}

// Asks the user, has the session delete the entry, then removes the row. Returns 0 if the user
// declines or the group's row is not found, otherwise what removeChild reports.
int CV_LinkMan::deleteContact() {
    char question[96];
    std::snprintf(question, sizeof question, "你确定要删除联系人[%s]吗?\n", text_);
    auto* window = dynamic_cast<Window*>(moduleState().mainWindow);
    if (platform::messageBox(window ? window->getHWnd() : nullptr, question, "Quillora", MB_YESNO) != IDYES) return 0;
    auto* entry = static_cast<wobbin::PhonebookEntry*>(data_);
    CV_TreeContainer* tree = container();
    // Found through the entry before the session is asked to delete it, because the entry is not
    // read after that.
    CV_TreeCtrl* group = tree && entry ? tree->findChild(entry->group()) : nullptr;
    wobbin::ImSession* im = moduleState().im;
    if (im && im->DeletePhonebookContact && entry) im->DeletePhonebookContact(im, entry);
    if (!group || !tree) return 0;
    // The row goes last: it is deleted by its removal.
    const int removed = group->removeChild(this);
    tree->relayout();
    return removed;
}

std::intptr_t CV_PhoneNumCtrl::fun(int code, const char* args, Item* caller) {
    if (isIgnoredInterval(code, args)) return 1;
    return CV_TreeCtrl::fun(code, args, caller);
}

void CV_PhoneNumCtrl::OnCreat() {
    CV_TreeCtrl::OnCreat();
    std::string picture = skinPicture("PhoneNum.gif");
    // A skin without its own phone picture falls back to the one among the head images.
    if (!IsExistingFile(picture.c_str())) picture = headImagesFile("Phone.gif");
    setPicture(0, picture.c_str());
    setPicture(1, picture.c_str());
    leaveUpdateAfterFirstPass();
}

CV_PhoneNumCtrl::~CV_PhoneNumCtrl() { dropMenu(menu_); }

bool CV_PhoneNumCtrl::OnLBDClick(MouseEvent* event, int x, int y) {
    CV_TreeCtrl::OnLBDClick(event, x, y);
    // A double click does the same as the menu's first item: it puts the number in the dial pad.
    onMenuItem(0);
    return true;
}

bool CV_PhoneNumCtrl::OnMouseUpR(MouseEvent* event, int x, int y) {
    CV_TreeCtrl::OnMouseUpR(event, x, y);
    if (!alive(menu_)) menu_ = makeMenu("C_PhoneMenu");
    popAtMouse(menu_, [](int item, void* row) { static_cast<CV_PhoneNumCtrl*>(row)->onMenuItem(item); }, this);
    return true;
}

void CV_PhoneNumCtrl::onMenuItem(int item) {
    if (item == 0) showDialPad(dialNumber());
}

// The row's text is a label, a colon and the number: "Home:1234" gives "1234". The first colon
// counts, and a text without one gives an empty string. The result points into text_ and is valid
// while that text is unchanged.
const char* CV_PhoneNumCtrl::dialNumber() const {
    const char* colon = std::strchr(text_, ':');
    return colon ? colon + 1 : "";
}

}  // namespace chatdesk
