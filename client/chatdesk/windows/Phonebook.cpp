/*
 * Runs two dialogs over the IM library's phonebook: a picker whose ticked numbers go into a
 * panel's receiver field, and an editor that adds or changes one contact. The picker is refilled
 * before it is shown, with rows for groups, contacts and numbers, and on OK its tree is walked for
 * ticked number rows. The editor must be opened with key, entry and mode before a save, which
 * checks the input, updates the library's record or sends a new one, and then brings the main
 * window's tree in line. Contact rows hold addresses of library records, so their lists stay alive
 * with the rows.
 */
#include "chatdesk/windows/Phonebook.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "chatdesk/Module.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/MessagingChecks.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"
#include "im/ImSession.h"
#include "render/textelements/Text.h"

namespace chatdesk {

// The row class names given here are the strings that fill and numberRows hand to addChild; a
// renamed class has to change in both places.
QEL_ELEMENT_DEFINE(CV_PBGroupCtrl, CV_GroupCtrl, CV_GroupCtrl::GetRecordName(), "CV_PBGroupCtrl")
QEL_ELEMENT_DEFINE(CV_PBLinkMan, CV_LinkMan, CV_LinkMan::GetRecordName(), "CV_PBLinkMan")
QEL_ELEMENT_DEFINE(CV_PBPhoneNumCtrl, CV_PhoneNumCtrl, CV_PhoneNumCtrl::GetRecordName(), "CV_PBPhoneNumCtrl")
QEL_ELEMENT_DEFINE(CV_DlgPhoneBook, Window, Window::GetRecordName(), "CV_DlgPhoneBook")
QEL_ELEMENT_DEFINE(CV_DlgAddPhone, Window, Window::GetRecordName(), "CV_DlgAddPhone")

namespace {

constexpr const char* kCaption = "Quillora";
// The index is also the number row's key under its contact: 0 mobile, 1 fixed line, 2 PHS. save
// finds the rows again by these keys, so the order must match the number arrays in numberRows,
// open and save.
constexpr const char* kNumberLabels[3] = {"手机:%s", "固话:%s", "小灵通:%s"};

// Null when there is no main window or it is of another class; callers test for it.
CV_DlgParlee* mainWindow() { return dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow); }

// The path is cut at 599 bytes, the buffer less its ending zero.
std::string skinFile(const char* file) {
    char path[600];
    std::snprintf(path, sizeof path, "%s\\Skins\\Default\\Img\\%s", GetImFolder(), file);
    return path;
}

// A null picture is accepted, so callers can pass on a child that could not be made.
void setPictureFile(Item* picture, const char* file) {
    if (!picture) return;
    picture->setSrc(skinFile(file).c_str());
    picture->setAlpha(0);
}

// The two row pictures of a picker row: collapsed and expanded, 9 by 9.
void placeRowPictures(CV_TreeCtrl* row, int y, const char* expanded, const char* collapsed, int textX) {
    // Picture 0 of a row is the expanded one and picture 1 the collapsed one.
    const char* files[2] = {expanded, collapsed};
    for (int i = 0; i < 2; ++i) {
        Item* picture = row->picture(i);
        if (!picture) continue;
        setPictureFile(picture, files[i]);
        picture->setPos(0, y);
        // The qualified name calls Item2D's own setSize, passing over any override in the
        // picture's class.
        picture->Item2D::setSize(9, 9);
    }
    // Setting the state the row already has applies it again, now that both pictures have their
    // new files and places.
    row->setExpanded(row->isExpanded());
    if (Text* text = row->textElement()) text->setPos(textX, 0);
}

// Makes three rows for every contact, even for numbers that are empty; such a row shows its label
// alone. handOver therefore has to skip empty numbers, and save can count on the keys 0 to 2.
void numberRows(CV_TreeCtrl* contact, const wobbin::PhonebookEntry& entry, const char* className) {
    const char* numbers[3] = {entry.mobile(), entry.fixedLine(), entry.phs()};
    for (int k = 0; k < 3; ++k) {
        char text[64];
        std::snprintf(text, sizeof text, kNumberLabels[k], numbers[k]);
        contact->addChild(k, text, nullptr, className, nullptr);
    }
}

// A list that was never filled has a null release function and is left alone, so this may also
// follow a failed call.
void releaseList(wobbin::ImList& list) {
    if (list.release) list.release(&list);
}

// Another contact of the group already has that name: the library knows a contact by its group and
// name, so saving a second one would overwrite the first one's numbers.
bool nameTakenInGroup(std::uint8_t group, const char* name, const wobbin::PhonebookEntry* self) {
    // Without a session nothing can be compared and the name counts as free; the same holds below
    // when the library refuses the list.
    if (!im()) return false;
    wobbin::ImList contacts{nullptr, nullptr};
    if (im()->GetPhonebookContacts(im(), group, &contacts) < 0) {
        releaseList(contacts);
        return false;
    }
    bool taken = false;
    for (wobbin::ImListNode* node = contacts.first; node && !taken; node = node->next) {
        auto* other = static_cast<const wobbin::PhonebookEntry*>(node->payload);
        // The contact being edited is told apart by its address, not its name, so saving it under
        // its old name is no clash. Names are compared byte for byte.
        taken = other && other != self && std::strcmp(other->name(), name) == 0;
    }
    releaseList(contacts);
    return taken;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The picker's rows

void PickerTick::create(CV_TreeCtrl* row, const Layout& layout) {
    tick_ = row->NEW("img", nullptr, true);
    if (tick_) {
        // The tick pictures are 13 by 13: the size is known before the picture is read.
        tick_->setPos(layout.tickX, layout.tickY);
        tick_->Item2D::setSize(13, 13);
    }
    // Starts with the unticked picture. This works without a tick picture too, since
    // setPictureFile ignores null.
    show(CV_TreeCtrl::UNTICKED);
}

// Any state other than TICKED and PARTLY shows the empty box. Only the picture changes here; the
// state itself belongs to the row.
void PickerTick::show(std::uint8_t state) {
    const char* file = state == CV_TreeCtrl::TICKED  ? "BaseCtrl\\CheckBox_Sel.gif"
                       : state == CV_TreeCtrl::PARTLY ? "BaseCtrl\\CheckBox_SomeSel.gif"
                                                      : "BaseCtrl\\CheckBox_NSel.gif";
    setPictureFile(tick_, file);
}

void PickerTick::press(int x, int y) {
    // A press elsewhere on a row that already has the focus leaves the focus where it was, on the
    // picture of an earlier tick: the picture gives it up, so that this release expands or collapses.
    if (!tick_ || !tick_->isFocus()) return;
    // The right and bottom edges are outside. With a 13 by 13 tick at 15, 2, as in a group row, x
    // 15 to 27 and y 2 to 14 hit, while x 28 misses.
    const bool onPicture = x >= tick_->getX() && x < tick_->getX() + tick_->getWidth() && y >= tick_->getY() &&
                           y < tick_->getY() + tick_->getHeight();
    if (!onPicture) tick_->setFocus(false);
}

bool PickerTick::click(CV_TreeCtrl* row) {
    // A press on the tick picture gives it the focus; the release then lands on the row.
    if (!tick_ || !tick_->isFocus()) return false;
    // A partly ticked row becomes fully ticked, and the next click unticks it. The picture is not
    // touched here; it follows when the new state arrives in the row's setCheckState.
    row->changeCheckState(row->checkState() == CV_TreeCtrl::TICKED ? CV_TreeCtrl::UNTICKED : CV_TreeCtrl::TICKED);
    return true;
}

// The picker rows keep the runtime's own focus, right button and double click: no focus colours, no
// menus (a number row's would dial and switch the main window's channel), no dialling.
#define QEL_PICKER_ROW_EVENTS(Class, Base)                                                       \
    void Class::OnFocus() { Item::OnFocus(); }                                                   \
    bool Class::OnMouseDownR(MouseEvent* event, int x, int y) { return Item::OnMouseDownR(event, x, y); } \
    bool Class::OnMouseUpR(MouseEvent* event, int x, int y) { return Item::OnMouseUpR(event, x, y); }     \
    bool Class::OnLBDClick(MouseEvent* event, int x, int y) { return Item::OnLBDClick(event, x, y); }     \
    bool Class::OnMouseDownL(MouseEvent* event, int x, int y) {                                  \
        tick_.press(x, y);                                                                       \
        return Base::OnMouseDownL(event, x, y);                                                  \
    }                                                                                            \
    bool Class::OnMouseUpL(MouseEvent* event, int x, int y) {                                    \
        if (tick_.click(this)) return Item::OnMouseUpL(event, x, y), true;                          \
        return Base::OnMouseUpL(event, x, y);                                                    \
    }                                                                                            \
    void Class::setCheckState(std::uint8_t state) {                                              \
        Base::setCheckState(state);                                                              \
        tick_.show(state);                                                                       \
    }                                                                                            \
    std::intptr_t Class::fun(int code, const char* args, Item* caller) { return Base::fun(code, args, caller); }

// In each row class the press first lets the tick picture drop an old focus, then runs the base
// class. A release that flipped the tick goes straight to Item and returns true, so the base class
// does not also expand or collapse the row. setCheckState updates the base first and the picture
// after it.
QEL_PICKER_ROW_EVENTS(CV_PBGroupCtrl, CV_GroupCtrl)
QEL_PICKER_ROW_EVENTS(CV_PBLinkMan, CV_LinkMan)
QEL_PICKER_ROW_EVENTS(CV_PBPhoneNumCtrl, CV_PhoneNumCtrl)
#undef QEL_PICKER_ROW_EVENTS

// A group row still ends renaming when it loses the focus, as every group row does.
void CV_PBGroupCtrl::OnLostFocus() {
    // Calls Item's handler directly, so CV_GroupCtrl's own is passed over and the end of renaming
    // has to be handled here.
    Item::OnLostFocus();
    // Focus that moved into the rename field is part of renaming; ending it then would close the
    // field just as the user starts to type.
    if (isRenaming() && !(renameField() && renameField()->isFocus())) setRenaming(false);
}
void CV_PBLinkMan::OnLostFocus() { Item::OnLostFocus(); }
void CV_PBPhoneNumCtrl::OnLostFocus() { Item::OnLostFocus(); }

// The base class runs first, because the pictures and the text element moved here are looked up on
// the row it has set up.
void CV_PBGroupCtrl::OnCreat() {
    CV_GroupCtrl::OnCreat();
    placeRowPictures(this, 3, "PhoneBook\\Spread.gif", "PhoneBook\\Unspread.gif", 30);
    // The group row from left to right: the 9 wide expand picture at x 0, the 13 wide tick at 15
    // to 27, the text from 30.
    tick_.create(this, {15, 2, 3, 30});
}

void CV_PBLinkMan::OnCreat() {
    CV_LinkMan::OnCreat();
    placeRowPictures(this, 5, "PhoneBook\\Spread.gif", "PhoneBook\\Unspread.gif", 50);
    // A contact row has one more picture than a group row. It stands at x 30, where a group's text
    // begins, so the text moves on to 50.
    contactPicture_ = NEW("img", nullptr, true);
    if (contactPicture_) {
        setPictureFile(contactPicture_, "PhoneBook\\LinkMan.gif");
        contactPicture_->setPos(30, 1);
    }
    tick_.create(this, {15, 4, 5, 50});
}

void CV_PBPhoneNumCtrl::OnCreat() {
    CV_PhoneNumCtrl::OnCreat();
    // Both state pictures get the same file and place, so the row looks alike whether it counts as
    // expanded or collapsed. The tick stands left of them at x 0, unlike in the other rows.
    for (int i = 0; i < 2; ++i) {
        setPictureFile(picture(i), "PhoneBook\\Phone.gif");
        if (picture(i)) picture(i)->setPos(15, 2);
    }
    setExpanded(isExpanded());
    if (Text* text = textElement()) text->setPos(30, 0);
    tick_.create(this, {0, 4, 2, 30});
}

// ---------------------------------------------------------------------------------------------------
// CV_DlgPhoneBook

CV_DlgPhoneBook* showPhonebookPicker(int mode) {
    CV_DlgParlee* main = mainWindow();
    auto* picker = main ? dynamic_cast<CV_DlgPhoneBook*>(main->keptDialog("CDlgPhoneBook")) : nullptr;
    if (!picker) return nullptr;
    picker->setMode(mode);
    // Filled before it is shown. While offline, fill returns early and the picker opens with the
    // rows it already had.
    picker->fill();
    picker->showWindow("show");
    return picker;
}

bool CV_DlgPhoneBook::OnDelete() {
    // The main window is told before the base class deletes the dialog, because it hands this
    // dialog out again through keptDialog.
    if (CV_DlgParlee* main = mainWindow()) main->forgetDialog(this);
    return Window::OnDelete();
}

CV_TreeContainer* CV_DlgPhoneBook::tree() {
    return dynamic_cast<CV_TreeContainer*>(childOf(this, kPickerTreeName));
}

void CV_DlgPhoneBook::fill() {
    CV_TreeContainer* rows = tree();
    if (!rows || !im() || im()->IsOnline(im()) <= 0) return;
    // Old rows go before new ones are made; otherwise each opening would add the whole phonebook
    // once more.
    rows->removeAllChildren();
    const CV_TreeCtrl::Geometry was = rows->childGeometry();
    // Only the first two values are replaced; the two adjustments are carried over from the tree.
    rows->setChildGeometry({100, 16, was.adjustWidth, was.adjustHeight});
    wobbin::ImList groups{nullptr, nullptr};
    im()->GetPhonebookGroups(im(), &groups);
    bool any = false;
    for (wobbin::ImListNode* node = groups.first; node; node = node->next) {
        auto* record = static_cast<const wobbin::PhonebookGroupRecord*>(node->payload);
        if (!record) continue;
        any = true;
        CV_TreeCtrl* group = rows->addChild(record->id(), record->name(), nullptr, "CV_PBGroupCtrl", nullptr);
        // Tested before the contacts are fetched, so that skipping the group leaves no list
        // unreleased.
        if (!group) continue;
        wobbin::ImList contacts{nullptr, nullptr};
        im()->GetPhonebookContacts(im(), record->id(), &contacts);
        for (wobbin::ImListNode* entryNode = contacts.first; entryNode; entryNode = entryNode->next) {
            auto* entry = static_cast<wobbin::PhonebookEntry*>(entryNode->payload);
            if (!entry) continue;
            CV_TreeCtrl* contact =
                group->addChild(reinterpret_cast<std::intptr_t>(entry), entry->name(), nullptr, "CV_PBLinkMan", nullptr);
            if (!contact) continue;
            // The entry's address serves as both the row's key and its data, which ties the row to
            // the life of the contacts list.
            contact->setData(entry);
            numberRows(contact, *entry, "CV_PBPhoneNumCtrl");
        }
        // The rows point at the entries (key and data) until they are removed.
        rows->keepUntilCleared([contacts]() mutable { releaseList(contacts); });
    }
    // Group rows are keyed by id, not by the record's address, so this list is released at once,
    // unlike the contact lists.
    releaseList(groups);
    if (any) rows->relayout();
}

namespace {

// Ticked number rows, the last group first, its last contact first, a contact's numbers from the last.
void collectTicked(CV_TreeCtrl* row, std::vector<std::string>& numbers) {
    // Looked up once, on the first call, and kept for all later ones.
    static const int numberClass = System::hascord("CV_PBPhoneNumCtrl", -1);
    const auto& children = row->children();
    if (children.empty()) {
        // A group without contacts is a leaf as well, so the class is tested before the cast to a
        // number row.
        if (row->ISTHISCLASS(numberClass) && row->checkState() == CV_TreeCtrl::TICKED)
            numbers.emplace_back(static_cast<CV_PBPhoneNumCtrl*>(row)->dialNumber());
        return;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // An unticked row ends the walk for its whole branch, while a partly ticked one is
        // entered. This relies on parents not staying UNTICKED above a ticked child.
        if ((*it)->checkState() == CV_TreeCtrl::UNTICKED) continue;
        collectTicked(*it, numbers);
    }
}

}  // namespace

void CV_DlgPhoneBook::handOver() {
    Item* parent = getParent();
    // The receiver field is searched from the grandparent, or from the parent when there is
    // nothing above it.
    Item* from = parent && parent->getParent() ? parent->getParent() : parent;
    // Every mode other than kPickerSongs fills the SMS field.
    auto* field = dynamic_cast<Text*>(childOf(from, mode_ == kPickerSongs ? "nSongPanle_ReceiverEd" : "nSM_ReceiverEd"));
    CV_TreeContainer* rows = tree();
    if (field && rows) {
        std::vector<std::string> numbers;
        collectTicked(rows, numbers);
        for (const std::string& number : numbers) {
            // Ticking a contact can also tick its rows without a number; these must not leave
            // stray commas.
            if (number.empty()) continue;
            Item* element = field;
            element->setFocus(true);
            // The field is read anew for each number, so the comma comes only between entries. An
            // empty field given 111 and 222 ends as 111,222; one that already held 333 ends as
            // 333,111,222.
            if (!fieldText(element).empty()) field->setAppsrc(",");
            field->setAppsrc(number.c_str());
        }
    }
    // Hides even when the field or the tree was not found and nothing was handed over.
    showWindow("hide");
}

std::intptr_t CV_DlgPhoneBook::fun(int code, const char* args, Item* caller) {
    static const int ok = System::hascord("OnOk");
    static const int cancel = System::hascord("OnCancel");
    static const int selectAll = System::hascord("SelectAll");
    if (code == ok) {
        handOver();
    } else if (code == cancel) {
        showWindow("hide");
    } else if (code == selectAll) {
        PARAM p[1];
        // A missing or unreadable argument counts as 0 and unticks everything.
        const int on = Item::getParamByStr("i", args, p) >= 1 ? p[0].value : 0;
        if (CV_TreeContainer* rows = tree()) rows->changeCheckState(on ? CV_TreeCtrl::TICKED : CV_TreeCtrl::UNTICKED);
    } else {
        return Window::fun(code, args, caller);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// CV_DlgAddPhone

CV_DlgAddPhone* showPhonebookEditor(std::intptr_t key, wobbin::PhonebookEntry* entry, bool adding) {
    CV_DlgParlee* main = mainWindow();
    auto* editor = main ? dynamic_cast<CV_DlgAddPhone*>(main->keptDialog("CDlgAddPhone")) : nullptr;
    if (!editor) return nullptr;
    // The same kept dialog serves adding and editing, so its key, entry and mode are set anew
    // before it is shown.
    editor->open(key, entry, adding);
    editor->showWindow("show");
    return editor;
}

CV_DlgAddPhone* showNewPhonebookEntry() {
    CV_DlgParlee* main = mainWindow();
    if (!main) return nullptr;
    auto* phonebook = dynamic_cast<CV_TreeContainer*>(childOf(main, kPhonebookTreeName));
    // The first row's key becomes the new contact's group id, so at least one group has to exist.
    if (!phonebook || phonebook->children().empty()) {
        ShowClientMessage(main, "请先新建一个联系人组", kCaption);
        return nullptr;
    }
    // Opened as new every time: the kept editor may still hold the contact it edited last.
    return showPhonebookEditor(phonebook->children().front()->key(), nullptr, true);
}

bool CV_DlgAddPhone::OnDelete() {
    if (CV_DlgParlee* main = mainWindow()) main->forgetDialog(this);
    return Window::OnDelete();
}

int CV_DlgAddPhone::open(std::intptr_t key, wobbin::PhonebookEntry* entry, bool adding) {
    // All three are stored before the null test, because adding passes no entry and save still
    // needs the key and the mode.
    key_ = key;
    entry_ = entry;
    adding_ = adding;
    if (!entry) return 0;
    setFieldText(childOf(this, "nAddPhone_Name"), entry->name());
    const char* fields[3] = {"nAddPhone_Mobile", "nAddPhone_Phone", "nAddPhone_LingTong"};
    const char* numbers[3] = {entry->mobile(), entry->fixedLine(), entry->phs()};
    for (int k = 0; k < 3; ++k) {
        if (numbers[k][0]) setFieldText(childOf(this, fields[k]), numbers[k]);
    }
    return 1;
}

// Empties all four fields for the next use; open itself writes nothing when adding and passes over
// empty numbers when editing.
void CV_DlgAddPhone::clearFields() {
    for (const char* name : {"nAddPhone_Name", "nAddPhone_Mobile", "nAddPhone_Phone", "nAddPhone_LingTong"})
        setFieldText(childOf(this, name), "");
}

void CV_DlgAddPhone::cancel() {
    // The entry belongs to the library, so the pointer is dropped, not freed.
    entry_ = nullptr;
    clearFields();
    showWindow("hide");
}

// Nothing is stored until the field check and the name check have passed. Each failure returns
// false with the dialog open and the typed text in place.
bool CV_DlgAddPhone::save() {
    const std::string name = fieldText(childOf(this, "nAddPhone_Name"));
    const std::string typed[3] = {fieldText(childOf(this, "nAddPhone_Mobile")), fieldText(childOf(this, "nAddPhone_Phone")),
                                  fieldText(childOf(this, "nAddPhone_LingTong"))};
    // A result that tests true is a problem; it names the field that gets the focus.
    if (CheckResult problem = CheckPhonebookEntry({name.c_str(), typed[0].c_str(), typed[1].c_str(), typed[2].c_str()})) {
        Item* field = childOf(this, problem->field);
        if (field) field->setFocus(true);
        ShowClientMessage(this, problem->message.c_str(), kCaption);
        return false;
    }
    // Starts zeroed, so a number that is not storable stays an empty string in the new record.
    wobbin::PhonebookEntry fresh{};
    // Byte 0 is the group id. When editing it comes from the entry, since key_ then holds the
    // contact row's key and not a group.
    fresh.bytes[0] = adding_ || !entry_ ? static_cast<std::uint8_t>(key_ & 0xFF) : entry_->group();
    char cut[21];
    // The name is cut to 20 bytes, which with the ending zero fills its 21-byte field. This
    // happens before the name check, so two names that differ only beyond the cut count as the
    // same.
    copyGbkCut(cut, name.c_str(), 20);
    wobbin::detail::putText(fresh.bytes + 1, 21, cut);
    // Three fields of 21 bytes follow the group byte and the name: 1 + 21 = 22, 22 + 21 = 43, 43 +
    // 21 = 64.
    const std::size_t offsets[3] = {22, 43, 64};
    bool valid[3];
    for (int k = 0; k < 3; ++k) {
        valid[k] = IsStorablePhoneNumber(typed[k].c_str(), k == 0);
        if (valid[k]) wobbin::detail::putText(fresh.bytes + offsets[k], 21, typed[k].c_str());
    }
    CV_DlgParlee* main = mainWindow();
    auto* phonebook = main ? dynamic_cast<CV_TreeContainer*>(childOf(main, kPhonebookTreeName)) : nullptr;
    // When editing, the entry itself is left out of the comparison; when adding, every contact of
    // the group counts.
    if (nameTakenInGroup(fresh.group(), cut, adding_ ? nullptr : entry_)) {
        if (Item* field = childOf(this, "nAddPhone_Name")) field->setFocus(true);
        ShowClientMessage(this, "该组中已有同名的联系人", kCaption);
        return false;
    }
    if (!adding_) {
        // The row is looked up again by group id and key, not remembered from open, so a row that
        // has gone is noticed.
        CV_TreeCtrl* group = entry_ && phonebook ? phonebook->findChild(entry_->group()) : nullptr;
        CV_TreeCtrl* contact = group ? group->findChild(key_) : nullptr;
        if (!contact) {
            // The contact was deleted while the dialog was open: nothing is stored, what was typed stays.
            ShowClientMessage(this, "修改联系人失败", kCaption);
            return false;
        }
        // The library's own record: its phonebook is written from it.
        wobbin::detail::putText(entry_->bytes + 1, 21, cut);
        // The row shows the cut name, the same text the record now holds.
        contact->setText(cut);
        for (int k = 0; k < 3; ++k) {
            if (valid[k]) wobbin::detail::putText(entry_->bytes + offsets[k], 21, typed[k].c_str());
            if (CV_TreeCtrl* row = contact->findChild(k)) {
                char text[64];
                std::snprintf(text, sizeof text, kNumberLabels[k], typed[k].c_str());
                row->setText(text);
            }
        }
        phonebook->relayout();
    } else {
        if (!im() || im()->SavePhonebookContact(im(), &fresh) < 0) {
            // Refused: the dialog and what was typed stay, so that nothing is lost.
            ShowClientMessage(this, "添加联系人失败", kCaption);
            return false;
        }
        // The row points at the library's own record of the new entry, as rows built from the
        // library's lists do, so that a later edit of it reaches the phonebook file.
        wobbin::ImList contacts{nullptr, nullptr};
        wobbin::PhonebookEntry* stored = nullptr;
        // Fetched only when there is a tree to show the contact in. Without one the contact is
        // saved all the same and no list is left to release.
        if (phonebook) im()->GetPhonebookContacts(im(), fresh.group(), &contacts);
        for (wobbin::ImListNode* node = contacts.first; node; node = node->next) {
            auto* candidate = static_cast<wobbin::PhonebookEntry*>(node->payload);
            // The name is enough to find the record, because the check above let no second contact
            // of that name into the group.
            if (candidate && std::strcmp(candidate->name(), fresh.name()) == 0) stored = candidate;
        }
        entry_ = stored;
        // A stored record implies a phonebook tree, since the list is filled only when there is
        // one; that is why phonebook is not tested again here.
        CV_TreeCtrl* group = stored ? phonebook->findChild(stored->group()) : nullptr;
        CV_TreeCtrl* contact =
            group ? group->addChild(reinterpret_cast<std::intptr_t>(stored), stored->name(), nullptr, "CV_LinkMan", nullptr)
                  : nullptr;
        if (contact) {
            contact->setData(stored);
            // The main window's tree takes the plain row classes, not the picker's ticking ones.
            numberRows(contact, *stored, "CV_PhoneNumCtrl");
            phonebook->relayout();
        }
        if (phonebook) phonebook->keepUntilCleared([contacts]() mutable { releaseList(contacts); });
    }
    ShowClientMessage(this, adding_ ? "您已成功添加联系人信息" : "您已成功修改联系人信息", kCaption);
    clearFields();
    showWindow("hide");
    return true;
}

std::intptr_t CV_DlgAddPhone::fun(int code, const char* args, Item* caller) {
    static const int ok = System::hascord("OnOk");
    static const int cancelCode = System::hascord("OnCancel");
    if (code == ok) {
        // The result of save is not passed on: the caller gets 1 either way, and a refused save
        // shows only in the dialog staying open.
        save();
    } else if (code == cancelCode) {
        cancel();
    } else {
        return Window::fun(code, args, caller);
    }
    return 1;
}

}  // namespace chatdesk
