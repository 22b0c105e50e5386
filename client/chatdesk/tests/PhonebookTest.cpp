// The phonebook's dialogs: the entry editor's checks, adding (kept over a restart), editing and a
// refused save; the picker's ticks through the tree and the numbers it hands over.
#include "MessagingFixture.h"
#include "chatdesk/widgets/Menu.h"

namespace messagingtest {
namespace {

using chatdesk_phonebook = MessagingTest;

// Logs the client in before each test and offers helpers for both ends of a save. addGroup,
// addContact and storedNames talk to the library directly through real_, while editor and fill
// drive the dialog. Tests put their records into the library first and then build the tree, so the
// rows they pick up already point at entries.
class PhonebookTest : public chatdesk_phonebook {
protected:
    void SetUp() override {
        chatdesk_phonebook::SetUp();
        startMessaging();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a client that is not logged in.
        ASSERT_TRUE(logIn());
    }
    // The library picks the id and writes it into the record. EXPECT is used because the ASSERT
    // macros return without a value and so cannot stand in a function that returns one.
    std::uint8_t addGroup(const char* name) {
        wobbin::PhonebookGroupRecord group{};
        EXPECT_EQ(real_.AddPhonebookGroup(&real_, name, &group), 0);
        return group.id();
    }
    // Writes the entry's bytes by offset: the group in byte 0, then four fields of 21 bytes each,
    // so name starts at 1, mobile at 1 + 21 = 22, fixed line at 43 and PHS at 64. Going through
    // the library skips the editor's checks, so a contact without some numbers can be set up
    // quickly.
    void addContact(std::uint8_t group, const char* name, const char* mobile, const char* fixed, const char* phs) {
        wobbin::PhonebookEntry entry{};
        entry.bytes[0] = group;
        wobbin::detail::putText(entry.bytes + 1, 21, name);
        wobbin::detail::putText(entry.bytes + 22, 21, mobile);
        wobbin::detail::putText(entry.bytes + 43, 21, fixed);
        wobbin::detail::putText(entry.bytes + 64, 21, phs);
        ASSERT_EQ(real_.SavePhonebookContact(&real_, &entry), 0);
    }
    // Looks the tree up from main_ at each call, so a test need not carry a tree pointer over
    // restartAndLogIn. The cast gives null when the child is not there or is of another type.
    CV_TreeContainer* phonebookTree() { return dynamic_cast<CV_TreeContainer*>(childOf(main_, kPhonebookTreeName)); }
    // The key means different things by mode: the tests pass the group's id with a null entry when
    // adding, and the contact row's key with its entry when editing.
    CV_DlgAddPhone* editor(std::intptr_t key, wobbin::PhonebookEntry* entry, bool adding) {
        CV_DlgAddPhone* dialog = showPhonebookEditor(key, entry, adding);
        EXPECT_TRUE(onScreen(dialog));
        return dialog;
    }
    // Sets all four fields each time, so an empty argument clears what the editor had filled in
    // from the entry.
    void fill(CV_DlgAddPhone* dialog, const std::string& name, const std::string& mobile, const std::string& fixed,
              const std::string& phs) {
        setSrc(dialog, "nAddPhone_Name", name);
        setSrc(dialog, "nAddPhone_Mobile", mobile);
        setSrc(dialog, "nAddPhone_Phone", fixed);
        setSrc(dialog, "nAddPhone_LingTong", phs);
    }
    // The names of the group's contacts as the library keeps them.
    std::vector<std::string> storedNames(std::uint8_t group) {
        // Starts as an empty list with no release function, so a call that fills in nothing yields
        // an empty vector and no release.
        wobbin::ImList contacts{nullptr, nullptr};
        EXPECT_EQ(real_.GetPhonebookContacts(&real_, group, &contacts), 0);
        std::vector<std::string> stored;
        for (auto* node = contacts.first; node; node = node->next)
            stored.emplace_back(static_cast<wobbin::PhonebookEntry*>(node->payload)->name());
        // Runs after the loop, because the loop walks the list's nodes and payloads. The names are
        // already copied into strings by then, so the returned vector does not depend on the list.
        if (contacts.release) contacts.release(&contacts);
        return stored;
    }
    // A new start of the client, logged in again: the library reads its phonebook file again.
    bool restartAndLogIn() {
        // The windows go before the library: their contact rows hold pointers to entries the
        // library lends, and those must not outlive it.
        Screen::screen->delAllChild();
        Screen::screen->__tidy();
        ImLibraryRelease();
        // These flags sit in the module's state, not in the library, so releasing it does not
        // reset them. Left true, they would tell the next start that the callback and the network
        // are already in place.
        moduleState().callbackRegistered = moduleState().networkStarted = false;
        startMessaging();
        return logIn();
    }
    // Keeps the rows' order, so a comparison checks the sequence mobile, fixed line, PHS as well
    // as the texts.
    static std::vector<std::string> rowTexts(CV_TreeCtrl* row) {
        std::vector<std::string> texts;
        for (CV_TreeCtrl* child : row->children()) texts.emplace_back(child->text());
        return texts;
    }
};

// Runs one editor per table row and checks three things: what save() returns, the single message
// it leaves and the field that gets the focus. The names stored at the end show that a refused row
// left nothing behind.
TEST_F(PhonebookTest, EntryChecks) {
    const std::uint8_t group = addGroup("朋友");
    struct Case {
        const char* name;
        const char* mobile;
        const char* fixed;
        const char* phs;
        const char* message;  // null: stored
        const char* focused;
    };
    // 3 + 18 = 21 digits, one more than the 20 allowed. The string is a named local because the
    // table keeps only its c_str() pointer.
    const std::string digits21 = "013" + std::string(18, '5');
    // Rows sit close to a limit where there is one. "012345" has 6 digits against a minimum of 7;
    // "12345678" is long enough but lacks the leading 0 of an area code. "014..." starts with 0
    // but not 013, while "135..." lacks even the 0, and the two get different messages. Ten
    // two-byte characters fill 20 bytes and are stored; one more letter makes 21 and is refused.
    const Case cases[] = {
        {"A", "013512345678", "", "", nullptr, nullptr},
        {"B", "014512345678", "", "", "注册的手机号码要以013开头", "nAddPhone_Mobile"},
        {"C", "", "012345", "", "电话号码不能少于 7 个数字", "nAddPhone_Phone"},
        {"D", digits21.c_str(), "", "", "电话号码最多只能 20 个数字", "nAddPhone_Mobile"},
        {"E", "", "01a3456789", "", "电话号码只能由数字组成", "nAddPhone_Phone"},
        {"F", "", "12345678", "", "注册的固定电话号码请在号码前面加区号（如:北京010）", "nAddPhone_Phone"},
        {"G", "", "", "0101234567", nullptr, nullptr},
        {"H", "", "", "", "至少留下一个联系方式", "nAddPhone_Mobile"},
        {"十个汉字十个汉字十个", "013512345678", "", "", nullptr, nullptr},
        {"十个汉字十个汉字十个a", "013512345678", "", "", "联系人名称过长", "nAddPhone_Name"},
        {"", "013512345678", "", "", "联系人名称不能为空", "nAddPhone_Name"},
        {"I", "13512345678", "", "", "注册的手机号码要以0开头", "nAddPhone_Mobile"},
        {"J", "", "", "10101234567", "注册的小灵通号码要以0开头\n小灵通号码请在号码前面加区号（如:北京010）", "nAddPhone_LingTong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CV_DlgAddPhone* dialog = editor(group, nullptr, true);
        fill(dialog, c.name, c.mobile, c.fixed, c.phs);
        // Takes the focus off the name field first, so that finding it focused after a refusal
        // must be the work of save().
        childOf(dialog, "nAddPhone_Name")->setFocus(false);
        EXPECT_EQ(dialog->save(), c.message == nullptr);
        const auto shown = takeMessages(dialog);
        // Success and refusal both leave exactly one message. The fatal check also guards the
        // shown[0] below.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], c.message ? c.message : "您已成功添加联系人信息");
        if (c.focused) {
            EXPECT_TRUE(childOf(dialog, c.focused)->isFocus());
        }
        // A refused save leaves the editor open with its text, so it is closed here before the
        // next row opens it again.
        dialog->cancel();
    }
    // Just the three rows without a message are stored, in the order they were added.
    EXPECT_EQ(storedNames(group), (std::vector<std::string>{"A", "G", "十个汉字十个汉字十个"}));
}

TEST_F(PhonebookTest, AddingGivesTheGroupAContactRowKeptOverARestart) {
    const std::uint8_t group = addGroup("家人");
    // The tree is built while the group is still empty, so the contact row found after saving was
    // put there by save() and not by a rebuild.
    buildPhonebookTree(phonebookTree(), moduleState().im);
    CV_DlgAddPhone* dialog = editor(group, nullptr, true);
    fill(dialog, "Mum", "013512345678", "0101234567", "");
    ASSERT_TRUE(dialog->save());
    EXPECT_FALSE(onScreen(dialog));
    // The dialog object outlives its closing and can still be read. A successful save empties its
    // fields, whereas a refused one keeps them.
    EXPECT_EQ(src(dialog, "nAddPhone_Name"), "");
    CV_TreeCtrl* groupRow = phonebookTree()->findChild(group);
    ASSERT_NE(groupRow, nullptr);
    ASSERT_EQ(groupRow->children().size(), 1u);
    CV_TreeCtrl* contact = groupRow->children()[0];
    EXPECT_STREQ(contact->text(), "Mum");
    // A contact row's key is the address of its entry as an integer, the same address data()
    // holds. That is why the editing tests can pass key() and data() side by side.
    EXPECT_EQ(contact->data(), reinterpret_cast<void*>(contact->key()));
    // An empty number still gets its row with just the label, so the contact has three children
    // and a number's index tells its kind.
    EXPECT_EQ(rowTexts(contact), (std::vector<std::string>{"手机:013512345678", "固话:0101234567", "小灵通:"}));

    // A new start of the client: the library reads its phonebook file again.
    ASSERT_TRUE(restartAndLogIn());
    buildPhonebookTree(phonebookTree(), moduleState().im);
    // Looked up again because the rows from before the restart went with the old window. The
    // group's id is still good, as the library read it back from its file.
    groupRow = phonebookTree()->findChild(group);
    ASSERT_NE(groupRow, nullptr);
    ASSERT_EQ(groupRow->children().size(), 1u);
    EXPECT_EQ(rowTexts(groupRow->children()[0]), (std::vector<std::string>{"手机:013512345678", "固话:0101234567", "小灵通:"}));
}

TEST_F(PhonebookTest, EditingWritesTheLentEntryAndAClearedFieldKeepsItsNumber) {
    const std::uint8_t group = addGroup("同事");
    addContact(group, "Bo", "013500000001", "0101111111", "");
    buildPhonebookTree(phonebookTree(), moduleState().im);
    CV_TreeCtrl* contact = phonebookTree()->findChild(group)->children()[0];
    // Taken before the save on purpose: the checks below read through this same pointer, so they
    // show that the edit is written into the library's own entry.
    auto* entry = static_cast<wobbin::PhonebookEntry*>(contact->data());
    CV_DlgAddPhone* dialog = editor(contact->key(), entry, false);
    EXPECT_EQ(src(dialog, "nAddPhone_Phone"), "0101111111");
    // The fixed line is left empty here although the entry has one, which sets up the difference
    // checked below.
    fill(dialog, "Bob", "013500000009", "", "0102222222");
    ASSERT_TRUE(dialog->save());
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"您已成功修改联系人信息"});
    EXPECT_STREQ(contact->text(), "Bob");
    EXPECT_STREQ(entry->name(), "Bob");
    EXPECT_STREQ(entry->mobile(), "013500000009");
    // An empty field does not overwrite the stored number, so the entry keeps 0101111111. The row
    // below is rewritten from what was typed and shows the label alone.
    EXPECT_STREQ(entry->fixedLine(), "0101111111");
    EXPECT_STREQ(entry->phs(), "0102222222");
    EXPECT_EQ(rowTexts(contact), (std::vector<std::string>{"手机:013500000009", "固话:", "小灵通:0102222222"}));
}

// The rename and the edits go only into the library's lent records; they are there after a restart.
TEST_F(PhonebookTest, ARenamedGroupAndEditedEntriesAreKeptOverARestart) {
    const std::uint8_t group = addGroup("旧组");
    addContact(group, "Bo", "013500000001", "0101111111", "");
    buildPhonebookTree(phonebookTree(), moduleState().im);
    auto* groupRow = dynamic_cast<CV_GroupCtrl*>(phonebookTree()->findChild(group));
    ASSERT_NE(groupRow, nullptr);
    // Renaming is what brings the edit field into being, hence the null check before it is used.
    groupRow->setRenaming(true);
    ASSERT_NE(groupRow->renameField(), nullptr);
    // Six characters are typed, one more than the group's name will hold: after the restart the
    // row reads only the first five.
    groupRow->renameField()->setSrc("一二三四五六");
    // Losing the focus commits the new name, with no separate save call.
    groupRow->renameField()->OnLostFocus();
    ASSERT_FALSE(groupRow->isRenaming());

    CV_TreeCtrl* bo = groupRow->children()[0];
    CV_DlgAddPhone* dialog = editor(bo->key(), static_cast<wobbin::PhonebookEntry*>(bo->data()), false);
    fill(dialog, "Bob", "013500000009", "", "0102222222");
    ASSERT_TRUE(dialog->save());
    // An entry added in this session, then edited before any rebuild of the tree.
    dialog = editor(group, nullptr, true);
    fill(dialog, "Cy", "013500000003", "", "");
    ASSERT_TRUE(dialog->save());
    ASSERT_EQ(groupRow->children().size(), 2u);
    CV_TreeCtrl* cy = groupRow->children()[1];
    // Uses the entry that the successful add attached to the new row. If that pointer led to a
    // copy instead of the library's record, this edit would be missing after the restart.
    dialog = editor(cy->key(), static_cast<wobbin::PhonebookEntry*>(cy->data()), false);
    fill(dialog, "Cyd", "013500000004", "0103333333", "");
    ASSERT_TRUE(dialog->save());
    // Drops the success messages of the saves above; other tests check their wording.
    takeMessages(dialog);

    ASSERT_TRUE(restartAndLogIn());
    buildPhonebookTree(phonebookTree(), moduleState().im);
    CV_TreeCtrl* row = phonebookTree()->findChild(group);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->text(), "一二三四五");
    ASSERT_EQ(row->children().size(), 2u);
    EXPECT_STREQ(row->children()[0]->text(), "Bob");
    // The fixed line is back in the row: it was cleared in the editor, but the entry kept it, and
    // the rebuilt tree shows what is stored.
    EXPECT_EQ(rowTexts(row->children()[0]), (std::vector<std::string>{"手机:013500000009", "固话:0101111111", "小灵通:0102222222"}));
    EXPECT_STREQ(row->children()[1]->text(), "Cyd");
    EXPECT_EQ(rowTexts(row->children()[1]), (std::vector<std::string>{"手机:013500000004", "固话:0103333333", "小灵通:"}));
}

