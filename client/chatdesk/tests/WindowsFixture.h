#pragma once
// The client's windows in process and headless: a screen, a small skin that defines the script classes
// and element names the windows look for, the IM library against imserver on 127.0.0.1, presence icons
// in the library folder, and a manual clock.
//
// Every operation is the real library's; the fixture only takes down what the windows hand to it
// (ImCalls). The world gives the accounts their balances and one top-up card; "Config.ini" the zone
// and the course code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ImServerProcess.h"
#include "chatdesk/Classes.h"
#include "chatdesk/Module.h"
#include "chatdesk/widgets/Button.h"
#include "chatdesk/widgets/List.h"
#include "core/files/File.h"
#include "core/items/Child.h"
#include "core/script/ClassLib.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "render/graphics/Graphics.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/opener.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "render/pictures/PictureLoader.h"
#include "render/textelements/Text.h"
#include "testsupport/ConsoleLines.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace windowstest {

namespace fs = std::filesystem;
using namespace chatdesk;

// A 2 x 2 icon of one colour (0xRRGGBB), 32 bits a pixel.
inline std::string iconFile(std::uint32_t rgb) {
    std::string bytes;
    auto u16 = [&](unsigned v) { bytes += char(v & 0xFF), bytes += char(v >> 8 & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(0), u16(1), u16(1);                                         // icon directory, one entry
    bytes += char(2), bytes += char(2), bytes += char(0), bytes += char(0);
    u16(1), u16(32), u32(40 + 16 + 8), u32(22);                     // planes, bits, size, offset
    u32(40), u32(2), u32(4), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int i = 0; i < 4; ++i) u32(0xFF000000u | rgb);             // BGRA as little-endian ARGB
    for (int i = 0; i < 8; ++i) bytes += char(0);                   // the AND mask, all shown
    return bytes;
}
inline constexpr std::uint32_t kOfflineColour = 0xFF0000, kOnlineColour = 0x00FF00;

// What the windows hand to the library, taken down on the way: every call goes on to the real library
// (and from there to imserver) and its own result comes back. Tests read the arguments here and the
// effects where they land: "Config.ini" through the library's getters, the secrets file, the server.
struct ImCalls {
    std::vector<std::uint32_t> settingsMasks;
    std::vector<wobbin::ClientSettingsRecord> settingsStored;
    std::vector<int> channelsSet;
    std::vector<std::string> passwordChanges, topUps;
    std::vector<std::string> accountChecks;  // "zone/number"
    std::vector<wobbin::OwnUserRecord> registrations;
    std::vector<std::uint32_t> profileMasks;
    std::vector<wobbin::OwnUserRecord> profileRecords;
    std::vector<std::int32_t> proxyTypesStored;
    wobbin::ImSession real{};

    static ImCalls*& current() {
        static ImCalls* instance = nullptr;
        return instance;
    }
    static wobbin::ImSession* im() { return &current()->real; }

    // The real library's table, the operations above recorded before they go on.
    wobbin::ImSession table(const wobbin::ImSession& library) {
        current() = this;
        real = library;
        wobbin::ImSession t = library;
        t.UpdateMyProfile = [](wobbin::ImSession*, std::uint32_t mask, const wobbin::OwnUserRecord* own,
                               const wobbin::DetailRecord* detail) -> std::int32_t {
            current()->profileMasks.push_back(mask);
            if (own) current()->profileRecords.push_back(*own);
            return im()->UpdateMyProfile(im(), mask, own, detail);
        };
        t.CheckAccount = [](wobbin::ImSession*, std::uint16_t zone, std::uint32_t number) -> std::int32_t {
            current()->accountChecks.push_back(std::to_string(zone) + "/" + std::to_string(number));
            return im()->CheckAccount(im(), zone, number);
        };
        t.RegisterAccount = [](wobbin::ImSession*, const char* password, const wobbin::OwnUserRecord* record,
                               const wobbin::DetailRecord* detail) -> std::int32_t {
            if (record) current()->registrations.push_back(*record);
            return im()->RegisterAccount(im(), password, record, detail);
        };
        t.SetClientSettings = [](wobbin::ImSession*, std::uint32_t mask, const wobbin::ClientSettingsRecord* s) -> std::int32_t {
            current()->settingsMasks.push_back(mask);
            if (s) current()->settingsStored.push_back(*s);
            return im()->SetClientSettings(im(), mask, s);
        };
        t.SetLastChannel = [](wobbin::ImSession*, std::int32_t i) -> std::int32_t {
            current()->channelsSet.push_back(i);
            return im()->SetLastChannel(im(), i);
        };
        t.SetProxy = [](wobbin::ImSession*, std::int32_t type, const wobbin::ProxyRecord* p) -> std::int32_t {
            current()->proxyTypesStored.push_back(type);
            return im()->SetProxy(im(), type, p);
        };
        t.ChangePassword = [](wobbin::ImSession*, const char* a, const char* b) -> std::int32_t {
            current()->passwordChanges.push_back(std::string(a ? a : "") + "->" + (b ? b : ""));
            return im()->ChangePassword(im(), a, b);
        };
        t.ChargeCard = [](wobbin::ImSession*, const char* a, const char* b) -> std::int32_t {
            current()->topUps.push_back(std::string(a ? a : "") + "/" + (b ? b : ""));
            return im()->ChargeCard(im(), a, b);
        };
        return t;
    }
};

// The IM events that reached the main window, as code * 1000 + sub-code.
inline std::vector<long>& seenEvents() {
    static std::vector<long> events;
    return events;
}
inline void recordEvents(CV_DlgParlee* main) {
    seenEvents().clear();
    main->addMessageHook([](HWND, UINT message, WPARAM wParam, LPARAM) {
        if (message == kImEventMessage && wParam) {
            const auto* event = reinterpret_cast<const wobbin::ImEvent*>(wParam);
            seenEvents().push_back(static_cast<long>(event->code) * 1000 + static_cast<long>(event->subCode));
        }
        return 0;
    });
}

// The skin's part the windows need, GBK as every script.
inline const char* const kSkin = R"(
class V_MsgBox CV_MsgBox{size(200,100);new text{name=nFrm_Title;size(100,20)}new text{name=nMsgBox_Text;size(180,60)}}
class CDlgNetwork CV_DlgNetwork{size(300,200);
  new edit{name=nNetConfig_ServerType;size(100,20)}new edit{name=nServerAdress;size(100,20)}
  new edit{name=nServerPort;size(100,20)}new edit{name=nUserName;size(100,20)}new edit{name=nUserPasswd;size(100,20)}
  new CV_Button{name=nNC_TextBN}
  new item{name=ComboList;new item{name=r0}new item{name=r1}new item{name=r2}new item{name=r3}}}
class CDlgChangePasswd CV_DlgChangePasswd{size(200,100);new text{name=nAccount;size(100,20)}
  new edit{name=nCurPasswd;size(100,20)}new edit{name=nNewPasswd1;size(100,20)}new edit{name=nNewPasswd2;size(100,20)}}
class CDlgBalance CV_DlgBalance{size(200,100);new text{name=nBalance_ParleeNum;size(100,20)}new text{name=nBalance_Balance;size(100,20)}}
class CDlgChargeValue CV_DlgChargeValue{size(200,100);new edit{name=nDlgChargeValue_CardNum;size(100,20)}
  new edit{name=nDlgChargeValue_CardPasswd;size(100,20)}}
class CDlgDialTip CV_DlgDialTip{size(200,100);new CV_CheckBox{name=nShowDialTip_Msg}}
class AcctRow CV_ListItem{size(100,16);new text{name=cell;size(100,16)}}
class CDlgSysBulletin window{name=nSysBulletinWnd;size(100,100);new text{name=nSysBulletin_Web}}
new item{name=host;
 new CV_DlgParlee{name=nParlee;size(400,500);
  new item{name=nChannelButton_News;pos(10,10);size(60,20);void OnClick(){print(clicked news)}}
  new item{name=nChannelButton_Course;pos(80,10);size(60,20);void OnClick(){print(clicked course)}}
  new item{name=nChannelButton_Study;pos(150,10);size(60,20);void OnClick(){print(clicked study)}}
  new item{name=nChannelButton_IM;pos(220,10);size(60,20);void OnClick(){print(clicked im)}}
  new item{name=nChannelButton_Service;pos(290,10);size(60,20);void OnClick(){print(clicked service)}}
  new item{name=nChannel_News}new item{name=nChannel_Course}new item{name=nChannel_Study}
  new item{name=nChannel_IM}new item{name=nChannel_Service}
  new text{name=nParlee_WebAD}new text{name=nWeb_Channel_News}new text{name=nWeb_Channel_Course}
  new text{name=nWeb_Channel_Study;void HrefDisableCache(a){print(study loads)}}new text{name=nWeb_Channel_Service}
  new text{name=nParlee_MyImStatus}
  new CV_DlgLogin{name=nDlg_Login;size(300,200);
    new edit{name=nLogin_Account;size(100,20)}new edit{name=nLogin_PassWord;size(100,20)}
    new CV_CheckBox{name=nLogin_AutoLogin}
    new CV_List{name=nParleeAcct_List;init(AcctRow,cell)}}}}
)";

