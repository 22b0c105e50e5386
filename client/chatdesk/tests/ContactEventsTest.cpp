// The main window's IM events against the real library and imserver on 127.0.0.1: the event table
// (texts, tray, login dialog), the set-up after login with both trees, presence pushes, the chat
// hand-over, the rows' menus and the tray's notifications.
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "WindowsFixture.h"
#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTree.h"
#include "chatdesk/widgets/Menu.h"
#include "chatdesk/windows/AccountDialogs.h"
#include "chatdesk/windows/Phonebook.h"

namespace windowstest {
namespace {

// Ann (user 1) has Bob and Cy in "好友", Dee in her group 1 and Eve in group 7, which has no group
// entry; groups come in the order 1, 9. The world file is UTF-8, whatever the texts of this program.
constexpr const char8_t* kContactsWorld =
    u8"account 1 10 1234 pw Ann\naccount 2 10 5678 pw2 Bob\naccount 3 10 9012 pw3 Cy\n"
    u8"account 4 10 3456 pw4 Dee\naccount 5 10 7890 pw5 Eve\n"
    u8"group 1 1 家人\ngroup 1 9 同事\n"
    u8"friend 1 2 0\nfriend 1 3 0\nfriend 1 4 1\nfriend 1 5 7\n"
    u8"balance 1 1005\n";

// The main window gets the two trees, the account line and the own head picture.
std::string contactsSkin() {
    std::string skin = kSkin;
    const std::string anchor = "new CV_DlgLogin{name=nDlg_Login";
    skin.insert(skin.find(anchor),
                "new CV_TreeContainer{name=nTC_ParleeFriend;pos(0,40);size(200,300);"
                "void OnRowsPlaced(t){parent.nRowsPlaced.setSrc(t)}ReportRows(1)}"
                "new text{name=nRowsPlaced;size(200,16)}"
                "new CV_TreeContainer{name=nTC_PhoneBook;pos(200,40);size(200,300)}"
                "new text{name=nParlee_PersonInfo;size(200,16)}new item{name=nParlee_MyIcon}"
                "new CV_DlgPhone{name=nChannel_Phone;size(200,100);new edit{name=nPhone_PhoneNum;size(150,20)}}\n  ");
    return skin;
}

constexpr const char* kMenus = R"(
class C_FriendMenu CV_Menu{size(100,140);word(label);
  new CV_MenuItem{name=f0;pos(0,0);size(100,20);id(0);new text{name=label;src(chat)}}
  new CV_MenuItem{name=f1;pos(0,20);size(100,20);id(1);new text{name=label;src(card)}}
  new CV_MenuItem{name=f2;pos(0,40);size(100,20);id(2);new text{name=label;src(profile)}}
  new CV_MenuItem{name=f3;pos(0,60);size(100,20);id(3);new text{name=label;src(delete)}}
  new CV_MenuItem{name=f9;pos(0,80);size(100,20);id(9);new text{name=label;src(delete)}}
  new CV_MenuItem{name=f6;pos(0,100);size(100,20);id(6);new text{name=label;src(card)}}
  new CV_MenuItem{name=f7;pos(0,120);size(100,20);id(7);new text{name=label;src(profile)}}
  childlist(7,"f0|f1|f2|f3|f9|f6|f7")}
class CAddMemberMenu CV_Menu{size(100,60);word(label);
  new CV_MenuItem{name=g0;pos(0,0);size(100,20);id(0);new text{name=label;src(add)}}
  new CV_MenuItem{name=g1;pos(0,20);size(100,20);id(1);new text{name=label;src(delete)}}
  new CV_MenuItem{name=g2;pos(0,40);size(100,20);id(2);new text{name=label;src(rename)}}
  childlist(3,"g0|g1|g2")}
class CLinkmanMenu CV_Menu{size(100,40);word(label);
  new CV_MenuItem{name=l0;pos(0,0);size(100,20);id(0);new text{name=label;src(edit)}}
  new CV_MenuItem{name=l1;pos(0,20);size(100,20);id(1);new text{name=label;src(delete)}}
  childlist(2,"l0|l1")}
class C_TaskBarTip CV_Menu{size(100,40);word(label);
  new CV_MenuItem{name=t0;pos(0,0);size(100,20);id(0);new text{name=label;src(toggle)}}
  new CV_MenuItem{name=t8;pos(0,20);size(100,20);id(8);new text{name=label;src(exit)}}
  childlist(2,"t0|t8")}
class CAddGroupMenu CV_Menu{size(100,40);word(label);
  new CV_MenuItem{name=a0;pos(0,0);size(100,20);id(0);new text{name=label;src(new group)}}
  new CV_MenuItem{name=a1;pos(0,20);size(100,20);id(1);new text{name=label;src(other)}}
  childlist(2,"a0|a1")}
class C_PhoneMenu CV_Menu{size(100,20);word(label);
  new CV_MenuItem{name=p0;pos(0,0);size(100,20);id(0);new text{name=label;src(dial)}}
  childlist(1,"p0")}
class CDlgChat RecordingChat{name=nChat;size(300,200)}
class CDlgReg CV_DlgReg{size(400,300);new edit{name=nRegInfo_Account;size(100,20)}
  new edit{name=nRegInfo_NickName;size(100,20)}new text{name=nReg_ProtocolEdit}new text{name=nBase_HeadImg}}
class CDlgSearch window{size(300,200)}
class CDlgPeerCard CV_DlgPeerCard{size(120,150);new text{name=nCard_ParleeNum;size(100,16)}
  new text{name=nCard_Nickname;size(100,16)}}
class CDlgAddPhone CV_DlgAddPhone{size(240,200);new edit{name=nAddPhone_Name;size(120,20)}
  new edit{name=nAddPhone_Mobile;size(120,20)}new edit{name=nAddPhone_Phone;size(120,20)}
  new edit{name=nAddPhone_LingTong;size(120,20)}}
)";

// Stands in for the chat dialog's class: a window that takes down what the friend row hands it.
class RecordingChat : public Window, public ChatPeer {
public:
    QEL_ELEMENT_IDENTITY()
    void setPeer(std::uint32_t userId) override { handed().push_back("peer " + std::to_string(userId)); }
    const wobbin::PeerRecord* refresh() override {
        handed().push_back("refresh");
        return nullptr;
    }
    void deliver(const wobbin::ImEvent& event) override { handed().push_back("deliver " + std::to_string(event.code)); }
    static std::vector<std::string>& handed() {
        static std::vector<std::string> calls;
        return calls;
    }
};

std::uint32_t iconColour(const platform::NotifyIconData& data) {
    return data.icon.argb.empty() ? 0 : data.icon.argb[0] & 0xFFFFFF;
}
constexpr std::uint32_t kAwayColour = 0x0000FF, kBusyColour = 0xFFFF00;

std::vector<std::intptr_t> keysOf(const CV_TreeCtrl* node) {
    std::vector<std::intptr_t> keys;
    for (const CV_TreeCtrl* child : node->children()) keys.push_back(child->key());
    return keys;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// The live children of an element with that name (the skin's windows name themselves).
std::vector<Item*> madeOn(Item* owner, const char* name) {
    std::vector<Item*> found;
    Child* children = owner->getChild();
    for (int i = 0; children && i < children->size(); ++i) {
        Item* child = children->elementAt_Activee(i);
        if (child && child->isActive() && Item::STREQUETE(child->getName(), name)) found.push_back(child);
    }
    return found;
}

}  // namespace

QEL_ELEMENT_DEFINE(RecordingChat, Window, Window::GetRecordName(), "RecordingChat")

namespace {

class chatdesk_contacts_im : public WindowsTest {
protected:
    static void SetUpTestSuite() {
        worldFolder_ = new testsupport::TemporaryFolder;
        const char* world = reinterpret_cast<const char*>(kContactsWorld);
        server_ = new imtest::ImServerProcess(worldFolder_->write("world.txt", world));
        if (!Screen::screen) new Screen(nullptr, 800, 600, 0);
        ClassLib::registerClass();
        pictures::installPictureReaders();
        if (!System::getClassModl("RecordingChat")) System::addClass("RecordingChat", new RecordingChat());
    }