TEST_F(PhonebookTest, ARefusedSaveKeepsTheDialogAndWhatWasTyped) {
    buildPhonebookTree(phonebookTree(), moduleState().im);
    // No group 77: the library refuses the contact.
    CV_DlgAddPhone* dialog = editor(77, nullptr, true);
    // Name and number would pass the editor's own checks, so the refusal can come only from the
    // library and its message is the general one for a failed add.
    fill(dialog, "Al", "013500000001", "", "");
    EXPECT_FALSE(dialog->save());
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"添加联系人失败"});
    EXPECT_TRUE(onScreen(dialog));
    EXPECT_EQ(src(dialog, "nAddPhone_Name"), "Al");
    EXPECT_EQ(src(dialog, "nAddPhone_Mobile"), "013500000001");
}

// "New contact" after an edit: the kept editor is opened for a new entry of the first group, so the
// contact edited last keeps its name and numbers and the new one is a row of its own.
TEST_F(PhonebookTest, ANewContactAfterAnEditLeavesTheEditedOneAlone) {
    const std::uint8_t group = addGroup("同学");
    addContact(group, "Xi", "013500000001", "", "");
    buildPhonebookTree(phonebookTree(), moduleState().im);
    CV_TreeCtrl* xi = phonebookTree()->findChild(group)->children()[0];
    auto* entry = static_cast<wobbin::PhonebookEntry*>(xi->data());
    // Leaves the editor bound to Xi's entry, the state from which a new contact could go wrong.
    CV_DlgAddPhone* dialog = editor(xi->key(), entry, false);
    fill(dialog, "Xi", "013500000002", "", "");
    ASSERT_TRUE(dialog->save());
    takeMessages(dialog);

    ASSERT_TRUE(callScript(main_, "AddPBLinkman"));
    EXPECT_TRUE(onScreen(dialog));
    // The null entry is what makes the next save an add. Were it still Xi's, saving would write
    // "Yu" over that record.
    EXPECT_EQ(dialog->entry(), nullptr);
    fill(dialog, "Yu", "013500000003", "", "");
    ASSERT_TRUE(dialog->save());
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"您已成功添加联系人信息"});
    // Read through the pointer taken before the add, so a write into the old entry would show up
    // here.
    EXPECT_STREQ(entry->name(), "Xi");
    EXPECT_STREQ(entry->mobile(), "013500000002");
    CV_TreeCtrl* groupRow = phonebookTree()->findChild(group);
    ASSERT_EQ(groupRow->children().size(), 2u);
    EXPECT_STREQ(groupRow->children()[0]->text(), "Xi");
    EXPECT_STREQ(groupRow->children()[1]->text(), "Yu");
    EXPECT_EQ(storedNames(group), (std::vector<std::string>{"Xi", "Yu"}));
}