// The screen the tests share goes with the test program, and with it what the runtime keeps until
// shut-down.
class RuntimeRelease : public ::testing::Environment {
public:
    void TearDown() override {
        delete Screen::screen;
        Graphics::releaseAllImages();
        System::releaseSystemMem();
        File::releaseAllMemFile();
        IoConnect::releaseRegistry();
        UdpsConnect::releaseRegistry();
    }
};
inline ::testing::Environment* const runtimeRelease = ::testing::AddGlobalTestEnvironment(new RuntimeRelease);

inline constexpr const char* kWorld =
    "account 1 10 1234 pw Ann\naccount 2 10 5678 pw2 Bob\naccount 3 10 9012 pw3 Cy\n"
    "balance 1 1005\nbalance 2 7\ncard 111111111111111111111111 111111111111111111111111 50\n";
inline constexpr const char* kAccount = "101234";

class WindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        worldFolder_ = new testsupport::TemporaryFolder;
        server_ = new imtest::ImServerProcess(worldFolder_->write("world.txt", kWorld));
        if (!Screen::screen) new Screen(nullptr, 800, 600, 0);
        ClassLib::registerClass();
        pictures::installPictureReaders();
    }
    static void TearDownTestSuite() {
        delete server_;
        delete worldFolder_;
    }

    void SetUp() override {
        ASSERT_TRUE(server_->started());
        ASSERT_EQ(server_->control("reset"), "ok");
        ImLibraryRelease();
        ModuleState& m = moduleState();
        m.callbackRegistered = m.networkStarted = m.configMissing = false;
        m.mainWindow = nullptr;
        platform::clearRecordedMessageBoxes();
        platform::queueHeadlessMessageBoxAnswers({});
        platform::clearRecordedTrayCalls();
        platform::discardPostedMessages();
        platform::useManualClock(1000000);
        testsupport::takeConsoleLines();
    }
    void TearDown() override {
        if (Screen::screen) {
            Screen::screen->delAllChild();
            Screen::screen->__tidy();
        }
        ImLibraryRelease();
        moduleState().mainWindow = nullptr;
        platform::discardPostedMessages();
        ImCalls::current() = nullptr;
    }

    void writeConfig(const std::string& settings = "AutoLogin=0\n") {
        folder_.write("Config.ini", "[Server]\nAddress=127.0.0.1\nPort=" + std::to_string(server_->port()) +
                                        "\nZone=123\n[Web]\nBase=http://web.test\nCourse=C7\n[Settings]\n" + settings);
    }
    void writeIcons(bool withOffline = true) {
        fs::create_directories(folder_.path() / "Icon");
        if (withOffline) folder_.write("Icon/Offline.ico", iconFile(kOfflineColour));
        for (const char* name : {"Online.ico", "Busy.ico", "Hidden.ico", "Leave.ico"})
            folder_.write(std::string("Icon/") + name, iconFile(kOnlineColour));
    }
    // Starts the library in the test's folder, its calls taken down.
    void startLibrary() {
        ASSERT_EQ(ImLibraryStart(), 1);
        real_ = *moduleState().im;
        table_ = calls_.table(real_);
        moduleState().im = &table_;
    }
    // The main window's rectangle as the library keeps it.
    void storeRect(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height) {
        wobbin::ClientSettingsRecord s{};
        wobbin::detail::put16(s.bytes + kSettingsLeft, left), wobbin::detail::put16(s.bytes + kSettingsTop, top);
        wobbin::detail::put16(s.bytes + kSettingsWidth, width), wobbin::detail::put16(s.bytes + kSettingsHeight, height);
        ASSERT_EQ(real_.SetClientSettings(&real_, kSettingsMaskRect, &s), 0);
    }
    wobbin::ClientSettingsRecord storedSettings() {
        wobbin::ClientSettingsRecord s{};
        EXPECT_EQ(real_.GetClientSettings(&real_, &s), 0);
        return s;
    }
    // The skin's windows, then their first update.
    // The client skin and extra; mainParts go into the main window (before its login dialog), where
    // the window finds them as it is made.
    void buildSkin(const char* extra = "", const char* mainParts = "") {
        std::string skin = kSkin;
        const std::string anchor = "new CV_DlgLogin{name=nDlg_Login";
        skin.insert(skin.find(anchor), std::string(mainParts) + "\n  ");
        Zml::run((skin + extra).c_str(), nullptr, Screen::screen);
        Screen::screen->update();
        main_ = dynamic_cast<CV_DlgParlee*>(Screen::screen->find("nParlee", true));
        login_ = dynamic_cast<CV_DlgLogin*>(Screen::screen->find("nDlg_Login", true));
    }
    // The configuration, the icons, the library and the skin (with extra and mainParts as buildSkin
    // takes them): the main window and its login dialog made.
    void start(const std::string& settings = "AutoLogin=0\n", const char* extra = "", const char* mainParts = "") {
        writeConfig(settings);
        writeIcons();
        startLibrary();
        buildSkin(extra, mainParts);
        ASSERT_NE(main_, nullptr);
        ASSERT_NE(login_, nullptr);
    }

    // Runs the messages of this thread until done() or 3 s.
    bool pumpUntil(const std::function<bool()>& done, int ms = 3000) {
        for (int i = 0; i < ms / 10; ++i) {
            MSG message;
            while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) {
                if (message.message == WM_QUIT) quits_.push_back(static_cast<int>(message.wParam));
                else platform::dispatchMessage(&message);
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Runs the messages until the main window saw the IM event code * 1000 + sub-code.
    bool pumpUntilEvent(long event) {
        return pumpUntil([&] { return std::find(seenEvents().begin(), seenEvents().end(), event) != seenEvents().end(); });
    }
    bool online() { return moduleState().im->IsOnline(moduleState().im) > 0; }
    bool logIn(const char* account = kAccount, const char* password = "pw") {
        login_->LoginWithAccount(account, password, 1);
        return pumpUntil([&] { return online(); });
    }

    // The texts of the message boxes shown under owner, oldest first; the boxes go. Each box has the
    // client's caption unless the test names another.
    static std::vector<std::string> takeMessages(Item* owner, const char* caption = "Quillora") {
        std::vector<std::string> texts;
        static const int boxCode = System::hascord("CV_MsgBox", -1);
        if (!owner || !owner->getChild()) return texts;
        Child* children = owner->getChild();
        for (int i = 0; i < children->size(); ++i) {
            Item* child = children->elementAt_Activee(i);
            if (!child || !child->ISTHISCLASS(boxCode)) continue;
            Item* text = child->find("nMsgBox_Text", true);
            texts.push_back(text && text->getSrc() ? text->getSrc() : "");
            Item* title = child->find("nFrm_Title", true);
            EXPECT_STREQ(title ? title->getSrc() : nullptr, caption) << texts.back();
            child->del();
        }
        owner->__tidy();
        return texts;
    }
    static std::string src(Item* root, const char* name) {
        Item* item = root ? root->find(name, true) : nullptr;
        return item && item->getSrc() ? item->getSrc() : "";
    }
    static void setSrc(Item* root, const char* name, const std::string& text) {
        Item* item = root->find(name, true);
        ASSERT_NE(item, nullptr) << name;
        item->setSrc(text.c_str());
    }
    // Each named field's text, in order, as typed into a dialog.
    static void setFields(Item* root, std::initializer_list<std::pair<const char*, std::string>> fields) {
        for (const auto& [name, text] : fields) setSrc(root, name, text);
    }

    static testsupport::TemporaryFolder* worldFolder_;
    static imtest::ImServerProcess* server_;
    testsupport::TemporaryFolder folder_;
    testsupport::ScopedSetting folderSetting_{"QEL_IM_FOLDER", folder_.path().string()};
    testsupport::ScopedSetting registrySetting_{"QEL_REGISTRY", (folder_.path() / "registry").string()};
    testsupport::ScopedSetting secretsSetting_{"XDG_CONFIG_HOME", (folder_.path() / "config").string()};
    ImCalls calls_;
    wobbin::ImSession real_{};
    wobbin::ImSession table_{};
    CV_DlgParlee* main_ = nullptr;
    CV_DlgLogin* login_ = nullptr;
    std::vector<int> quits_;
};
inline testsupport::TemporaryFolder* WindowsTest::worldFolder_ = nullptr;
inline imtest::ImServerProcess* WindowsTest::server_ = nullptr;

}  // namespace windowstest
