// The login dialog against imserver, and the proxy dialog's checks, test and store.
#include "WindowsFixture.h"
#include "testsupport/ProxyServer.h"

namespace windowstest {
namespace {

using chatdesk_windows = WindowsTest;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

TEST_F(chatdesk_windows, WithoutConfigFileTheSavedAccountLogsInEvenWithTheFlagOff) {
    folder_.write("config/qel2/wobbin-secrets", "login " + hex(kAccount) + " " + hex("pw") + "\n");
    writeConfig("AutoLogin=0\n");
    writeIcons();
    startLibrary();
    // The library found no configuration file (this one only points it at the test server).
    moduleState().configMissing = true;
    buildSkin();
    ASSERT_NE(login_, nullptr);
    EXPECT_EQ(main_->flashingMode(), 1);
    EXPECT_FALSE(login_->isVisible());
    EXPECT_TRUE(pumpUntil([&] { return online(); }));
    char own[32] = {};
    ASSERT_TRUE(OwnAccount(own, sizeof own));
    EXPECT_STREQ(own, kAccount);
}

TEST_F(chatdesk_windows, WithTheFlagOffAndAConfigFileNothingLogsIn) {
    folder_.write("config/qel2/wobbin-secrets", "login " + hex(kAccount) + " " + hex("pw") + "\n");
    start("AutoLogin=0\nLastAccount=105678\n");
    EXPECT_EQ(main_->flashingMode(), 0);
    EXPECT_EQ(src(login_, "nLogin_Account"), "105678");
    EXPECT_EQ(server_->control("connections"), "ok 0");
}

TEST_F(chatdesk_windows, TheAccountListShowsOnlyDigitNamedFolders) {
    for (const char* name : {"101234", "99", ".123", "abc", "12a", "1 2"}) fs::create_directories(folder_.path() / name);
    folder_.write("555", "a file");
    start();
    auto* list = dynamic_cast<CV_List*>(login_->find("nParleeAcct_List", true));
    ASSERT_NE(list, nullptr);
    std::vector<std::string> rows;
    for (int i = 0; i < list->GetRowCount(); ++i) {
        Item* cell = list->GetCell(i, 0);
        rows.push_back(cell && cell->getSrc() ? cell->getSrc() : "");
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"101234", "99"}));
}

TEST_F(chatdesk_windows, LoginAsksForTheMissingFieldAndEnterSendsAnEmptyPassword) {
    start();
    recordEvents(main_);
    // These two prompts have a caption of their own.
    login_->fun("Login", "", nullptr);
    EXPECT_EQ(takeMessages(login_, "提示信息"), std::vector<std::string>{"请输入您的号码"});
    setSrc(login_, "nLogin_Account", kAccount);
    login_->fun("Login", "", nullptr);
    EXPECT_EQ(src(login_, "nLogin_Account"), kAccount);
    EXPECT_EQ(takeMessages(login_, "提示信息"), std::vector<std::string>{"请输入您的密码"});
    login_->fun("Login", "", nullptr);
    Item* box = login_->find("nFrm_Title", true);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->getSrc(), "提示信息");
    takeMessages(login_, "提示信息");

    // Enter logs in as the fields are: the server refuses the empty password (result 2).
    login_->setFocus(true);
    login_->OnKeyDown(13);
    EXPECT_TRUE(pumpUntil([&] { return !seenEvents().empty(); }));
    EXPECT_EQ(seenEvents(), std::vector<long>{1225 * 1000 + 2});
    EXPECT_EQ(src(login_, "nLogin_Account"), kAccount);

    // "Login" with both fields logs in and empties them.
    setSrc(login_, "nLogin_PassWord", "pw");
    login_->fun("Login", "", nullptr);
    EXPECT_EQ(src(login_, "nLogin_Account"), "");
    EXPECT_EQ(src(login_, "nLogin_PassWord"), "");
    EXPECT_TRUE(pumpUntil([&] { return online(); }));
    EXPECT_STREQ(login_->keptAccount(), kAccount);
}

TEST_F(chatdesk_windows, TheOnlineAccountOnlyHidesAnotherLogsOutFirst) {
    start();
    recordEvents(main_);
    ASSERT_TRUE(logIn());
    // The balance the library asks for after the login comes last.
    ASSERT_TRUE(pumpUntilEvent(wobbin::kEventBalance * 1000));
    seenEvents().clear();
    login_->showWindow("show");
    EXPECT_TRUE(login_->LoginWithAccount(kAccount, "wrong", 1));
    EXPECT_FALSE(login_->isVisible());
    pumpUntil([] { return false; }, 300);  // time for an answer, were there one
    EXPECT_TRUE(seenEvents().empty());
    EXPECT_TRUE(online());

    EXPECT_TRUE(login_->LoginWithAccount("105678", "pw2", 1));
    EXPECT_TRUE(pumpUntil([&] {
        char own[32] = {};
        return online() && OwnAccount(own, sizeof own) && std::string(own) == "105678";
    }));
    EXPECT_EQ(seenEvents().front(), 1226 * 1000);  // logged out first
}