// The library knows a contact by its group and name: a second contact of a name the group has is
// refused before anything is stored, adding or renaming; the same name in another group is fine.
TEST_F(PhonebookTest, ANameTheGroupAlreadyHasIsRefused) {
    const std::uint8_t group = addGroup("G");
    const std::uint8_t other = addGroup("H");
    addContact(group, "Ann", "013500000001", "", "");
    addContact(group, "Bo", "013500000002", "", "");
    buildPhonebookTree(phonebookTree(), moduleState().im);
    CV_TreeCtrl* groupRow = phonebookTree()->findChild(group);
    CV_TreeCtrl* bo = groupRow->children()[1];
    auto* boEntry = static_cast<wobbin::PhonebookEntry*>(bo->data());
    struct Case {
        const char* what;
        std::intptr_t key;
        wobbin::PhonebookEntry* entry;
        bool adding;
        const char* name;
        bool stored;
    };
    // The rows run in order on the same data. The first two must change nothing; the third saves
    // Bo under his own name, which shows that the check for duplicates leaves out the entry being
    // edited; the fourth shows that it looks only within one group.
    const Case cases[] = {
        {"add a taken name", group, nullptr, true, "Ann", false},
        {"rename to a taken name", bo->key(), boEntry, false, "Ann", false},
        {"keep its own name", bo->key(), boEntry, false, "Bo", true},
        {"the name in another group", other, nullptr, true, "Ann", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CV_DlgAddPhone* dialog = editor(c.key, c.entry, c.adding);
        // The new number differs from both stored ones, so a refused save that still wrote
        // something would be visible in the numbers.
        fill(dialog, c.name, "013500000009", "", "");
        childOf(dialog, "nAddPhone_Name")->setFocus(false);
        EXPECT_EQ(dialog->save(), c.stored);
        EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{c.stored ? (c.adding ? "您已成功添加联系人信息" : "您已成功修改联系人信息")
                                                                           : "该组中已有同名的联系人"});
        // Only a refusal leaves the editor open, so only then is there something to cancel. The
        // focus goes to the name, the field to be changed.
        if (!c.stored) {
            EXPECT_TRUE(onScreen(dialog));
            EXPECT_TRUE(childOf(dialog, "nAddPhone_Name")->isFocus());
            dialog->cancel();
        }
    }
    // Ann kept her number; the group still has its two rows.
    EXPECT_STREQ(static_cast<wobbin::PhonebookEntry*>(groupRow->children()[0]->data())->mobile(), "013500000001");
    EXPECT_STREQ(boEntry->name(), "Bo");
    EXPECT_EQ(groupRow->children().size(), 2u);
    EXPECT_EQ(phonebookTree()->findChild(other)->children().size(), 1u);
}

