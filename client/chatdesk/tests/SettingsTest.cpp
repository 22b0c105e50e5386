// The settings dialog: code tables, page checks on leaving a page, what is stored and with which mask.
#include "WindowsFixture.h"
#include "chatdesk/windows/Settings.h"
#include "testsupport/ProxyServer.h"

namespace windowstest {
namespace {

// CDlgConfig carries the fields, buttons and boxes that the tests fill and read by name.
// CDlgConfigBare lacks nConfig_CM and has the age as its sole field, while CDlgConfigProxy extends
// CDlgConfig with the two start options and a type list, whose rows r0 to r3 are picked by name.
// _bOnChangeSub starts as x, so a test that reads 0 or 1 sees a value the dialog wrote.
const char* const kSettingsSkin = R"(
class CDlgConfig CV_DlgConfig{name=nDlgConfig;size(400,300);
  new item{name=nConfig_CM;var _bOnChangeSub=x}
  new edit{name=nBase_EditNikeName;size(100,20)}new edit{name=nBase_Sex;size(100,20)}
  new edit{name=nBase_EditRegPhone;size(100,20)}new edit{name=nBase_EditEmail;size(100,20)}
  new edit{name=nBase_Blood;size(100,20)}new edit{name=nBase_Constellat;size(100,20)}new edit{name=nBase_Part;size(100,20)}
  new text{name=nBase_HeadImg;size(40,40)}
  new edit{name=nDetailInfo_Age;size(100,20)}new edit{name=nDetailInfo_RealName;size(100,20)}
  new edit{name=nDetailInfo_Work;size(100,20)}new edit{name=nDetailInfo_Like;size(100,20)}
  new edit{name=nDetailInfo_Province;size(100,20)}new edit{name=nDetailInfo_City;size(100,20)}
  new edit{name=nDetailInfo_PostalCode;size(100,20)}new edit{name=nDetailInfo_SelfDescribe;size(100,20)}
  new CV_Button{name=nCon_App}new CV_Button{name=nCNW_TextBN}
  new CV_CheckBox{name=nNormal_TopMost}new CV_CheckBox{name=nNormal_BlockOnlineTip}new CV_CheckBox{name=nNormal_SlientMode}
  new CV_CheckBox{name=nNormal_SaveChatRec}new CV_CheckBox{name=nNormal_DialTip}
  new edit{name=nServerTypeEdit;size(100,20)}new edit{name=nServerAdress;size(100,20)}new edit{name=nServerPort;size(100,20)}
  new edit{name=nUserName;size(100,20)}new edit{name=nUserPassword;size(100,20)}}
class CDlgConfigBare CV_DlgConfig{size(400,300);new edit{name=nDetailInfo_Age;size(100,20)}}
class CDlgConfigProxy CDlgConfig{new CV_CheckBox{name=nNormal_AutoRun}new CV_CheckBox{name=nNormal_AutoLogin}
  new item{name=NW_ServerTypeList;new item{name=r0}new item{name=r1}new item{name=r2}new item{name=r3}}}
)";

// Checks the lookups in both directions with codes at the ends of the tables, then with input that
// has no entry: an unknown code gives an empty string, and an unknown or null text gives the
// fallback passed as third argument.
TEST(chatdesk_windows_checks, CodeTablesBothWays) {
    struct Case {
        CodeTable table;
        unsigned code;
        const char* text;
    };
    for (const Case& c : {Case{CodeTable::BloodType, 0, ""}, Case{CodeTable::BloodType, 4, "AB型"},
                          Case{CodeTable::Constellation, 1, "水平座"}, Case{CodeTable::Constellation, 12, "魔羯座"},
                          Case{CodeTable::Zodiac, 1, "鼠"}, Case{CodeTable::Zodiac, 12, "猪"}}) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(CodeText(c.table, c.code), c.text);
        // The fallback 99 differs from the codes in the list, so a text that is not found cannot
        // pass as a match.
        EXPECT_EQ(CodeOfText(c.table, c.text, 99), c.code);
    }
    // AB型 has code 4, so 5 is the first blood code without a text. EXPECT_STREQ tells null from
    // "", so the result must be a real empty string.
    EXPECT_STREQ(CodeText(CodeTable::BloodType, 5), "");
    EXPECT_STREQ(CodeText(CodeTable::Zodiac, 255), "");
    // O型 names a blood type, so the zodiac table must not find it and the fallback 7 comes back.
    EXPECT_EQ(CodeOfText(CodeTable::Zodiac, "O型", 7), 7);
    EXPECT_EQ(CodeOfText(CodeTable::BloodType, nullptr, 3), 3);
}

