// The account dialogs the main window keeps, and the field checks of every dialog as tables.
#include "WindowsFixture.h"
#include "chatdesk/windows/FieldChecks.h"

namespace windowstest {
namespace {

using chatdesk_windows = WindowsTest;

// Refused forms come first and share one dialog, which must survive each of them; then a single
// good change must reach the library, close the dialog and hold at the next login.
TEST_F(chatdesk_windows, PasswordChangeRules) {
    start();
    // The third account: its password is long enough to be a current one.
    const char* const account = "109012";
    // "pw3" has three characters, just the minimum the dialog asks of a current password. A
    // two-character one such as "pw" would be stopped by the length check in the final, good
    // change.
    ASSERT_TRUE(logIn(account, "pw3"));
    // Without a second argument keptDialog makes the dialog if need be; with false, as further
    // down, it only looks for one.
    Item* dialog = main_->keptDialog("CDlgChangePasswd");
    ASSERT_NE(dialog, nullptr);
    Screen::screen->update();
    EXPECT_EQ(src(dialog, "nAccount"), account);
    // One character above the limit of 40.
    const std::string tooLong(41, 'p');
    struct Case {
        std::string current, new1, new2;
        const char* message;
        // True when the refusal must clear both new-password fields; only the mismatch does.
        bool newEmptied;
    };
    // The rows also fix the order of the checks. "abcd" with "ab" is both too short and unequal,
    // yet the length message wins; three times "same" passes the blank, length and mismatch checks
    // and so reaches the last one, new equal to old.
    const Case cases[] = {
        {"", "abc", "abc", "密码不能为空", false},
        {"old", "", "abc", "密码不能为空", false},
        {"old", "abc", "", "密码不能为空", false},
        {"ol", "abcd", "abcd", "密码长度不能少于3", false},
        {"old", "abcd", "ab", "密码长度不能少于3", false},
        {"old", tooLong, tooLong, "密码最长不能超过 40 个字符", false},
        {"old", "secret1", "secret2", "两次输入的密码不一致,请重新输入", true},
        {"same", "same", "same", "您输入的新旧密码完全一样,请重新输入", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        setSrc(dialog, "nCurPasswd", c.current);
        setSrc(dialog, "nNewPasswd1", c.new1);
        setSrc(dialog, "nNewPasswd2", c.new2);
        dialog->fun("OnOk", "", nullptr);
        // Comparing with a list of one demands exactly one message, so a form with two faults may
        // not report both.
        EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{c.message});
        // Both fields must be empty to count as cleared. In the row with "" and "abc" only the
        // first is, so the left side is false and matches newEmptied.
        EXPECT_EQ(src(dialog, "nNewPasswd1").empty() && src(dialog, "nNewPasswd2").empty(), c.newEmptied);
    }
    // Checked once after the table: not one of the refused forms may have reached the library.
    EXPECT_TRUE(calls_.passwordChanges.empty());
    // A good change goes to the library; the dialog goes and the main window forgets it.
    recordEvents(main_);
    setSrc(dialog, "nCurPasswd", "pw3");
    setSrc(dialog, "nNewPasswd1", "new");
    setSrc(dialog, "nNewPasswd2", "new");
    dialog->fun("OnOk", "", nullptr);
    EXPECT_EQ(calls_.passwordChanges, std::vector<std::string>{"pw3->new"});
    EXPECT_EQ(main_->keptDialog("CDlgChangePasswd", false), nullptr);
    // The server took it: the account logs in with the new password only.
    ASSERT_TRUE(pumpUntilEvent(wobbin::kEventPassword * 1000 + 0));
    // The session must be offline before the next login can prove anything, and logging out
    // finishes only while events are pumped, hence the wait.
    ASSERT_GE(real_.Logout(&real_), 0);
    ASSERT_TRUE(pumpUntil([&] { return !online(); }));
    EXPECT_TRUE(logIn(account, "new"));
}

// Works through the length limits of card and password, then follows one accepted card to the new
// balance.
TEST_F(chatdesk_windows, TopUpCardLengths) {
    start();
    ASSERT_TRUE(logIn());  // the library takes a card only online
    // Waits for the starting balance, so that the final 1055 can only be 1005 plus the card's 50.
    ASSERT_TRUE(pumpUntil([&] { return real_.GetBalance(&real_) == 1005; }));
    // The longest text accepted and the first one refused, used for both fields.
    const std::string card24(24, '1'), card25(25, '1');
    struct Case {
        std::string card, password;
        const char* message;  // null: accepted
    };
    // Each refused row has a single bad field, so its message belongs to that field. The accepted
    // row must stay last: the refused rows expect topUps to be empty, which no longer holds after
    // it.
    const Case cases[] = {
        {"", "123456", "请输入您的充值卡卡号"},
        {"12345", "123456", "卡号不能少于6个字符\n请重新填写卡号"},
        {card25, "123456", "卡号不能大于24个字符\n请重新填写卡号"},
        {card24, "", "请输入您的充值卡密码"},
        {card24, "12345", "密码不能少于6个字符\n请重新填写密码"},
        {card24, card25, "密码不能大于24个字符\n请重新填写密码"},
        {card24, card24, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card + "/" + c.password);
        // Fetched anew on each round, since a dialog that has been accepted is no longer kept.
        Item* dialog = main_->keptDialog("CDlgChargeValue");
        ASSERT_NE(dialog, nullptr);
        setSrc(dialog, "nDlgChargeValue_CardNum", c.card);
        setSrc(dialog, "nDlgChargeValue_CardPasswd", c.password);
        dialog->fun("OnOk", "", nullptr);
        if (c.message) {
            EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{c.message});
            EXPECT_TRUE(calls_.topUps.empty());
        } else {
            EXPECT_EQ(calls_.topUps, std::vector<std::string>{card24 + "/" + card24});
            EXPECT_EQ(main_->keptDialog("CDlgChargeValue", false), nullptr);
        }
    }
    // The world's card of 24 digits was worth 50.
    EXPECT_TRUE(pumpUntil([&] { return real_.GetBalance(&real_) == 1055; }));
}

// A change the library refuses keeps the dialog open with a message in the client's own caption (the
// fixture's message reader checks the caption).
TEST_F(chatdesk_windows, RefusedChangesKeepTheDialogWithTheClientsCaption) {
    start();
    ASSERT_TRUE(logIn());
    // The entries are replaced only after the login, which has to go through normally. Lambdas
    // without captures convert to the plain function pointers the table holds.
    table_.ChangePassword = [](wobbin::ImSession*, const char*, const char*) -> std::int32_t { return -1; };
    table_.ChargeCard = [](wobbin::ImSession*, const char*, const char*) -> std::int32_t { return -1; };
    struct Case {
        const char* dialog;
        // Control name and text for each field, so that dialogs with different numbers of fields
        // share one loop.
        std::vector<std::pair<const char*, std::string>> fields;
        const char* message;
    };
    // The texts satisfy the dialogs' own checks (three characters for passwords, six for card and
    // card password, new unlike old), so the refusal can come only from the replaced library
    // calls.
    const Case cases[] = {
        {"CDlgChangePasswd", {{"nCurPasswd", "old"}, {"nNewPasswd1", "new"}, {"nNewPasswd2", "new"}}, "修改密码失败,请重试"},
        {"CDlgChargeValue",
         {{"nDlgChargeValue_CardNum", "123456"}, {"nDlgChargeValue_CardPasswd", "123456"}},
         "激活点卡失败, 请确认检查卡号和密码是否有误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        Item* dialog = main_->keptDialog(c.dialog);
        ASSERT_NE(dialog, nullptr);
        for (const auto& [field, text] : c.fields) setSrc(dialog, field, text);
        dialog->fun("OnOk", "", nullptr);
        EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{c.message});
        // The same pointer must come back: the dialog is still kept and was not closed and made
        // again.
        EXPECT_EQ(main_->keptDialog(c.dialog, false), dialog);
    }
}

// Shows three accounts' balances one after another in the same main window, which must follow each
// change of account.
TEST_F(chatdesk_windows, BalanceInYuan) {
    start();
    // Offline the balance is not shown, and without the create flag nothing is made.
    main_->showBalance("show", false);
    EXPECT_EQ(main_->keptDialog("CDlgBalance", false), nullptr);
    // The world's balances: 1005 for the first account, 7 for the second, none for the third.
    struct Case {
        const char* account;
        const char* password;
        // Whole hundredths as the library reports them. The text needs two decimals with leading
        // zeros: 1005 gives 10.05, 7 gives 0.07 and not 0.7.
        std::int32_t hundredths;
        const char* text;
    };
    for (const Case& c : {Case{kAccount, "pw", 1005, "10.05 元"}, Case{"105678", "pw2", 7, "0.07 元"},
                          Case{"109012", "pw3", 0, "0.00 元"}}) {
        SCOPED_TRACE(c.account);
        // The first round starts offline and skips this; later rounds must leave the previous
        // account first.
        if (online()) {
            ASSERT_GE(real_.Logout(&real_), 0);
            ASSERT_TRUE(pumpUntil([&] { return !online(); }));
        }
        ASSERT_TRUE(logIn(c.account, c.password));
        // The balance is awaited before the dialog is opened, so that the text is built from this
        // account's value.
        ASSERT_TRUE(pumpUntil([&] { return real_.GetBalance(&real_) == c.hundredths; }));
        main_->showBalance("show", true);
        Item* dialog = main_->keptDialog("CDlgBalance", false);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(src(dialog, "nBalance_Balance"), c.text);
        EXPECT_EQ(src(dialog, "nBalance_ParleeNum"), c.account);
    }
}

// --- the checks as tables ---

TEST(chatdesk_windows_checks, RegistrationAccount) {
    // An account is a zone of three digits followed by a number that must fit 32 bits.
    struct Case {
        const char* account;
        const char* message;  // null: passes
    };
    // After zone 123, 4294967295 is the largest number that fits and 4294967296 the first that
    // doesn't. "12345678a" has nine characters, enough to get past the minimum length, so the
    // digit check answers; sixteen digits fail on length before any range is computed.
    const Case cases[] = {
        {"12345678", "注册帐号不能少于 9 个数字"},
        {"", "注册帐号不能少于 9 个数字"},
        {"123456789", nullptr},
        {"123456789012345", "注册帐号超出范围"},  // twelve digits after the zone
        {"1234294967295", nullptr},
        {"1234294967296", "注册帐号超出范围"},
        {"1239999999999", "注册帐号超出范围"},
        {"12345678a", "注册帐号只能由数字组成"},
        {"1234567890123456", "注册帐号最多只能 15 个数字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        const CheckResult result = CheckRegistrationAccount(c.account);
        if (!c.message) {
            // The streamed part is evaluated only when the expectation fails, which is when result
            // holds a message; an empty result is not dereferenced.
            EXPECT_FALSE(result.has_value()) << result->message;
        } else {
            // An assertion rather than an expectation, because the next lines dereference the
            // result.
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->message, c.message);
            EXPECT_STREQ(result->field, "nRegInfo_Account");
        }
    }
    std::uint16_t zone = 0;
    std::uint32_t number = 0;
    // The largest number must come back whole, with the zone split off into its own 16-bit value.
    ASSERT_TRUE(SplitAccount("1234294967295", &zone, &number));
    EXPECT_EQ(zone, 123);
    EXPECT_EQ(number, 4294967295u);
}

// Covers the check of the whole form. The last argument is the zone the account has to begin with.
TEST(chatdesk_windows_checks, RegistrationBeforeSubmitting) {
    struct Case {
        const char* account;
        const char* nickname;
        const char* password;
        const char* confirmation;
        // Null when the message belongs to no single field, as with a wrong zone.
        const char* field;
        const char* message;
    };
    // In GBK 乗 is the bytes 81 5C, and 5C alone is a backslash, so a scan byte by byte would
    // wrongly refuse that nickname. The row with three empty texts gets the password's message,
    // which shows that an empty nickname is allowed.
    const Case cases[] = {
        {"1240000000", "Ann", "pw", "pw", nullptr, "注册用户号码请用123开头"},
        {"12312345678a", "Ann", "pw", "pw", "nRegInfo_Account", "注册帐号只能由数字组成"},
        {"1239999999999", "Ann", "pw", "pw", "nRegInfo_Account", "注册帐号超出范围"},
        {"1230000000", "123456789012345678901", "pw", "pw", "nRegInfo_NickName", "昵称最大只能 20 个字符"},
        {"1230000000", "A'n", "pw", "pw", "nRegInfo_NickName", "昵称中不能含有 \\\\、'、\" 等字符"},
        {"1230000000", "", "", "", "nRegInfo_PassWord", "密码不能为空"},
        {"1230000000", "Ann", "pw\"", "pw\"", "nRegInfo_PassWord", "填写的密码中不能含有 \\\\、'、\" 等字符"},
        {"1230000000", "Ann", "secret", "secres", "nRegInfo_PassWord", "密码两次输入不一致，请重新输入"},
        {"1230000000", "乗", "secret", "secret", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account + std::string("/") + c.nickname);
        const CheckResult result = CheckRegistration({c.account, c.nickname, c.password, c.confirmation, 123});
        if (!c.message) {
            EXPECT_FALSE(result.has_value()) << result->message;
            continue;
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->message, c.message);
        if (c.field) EXPECT_STREQ(result->field, c.field);
        else EXPECT_EQ(result->field, nullptr);
    }
    // A zone of two digits: the account begins with them (every registration was refused before).
    EXPECT_FALSE(CheckRegistration({"1012345678", "Ann", "pw", "pw", 10}).has_value());
    // The message is built from the zone passed in: 10 here, 123 in the table.
    EXPECT_EQ(CheckRegistration({"1112345678", "Ann", "pw", "pw", 10})->message, "注册用户号码请用10开头");
    // The password may hold 40 bytes, not 41.
    const std::string forty(40, 'p'), fortyOne(41, 'p');
    EXPECT_FALSE(CheckRegistration({"1230000000", "", forty.c_str(), forty.c_str(), 123}).has_value());
    EXPECT_EQ(CheckRegistration({"1230000000", "", fortyOne.c_str(), fortyOne.c_str(), 123})->message,
              "填写的密码不要超过 40 个字符");
}

TEST(chatdesk_windows_checks, SettingsPages) {
    struct Case {
        const char* age;
        const char* phone;
        const char* postal;
        const char* message;  // null: passes
    };
    // One column is filled per row, and the empty ones must pass. Age 101 is out of range while
    // 1000 has a digit too many and gets the shorter message. A phone number needs a leading 0 and
    // 7 to 20 digits; a postal code must fit 32 bits, so 4294967295 passes and 4294967296 fails.
    const Case cases[] = {
        {"101", "", "", "请正确输入年龄(0-100)"},
        {"0", "", "", nullptr},
        {"100", "", "", nullptr},
        {"1000", "", "", "请正确输入年龄"},
        {"", "1234567", "", "注册的电话号码要以0开头\n如果是手机，请在号码前面加0\n如果是固定电话或小灵通，请在号码前面加0+区号（如:北京010）"},
        {"", "01234567", "", nullptr},
        {"", "012345", "", "电话号码不能少于 7 个数字"},
        {"", "0123456789012345678901", "", "电话号码最多只能 20 个数字"},
        {"", "0123456a", "", "电话号码只能由数字组成"},
        {"", "", "4294967295", nullptr},
        {"", "", "4294967296", "请正确填写邮政编码"},
        {"", "", "12345678901", "请正确填写邮政编码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.age) + "/" + c.phone + "/" + c.postal);
        CheckResult result = CheckBaseInfo({"Ann", c.phone, ""});
        // The second page is checked only if the first found nothing, so the first refusal is the
        // one compared.
        if (!result) result = CheckDetailInfo({c.age, "", "", "", "", c.postal, ""});
        if (!c.message) EXPECT_FALSE(result.has_value()) << result->message;
        else EXPECT_EQ(result ? result->message : "", c.message);
    }
    EXPECT_EQ(CheckBaseInfo({"", "", ""})->message, "昵称不能为空");
    // 64 bytes, one above the limit. The temporary string lives to the end of the full expression,
    // so its pointer is valid throughout the check.
    EXPECT_EQ(CheckBaseInfo({"Ann", "", std::string(64, 'e').c_str()})->message, "邮件地址最多只能 63 个字符");
    EXPECT_EQ(CheckDetailInfo({"", "", std::string(25, 'w').c_str(), "", "", "", ""})->message, "职业描述不能超过 24 个字符");
    EXPECT_FALSE(CheckDetailInfo({"", "", std::string(24, 'w').c_str(), "", "", "", ""}).has_value());
}

TEST(chatdesk_windows_checks, LoneLeadBytesAndHugeTextsEndCleanly) {
    const std::string huge(1 << 20, '7');
    // 0x81 opens a two-byte GBK character, but the terminator follows. Code that always steps two
    // bytes after a lead byte would jump over the terminator and read on.
    const char lone[] = {'1', '2', '3', static_cast<char>(0x81), 0};
    const char quoteAfterLead[] = {static_cast<char>(0x81), '"', 0};  // the quote is the trail byte
    EXPECT_EQ(CheckRegistrationAccount(huge.c_str())->message, "注册帐号最多只能 15 个数字");
    // Four bytes are too few, and that is reported before the byte that isn't a digit.
    EXPECT_EQ(CheckRegistrationAccount(lone)->message, "注册帐号不能少于 9 个数字");
    EXPECT_FALSE(CheckRegistration({"1230000000", quoteAfterLead, "pw", "pw", 123}).has_value());
    EXPECT_EQ(CheckRegistration({"1230000000", lone, "pw", "pw", 123}), std::nullopt);
    EXPECT_EQ(CheckDetailInfo({"", "", "", "", "", huge.c_str(), ""})->message, "请正确填写邮政编码");
    EXPECT_EQ(CheckProxyFields({huge.c_str(), "1", "u", "p"}, false)->message, "服务器地址最大 15 个字符");
    std::uint32_t value = 0;
    // The parser must refuse overflow instead of wrapping round, and also refuse an empty text and
    // a sign; the largest 32-bit value still passes.
    EXPECT_FALSE(ParseUnsigned32(huge.c_str(), &value));
    EXPECT_TRUE(ParseUnsigned32("4294967295", &value));
    EXPECT_EQ(value, 4294967295u);
    EXPECT_FALSE(ParseUnsigned32("", &value));
    EXPECT_FALSE(ParseUnsigned32("-1", &value));
}

TEST(chatdesk_windows_checks, TrayTipsAreCutOnACharacterBoundary) {
    // 62 letters plus a two-byte character make 64 bytes, one above the limit of 63, so the
    // character is dropped whole. With 61 letters it ends exactly at byte 63 and stays, and only
    // the b goes.
    const std::string tip = std::string(62, 'a') + "乗b";
    EXPECT_EQ(cutGbk(tip, 63), std::string(62, 'a'));
    EXPECT_EQ(cutGbk(std::string(61, 'a') + "乗b", 63), std::string(61, 'a') + "乗");
    EXPECT_EQ(cutGbk("ab\x81", 63), "ab\x81");  // a lone lead byte at the end counts as one byte
    // The largest unsigned value must not turn negative on its way to text.
    EXPECT_EQ(BalanceText(4294967295u), "42949672.95 元");
}

}  // namespace
}  // namespace windowstest