// A contact deleted while its editor is open: saving reports the failure and keeps what was typed.
TEST_F(PhonebookTest, SavingAnEditOfADeletedContactFails) {
    const std::uint8_t group = addGroup("G");
    addContact(group, "Ann", "013500000001", "", "");
    buildPhonebookTree(phonebookTree(), moduleState().im);
    // The cast to the contact's own row type is needed to reach deleteContact().
    auto* ann = dynamic_cast<CV_LinkMan*>(phonebookTree()->findChild(group)->children()[0]);
    ASSERT_NE(ann, nullptr);
    CV_DlgAddPhone* dialog = editor(ann->key(), static_cast<wobbin::PhonebookEntry*>(ann->data()), false);
    // "Anna" is free in the group and the number is valid, so the missing record is the one reason
    // left for the save to fail.
    fill(dialog, "Anna", "013500000002", "", "");
    // Queued before the call, because deleteContact() asks for confirmation and needs its answer
    // while it runs.
    platform::queueHeadlessMessageBoxAnswers({IDYES});
    ASSERT_EQ(ann->deleteContact(), 1);
    EXPECT_FALSE(dialog->save());
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"修改联系人失败"});
    EXPECT_TRUE(onScreen(dialog));
    EXPECT_EQ(src(dialog, "nAddPhone_Name"), "Anna");
    EXPECT_TRUE(phonebookTree()->findChild(group)->children().empty());
}