    void SetUp() override {
        WindowsTest::SetUp();
        RecordingChat::handed().clear();
        platform::clearRecordedFlashes();
        sounds().clear();
    }

    // The window with both trees, its presence icons told apart by colour; PlaySound is taken down.
    void startContacts() {
        writeConfig();
        writeIcons();
        folder_.write("Icon/Leave.ico", iconFile(kAwayColour));
        folder_.write("Icon/Busy.ico", iconFile(kBusyColour));
        startLibrary();
        // The skin may run from another working folder than the library's (a script's own "cd").
        if (!workingFolder_.empty()) std::filesystem::current_path(workingFolder_);
        table_.PlaySound = [](wobbin::ImSession*, std::int32_t code, std::int32_t flags) -> std::int32_t {
            sounds().push_back(std::to_string(code) + "," + std::to_string(flags));
            return 0;
        };
        Zml::run((contactsSkin() + kMenus).c_str(), nullptr, Screen::screen);
        Screen::screen->update();
        main_ = dynamic_cast<CV_DlgParlee*>(Screen::screen->find("nParlee", true));
        login_ = dynamic_cast<CV_DlgLogin*>(Screen::screen->find("nDlg_Login", true));
        ASSERT_NE(main_, nullptr);
        ASSERT_NE(login_, nullptr);
        ASSERT_NE(main_->friendTree(), nullptr);
        ASSERT_NE(main_->phonebookTree(), nullptr);
        recordEvents(main_);
        codes().clear();
        main_->addMessageHook([](HWND, UINT message, WPARAM wParam, LPARAM) {
            if (message == kImEventMessage && wParam)
                codes().push_back(reinterpret_cast<const wobbin::ImEvent*>(wParam)->code);
            return 0;
        });
    }
    // The codes of the IM events that reached the main window (for events whose sub-code is a pointer).
    static std::vector<int>& codes() {
        static std::vector<int> seen;
        return seen;
    }
    bool pumpUntilCode(int code) {
        return pumpUntil([&] { return std::find(codes().begin(), codes().end(), code) != codes().end(); });
    }
    // A friend's presence as the server pushes it, once the main window has it.
    bool presence(int user, int status) {
        seenEvents().clear();
        return server_->control("presence " + std::to_string(user) + " " + std::to_string(status)) == "ok" &&
               pumpUntilEvent(1229000 + status);
    }
    // A chat from a sender to Ann, once the main window has it.
    bool chatFrom(const std::string& sender, const std::string& text) {
        codes().clear();
        return server_->control("chat " + sender + " 1 " + text) == "ok" && pumpUntilCode(1245);
    }
    // Logged in as Ann, the set-up of 1225/0 done.
    void logInAnn() {
        ASSERT_TRUE(logIn());
        ASSERT_TRUE(pumpUntilEvent(1225000));
    }
    // An event the server pushes to Ann, once the main window saw it.
    bool push(int code, long subCode, long data, const std::string& text = "") {
        const std::string line = "event 1 " + std::to_string(code) + " " + std::to_string(subCode) + " " +
                                 std::to_string(data) + (text.empty() ? "" : " " + text);
        seenEvents().clear();
        return server_->control(line) == "ok" && pumpUntilEvent(static_cast<long>(code) * 1000 + subCode);
    }
    // An event with any bytes the server pushes to Ann, then a marker of a code that carries numbers
    // only: the pushes arrive in order, so the first was handled, or dropped, once the marker is seen.
    // True when the pushed event reached the main window.
    bool pushBytes(int code, long subCode, const std::optional<std::string>& bytes, long data = 0) {
        codes().clear();
        const std::string head = std::to_string(code) + " " + std::to_string(subCode) + " " + std::to_string(data);
        const std::string line = bytes ? "eventhex 1 " + head + " " + hex(*bytes).substr(1) : "event 1 " + head;
        if (server_->control(line) != "ok" || server_->control("event 1 1240 0 0") != "ok" || !pumpUntilCode(1240))
            return false;
        return std::count(codes().begin(), codes().end(), code) > 0;
    }
    // An event straight into the window procedure (for records the server cannot carry).
    void send(int code, std::intptr_t subCode, std::intptr_t data) {
        wobbin::ImEvent event{code, subCode, data};
        platform::sendMessage(main_->getHWnd(), kImEventMessage, reinterpret_cast<WPARAM>(&event), 0);
    }
    CV_TreeCtrl* friendGroup(std::intptr_t id) { return main_->friendTree()->findChild(id); }
    std::filesystem::path workingFolder_;
    static std::vector<std::string>& sounds() {
        static std::vector<std::string> played;
        return played;
    }
};

TEST_F(chatdesk_contacts_im, EventTableTextsAndTheLoginDialog) {
    startContacts();
    logInAnn();
    takeMessages(main_);
    struct Case {
        int code;
        long subCode, data;
        const char* text;  // null: none
        bool loginShown;
    };
    const Case cases[] = {
        {1225, 1, 0, "用户不存在", true},
        {1225, 2, 0, "密码错误", true},
        {1225, 3, 0, nullptr, false},
        {1225, 4, 0, "获得列表数据失败", true},
        {1225, 5, 0, "操作错误", true},
        {1225, 255, 0, "服务器异常错误", true},
        {1231, 0, 0, "客户端需要更新", false},
        {1232, 0, 0, "充值成功", false},
        {1232, 1, 0, "您所输入的充值卡密码有误", false},
        {1232, 2, 0, "无效的卡", false},
        {1232, 3, 0, "充值失败", false},
        {1232, 4, 0, "该卡已被充值", false},
        {1232, 255, 0, "充值超时", false},
        {1232, 9, 0, "充值失败,请重试!", false},
        {1236, 3, 0, "注册账号超时", false},
        {1236, 4, 0, "获取局号列表超时", false},
        {1236, 5, 0, "检查账号是否可注册超时", false},
        {1236, 6, 0, "获取系统提供的账号超时", false},
        {1236, 7, 0, nullptr, false},
        {1305, 1, 0, "账号已经存在", false},
        {1305, 2, 0, "注册的电话号码非法", false},
        {1305, 3, 0, "局号错误", false},
        {1305, 9, 0, "注册失败", false},
        {1306, 0, 0, "所查看的账号可以注册", false},
        {1308, 1, 0, "所查看的账号失败，不可以注册", false},
        {1309, 0, 0, "修改密码成功", false},
        {1309, 1, 0, "修改密码失败,请重试", false},
        {1309, 255, 0, "修改密码超时,请稍后再试", false},
        {1309, 4, 0, "修改密码失败", false},
        {1310, 0, 0, "修改个人信息成功", false},
        {1310, 1, 0, "电话不合法,请修改后再试", false},
        {1310, 2, 0, "修改个人信息失败", false},
        {1310, 3, 0, "修改个人信息超时,请稍后再试", false},
        {1226, 0, 0, nullptr, false},
        {1234, 0, 0, nullptr, false},
        {1235, 0, 0, nullptr, false},
        {1240, 0, 0, nullptr, false},
        {1311, 0, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.subCode));
        login_->setVisible(false);
        ASSERT_TRUE(push(c.code, c.subCode, c.data));
        std::vector<std::string> expected;
        if (c.text) expected.push_back(c.text);
        EXPECT_EQ(takeMessages(main_), expected);
        EXPECT_EQ(login_->isVisible(), c.loginShown);
    }
    // None of them touched the trees (1226 with data 0 is the logout without a reason, last but four).
    EXPECT_TRUE(main_->friendTree()->children().empty());
}

TEST_F(chatdesk_contacts_im, LoginSetUpBuildsTheUserFolderTextsTrayAndTrees) {
    startContacts();
    main_->startLoginFlashing(1);
    logInAnn();
    EXPECT_EQ(main_->flashingMode(), 0);
    EXPECT_TRUE(main_->isShown());
    const auto icons = platform::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, "用户 101234");
    EXPECT_EQ(iconColour(icons[0]), kOnlineColour);
    EXPECT_EQ(src(main_, "nParlee_PersonInfo"), "101234 （Ann）");
    EXPECT_EQ(src(main_, "nParlee_MyImStatus"), "（在线）");