TEST_F(chatdesk_windows, ServerDownAnsweredNoEndsTheProgram) {
    folder_.write("Config.ini", "[Server]\nAddress=127.0.0.1\nPort=" + std::to_string(testsupport::unusedLoopbackPort()) +
                                    "\n[Settings]\nAutoLogin=0\n");
    writeIcons();
    startLibrary();
    buildSkin();
    ASSERT_NE(login_, nullptr);
    platform::queueHeadlessMessageBoxAnswers({IDYES, IDNO});
    EXPECT_FALSE(login_->LoginWithAccount(kAccount, "pw", 1));
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);  // asked again after the Yes
    EXPECT_EQ(boxes[1].text, kFirstStartQuestion);
    EXPECT_EQ(boxes[1].caption, "Quillora");
    EXPECT_EQ(boxes[1].type, MB_YESNO | MB_ICONQUESTION);
    pumpUntil([&] { return !quits_.empty(); });
    EXPECT_EQ(quits_, std::vector<int>{18});
}

class chatdesk_windows_proxy : public WindowsTest {
protected:
    CV_DlgNetwork* open() {
        login_->fun("ShowDlg_Network", "", nullptr);
        auto* dialog = dynamic_cast<CV_DlgNetwork*>(login_->networkDialog());
        if (dialog) Screen::screen->update();
        return dialog;
    }
    // Chooses a type as the drop-down list does: its row takes the focus.
    void choose(CV_DlgNetwork* dialog, int row) {
        const std::string name = "r" + std::to_string(row);
        dialog->find(name.c_str(), true)->setFocus(true);
        dialog->fun("OnServerTypeChange", "", nullptr);
        setSrc(dialog, "nNetConfig_ServerType", kProxyTypeTexts[row]);
    }
    void fill(CV_DlgNetwork* dialog, const std::string& address, const std::string& port, const std::string& user,
              const std::string& password) {
        setFields(dialog, {{"nServerAdress", address}, {"nServerPort", port}, {"nUserName", user}, {"nUserPasswd", password}});
    }
};

TEST_F(chatdesk_windows_proxy, FieldChecks) {
    start();
    CV_DlgNetwork* dialog = open();
    ASSERT_NE(dialog, nullptr);
    choose(dialog, 1);
    EXPECT_EQ(dialog->typeIndex(), 1);
    const std::string longText(129, 'u');
    struct Case {
        const char* address;
        const char* port;
        std::string user, password;
        const char* message;
    };
    const Case cases[] = {
        {"127.000.000.0011", "1080", "u", "p", "服务器地址最大 15 个字符"},
        {"", "1080", "u", "p", "服务器地址不能为空"},
        {"127.0.0.1", "12a", "u", "p", "端口号只能由数字组成"},
        {"127.0.0.1", "12345678901", "u", "p", "端口号最大10个字符"},
        {"127.0.0.1", "", "u", "p", "端口号不能为空"},
        {"127.0.0.1", "1080", "a\"b", "p", "填写的用户名中不能含有 \\、'、\" 等字符"},
        {"127.0.0.1", "1080", longText, "p", "填写的用户名不要超过 128 个字符"},
        {"127.0.0.1", "1080", "u", longText, "填写的密码不要超过 128 个字符"},
        {"127.0.0.1", "1080", "u", "", "密码不能为空"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fill(dialog, c.address, c.port, c.user, c.password);
        dialog->fun("OnOk", "", nullptr);
        EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{c.message});
        EXPECT_TRUE(calls_.proxyTypesStored.empty());
    }
}