// A name ending in a lone lead byte is a name of its bytes: stored as typed, never read past its end.
TEST_F(PhonebookTest, ANameEndingInALoneLeadByteIsStored) {
    const std::uint8_t group = addGroup("G");
    buildPhonebookTree(phonebookTree(), moduleState().im);
    CV_DlgAddPhone* dialog = editor(group, nullptr, true);
    // Four bytes, the last of which would normally open a two-byte character. A PHS number alone
    // is enough as the contact's one required number.
    fill(dialog, "abc\xB0", "", "", "0101234567");
    ASSERT_TRUE(dialog->save());
    CV_TreeCtrl* groupRow = phonebookTree()->findChild(group);
    ASSERT_EQ(groupRow->children().size(), 1u);
    // Compared as strings of bytes, so a dropped or added last byte would fail the test.
    EXPECT_EQ(std::string(static_cast<wobbin::PhonebookEntry*>(groupRow->children()[0]->data())->name()), "abc\xB0");
}

// ---------------------------------------------------------------------------------------------------
// The picker

class PickerTest : public PhonebookTest {
protected:
    void SetUp() override {
        PhonebookTest::SetUp();
        first_ = addGroup("G1");
        second_ = addGroup("G2");
        addContact(first_, "A", "013500000001", "0101111111", "0102222222");
        addContact(first_, "B", "013500000002", "", "");
        addContact(second_, "C", "013500000003", "0103333333", "");
        addContact(second_, "D", "", "", "0104444444");
        // Comes after the contacts are stored, as the picker's tree is expected to hold them once
        // it is shown. The SMS mode sends the chosen numbers to the message panel's receiver
        // field.
        picker_ = showPhonebookPicker(kPickerSms);
        ASSERT_NE(picker_, nullptr);
        ASSERT_TRUE(onScreen(picker_));
        ASSERT_NE(picker_->tree(), nullptr);
        ASSERT_EQ(picker_->tree()->children().size(), 2u);
    }
    // The index follows the order of adding, so contact(first_, 1) is B. The group must exist in
    // the tree, since the lookup's result is used unchecked.
    CV_TreeCtrl* contact(std::uint8_t group, std::size_t index) {
        return picker_->tree()->findChild(group)->children()[index];
    }
    // Imitates letting go of the button on the tick. The call carries no event and no position, so
    // the focus set on the picture is what tells the row that the tick was meant and not the row
    // itself.
    static void release(CV_TreeCtrl* row, Item* tick) {
        tick->setFocus(true);
        row->OnMouseUpL(nullptr, 0, 0);
    }
    // Looks for the file name anywhere in the source, so a folder in front does not matter. The
    // three names stay distinct: "CheckBox_Sel.gif" occurs in neither "CheckBox_SomeSel.gif" nor
    // "CheckBox_NSel.gif". A missing picture or source counts as no match.
    static bool tickShows(Item* tick, const char* file) {
        return tick && tick->getSrc() && std::string(tick->getSrc()).find(file) != std::string::npos;
    }
    CV_DlgPhoneBook* picker_ = nullptr;
    std::uint8_t first_ = 0, second_ = 0;
};