// Tests call open() in their own body rather than in a set-up, so that they can first write files
// such as head images and choose the dialog's script class.
class chatdesk_windows_settings : public WindowsTest {
protected:
    // Writes the files, starts the library, builds the skin and logs in, in that order, before it
    // asks the main window for the dialog, so the dialog loads the profile of a logged-in user. It
    // returns null if the main window, the login or the cast fails, which is why callers assert
    // the result first. mainParts adds script to the main window.
    CV_DlgConfig* open(const char* scriptClass = "CDlgConfig", const char* mainParts = "") {
        writeConfig();
        writeIcons();
        startLibrary();
        buildSkin(kSettingsSkin, mainParts);
        if (!main_ || !logIn()) return nullptr;
        recordEvents(main_);
        auto* dialog = dynamic_cast<CV_DlgConfig*>(main_->keptDialog(scriptClass));
        if (dialog) Screen::screen->update();
        return dialog;
    }
    // Leaves page from for page to, as the page switcher reports it.
    static void leave(CV_DlgConfig* dialog, const char* from, const char* to) {
        // The two selections come first so that OnChangeSubDlg finds both a page being left and a
        // page being entered. That last call runs the check and decides which of the two names
        // stays current.
        dialog->fun("SelectSubDlg", from, nullptr);
        dialog->fun("SelectSubDlg", to, nullptr);
        dialog->fun("OnChangeSubDlg", "", nullptr);
    }
    // A missing manager or variable gives an empty string, which matches neither "0" nor "1", so a
    // test cannot mistake it for an answer.
    static std::string changeVariable(CV_DlgConfig* dialog) {
        Item* manager = dialog->find("nConfig_CM", true);
        const char* value = manager ? manager->getVarString("_bOnChangeSub") : nullptr;
        return value ? value : "";
    }
};

// The fields must show the logged-in account's record without any typing. Numbers that are zero
// appear as "0" and not as empty text, and the sex code shows as its text.
TEST_F(chatdesk_windows_settings, LoadsTheOwnProfile) {
    CV_DlgConfig* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(src(dialog, "nBase_EditNikeName"), "Ann");
    EXPECT_EQ(src(dialog, "nBase_Sex"), "保密");
    EXPECT_EQ(src(dialog, "nDetailInfo_Age"), "0");
    EXPECT_EQ(src(dialog, "nDetailInfo_PostalCode"), "0");
    EXPECT_EQ(dialog->shownHead(), 257);
}

// The rows share one dialog, so a refused value is followed by an accepted one for the same field.
// Otherwise the bad value would still be there when a later row leaves that page, and would be
// refused again.
TEST_F(chatdesk_windows_settings, LeavingAPageChecksIt) {
    CV_DlgConfig* dialog = open();
    ASSERT_NE(dialog, nullptr);
    struct Case {
        const char* page;
        const char* field;
        const char* text;
        const char* message;  // null: the page may be left
    };
    // The refused values sit at or near a limit: age 101 is one above 100, and postal code
    // 4294967296 is 2^32, one more than 32 unsigned bits can hold. Age 0 is accepted, which
    // matters because a profile may load with it. The phone rows differ in the leading 0.
    const Case cases[] = {
        {"_Personal_DetailInfo", "nDetailInfo_Age", "101", "请正确输入年龄(0-100)"},
        {"_Personal_DetailInfo", "nDetailInfo_Age", "0", nullptr},
        {"_Personal_DetailInfo", "nDetailInfo_PostalCode", "4294967296", "请正确填写邮政编码"},
        {"_Personal_DetailInfo", "nDetailInfo_PostalCode", "100080", nullptr},
        {"_Personal_BaseInfo", "nBase_EditRegPhone", "1234567",
         "注册的电话号码要以0开头\n如果是手机，请在号码前面加0\n如果是固定电话或小灵通，请在号码前面加0+区号（如:北京010）"},
        {"_Personal_BaseInfo", "nBase_EditRegPhone", "01234567", nullptr},
        {"_Personal_BaseInfo", "nBase_EditNikeName", "", "昵称不能为空"},
        {"_Personal_BaseInfo", "nBase_EditNikeName", "Ann", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        setSrc(dialog, c.field, c.text);
        leave(dialog, c.page, "_System_Normal");
        if (c.message) {
            // A refusal gives exactly one message, puts the current page back to the one being
            // left, and writes "0" to the navigation's variable. Taking the messages also empties
            // them for the next row, which may expect none.
            EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{c.message});
            EXPECT_EQ(dialog->currentPage(), c.page);
            EXPECT_EQ(changeVariable(dialog), "0");
        } else {
            EXPECT_TRUE(takeMessages(dialog).empty());
            EXPECT_EQ(dialog->currentPage(), "_System_Normal");
            // Once the change is accepted, the previous page becomes the new page as well, so the
            // next change starts from there.
            EXPECT_EQ(dialog->previousPage(), "_System_Normal");
            EXPECT_EQ(changeVariable(dialog), "1");
        }
    }
}