TEST_F(chatdesk_windows_proxy, TestThenStoreByType) {
    start();
    CV_DlgNetwork* dialog = open();
    ASSERT_NE(dialog, nullptr);
    auto* test = dynamic_cast<CV_Button*>(dialog->find("nNC_TextBN", true));
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->GetForbidState(), 1);  // no proxy: nothing to test
    choose(dialog, 2);
    EXPECT_EQ(test->GetForbidState(), 0);
    choose(dialog, 0);
    EXPECT_EQ(test->GetForbidState(), 1);
    // Offline the fields stay empty.
    EXPECT_EQ(src(dialog, "nServerAdress"), "");
    EXPECT_EQ(src(dialog, "nUserPasswd"), "");

    // None selected: OK hides the dialog and stores nothing.
    dialog->fun("OnOk", "", nullptr);
    EXPECT_TRUE(calls_.proxyTypesStored.empty());
    EXPECT_FALSE(dialog->isVisible());

    // SOCKS5 with a password, through the test proxy to imserver. A refused test shows the library's
    // text and stores nothing.
    testsupport::ProxyServer socks(testsupport::ProxyServer::Kind::Socks5, "user", "secret");
    const std::string port = std::to_string(socks.port());
    choose(dialog, 1);
    fill(dialog, "127.0.0.1", port, "user", "wrong");
    dialog->fun("OnOk", "", nullptr);
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"代理服务器用户名或密码错误"});
    EXPECT_TRUE(calls_.proxyTypesStored.empty());
    EXPECT_EQ(socks.tunnels(), 0);

    // "OnText" with 0 tests only; OK stores after its test.
    fill(dialog, "127.0.0.1", port, "user", "secret");
    dialog->fun("OnText", "0", nullptr);
    EXPECT_TRUE(calls_.proxyTypesStored.empty());
    // The proxy counts a tunnel just after its answer: a bounded wait for the count.
    EXPECT_TRUE(pumpUntil([&] { return socks.tunnels() == 1; }));
    dialog->fun("OnOk", "", nullptr);
    EXPECT_TRUE(takeMessages(dialog).empty());
    EXPECT_TRUE(pumpUntil([&] { return socks.tunnels() == 2; }));
    ASSERT_EQ(calls_.proxyTypesStored, std::vector<std::int32_t>{1});
    std::int32_t type = -1;
    wobbin::ProxyRecord stored{};
    ASSERT_EQ(real_.GetProxy(&real_, &type, &stored), 0);
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(stored.address(), "127.0.0.1");
    EXPECT_EQ(stored.port(), socks.port());
    EXPECT_STREQ(stored.user(), "user");
    EXPECT_STREQ(stored.password(), "secret");
    EXPECT_EQ(stored.timeoutSeconds(), 5u);

    // The browser's row has its fields checked like any chosen row, and only the three proxy texts name
    // a type: the browser's, or any other text, stands for type 0.
    struct Case {
        int row;
        const char* text;  // the type field's text; null: the row's own
    };
    for (const Case& c : {Case{3, nullptr}, Case{1, "自动检测"}}) {
        SCOPED_TRACE(c.row);
        calls_.proxyTypesStored.clear();
        choose(dialog, c.row);
        if (c.text) setSrc(dialog, "nNetConfig_ServerType", c.text);
        fill(dialog, "", port, "user", "secret");
        dialog->fun("OnOk", "", nullptr);
        EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"服务器地址不能为空"});
        EXPECT_TRUE(calls_.proxyTypesStored.empty());
        fill(dialog, "127.0.0.1", port, "user", "secret");
        dialog->fun("OnOk", "", nullptr);
        EXPECT_TRUE(takeMessages(dialog).empty());
        EXPECT_EQ(calls_.proxyTypesStored, std::vector<std::int32_t>{0});
        ASSERT_EQ(real_.GetProxy(&real_, &type, &stored), 0);
        EXPECT_EQ(type, 0);
    }
}

TEST_F(chatdesk_windows_proxy, OnlineTheStoredProxyIsShownAndNoneLocksTheFields) {
    start();
    ASSERT_TRUE(logIn());
    // The library keeps types 0 to 3 and the password of types 1 and 2 only: an HTTP proxy.
    wobbin::ProxyRecord proxy{};
    proxy.setAddress("127.0.0.1");
    proxy.setPort(3128);
    proxy.setUser("me");
    proxy.setPassword("pw");
    ASSERT_EQ(real_.SetProxy(&real_, 2, &proxy), 0);
    CV_DlgNetwork* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->typeIndex(), 2);
    EXPECT_EQ(src(dialog, "nNetConfig_ServerType"), kProxyTypeTexts[2]);
    EXPECT_EQ(src(dialog, "nServerPort"), "3128");
    EXPECT_EQ(src(dialog, "nUserName"), "me");
    // The stored password is there, shown masked.
    auto* secret = dynamic_cast<Text*>(dialog->find("nUserPasswd", true));
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(fieldText(secret), "pw");
    EXPECT_TRUE(secret->layout()->password);
    // Choosing none greys the fields and makes them read-only.
    choose(dialog, 0);
    Item* address = dialog->find("nServerAdress", true);
    auto* field = dynamic_cast<Text*>(address);
    ASSERT_NE(field, nullptr);
    const std::string before = fieldText(address);
    field->KEY_CHAR('9');
    EXPECT_EQ(fieldText(address), before);
}

}  // namespace
}  // namespace windowstest