TEST_F(PickerTest, TickingAContactTicksItsNumbersAndUntickingOneLeavesItsOwnersPartly) {
    auto* a = dynamic_cast<CV_PBLinkMan*>(contact(first_, 0));
    ASSERT_NE(a, nullptr);
    const bool expanded = a->isExpanded();
    release(a, a->tickPicture());
    EXPECT_EQ(a->isExpanded(), expanded) << "a tick does not expand or collapse";
    for (CV_TreeCtrl* number : a->children()) EXPECT_EQ(number->checkState(), CV_TreeCtrl::TICKED);
    EXPECT_TRUE(tickShows(a->tickPicture(), "CheckBox_Sel.gif"));

    // Child 1 is the fixed line, after the mobile at 0 and before the PHS at 2.
    auto* fixed = dynamic_cast<CV_PBPhoneNumCtrl*>(a->children()[1]);
    ASSERT_NE(fixed, nullptr);
    release(fixed, fixed->tickPicture());
    EXPECT_EQ(fixed->checkState(), CV_TreeCtrl::UNTICKED);
    // Two of A's three numbers remain ticked, so A is partly ticked, and the group above it
    // follows although B has no tick at all.
    EXPECT_EQ(a->checkState(), CV_TreeCtrl::PARTLY);
    auto* group = dynamic_cast<CV_PBGroupCtrl*>(picker_->tree()->findChild(first_));
    EXPECT_EQ(group->checkState(), CV_TreeCtrl::PARTLY);
    EXPECT_TRUE(tickShows(a->tickPicture(), "CheckBox_SomeSel.gif"));
    EXPECT_TRUE(tickShows(group->tickPicture(), "CheckBox_SomeSel.gif"));
    EXPECT_TRUE(tickShows(fixed->tickPicture(), "CheckBox_NSel.gif"));
}