namespace windowstest {
namespace {

using chatdesk_windows_tip = WindowsTest;

// For both stored values the dialog is confirmed once untouched and once with the box turned over;
// the mask tells the library which fields to take.
TEST_F(chatdesk_windows_tip, TheDialTipStoresOnlyAChangedChoice) {
    start();
    for (std::uint32_t stored : {0u, 1u}) {
        SCOPED_TRACE(stored);
        // Zeroed, with only the one field filled in; the mask limits the call to that field.
        wobbin::ClientSettingsRecord settings{};
        wobbin::detail::put32(settings.bytes + kSettingsDialTip, stored);
        ASSERT_EQ(real_.SetClientSettings(&real_, kSettingsMaskDialTip, &settings), 0);
        main_->showDialTip("show");
        Item* dialog = main_->keptDialog("CDlgDialTip", false);
        ASSERT_NE(dialog, nullptr);
        auto* box = dynamic_cast<CV_CheckBox*>(dialog->find("nShowDialTip_Msg", true));
        ASSERT_NE(box, nullptr);
        // The box holds the opposite of the stored field: stored 0 shows it ticked, stored 1 shows
        // it clear.
        EXPECT_EQ(box->GetCheck(), stored ? 0 : 1);
        // Untouched: stored with mask 0.
        calls_.settingsMasks.clear();
        dialog->fun("OnOk", "", nullptr);
        EXPECT_EQ(calls_.settingsMasks, std::vector<std::uint32_t>{0});
        EXPECT_EQ(wobbin::detail::get32(storedSettings().bytes + kSettingsDialTip), stored);
        // Turned over: the field becomes its negation, mask 32.
        box->SetCheck(stored ? 1 : 0);
        calls_.settingsMasks.clear();
        // The same dialog pointer is used for both confirmations, so OnOk here must leave the
        // dialog alive. With stored 0 the box goes from 1 to 0 and the field becomes 1.
        dialog->fun("OnOk", "", nullptr);
        EXPECT_EQ(calls_.settingsMasks, std::vector<std::uint32_t>{32});
        EXPECT_EQ(wobbin::detail::get32(storedSettings().bytes + kSettingsDialTip), stored ? 0u : 1u);
    }
}

// Hiding the dialog is what passes the box's state to the library; showing it again must then
// bring the changed choice, not the configured one.
TEST_F(chatdesk_windows_tip, TheLoginDialogKeepsTheAutomaticChoiceWhenHidden) {
    start("AutoLogin=1\n");
    auto* box = dynamic_cast<CV_CheckBox*>(login_->find("nLogin_AutoLogin", true));
    ASSERT_NE(box, nullptr);
    login_->showWindow("show");
    EXPECT_EQ(box->GetCheck(), 1);
    box->SetCheck(0);
    login_->showWindow("hide");
    EXPECT_EQ(real_.GetAutoLogin(&real_), 0);
    login_->showWindow("show");
    EXPECT_EQ(box->GetCheck(), 0);
}

}  // namespace
}  // namespace windowstest