    struct stat info{};
    ASSERT_EQ(::stat((folder_.path() / "101234").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // "好友", then the groups in record order; Eve's group 7 has no row, so she is left out.
    CV_TreeContainer* tree = main_->friendTree();
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{0, 1, 9}));
    EXPECT_STREQ(tree->children()[0]->text(), "好友");
    EXPECT_STREQ(tree->children()[1]->text(), "家人");
    // Bob and Cy are offline (nobody else is connected): they keep their order.
    EXPECT_EQ(keysOf(friendGroup(0)), (std::vector<std::intptr_t>{2, 3}));
    EXPECT_EQ(keysOf(friendGroup(1)), (std::vector<std::intptr_t>{4}));
    EXPECT_TRUE(friendGroup(9)->children().empty());
    EXPECT_EQ(FindFriendRow(tree, 5), nullptr);

    // 1227 and 1290 build the trees again.
    for (int code : {1227, 1290}) {
        SCOPED_TRACE(code);
        tree->removeAllChildren();
        ASSERT_TRUE(push(code, 0, 0));
        EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{0, 1, 9}));
        EXPECT_EQ(keysOf(friendGroup(0)), (std::vector<std::intptr_t>{2, 3}));
    }

    // Logged out by the server: panel hidden, offline icon, trees cleared; no text without a reason.
    takeMessages(main_);
    ASSERT_EQ(server_->control("kick 1"), "ok");
    ASSERT_TRUE(pumpUntilEvent(1226000));
    EXPECT_FALSE(main_->isShown());
    EXPECT_EQ(iconColour(platform::trayIcons().at(0)), kOfflineColour);
    EXPECT_TRUE(tree->children().empty());
    EXPECT_TRUE(takeMessages(main_).empty());
}

// The presence icons are the program's own files, beside the library: found from any working folder.
TEST_F(chatdesk_contacts_im, TheTrayIconIsFoundWhateverTheWorkingFolder) {
    testsupport::TemporaryFolder elsewhere;
    workingFolder_ = elsewhere.path();
    startContacts();
    const auto icons = platform::trayIcons();
    std::filesystem::current_path(folder_.path());  // the library's, as its start left it
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(iconColour(icons[0]), kOfflineColour);
    logInAnn();
    EXPECT_EQ(iconColour(platform::trayIcons().at(0)), kOnlineColour);
}

TEST_F(chatdesk_contacts_im, LoggedOutElsewhereSaysSo) {
    startContacts();
    logInAnn();
    takeMessages(main_);
    ASSERT_TRUE(push(1226, 0, 1));
    EXPECT_EQ(takeMessages(main_), std::vector<std::string>{"你的账号已经从另外一个地方登陆\n请重新登陆"});
    EXPECT_FALSE(main_->isShown());
    EXPECT_TRUE(main_->friendTree()->children().empty());
}

TEST_F(chatdesk_contacts_im, AskedLoginLogsInWithStatusOne) {
    startContacts();
    logInAnn();
    ASSERT_GE(real_.Logout(&real_), 0);
    ASSERT_TRUE(pumpUntil([&] { return !online(); }));
    send(1224, 0, 0);
    EXPECT_EQ(main_->flashingMode(), 1);
    ASSERT_TRUE(pumpUntil([&] { return online(); }));
    EXPECT_EQ(real_.GetMyStatus(&real_), 1);
}