TEST_F(PickerTest, SelectAllHandsOverEveryNumberInReverseTreeOrder) {
    // Text already in the receiver field, to show that the picked numbers are added after it and
    // do not replace it.
    setSrc(panel_, "nSM_ReceiverEd", "139");
    ASSERT_TRUE(callScript(picker_, "SelectAll", "1"));
    ASSERT_TRUE(callScript(picker_, "OnOk"));
    // Goes from D back to A, and within a contact from PHS to mobile. The empty numbers of B, C
    // and D are ticked as well but are skipped without leaving a double comma.
    EXPECT_EQ(src(panel_, "nSM_ReceiverEd"),
              "139,0104444444,0103333333,013500000003,013500000002,0102222222,0101111111,013500000001");
    EXPECT_FALSE(onScreen(picker_));

    // Unticked all: nothing is added, not even a comma.
    setSrc(panel_, "nSM_ReceiverEd", "");
    callScript(picker_, "SelectAll", "0");
    auto* b = dynamic_cast<CV_PBLinkMan*>(contact(first_, 1));
    // With everything else unticked, one empty number is ticked. The field must stay empty, so a
    // tick without a number behind it counts for nothing.
    release(b->children()[2], dynamic_cast<CV_PBPhoneNumCtrl*>(b->children()[2])->tickPicture());  // B's empty PHS
    callScript(picker_, "OnOk");
    EXPECT_EQ(src(panel_, "nSM_ReceiverEd"), "");
}

TEST_F(PickerTest, ClicksOnTheTickPicturesTick) {
    auto* group = dynamic_cast<CV_PBGroupCtrl*>(picker_->tree()->findChild(second_));
    ASSERT_NE(group, nullptr);
    // Lays the rows out, since the clicks below go by window coordinates and not by calling the
    // row.
    Screen::screen->update();
    clickOn(picker_, group->tickPicture());
    EXPECT_EQ(group->checkState(), CV_TreeCtrl::TICKED);
    // Ticking a group reaches its contacts even while it is collapsed and their rows are not on
    // view.
    for (CV_TreeCtrl* contactRow : group->children()) EXPECT_EQ(contactRow->checkState(), CV_TreeCtrl::TICKED);
    EXPECT_FALSE(group->isExpanded()) << "a tick does not expand";
    // A click beside the tick expands the group without touching the ticks; a second click on the tick
    // unticks it all again.
    int x = 0, y = 0;
    group->getPosOfWindow(x, y);
    // 80 pixels right of the row's left edge is past the tick picture, so the same row takes the
    // click as expand.
    click(picker_, x + 80, y + 8);
    EXPECT_TRUE(group->isExpanded());
    EXPECT_EQ(group->checkState(), CV_TreeCtrl::TICKED);
    clickOn(picker_, group->tickPicture());
    EXPECT_EQ(group->checkState(), CV_TreeCtrl::UNTICKED);
    EXPECT_EQ(group->children()[1]->checkState(), CV_TreeCtrl::UNTICKED);
    EXPECT_TRUE(tickShows(group->tickPicture(), "CheckBox_NSel.gif"));
}