// The bare class has no nConfig_CM to receive the answer and lacks most detail fields. The age
// check must still hold the page back at 101 and let it go at 12, which shows in the dialog's own
// page name.
TEST_F(chatdesk_windows_settings, WithoutTheNavigationTheNamesStillChange) {
    CV_DlgConfig* dialog = open("CDlgConfigBare");
    ASSERT_NE(dialog, nullptr);
    setSrc(dialog, "nDetailInfo_Age", "101");
    leave(dialog, "_Personal_DetailInfo", "_System_Normal");
    EXPECT_EQ(dialog->currentPage(), "_Personal_DetailInfo");
    takeMessages(dialog);
    setSrc(dialog, "nDetailInfo_Age", "12");
    leave(dialog, "_Personal_DetailInfo", "_System_Normal");
    EXPECT_EQ(dialog->currentPage(), "_System_Normal");
}

TEST_F(chatdesk_windows_settings, ChangingOnlyTheSexSendsMaskFourAndLeavesTheProxy) {
    CV_DlgConfig* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->proxyType(), 0);  // none stored
    setSrc(dialog, "nBase_Sex", "男");
    // No key event precedes this call, so OK finds the change by comparing the fields itself and
    // does not depend on the apply button's state.
    dialog->fun("OnOk", "", nullptr);
    // The mask says what changed, while the record is complete: the sex bit is the one set, yet
    // the record still carries the nickname Ann. The proxy type is 0, so storing leaves the proxy
    // alone.
    EXPECT_EQ(calls_.profileMasks, std::vector<std::uint32_t>{4});
    ASSERT_EQ(calls_.profileRecords.size(), 1u);
    EXPECT_EQ(calls_.profileRecords[0].sex(), 1);
    EXPECT_STREQ(calls_.profileRecords[0].nickname(), "Ann");
    EXPECT_TRUE(calls_.proxyTypesStored.empty());
    // The server took it, and the library's own record follows.
    EXPECT_TRUE(pumpUntilEvent(wobbin::kEventProfileChange * 1000 + 0));
    const wobbin::OwnUserRecord* own = nullptr;
    ASSERT_GE(real_.GetMyInfo(&real_, &own), 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->sex(), 1);
    // Stored, the dialog goes and the main window forgets it.
    EXPECT_EQ(main_->keptDialog("CDlgConfig", false), nullptr);
}