TEST_F(chatdesk_contacts_im, OwnStatusSetsTheTrayIcon) {
    startContacts();
    logInAnn();
    for (const auto& [status, colour] :
         {std::pair{5, kAwayColour}, std::pair{2, kBusyColour}, std::pair{0, kOfflineColour},
          std::pair{1, kOnlineColour}}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(push(1233, status, 0));
        EXPECT_EQ(iconColour(platform::trayIcons().at(0)), colour);
    }
    // A status past the icons leaves the icon as it is.
    ASSERT_TRUE(push(1233, 6, 0));
    EXPECT_EQ(iconColour(platform::trayIcons().at(0)), kOnlineColour);
}

TEST_F(chatdesk_contacts_im, RegistrationBalanceAndBulletinEvents) {
    startContacts();
    logInAnn();
    takeMessages(main_);
    // 1305/0: the account text comes as the event's data.
    ASSERT_TRUE(push(1305, 0, 0, "101299"));
    EXPECT_EQ(takeMessages(main_), std::vector<std::string>{"恭喜您,账号101299注册成功"});
    EXPECT_EQ(src(login_, "nLogin_Account"), "101299");

    // 1304: the proposed account goes into the registration dialog, zone first.
    login_->fun("ShowDlg_Reg", "", nullptr);
    Item* registration = login_->registrationDialog();
    ASSERT_NE(registration, nullptr);
    Screen::screen->update();
    registration->fun("GetLockedLimitNum", "", nullptr);
    ASSERT_TRUE(push(1304, 0, 4567));
    EXPECT_EQ(src(registration, "nRegInfo_Account"), "1234567");
    EXPECT_EQ(src(registration, "nRegInfo_NickName"), "1234567");

    // 1238 fills an open balance dialog again; without one nothing is made. The balance the library
    // asks for after login is in first.
    ASSERT_TRUE(pumpUntil([&] { return real_.GetBalance(&real_) == 1005; }));
    ASSERT_TRUE(push(1238, 0, 0));
    EXPECT_EQ(main_->keptDialog("CDlgBalance", false), nullptr);
    main_->showBalance("show", true);
    Item* balance = main_->keptDialog("CDlgBalance", false);
    ASSERT_NE(balance, nullptr);
    const std::string shown = src(balance, "nBalance_Balance");
    ASSERT_FALSE(shown.empty());
    setSrc(balance, "nBalance_Balance", "stale");
    setSrc(balance, "nBalance_ParleeNum", "stale");
    ASSERT_TRUE(push(1238, 0, 0));
    EXPECT_EQ(src(balance, "nBalance_Balance"), shown);
    EXPECT_EQ(src(balance, "nBalance_ParleeNum"), "101234");

    // Each bulletin opens a window of its own; a record without address or size opens none, and
    // neither does one made outside the library's callback, whose pointers came with no bytes.
    const char* address = "http://web.test/bulletin.asp";
    const std::int32_t size[2] = {300, 200};
    Item* host = main_->getParent();
    const std::string bulletin = std::string(address) + '\0' + std::string(reinterpret_cast<const char*>(size), sizeof size);
    ASSERT_TRUE(pushBytes(1239, 0, bulletin));
    ASSERT_TRUE(pushBytes(1239, 0, bulletin));
    EXPECT_FALSE(pushBytes(1239, 0, std::string(address) + '\0'));
    EXPECT_FALSE(pushBytes(1239, 0, std::string(reinterpret_cast<const char*>(size), sizeof size)));
    send(1239, reinterpret_cast<std::intptr_t>(address), reinterpret_cast<std::intptr_t>(size));
    const auto bulletins = madeOn(host, "nSysBulletinWnd");
    ASSERT_EQ(bulletins.size(), 2u);
    EXPECT_EQ(bulletins[0]->getWidth(), 306);
    EXPECT_EQ(bulletins[0]->getHeight(), 229);
    EXPECT_EQ(src(bulletins[1], "nSysBulletin_Web"), address);
}