// Clicks on a contact's and on a number's tick picture, posted through the picker's window procedure:
// the contact ticks its three numbers, unticking one of them leaves the contact and its group partly
// ticked, and neither click expands or collapses a row.
TEST_F(PickerTest, ClicksOnAContactsAndANumbersTickPictureTick) {
    auto* group = dynamic_cast<CV_PBGroupCtrl*>(picker_->tree()->findChild(first_));
    ASSERT_NE(group, nullptr);
    Screen::screen->update();
    int x = 0, y = 0;
    group->getPosOfWindow(x, y);
    // The contact's row can only be clicked once its group is open, and its numbers once the
    // contact is open. Each expansion is therefore followed by an update, so that the next
    // position is current.
    click(picker_, x + 80, y + 8);
    ASSERT_TRUE(group->isExpanded());
    Screen::screen->update();
    auto* a = dynamic_cast<CV_PBLinkMan*>(contact(first_, 0));
    ASSERT_NE(a, nullptr);
    x = y = 0;  // the position is added to what x and y hold
    a->getPosOfWindow(x, y);
    click(picker_, x + 60, y + 8);
    ASSERT_TRUE(a->isExpanded());
    Screen::screen->update();

    clickOn(picker_, a->tickPicture());
    EXPECT_EQ(a->checkState(), CV_TreeCtrl::TICKED);
    for (CV_TreeCtrl* number : a->children()) EXPECT_EQ(number->checkState(), CV_TreeCtrl::TICKED);
    // Partly, as A is fully ticked while B in the same group is not.
    EXPECT_EQ(group->checkState(), CV_TreeCtrl::PARTLY);
    EXPECT_TRUE(a->isExpanded()) << "a tick does not collapse";
    EXPECT_TRUE(tickShows(a->tickPicture(), "CheckBox_Sel.gif"));

    auto* fixed = dynamic_cast<CV_PBPhoneNumCtrl*>(a->children()[1]);
    ASSERT_NE(fixed, nullptr);
    clickOn(picker_, fixed->tickPicture());
    EXPECT_EQ(fixed->checkState(), CV_TreeCtrl::UNTICKED);
    EXPECT_EQ(a->children()[0]->checkState(), CV_TreeCtrl::TICKED);
    EXPECT_EQ(a->children()[2]->checkState(), CV_TreeCtrl::TICKED);
    EXPECT_EQ(a->checkState(), CV_TreeCtrl::PARTLY);
    EXPECT_EQ(group->checkState(), CV_TreeCtrl::PARTLY);
    EXPECT_TRUE(tickShows(fixed->tickPicture(), "CheckBox_NSel.gif"));
    EXPECT_TRUE(tickShows(a->tickPicture(), "CheckBox_SomeSel.gif"));
    EXPECT_TRUE(tickShows(group->tickPicture(), "CheckBox_SomeSel.gif"));
    EXPECT_TRUE(a->isExpanded());

    // Ticking the number again ticks the contact whole.
    clickOn(picker_, fixed->tickPicture());
    EXPECT_EQ(fixed->checkState(), CV_TreeCtrl::TICKED);
    EXPECT_EQ(a->checkState(), CV_TreeCtrl::TICKED);
}

// The picker's rows open none of the phonebook tree's menus and never dial: right button up and a
// double click leave the main window's channel alone and make no menu, on group, contact and number
// rows.
TEST_F(PickerTest, PickerRowsOpenNoMenuAndSwitchNoChannel) {
    // Gives the three menu classes a definition, so that a menu could be made if a row asked for
    // one. Without them a null menu would prove little.
    Zml::run("class C_PhoneMenu CV_Menu{size(100,20);new CV_MenuItem{name=p0;size(100,20);id(0)}childlist(1,p0)}\n"
             "class CLinkmanMenu CV_Menu{size(100,20);new CV_MenuItem{name=l0;size(100,20);id(0)}childlist(1,l0)}\n"
             "class CAddMemberMenu CV_Menu{size(100,20);new CV_MenuItem{name=m0;size(100,20);id(0)}childlist(1,m0)}\n",
             nullptr, Screen::screen);
    // The picker's rows are also rows of the phonebook tree's types, so the casts to those base
    // types succeed and their menu() can be asked.
    auto* group = dynamic_cast<CV_GroupCtrl*>(picker_->tree()->findChild(first_));
    auto* a = dynamic_cast<CV_LinkMan*>(contact(first_, 0));
    auto* mobile = dynamic_cast<CV_PhoneNumCtrl*>(a ? a->children()[0] : nullptr);
    ASSERT_TRUE(group && a && mobile);
    // In the same order as rows below, so one index serves both arrays.
    const std::function<CV_Menu*()> menus[] = {[&] { return group->menu(); }, [&] { return a->menu(); },
                                               [&] { return mobile->menu(); }};
    CV_TreeCtrl* rows[] = {group, a, mobile};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i]->text());
        rows[i]->OnMouseUpR(nullptr, 0, 0);
        rows[i]->OnLBDClick(nullptr, 0, 0);
        EXPECT_EQ(menus[i](), nullptr);
        // The list is not cleared between rows, so one channel switch by any row fails this check.
        EXPECT_TRUE(calls_.channelsSet.empty());
    }
}

TEST_F(PickerTest, OfflineAFillKeepsTheRows) {
    ASSERT_EQ(moduleState().im->Logout(moduleState().im), 0);
    // Logout only starts the change, so messages are pumped until the client reports itself
    // offline; filling earlier would test the online path.
    ASSERT_TRUE(pumpUntil([&] { return !online(); }));
    // Offline there is nothing to fill from, and the two group rows from the setup must survive
    // the call.
    picker_->fill();
    EXPECT_EQ(picker_->tree()->children().size(), 2u);
}

}  // namespace
}  // namespace messagingtest