// A profile the library refuses to send keeps the dialog open with a message in the client's own caption
// (the fixture's message reader checks the caption), for the base page and for the details.
TEST_F(chatdesk_windows_settings, ARefusedProfileKeepsTheDialogWithTheClientsCaption) {
    CV_DlgConfig* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // This replaces the library's entry for the update and fails with -1. It records the mask
    // itself so that the test can see the call was tried, and reaches the record through
    // ImCalls::current() because the lambda captures nothing.
    table_.UpdateMyProfile = [](wobbin::ImSession*, std::uint32_t mask, const wobbin::OwnUserRecord*,
                                const wobbin::DetailRecord*) -> std::int32_t {
        ImCalls::current()->profileMasks.push_back(mask);
        return -1;
    };
    struct Case {
        const char* field;
        const char* text;
        std::uint32_t mask;
    };
    for (const Case& c : {Case{"nBase_Sex", "男", 4}, Case{"nDetailInfo_Age", "30", 0x200}}) {
        SCOPED_TRACE(c.field);
        calls_.profileMasks.clear();
        // The old text is put back at the end of the row. A refused change is still a difference
        // from the loaded profile, so without this the sex would be sent again in the second row,
        // whose mask must be 0x200 alone.
        const std::string before = src(dialog, c.field);
        setSrc(dialog, c.field, c.text);
        dialog->fun("OnOk", "", nullptr);
        EXPECT_EQ(calls_.profileMasks, std::vector<std::uint32_t>{c.mask});
        EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"提交个人基本信息到服务器失败!"});
        EXPECT_EQ(main_->keptDialog("CDlgConfig", false), dialog);
        setSrc(dialog, c.field, before);
    }
}

// The library lends its own record only until the next GetMyInfo, which an event's set-up (1227, 1290),
// a channel, the chat window or the balance dialog make while the dialog is open: the dialog keeps
// copies, so what it compares and sends on OK is the profile as loaded with what was typed.
TEST_F(chatdesk_windows_settings, RecordsLentBeforeAnotherGetterCallAreNotReadAfterIt) {
    CV_DlgConfig* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Both events are sent by the server and pumped while the dialog is open, before anything is
    // typed, so the dialog's comparison on OK comes after the library has had reason to reuse its
    // record.
    for (int code : {1227, 1290}) {
        ASSERT_EQ(server_->control("event 1 " + std::to_string(code) + " 0 0"), "ok");
        ASSERT_TRUE(pumpUntilEvent(code * 1000));
    }
    setSrc(dialog, "nBase_EditNikeName", "Annie");
    dialog->OnKeyUp('e');
    dialog->fun("OnOk", "", nullptr);
    EXPECT_EQ(calls_.profileMasks, std::vector<std::uint32_t>{kMaskNickname});
    ASSERT_EQ(calls_.profileRecords.size(), 1u);
    EXPECT_STREQ(calls_.profileRecords[0].nickname(), "Annie");
    // The head was not touched, so 257 here shows that the unchanged fields still come from the
    // profile as it was loaded.
    EXPECT_EQ(calls_.profileRecords[0].head(), 257);
    EXPECT_TRUE(pumpUntilEvent(wobbin::kEventProfileChange * 1000 + 0));
    const wobbin::OwnUserRecord* own = nullptr;
    ASSERT_GE(real_.GetMyInfo(&real_, &own), 0);
    EXPECT_STREQ(own->nickname(), "Annie");
}

TEST_F(chatdesk_windows_settings, DetailsAndCodesCarryTheirBits) {
    CV_DlgConfig* dialog = open();
    ASSERT_NE(dialog, nullptr);
    setSrc(dialog, "nBase_Blood", "AB型");
    setSrc(dialog, "nBase_EditEmail", "ann@example.org");
    setSrc(dialog, "nDetailInfo_Age", "33");
    // This is 2^32 - 1, the largest postal code that fits 32 unsigned bits, one below the value
    // that the page check refuses.
    setSrc(dialog, "nDetailInfo_PostalCode", "4294967295");
    ASSERT_TRUE(dialog->storeAll());
    // The base page and the details go out as two separate updates, base page first, each with the
    // bits of its own changed fields.
    EXPECT_EQ(calls_.profileMasks, (std::vector<std::uint32_t>{kMaskBlood | kMaskEmail, kMaskAge | kMaskPostal}));
    // A failed page check stores nothing of its page (the base page before it goes out again).
    calls_.profileMasks.clear();
    setSrc(dialog, "nDetailInfo_Age", "101");
    EXPECT_FALSE(dialog->storeAll());
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"请正确输入年龄(0-100)"});
    // The base page may or may not have been sent by now, so the loop accepts any calls as long as
    // none carries a bit of the refused details page.
    for (std::uint32_t mask : calls_.profileMasks) EXPECT_EQ(mask & (kMaskAge | kMaskPostal), 0u);
}

}  // namespace
}  // namespace windowstest