// A server's Event push carries numbers and, at most, bytes. Each code whose sub-code or data the client
// follows as a pointer reaches it only with the bytes that pointer needs; without them (no bytes, too
// few, a number where the pointer goes) it is dropped, and the honest form still has its effect.
TEST_F(chatdesk_contacts_im, PushesReadAsPointersComeWithTheirBytesOrNotAtAll) {
    startContacts();
    logInAnn();
    takeMessages(main_);
    const auto u32 = [](std::uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    const wobbin::PeerRecord* bob = FindFriend(moduleState().contacts, 2);
    ASSERT_NE(bob, nullptr);
    const std::string bobRecord(reinterpret_cast<const char*>(bob->bytes), sizeof bob->bytes);
    struct Case {
        int code;
        long subCode;
        long data;                          // the pushed number
        std::optional<std::string> bytes;   // none: a push without bytes
        bool delivered;
    };
    const Case cases[] = {
        {1228, 1, 0x1000, std::nullopt, false}, {1229, 3, 2, std::nullopt, false},
        {1229, 3, 0, std::string("\x02\x00", 2), false},
        {1239, 0x1000, 0x2000, std::nullopt, false}, {1239, 0, 0, std::string("http://a.test/\0\x01\x02\x03", 17), false},
        {1239, 0, 0, std::string(12, 'a'), false},
        {1245, 0x1000, 0x2000, std::nullopt, false}, {1245, 0, 0, std::string("\x02\x00\x00", 3), false},
        {1285, 0x1000, 0x2000, std::nullopt, false}, {1285, 0, 0, std::string(36, 'r'), false},
        {1286, 1, 0x1000, std::nullopt, false}, {1286, 1, 0, std::string(36, '\x02'), false},
        {1287, 2, 0x1000, std::nullopt, false}, {1284, 5, 0x1000, std::nullopt, false},
        {1305, 0, 0x1000, std::nullopt, false},
        {1247, 1, 0x1000, std::nullopt, false}, {1247, 1, 0, std::string(4 + 67, 's'), false},
        {1248, 2, 0x1000, std::nullopt, false}, {1248, 2, 0, std::string(132, 't'), false},
        {1249, 0x1000, 0x2000, std::nullopt, false}, {1249, 0, 0, std::string("13911112222"), false},
        // Codes of numbers only keep their numbers; bytes pushed with them are not handed on as pointers.
        {1233, 2, 0x1000, std::string("xyz"), true}, {1286, 2, 0x1000, std::nullopt, true},
        {1305, 1, 0x1000, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << "/" << c.subCode << ", " << (c.bytes ? c.bytes->size() : 0)
                                        << (c.bytes ? " bytes" : " no bytes"));
        EXPECT_EQ(pushBytes(c.code, c.subCode, c.bytes, c.data), c.delivered);
    }
    EXPECT_TRUE(madeOn(main_->getParent(), "nSysBulletinWnd").empty());
    EXPECT_TRUE(RecordingChat::handed().empty());
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(takeMessages(main_), (std::vector<std::string>{"对方拒绝您的好友邀请\n", "账号已经存在"}));

    // The honest forms.
    ASSERT_TRUE(pushBytes(1229, 3, u32(2)));
    EXPECT_EQ(bob->status(), 3);
    ASSERT_TRUE(pushBytes(1245, 0, u32(2) + "hello"));
    EXPECT_FALSE(RecordingChat::handed().empty());
    ASSERT_TRUE(pushBytes(1239, 0, std::string("http://a.test/\0", 15) + u32(300) + u32(200)));
    EXPECT_EQ(madeOn(main_->getParent(), "nSysBulletinWnd").size(), 1u);
    ASSERT_TRUE(pushBytes(1305, 0, std::string("101277")));
    EXPECT_EQ(takeMessages(main_), std::vector<std::string>{"恭喜您,账号101277注册成功"});
    ASSERT_TRUE(pushBytes(1286, 1, bobRecord));
    EXPECT_EQ(takeMessages(main_).size(), 1u);
}

TEST_F(chatdesk_contacts_im, ANullEventRecordPassesUntouched) {
    startContacts();
    logInAnn();
    const auto before = keysOf(main_->friendTree());
    takeMessages(main_);
    platform::sendMessage(main_->getHWnd(), kImEventMessage, 0, 0);
    EXPECT_EQ(keysOf(main_->friendTree()), before);
    EXPECT_TRUE(takeMessages(main_).empty());
    // Chat and presence records without their user id change nothing either.
    send(1245, 0, 0);
    send(1229, 1, 0);
    EXPECT_TRUE(madeOn(main_, "nChat").empty());
    EXPECT_TRUE(sounds().empty());
}

TEST_F(chatdesk_contacts_im, PresencePushMovesTheRowAndDrawsItsState) {
    startContacts();
    logInAnn();
    // Bob and Cy come online.
    ASSERT_TRUE(presence(2, 1));
    ASSERT_TRUE(presence(3, 1));
    EXPECT_EQ(keysOf(friendGroup(0)), (std::vector<std::intptr_t>{2, 3}));
    struct Case {
        int status;
        int shadeAlpha;
        int overlayAlpha;  // 100: no overlay
    };
    const Case cases[] = {{0, -100, 100}, {1, 100, 100}, {2, 100, 0}, {3, 100, 0}, {4, -100, 100}, {5, 100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Cy goes offline (to the end) and comes back, so each case starts from Bob at the top.
        ASSERT_TRUE(presence(3, 0));
        ASSERT_TRUE(presence(3, 1));
        EXPECT_EQ(keysOf(friendGroup(0)), (std::vector<std::intptr_t>{2, 3}));
        ASSERT_TRUE(presence(2, c.status));
        CV_PeerCtrl* bob = FindFriendRow(main_->friendTree(), 2);
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(bob->shade()->getAlpha(), c.shadeAlpha);
        EXPECT_EQ(bob->picture(1)->getAlpha(), c.overlayAlpha);
        const bool last = c.status == 0 || c.status == 4;
        const std::vector<std::intptr_t> order =
            last ? std::vector<std::intptr_t>{3, 2} : std::vector<std::intptr_t>{2, 3};
        EXPECT_EQ(keysOf(friendGroup(0)), order);
        ASSERT_TRUE(presence(2, 1));
    }
}

// The skin's script hears where the friend rows stand after every layout (the client's skin prints it;
// this one shows it in a text).
TEST_F(chatdesk_contacts_im, TheSkinHearsWhereTheFriendRowsStand) {
    startContacts();
    auto lastLine = [this] { return fieldText(childOf(main_, "nRowsPlaced")); };
    logInAnn();
    ASSERT_TRUE(presence(2, 1));
    ASSERT_TRUE(presence(3, 1));
    // Collapsed: the rows are listed without a place (Dee's group stays collapsed throughout).
    EXPECT_EQ(lastLine(), "2@- 3@- 4@-");
    MouseEvent up(MouseEvent::LBUP, 0, 0);
    friendGroup(0)->OnMouseUpL(&up, 0, 0);
    CV_PeerCtrl* bob = FindFriendRow(main_->friendTree(), 2);
    CV_PeerCtrl* cy = FindFriendRow(main_->friendTree(), 3);
    ASSERT_TRUE(bob && cy);
    const int top = bob->getY(), below = cy->getY();
    ASSERT_LT(top, below);
    EXPECT_EQ(lastLine(), "2@" + std::to_string(top) + " 3@" + std::to_string(below) + " 4@-");
    // Bob goes offline: the rows swap places and the script hears it.
    ASSERT_TRUE(presence(2, 0));
    EXPECT_EQ(lastLine(), "3@" + std::to_string(top) + " 2@" + std::to_string(below) + " 4@-");
}

TEST_F(chatdesk_contacts_im, AMessageOpensTheChatMinimisedFlashingWithItsSound) {
    startContacts();
    logInAnn();
    ASSERT_TRUE(chatFrom("2", "hello"));
    auto chats = madeOn(main_, "nChat");
    ASSERT_EQ(chats.size(), 1u);
    auto* chat = dynamic_cast<Window*>(chats[0]);
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(platform::isIconic(chat->getHWnd()));
    EXPECT_EQ(platform::recordedFlashes(), std::vector<HWND>{chat->getHWnd()});
    EXPECT_EQ(sounds(), std::vector<std::string>{"14,0"});
    CV_PeerCtrl* bob = FindFriendRow(main_->friendTree(), 2);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->chatDialog(), chats[0]);
    // The dialog learnt its friend, was refreshed, then got the message.
    EXPECT_EQ(RecordingChat::handed(), (std::vector<std::string>{"peer 2", "refresh", "deliver 1245"}));
    RecordingChat::handed().clear();

    // The next message reaches the same dialog, which learns its friend and is refreshed again; in
    // front it is not flashed.
    platform::setForegroundWindow(chat->getHWnd());
    ASSERT_TRUE(chatFrom("2", "again"));
    EXPECT_EQ(madeOn(main_, "nChat").size(), 1u);
    EXPECT_EQ(platform::recordedFlashes().size(), 1u);
    EXPECT_EQ(sounds().size(), 2u);
    EXPECT_EQ(RecordingChat::handed(), (std::vector<std::string>{"peer 2", "refresh", "deliver 1245"}));
    // The friend's presence refreshes the open dialog through the row.
    RecordingChat::handed().clear();
    ASSERT_TRUE(presence(2, 1));
    EXPECT_EQ(RecordingChat::handed(), std::vector<std::string>{"refresh"});
    RecordingChat::handed().clear();

    // From someone who is no friend, or a friend without a row (Eve): nothing, not even the sound.
    for (const char* sender : {"777", "5"}) {
        SCOPED_TRACE(sender);
        ASSERT_TRUE(chatFrom(sender, "hi"));
        EXPECT_EQ(madeOn(main_, "nChat").size(), 1u);
        EXPECT_EQ(sounds().size(), 2u);
    }

    // A double click opens Cy's chat shown; deleting his row takes the dialog with it.
    CV_PeerCtrl* cy = FindFriendRow(main_->friendTree(), 3);
    ASSERT_NE(cy, nullptr);
    cy->OnLBDClick(nullptr, 0, 0);
    Item* cyChat = cy->chatDialog();
    ASSERT_NE(cyChat, nullptr);
    EXPECT_EQ(RecordingChat::handed(), (std::vector<std::string>{"peer 3", "refresh"}));
    EXPECT_TRUE(cyChat->isVisible());
    EXPECT_FALSE(platform::isIconic(dynamic_cast<Window*>(cyChat)->getHWnd()));
    EXPECT_EQ(madeOn(main_, "nChat").size(), 2u);
    friendGroup(0)->removeChild(cy);
    EXPECT_EQ(madeOn(main_, "nChat").size(), 1u);
}

TEST_F(chatdesk_contacts_im, DeletingAFriendFromItsMenuAsksAndTheServerListRebuilds) {
    startContacts();
    logInAnn();
    CV_PeerCtrl* bob = FindFriendRow(main_->friendTree(), 2);
    ASSERT_NE(bob, nullptr);
    bob->OnMouseUpR(nullptr, 0, 0);
    CV_Menu* menu = friendMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());

    // No: nothing reaches the server.
    platform::queueHeadlessMessageBoxAnswers({IDNO});
    menu->Select(3, false);
    auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "你确定要删除好友105678[Bob]吗?\n");
    EXPECT_EQ(boxes[0].caption, "Quillora");
    pumpUntil([] { return false; }, 200);
    EXPECT_NE(FindFriendRow(main_->friendTree(), 2), nullptr);

    // Yes: the server drops Bob and the new list (1290) rebuilds the tree without him.
    bob->OnMouseUpR(nullptr, 0, 0);
    platform::queueHeadlessMessageBoxAnswers({IDYES});
    seenEvents().clear();
    menu->Select(3, false);
    ASSERT_TRUE(pumpUntilEvent(1290000));
    EXPECT_EQ(keysOf(friendGroup(0)), (std::vector<std::intptr_t>{3}));
    EXPECT_EQ(FindFriend(2), nullptr);

    // Dee in group 1 is deleted through item 9; item 3 does nothing there.
    CV_PeerCtrl* dee = FindFriendRow(main_->friendTree(), 4);
    ASSERT_NE(dee, nullptr);
    platform::clearRecordedMessageBoxes();
    dee->OnMouseUpR(nullptr, 0, 0);
    menu->Select(3, false);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    dee->OnMouseUpR(nullptr, 0, 0);
    platform::queueHeadlessMessageBoxAnswers({IDYES});
    seenEvents().clear();
    menu->Select(9, false);
    ASSERT_TRUE(pumpUntilEvent(1290000));
    EXPECT_TRUE(friendGroup(1)->children().empty());
}

TEST_F(chatdesk_contacts_im, FriendMenuOpensThePeerCardAndFillsTheDialPad) {
    startContacts();
    logInAnn();
    CV_Menu* menu = friendMenu();
    ASSERT_NE(menu, nullptr);
    struct Case {
        std::uint32_t user;
        int item;
        const char* card;  // the nickname the card shows, or null: no card
        const char* pad;   // the pad's number, or null: untouched
    };
    // Group 0 (Bob, Cy): item 1 the card; group 1 (Dee): item 1 dials, item 6 the card.
    const Case cases[] = {{2, 1, "Bob", nullptr}, {3, 1, "Cy", nullptr}, {4, 1, nullptr, "103456"}, {4, 6, "Dee", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.user) + "/" + std::to_string(c.item));
        if (Item* card = main_->keptDialog("CDlgPeerCard", false)) setFieldText(childOf(card, "nCard_Nickname"), "");
        setFieldText(childOf(main_, "nPhone_PhoneNum"), "");
        main_->selectChannel(3);
        calls_.channelsSet.clear();
        CV_PeerCtrl* row = FindFriendRow(main_->friendTree(), c.user);
        ASSERT_NE(row, nullptr);
        row->OnMouseUpR(nullptr, 0, 0);
        menu->Select(c.item, false);
        Item* card = main_->keptDialog("CDlgPeerCard", false);
        if (c.card) {
            ASSERT_NE(card, nullptr);
            EXPECT_TRUE(card->isVisible());
            EXPECT_EQ(src(card, "nCard_Nickname"), c.card);
        } else if (card) {
            EXPECT_EQ(src(card, "nCard_Nickname"), "");
        }
        EXPECT_EQ(src(main_, "nPhone_PhoneNum"), c.pad ? c.pad : "");
        EXPECT_EQ(calls_.channelsSet, c.pad ? std::vector<int>{0} : std::vector<int>{});
    }
    // The card sits beside the main window, left of it when it fits there.
    Item* card = main_->keptDialog("CDlgPeerCard", false);
    ASSERT_NE(card, nullptr);
    const int left = main_->getX() - card->getWidth();
    EXPECT_EQ(card->getX(), left >= workArea().left ? left : main_->getX() + main_->getWidth());
}

TEST_F(chatdesk_contacts_im, GroupMenuOfTheFriendTree) {
    startContacts();
    logInAnn();
    auto* group = dynamic_cast<CV_GroupCtrl*>(friendGroup(9));
    ASSERT_NE(group, nullptr);
    group->OnMouseUpR(nullptr, 0, 0);
    CV_Menu* menu = group->menu();
    ASSERT_NE(menu, nullptr);
    // Delete and rename are greyed in the friend tree.
    EXPECT_TRUE(menu->ItemAt(1)->isDisabled());
    EXPECT_TRUE(menu->ItemAt(2)->isDisabled());
    // Adding a member opens the search.
    menu->Select(0, false);
    EXPECT_NE(main_->keptDialog("CDlgSearch", false), nullptr);
}