namespace windowstest {
namespace {

using chatdesk_windows_apply = chatdesk_windows_settings;

// The apply button follows the difference from the stored values, not the fact that something was
// typed. GetForbidState gives 1 while it is disabled and 0 while it is enabled.
TEST_F(chatdesk_windows_apply, TypingAndRestoringLeavesApplyDisabled) {
    CV_DlgConfig* dialog = open();
    ASSERT_NE(dialog, nullptr);
    auto* apply = dynamic_cast<CV_Button*>(dialog->find("nCon_App", true));
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->GetForbidState(), 1);
    setSrc(dialog, "nBase_EditNikeName", "Anne");
    setSrc(dialog, "nBase_EditNikeName", "Ann");
    // setSrc alone does not refresh the button; the key event makes the dialog compare its fields
    // again. Ann to Anne and back to Ann is no difference, so the button stays disabled.
    dialog->OnKeyUp('e');
    EXPECT_EQ(apply->GetForbidState(), 1);
    // "apply" while disabled stores nothing.
    dialog->fun("OnApply", "", nullptr);
    EXPECT_TRUE(calls_.profileMasks.empty());

    setSrc(dialog, "nBase_EditNikeName", "Anne");
    dialog->OnKeyUp('e');
    EXPECT_EQ(apply->GetForbidState(), 0);
    dialog->fun("OnApply", "", nullptr);
    EXPECT_EQ(calls_.profileMasks, std::vector<std::uint32_t>{kMaskNickname});
    // After storing, the new nickname is what later input is compared with, so the button goes
    // back to disabled.
    EXPECT_EQ(apply->GetForbidState(), 1);
    // A changed option counts too, and is stored with its bit.
    auto* topMost = dynamic_cast<CV_CheckBox*>(dialog->find("nNormal_TopMost", true));
    ASSERT_NE(topMost, nullptr);
    topMost->SetCheck(1);
    dialog->OnKeyUp(' ');
    EXPECT_EQ(apply->GetForbidState(), 0);
    dialog->fun("OnApply", "", nullptr);
    // Options go out through the settings call, which has its own masks. This 4 is the top-most
    // bit, unrelated to the 4 that stands for the sex in a profile mask.
    EXPECT_EQ(calls_.settingsMasks, std::vector<std::uint32_t>{4});
    EXPECT_EQ(wobbin::detail::get32(storedSettings().bytes + kSettingsTopMost), 1u);
}

TEST_F(chatdesk_windows_apply, AnotherHeadImageEnablesApply) {
    fs::create_directories(folder_.path() / "HeadImages");
    // The file holds nothing but the six-byte signature, so the test depends on the file being
    // there and not on a picture that can be drawn. It is written before open() builds the
    // windows.
    folder_.write("HeadImages/300.gif", "GIF89a");
    CV_DlgConfig* dialog = open();
    ASSERT_NE(dialog, nullptr);
    auto* apply = dynamic_cast<CV_Button*>(dialog->find("nCon_App", true));
    ASSERT_NE(apply, nullptr);
    // Message 11524 carries the chosen head's number in its first parameter. Choosing 257, which
    // is already loaded, is no change, while 300 is one. A number without a file shows 257 again.
    dialog->WndProc(dialog->getHWnd(), 11524, 257, 0);
    EXPECT_EQ(apply->GetForbidState(), 1);
    dialog->WndProc(dialog->getHWnd(), 11524, 300, 0);
    EXPECT_EQ(apply->GetForbidState(), 0);
    EXPECT_EQ(dialog->shownHead(), 300);
    dialog->WndProc(dialog->getHWnd(), 11524, 301, 0);  // no such file
    EXPECT_EQ(dialog->shownHead(), 257);
}

// The proxy page: the type list's choice unlocks the fields; the page's checks run only for a chosen
// proxy, whether the page is left, stored with the others, or tested ("OnText" 0) or tested and stored
// ("OnText" 1) on its own; a proxy is tested before it is stored, none stores nothing, and the stored
// type is the one the type's text names (the browser's text names none); the start options are stored.
TEST_F(chatdesk_windows_apply, TheProxyPageChecksTestsAndStores) {
    CV_DlgConfig* dialog = open("CDlgConfigProxy");
    ASSERT_NE(dialog, nullptr);
    // The proxy is a running server that accepts user and secret, so the rows with the password
    // "wrong" are refused by a real exchange. Its port is known only at run time, hence the string
    // built from it.
    testsupport::ProxyServer socks(testsupport::ProxyServer::Kind::Socks5, "user", "secret");
    const std::string port = std::to_string(socks.port());
    auto* test = dynamic_cast<CV_Button*>(dialog->find("nCNW_TextBN", true));
    ASSERT_NE(test, nullptr);
    // The row gets the focus first, since OnServerTypeChange is given no row and finds it from the
    // list. The type's text is set separately because the stored type is taken from that text: row
    // 3 keeps proxyType() at 3 but stores 0.
    auto choose = [&](int row) {
        const std::string name = "r" + std::to_string(row);
        dialog->find(name.c_str(), true)->setFocus(true);
        dialog->fun("OnServerTypeChange", "", nullptr);
        setSrc(dialog, "nServerTypeEdit", kProxyTypeTexts[row]);
    };
    enum class Use { Apply, Leave, Test, TestAndStore };
    struct Case {
        const char* what;
        Use use;
        int row;
        const char* address;
        std::string port, user, password;
        const char* message;  // null: none
        std::vector<std::int32_t> stored;
    };
    // One character more than the 128 allowed.
    const std::string longUser(129, 'u');
    // A row expecting a field message has one fault among otherwise good values, so the message
    // points to a single check. The lengths are one over their limits: the address has 16
    // characters against 15, the port 11 against 10. The row that stores type 1 must stay last,
    // because the library's stored proxy is read back after the loop.
    const Case cases[] = {
        {"none chosen: nothing checked or stored", Use::Apply, 0, "", "", "", "", nullptr, {}},
        {"none chosen: the page is left unchecked", Use::Leave, 0, "", "", "", "", nullptr, {}},
        {"none chosen: nothing tested", Use::TestAndStore, 0, "", "", "", "", nullptr, {}},
        {"a long address", Use::Apply, 1, "127.000.000.0011", port, "user", "secret", "填写的服务器地址不要超过 15 个字符", {}},
        {"no address, leaving", Use::Leave, 1, "", port, "user", "secret", "服务器地址不能为空", {}},
        {"a port of letters, testing", Use::Test, 1, "127.0.0.1", "12a", "user", "secret", "端口号只能由数字组成", {}},
        {"a long port", Use::TestAndStore, 1, "127.0.0.1", "12345678901", "user", "secret", "端口号最大10个字符", {}},
        {"a long user", Use::Apply, 1, "127.0.0.1", port, longUser, "secret", "填写的用户名不要超过 128 个字符", {}},
        {"no password", Use::Apply, 1, "127.0.0.1", port, "user", "", "密码不能为空", {}},
        {"a refused test stores nothing", Use::Apply, 1, "127.0.0.1", port, "user", "wrong", "代理服务器用户名或密码错误", {}},
        {"a refused test alone", Use::Test, 1, "127.0.0.1", port, "user", "wrong", "代理服务器用户名或密码错误", {}},
        {"a refused test and store", Use::TestAndStore, 1, "127.0.0.1", port, "user", "wrong", "代理服务器用户名或密码错误", {}},
        {"a good proxy leaves the page", Use::Leave, 1, "127.0.0.1", port, "user", "secret", nullptr, {}},
        {"tested alone, not stored", Use::Test, 1, "127.0.0.1", port, "user", "secret", nullptr, {}},
        {"the browser's row has its fields checked", Use::Apply, 3, "", port, "user", "secret", "服务器地址不能为空", {}},
        {"the browser's text names no type", Use::TestAndStore, 3, "127.0.0.1", port, "user", "secret", nullptr, {0}},
        {"tested, then stored", Use::Apply, 1, "127.0.0.1", port, "user", "secret", nullptr, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls_.proxyTypesStored.clear();
        choose(c.row);
        EXPECT_EQ(dialog->proxyType(), c.row);
        // The test button is locked for row 0 alone, where there is no proxy to test.
        EXPECT_EQ(test->GetForbidState(), c.row == 0 ? 1 : 0);
        setSrc(dialog, "nServerAdress", c.address);
        setSrc(dialog, "nServerPort", c.port);
        setSrc(dialog, "nUserName", c.user);
        setSrc(dialog, "nUserPassword", c.password);
        switch (c.use) {
        case Use::Apply:
            // setSrc raises no key event, so the button would stay disabled and OnApply would do
            // nothing.
            setForbidden(dialog->find("nCon_App", true), false);  // as a typed change enables it
            dialog->fun("OnApply", "", nullptr);
            break;
        case Use::Leave:
            leave(dialog, "_System_Network", "_System_Normal");
            EXPECT_EQ(dialog->currentPage(), c.message ? "_System_Network" : "_System_Normal");
            EXPECT_EQ(changeVariable(dialog), c.message ? "0" : "1");
            break;
        case Use::Test:
            dialog->fun("OnText", "0", nullptr);
            break;
        case Use::TestAndStore:
            dialog->fun("OnText", "1", nullptr);
            break;
        }
        std::vector<std::string> expected;
        if (c.message) expected.push_back(c.message);
        // Comparing the whole list also catches a second message, for example from a test that ran
        // although a field check had already failed.
        EXPECT_EQ(takeMessages(dialog), expected);
        EXPECT_EQ(calls_.proxyTypesStored, c.stored);
        EXPECT_EQ(dialog->proxyType(), c.row) << "the chosen row stays";
    }
    // The type starts at -1 so that a call which left it untouched could not pass. Reading through
    // real_ shows what the library itself holds after the last row.
    std::int32_t type = -1;
    wobbin::ProxyRecord stored{};
    ASSERT_EQ(real_.GetProxy(&real_, &type, &stored), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(stored.port(), socks.port());
    EXPECT_STREQ(stored.password(), "secret");

    // Starting with the system and logging in by itself are stored through the library.
    ASSERT_EQ(real_.GetAutoLogin(&real_), 0);
    setCheck(dialog->find("nNormal_AutoRun", true), true);
    setCheck(dialog->find("nNormal_AutoLogin", true), true);
    // The proxy fields still hold the last row's values. Choosing row 0 keeps the proxy from being
    // checked, tested or stored while the start options are applied.
    choose(0);
    setForbidden(dialog->find("nCon_App", true), false);
    dialog->fun("OnApply", "", nullptr);
    EXPECT_GT(real_.GetAutoRun(&real_), 0);
    EXPECT_GT(real_.GetAutoLogin(&real_), 0);
    setCheck(dialog->find("nNormal_AutoRun", true), false);
    // The store just before disabled the button again, so it needs enabling a second time.
    // Clearing the box must take effect as well as ticking it.
    setForbidden(dialog->find("nCon_App", true), false);
    dialog->fun("OnApply", "", nullptr);
    EXPECT_EQ(real_.GetAutoRun(&real_), 0);
}

// A stored head image shows in the main window at once, before the server has answered.
TEST_F(chatdesk_windows_apply, AStoredHeadImageShowsInTheMainWindowAtOnce) {
    fs::create_directories(folder_.path() / "HeadImages");
    folder_.write("HeadImages/300.gif", "GIF89a");
    // The second argument puts nParlee_MyIcon into the main window, which the other tests here do
    // without.
    CV_DlgConfig* dialog = open("CDlgConfig", "new img{name=nParlee_MyIcon}");
    ASSERT_NE(dialog, nullptr);
    // Compares the tail alone because the source may have a folder in front. The length test comes
    // first, since the unsigned subtraction would wrap around for a text shorter than the ending.
    auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_FALSE(endsWith(src(main_, "nParlee_MyIcon"), "300.gif")) << src(main_, "nParlee_MyIcon");
    dialog->WndProc(dialog->getHWnd(), 11524, 300, 0);
    // Events from the login are dropped here, so the empty list after applying shows that the
    // picture changed without waiting for the profile event.
    seenEvents().clear();
    dialog->fun("OnApply", "", nullptr);
    ASSERT_EQ(calls_.profileRecords.size(), 1u);
    EXPECT_EQ(calls_.profileRecords[0].head(), 300);
    EXPECT_TRUE(seenEvents().empty()) << "no answer yet";
    EXPECT_TRUE(endsWith(src(main_, "nParlee_MyIcon"), "300.gif")) << src(main_, "nParlee_MyIcon");
    // The script gives this element no size and the six-byte file holds no dimensions, so the
    // width of 64 comes from neither of them.
    EXPECT_EQ(main_->find("nParlee_MyIcon", true)->getWidth(), 64);
}

}  // namespace
}  // namespace windowstest