// "AddPBGroup" adds a group to the tree it names (the friend tree takes the first free id from 6, the
// phonebook tree the library's); another name adds nothing. "_OnSize" lays both trees out again, only
// while online.
TEST_F(chatdesk_contacts_im, TheMainWindowsGroupAndSizeMethods) {
    startContacts();
    logInAnn();
    EXPECT_EQ(main_->fun("AddPBGroup", "nTC_ParleeFriend,新组", nullptr), 1);
    CV_TreeCtrl* added = friendGroup(6);
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->text(), "新组");
    EXPECT_EQ(main_->fun("AddPBGroup", "nTC_PhoneBook,电话组", nullptr), 1);
    ASSERT_EQ(main_->phonebookTree()->children().size(), 1u);
    wobbin::ImList groups{nullptr, nullptr};
    ASSERT_EQ(real_.GetPhonebookGroups(&real_, &groups), 0);
    ASSERT_NE(groups.first, nullptr);
    EXPECT_STREQ(static_cast<const wobbin::PhonebookGroupRecord*>(groups.first->payload)->name(), "电话组");
    EXPECT_EQ(main_->phonebookTree()->children()[0]->key(),
              static_cast<const wobbin::PhonebookGroupRecord*>(groups.first->payload)->id());
    groups.release(&groups);
    const auto friendKeys = keysOf(main_->friendTree());
    EXPECT_EQ(main_->fun("AddPBGroup", "nDlgPB_TC_PhoneBook,x", nullptr), 1);
    EXPECT_EQ(main_->fun("AddPBGroup", "nTC_ParleeFriend", nullptr), 1);  // one argument: nothing
    EXPECT_EQ(keysOf(main_->friendTree()), friendKeys);
    EXPECT_EQ(main_->phonebookTree()->children().size(), 1u);

    // The friend tree tells the skin where its rows stand after every layout.
    Item* placed = main_->find("nRowsPlaced", true);
    placed->setSrc("");
    EXPECT_EQ(main_->fun("_OnSize", "", nullptr), 1);
    EXPECT_NE(fieldText(placed), "");
    ASSERT_EQ(server_->control("kick 1"), "ok");
    ASSERT_TRUE(pumpUntilEvent(1226000));
    // A row to report, so that a layout would show.
    CV_TreeCtrl* group = main_->friendTree()->addChild(3, "g", nullptr, "CV_GroupCtrl", nullptr);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->addChild(9, "n", nullptr, "CV_PeerCtrl", nullptr), nullptr);
    main_->friendTree()->relayout();
    ASSERT_EQ(fieldText(placed), "9@-");
    placed->setSrc("");
    EXPECT_EQ(main_->fun("_OnSize", "", nullptr), 1);
    EXPECT_EQ(fieldText(placed), "");
}

// The phonebook tree's own menu (made once) adds a group "新建组" that the library stores; the friend
// tree has no such menu.
TEST_F(chatdesk_contacts_im, ThePhonebookTreesMenuAddsANewGroup) {
    startContacts();
    logInAnn();
    main_->friendTree()->OnMouseUpR(nullptr, 0, 0);
    EXPECT_EQ(main_->friendTree()->addGroupMenu(), nullptr);
    CV_TreeContainer* tree = main_->phonebookTree();
    ASSERT_TRUE(tree->children().empty());
    tree->OnMouseUpR(nullptr, 0, 0);
    CV_Menu* menu = tree->addGroupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    menu->Select(1, false);  // another item adds nothing
    EXPECT_TRUE(tree->children().empty());
    tree->OnMouseUpR(nullptr, 0, 0);
    EXPECT_EQ(tree->addGroupMenu(), menu);
    menu->Select(0, false);
    ASSERT_EQ(tree->children().size(), 1u);
    auto* group = dynamic_cast<CV_GroupCtrl*>(tree->children()[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->text(), "新建组");
    EXPECT_TRUE(group->isRenaming());
    wobbin::ImList groups{nullptr, nullptr};
    ASSERT_EQ(real_.GetPhonebookGroups(&real_, &groups), 0);
    ASSERT_NE(groups.first, nullptr);
    const auto* stored = static_cast<const wobbin::PhonebookGroupRecord*>(groups.first->payload);
    EXPECT_EQ(group->key(), stored->id());
    EXPECT_STREQ(stored->name(), "新建组");
    EXPECT_EQ(groups.first->next, nullptr);
    groups.release(&groups);
}

TEST_F(chatdesk_contacts_im, TrayNotificationsToggleTheWindowOrOpenTheLoginDialog) {
    startContacts();
    const HWND window = main_->getHWnd();
    auto notify = [&](UINT what) {
        ASSERT_TRUE(platform::notifyTrayIcon(window, 0, what));
        pumpUntil([] { return true; });
    };
    // Offline: 515 and 514 show and raise the login dialog.
    for (UINT what : {515u, 514u}) {
        SCOPED_TRACE(what);
        login_->setVisible(false);
        login_->setPos(30, 70);
        notify(what);
        EXPECT_TRUE(login_->isVisible());
        EXPECT_EQ(login_->getY(), 70) << "raised, not moved";
        EXPECT_FALSE(main_->isShown());
    }
    logInAnn();
    login_->setVisible(false);
    ASSERT_TRUE(main_->isShown());
    notify(515);
    EXPECT_FALSE(main_->isShown());
    notify(514);
    EXPECT_TRUE(main_->isShown());
    EXPECT_FALSE(login_->isVisible());

    // 517: the task-bar menu above the bottom of the work area, topmost, its commands the window's.
    notify(517);
    auto* menu = dynamic_cast<CV_Menu*>(main_->taskBarMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->mode(), CV_Menu::kAboveBottom);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_NE(platform::getWindowLongPtr(menu->getHWnd(), platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST, 0);
    menu->Select(0, false);
    EXPECT_FALSE(main_->isShown());
    notify(517);
    EXPECT_EQ(main_->taskBarMenu(), menu);
}

TEST_F(chatdesk_contacts_im, PhonebookFileGivesGroupsContactsAndNumbers) {
    startContacts();
    // Ann's phonebook: a group with two contacts, one without a fixed line, and an empty group.
    fs::create_directories(folder_.path() / "101234");
    folder_.write("101234/Phonebook.txt",
                  "group 1 " + hex("默认") + "\ngroup 4 " + hex("朋友") + "\n" +
                      "entry 1 " + hex("张三") + " " + hex("13800000000") + " x " + hex("5550001") + "\n" +
                      "entry 1 " + hex("李四") + " x " + hex("01088886666") + " x\n");
    logInAnn();
    CV_TreeContainer* tree = main_->phonebookTree();
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{1, 4}));
    CV_TreeCtrl* group = tree->findChild(1);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->children().size(), 2u);
    struct Row {
        const char* name;
        std::vector<std::string> numbers;
    };
    const Row rows[] = {{"张三", {"手机:13800000000", "固话:", "小灵通:5550001"}},
                        {"李四", {"手机:", "固话:01088886666", "小灵通:"}}};
    for (std::size_t i = 0; i < 2; ++i) {
        CV_TreeCtrl* contact = group->children()[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_NE(dynamic_cast<CV_LinkMan*>(contact), nullptr);
        EXPECT_STREQ(contact->text(), rows[i].name);
        EXPECT_EQ(contact->data(), reinterpret_cast<void*>(contact->key()));
        std::vector<std::string> numbers;
        for (CV_TreeCtrl* number : contact->children()) numbers.push_back(number->text());
        EXPECT_EQ(numbers, rows[i].numbers);
        EXPECT_EQ(keysOf(contact), (std::vector<std::intptr_t>{0, 1, 2}));
    }
    EXPECT_TRUE(tree->findChild(4)->children().empty());

    // A number row's double click, and item 0 of its menu, turn to the first channel, the dial pad's.
    auto* fixed = dynamic_cast<CV_PhoneNumCtrl*>(group->children()[1]->children()[1]);
    ASSERT_NE(fixed, nullptr);
    EXPECT_STREQ(fixed->dialNumber(), "01088886666");
    main_->selectChannel(3);
    calls_.channelsSet.clear();
    fixed->OnLBDClick(nullptr, 0, 0);
    EXPECT_EQ(calls_.channelsSet, std::vector<int>{0});
    EXPECT_TRUE(main_->find("nChannel_News", true)->isVisible());
    EXPECT_FALSE(main_->find("nChannel_IM", true)->isVisible());
    EXPECT_EQ(src(main_, "nPhone_PhoneNum"), "01088886666") << "the pad takes the number";
    setFieldText(childOf(main_, "nPhone_PhoneNum"), "");
    main_->selectChannel(3);
    calls_.channelsSet.clear();
    fixed->OnMouseUpR(nullptr, 0, 0);
    ASSERT_NE(fixed->menu(), nullptr);
    fixed->menu()->Select(0, false);
    EXPECT_EQ(calls_.channelsSet, std::vector<int>{0});
    EXPECT_EQ(src(main_, "nPhone_PhoneNum"), "01088886666");

    // Item 0 of a contact's menu edits the contact's own entry.
    auto* li = dynamic_cast<CV_LinkMan*>(group->children()[1]);
    ASSERT_NE(li, nullptr);
    li->OnMouseUpR(nullptr, 0, 0);
    ASSERT_NE(li->menu(), nullptr);
    li->menu()->Select(0, false);
    auto* editor = dynamic_cast<CV_DlgAddPhone*>(main_->keptDialog("CDlgAddPhone", false));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(static_cast<void*>(editor->entry()), li->data());
    EXPECT_EQ(src(editor, "nAddPhone_Name"), "李四");
    EXPECT_EQ(src(editor, "nAddPhone_Phone"), "01088886666");
    editor->cancel();

    // Deleting 张三 from his menu (yes) removes his row and his line of the file.
    auto* zhang = dynamic_cast<CV_LinkMan*>(group->children()[0]);
    zhang->OnMouseUpR(nullptr, 0, 0);
    ASSERT_NE(zhang->menu(), nullptr);
    platform::queueHeadlessMessageBoxAnswers({IDYES});
    zhang->menu()->Select(1, false);
    ASSERT_EQ(group->children().size(), 1u);
    EXPECT_STREQ(group->children()[0]->text(), "李四");
    std::ifstream file(folder_.path() / "101234" / "Phonebook.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(hex("张三")), std::string::npos);
    EXPECT_NE(text.find(hex("李四")), std::string::npos);

    // A group with members may not go; the default group never.
    takeMessages(main_);
    auto* standard = dynamic_cast<CV_GroupCtrl*>(group);
    standard->OnMouseUpR(nullptr, 0, 0);
    ASSERT_NE(standard->menu(), nullptr);
    EXPECT_FALSE(standard->menu()->ItemAt(1)->isDisabled());
    standard->menu()->Select(1, false);
    EXPECT_EQ(takeMessages(main_), std::vector<std::string>{"该组为系统缺省组,不能删除"});
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{1, 4}));

    // Renaming "朋友" from its menu: Enter ends it and the row shows all 12 characters.
    auto* friends = dynamic_cast<CV_GroupCtrl*>(tree->findChild(4));
    ASSERT_NE(friends, nullptr);
    friends->OnMouseUpR(nullptr, 0, 0);
    ASSERT_NE(friends->menu(), nullptr);
    friends->menu()->Select(2, false);
    ASSERT_TRUE(friends->isRenaming());
    friends->renameField()->setSrc("abcdefghijkl");
    EXPECT_TRUE(friends->renameField()->OnKeyDown(13));
    EXPECT_FALSE(friends->isRenaming());
    EXPECT_STREQ(friends->textElement()->getSrc(), "abcdefghijkl");

    // Item 0 of a phonebook group adds a contact to that group.
    friends->OnMouseUpR(nullptr, 0, 0);
    friends->menu()->Select(0, false);
    auto* adder = dynamic_cast<CV_DlgAddPhone*>(main_->keptDialog("CDlgAddPhone", false));
    ASSERT_NE(adder, nullptr);
    EXPECT_EQ(adder->entry(), nullptr);
    EXPECT_EQ(src(adder, "nAddPhone_Name"), "");
    setFieldText(childOf(adder, "nAddPhone_Name"), "王五");
    setFieldText(childOf(adder, "nAddPhone_Mobile"), "013900000000");
    EXPECT_TRUE(adder->save()) << ::testing::PrintToString(takeMessages(adder));
    ASSERT_EQ(friends->children().size(), 1u);
    EXPECT_STREQ(friends->children()[0]->text(), "王五");
}

}  // namespace
}  // namespace windowstest
