// The client module in process, headless: its class table, the IM library's start against Config.ini,
// the network start against imserver, the message box and the small helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>

#include "ImServerProcess.h"
#include "chatdesk/Classes.h"
#include "chatdesk/DeviceLists.h"
#include "chatdesk/Module.h"
#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "platform/msgbox.h"
#include "platform/opener.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "qel2ex/Scroll.h"
#include "render/graphics/Graphics.h"
#include "render/images/FillImgs.h"
#include "render/images/Images.h"
#include "render/pictures/PictureLoader.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"
#include "testsupport/ConsoleLines.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace chatdesk;

// The client's classes in their order, with the base each must answer to.
struct ExpectedClass {
    const char* name;
    const char* base;  // a CV_ class or the runtime class
};
const ExpectedClass kClasses[] = {
    {"CV_MsgBox", "Window"}, {"CV_MyWeb", "Web2"}, {"CV_Drawer", "Item"}, {"CV_DrawerManager", "Item"},
    {"CV_ColligateDrawer", "CV_DrawerManager"}, {"CV_Menu", "Window"}, {"CV_MenuItem", "Item"},
    {"CV_SystemMenu", "Item"}, {"CV_SystemMenuManager", "Item"}, {"CV_MyStateMenu", "Item"},
    {"CV_ListItem", "Item"}, {"CV_List", "Item"}, {"CV_ListBox", "Window"}, {"CV_ComboBox", "Edit"},
    {"CV_ListControlDrag", "Item"}, {"CV_ListControl", "CV_List"}, {"CV_CheckBox", "Item"},
    {"CV_Button", "Item"}, {"CV_VolumeCtrl", "Item"}, {"CV_DragBar", "Item"}, {"CV_DrawerContainer", "Item"},
    {"CV_DrawerCtrl", "Item"}, {"CV_TreeCtrl", "Item"}, {"CV_TreeClientArea", "Item"},
    {"CV_TreeContainer", "CV_TreeCtrl"}, {"CV_HeadImg", "Item"}, {"CV_BtnChannel", "Images"},
    {"CV_GroupCtrl", "CV_TreeCtrl"}, {"CV_PeerCtrl", "CV_TreeCtrl"}, {"CV_LinkMan", "CV_TreeCtrl"},
    {"CV_PhoneNumCtrl", "CV_TreeCtrl"}, {"CV_PBGroupCtrl", "CV_GroupCtrl"}, {"CV_PBLinkMan", "CV_LinkMan"},
    {"CV_PBPhoneNumCtrl", "CV_PhoneNumCtrl"}, {"CV_DlgAcceptFriend", "Window"}, {"CV_DlgApplyFriend", "Window"},
    {"CV_DlgSearchResult", "Window"}, {"CV_DlgPeerCard", "Window"}, {"CV_DlgChangePasswd", "Window"},
    {"CV_DlgBalance", "Window"}, {"CV_DlgChargeValue", "Window"}, {"CV_DlgConfig", "Window"},
    {"CV_DlgPeerInfo", "Window"}, {"CV_DlgSearch", "Window"}, {"CV_DlgPhone", "Item"}, {"CV_DlgChat", "Window"},
    {"CV_DlgNetwork", "Window"}, {"CV_DlgSoftKeyboard", "Window"}, {"CV_DlgLogin", "Window"},
    {"CV_DlgReg", "Window"}, {"CV_DlgParlee", "Window"}, {"CV_ChooseHead", "Window"},
    {"CV_PanelOrderSong", "Item"}, {"CV_DlgOrderSong", "Window"}, {"CV_DlgAddPhone", "Window"},
    {"CV_DlgPhoneBook", "Window"}, {"CV_DlgSM", "Item"}, {"CV_DlgDockWnd", "Window"}, {"CV_DlgDialTip", "Window"},
    {"CV_DlgOnLineTip", "Window"}, {"CV_DlgSmChat", "Window"},
};
static_assert(sizeof kClasses / sizeof kClasses[0] == 61);

const char* const kConfigFailed = "加载配置文件失败,\n 配置文件可能不存在或者已经损坏";

// The server's count of client connections once it settles at want (it accepts on its own thread),
// or the last answer after 2 s.
std::string connectionsOnceSettled(imtest::ImServerProcess& server, const std::string& want) {
    std::string answer;
    for (int i = 0; i < 100; ++i) {
        answer = server.control("connections");
        if (answer == want) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return answer;
}

constexpr const char* kWorld = "account 1 10 1234 pw Ann\n";

class chatdesk_module : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        worldFolder_ = new testsupport::TemporaryFolder;
        server_ = new imtest::ImServerProcess(worldFolder_->write("world.txt", kWorld));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete worldFolder_;
    }

    void SetUp() override {
        ASSERT_TRUE(server_->started());
        ASSERT_EQ(server_->control("reset"), "ok");
        // The module started as the program loaded; each test starts it afresh in its own folder.
        ImLibraryRelease();
        ModuleState& m = moduleState();
        m.callbackRegistered = m.networkStarted = m.configMissing = false;
        setWinsockVersionForTesting(0x0202);
        platform::clearRecordedMessageBoxes();
    }
    void TearDown() override { ImLibraryRelease(); }

    void writeConfig(int port) {
        folder_.write("Config.ini", "[Server]\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n");
    }

    static testsupport::TemporaryFolder* worldFolder_;
    static imtest::ImServerProcess* server_;
    testsupport::TemporaryFolder folder_;
    testsupport::ScopedSetting folderSetting_{"QEL_IM_FOLDER", folder_.path().string()};
    testsupport::ScopedSetting registrySetting_{"QEL_REGISTRY", (folder_.path() / "registry").string()};
    Item root;
};
testsupport::TemporaryFolder* chatdesk_module::worldFolder_ = nullptr;
imtest::ImServerProcess* chatdesk_module::server_ = nullptr;

TEST_F(chatdesk_module, SixtyOneClassesInOrderEachMadeByNew) {
    int count = 0;
    const ClassRow* rows = clientClassRows(&count);
    ASSERT_EQ(count, 61);
    for (int i = 0; i < count; ++i) {
        const ExpectedClass& expected = kClasses[i];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(rows[i].name, expected.name);
        auto* prototype = static_cast<Item*>(static_cast<ItemBase*>(System::getClassModl(expected.name)));
        ASSERT_NE(prototype, nullptr);
        EXPECT_STREQ(prototype->getClassName(), expected.name);
        Item* made = root.NEW(expected.name, nullptr, true);
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made, prototype);
        EXPECT_STREQ(made->getClassName(), expected.name);
        EXPECT_EQ(made->ISTHISCLASS(System::hascord(expected.name, -1)), 1);
        EXPECT_EQ(made->ISTHISCLASS(System::hascord(expected.base, -1)), 1) << "base " << expected.base;
        EXPECT_EQ(made->ISTHISCLASS(System::hascord("CV_DlgLogin", -1)), std::strcmp(expected.name, "CV_DlgLogin") == 0);
        EXPECT_EQ(dynamic_cast<Window*>(made) != nullptr, std::strcmp(expected.base, "Window") == 0);
    }
    // The client's web element replaces the extension library's prototype of that name.
    auto* web = static_cast<Item*>(static_cast<ItemBase*>(System::getClassModl("CV_MyWeb")));
    EXPECT_NE(dynamic_cast<chatdesk::CV_MyWeb*>(web), nullptr);
}

TEST_F(chatdesk_module, AMissingConfigFileIsNotedAndTheStartGoesOn) {
    EXPECT_EQ(ImLibraryStart(), 1);
    EXPECT_TRUE(moduleState().configMissing);
    EXPECT_EQ(fs::path(GetImFolder()), folder_.path());
    EXPECT_EQ(fs::current_path(), folder_.path());
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    // A folder of that name counts as missing too.
    ImLibraryRelease();
    fs::create_directory(folder_.path() / "Config.ini");
    EXPECT_EQ(ImLibraryStart(), 1);
    EXPECT_TRUE(moduleState().configMissing);
}

TEST_F(chatdesk_module, ADamagedConfigFileShowsTheBoxAndTheClassesStay) {
    for (const char* text : {"[Server]\nthis line is broken\n", "[Server]\nAddress=10.0.0.1\n"}) {
        SCOPED_TRACE(text);
        ImLibraryRelease();
        platform::clearRecordedMessageBoxes();
        folder_.write("Config.ini", text);
        EXPECT_EQ(ImLibraryStart(), 0);
        EXPECT_FALSE(moduleState().configMissing);
        const auto boxes = platform::recordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kConfigFailed);
        EXPECT_EQ(boxes[0].caption, "Quillora");
        EXPECT_NE(System::getClassModl("CV_DlgParlee"), nullptr);
    }
}

TEST_F(chatdesk_module, WinsockOtherThanTwoTwoFailsWithoutACallback) {
    writeConfig(server_->port());
    ASSERT_EQ(ImLibraryStart(), 1);
    for (std::uint16_t version : {std::uint16_t{0x0002}, std::uint16_t{0x0101}}) {
        SCOPED_TRACE(version);
        setWinsockVersionForTesting(version);
        EXPECT_EQ(ClientNetworkStart(), 0);
        EXPECT_FALSE(moduleState().callbackRegistered);
        EXPECT_EQ(server_->control("connections"), "ok 0");
    }
}

TEST_F(chatdesk_module, ASecondNetworkStartGivesOneAndKeepsOneConnection) {
    writeConfig(server_->port());
    ASSERT_EQ(ImLibraryStart(), 1);
    EXPECT_EQ(ClientNetworkStart(), 1);
    EXPECT_EQ(ClientNetworkStart(), 1);
    EXPECT_TRUE(moduleState().networkStarted);
    EXPECT_EQ(connectionsOnceSettled(*server_, "ok 1"), "ok 1");
    EXPECT_EQ(ClientNetworkStart(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server_->control("connections"), "ok 1");
}

TEST_F(chatdesk_module, ServerDownThenUpResumesAtTheNetworkStart) {
    const int port = testsupport::unusedLoopbackPort();
    writeConfig(port);
    ASSERT_EQ(ImLibraryStart(), 1);
    EXPECT_EQ(ClientNetworkStart(), 0);
    EXPECT_TRUE(moduleState().callbackRegistered);
    EXPECT_FALSE(moduleState().networkStarted);
    imtest::ImServerProcess late(worldFolder_->path() / "world.txt", port);
    ASSERT_TRUE(late.started());
    EXPECT_EQ(ClientNetworkStart(), 1);
    EXPECT_EQ(connectionsOnceSettled(late, "ok 1"), "ok 1");
}

TEST_F(chatdesk_module, ShowClientMessageNeedsItsArgumentsAndTheSkinsBox) {
    EXPECT_EQ(ShowClientMessage(&root, "text", nullptr), 0);
    EXPECT_EQ(ShowClientMessage(nullptr, "text", "Quillora"), 0);
    EXPECT_EQ(ShowClientMessage(&root, nullptr, "Quillora"), 0);
    // No skin defines "V_MsgBox" here: nothing is made.
    EXPECT_EQ(ShowClientMessage(&root, "text", "Quillora"), 1);
    EXPECT_EQ(root.getChild() == nullptr || root.getChild()->size() == 0, true);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

// The pictures the skins' widgets loaded go with the test program, as the runtime's shut-down lets
// them go.
class PictureRelease : public ::testing::Environment {
public:
    void TearDown() override { Graphics::releaseAllImages(); }
};
::testing::Environment* const pictureRelease = ::testing::AddGlobalTestEnvironment(new PictureRelease);

// Runs script on root with the classes the runtime's start-up registers (these tests run without it).
void runSkin(const std::string& script, const char* file, Item& root) {
    // The skinned buttons and check boxes are made of pictures (GIFs) and a picture fill.
    pictures::installPictureReaders();
    if (!System::getClassModl("img")) System::addClass("img", new Images());
    if (!System::getClassModl("FillImgs")) System::addClass("FillImgs", new FillImgs());
    if (!System::getClassModl("item")) System::addClass("item", new Item());
    if (!System::getClassModl("text")) System::addClass("text", new Text());
    if (!System::getClassModl("edit")) System::addClass("edit", new Edit());
    if (!System::getClassModl("window")) System::addClass("window", new Window());
    if (!System::getClassModl("CScroll")) System::addClass("CScroll", new CScroll());
    Zml::run(script.c_str(), file, &root);
}

void runDefaultSkin(Item& root) {
    // The skin's pictures where an installation has them: the library folder's "Skins\\Default".
    const fs::path skins = fs::path(GetImFolder()) / "Skins";
    std::error_code error;
    fs::create_directories(skins, error);
    if (!fs::exists(skins / "Default"))
        fs::create_directory_symlink(fs::path(DEFAULT_SKIN_SCRIPT).parent_path().parent_path(), skins / "Default", error);
    std::ifstream file(DEFAULT_SKIN_SCRIPT, std::ios::binary);
    ASSERT_TRUE(file) << DEFAULT_SKIN_SCRIPT;
    std::ostringstream script;
    script << file.rdbuf();
    runSkin(script.str(), DEFAULT_SKIN_SCRIPT, root);
}

// The newest message box directly under root, or null.
Item* lastBox(Item& root) {
    Item* box = nullptr;
    for (int i = 0; root.getChild() && i < root.getChild()->size(); ++i) {
        Item* child = root.getChild()->elementAt(i);
        if (child && child->ISTHISCLASS(System::hascord("CV_MsgBox", -1))) box = child;
    }
    return box;
}

// The texts of the debug console's new lines, without their numbers ("%-8d").
std::vector<std::string> printedTexts() {
    std::vector<std::string> texts;
    for (const std::string& line : testsupport::takeConsoleLines()) texts.push_back(line.size() > 8 ? line.substr(8) : "");
    return texts;
}

// The Default skin defines the box: the caption and the text land in its two named children.
TEST_F(chatdesk_module, TheDefaultSkinsMessageBoxShowsCaptionAndText) {
    runDefaultSkin(root);
    ASSERT_EQ(ShowClientMessage(&root, "已保存\n好", "Quillora"), 1);
    Item* box = lastBox(root);
    ASSERT_NE(box, nullptr);
    Item* title = box->find("nFrm_Title", true);
    Item* text = box->find("nMsgBox_Text", true);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(title->getSrc(), "Quillora");
    EXPECT_STREQ(text->getSrc(), "已保存\n好");
    EXPECT_TRUE(platform::recordedMessageBoxes().empty()) << "no native box";
}

// The Default skin prints each box's text on the debug console, byte for byte: quotes of both kinds,
// backslashes, commas and line ends included (the script language has no escapes for them).
TEST_F(chatdesk_module, TheDefaultSkinsMessageBoxPrintsItsTextOnTheDebugConsole) {
    runDefaultSkin(root);
    printedTexts();
    for (const char* text : {"昵称中不能含有 \\\\、'、\" 等字符", "系统初始化失败,请确认您的计算机\n已经联网,是否再试一次?\n",
                             "a,b ('c') \\", "乗"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(ShowClientMessage(&root, text, "提示信息"), 1);
        EXPECT_EQ(printedTexts(), std::vector<std::string>{std::string(text) + "\n"});
    }
}

// A box prints only after "ReportText(1)", and no more after "ReportText(0)".
TEST_F(chatdesk_module, AMessageBoxReportsItsTextOnlyWhenAsked) {
    runSkin("class V_MsgBox CV_MsgBox{size(200,100);new text{name=nMsgBox_Text;size(180,60)}"
            "void OnTextShown(t){print(t)}}",
            nullptr, root);
    printedTexts();
    ASSERT_EQ(ShowClientMessage(&root, "first", "Quillora"), 1);
    auto* box = dynamic_cast<CV_MsgBox*>(lastBox(root));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->reportsText());
    EXPECT_EQ(printedTexts(), std::vector<std::string>{});
    box->fun("ReportText", "1", nullptr);
    box->setText("second");
    EXPECT_EQ(printedTexts(), std::vector<std::string>{"second\n"});
    box->fun("ReportText", "0", nullptr);
    box->setText("third");
    EXPECT_EQ(printedTexts(), std::vector<std::string>{});
    EXPECT_STREQ(box->find("nMsgBox_Text", true)->getSrc(), "third");
}

// The registration dialog of the Default skin holds every field the dialog reads by name.
TEST_F(chatdesk_module, TheDefaultSkinsRegistrationDialogHasItsFields) {
    runDefaultSkin(root);
    Item* dialog = root.NEW("CDlgReg", nullptr, true);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->getClassName(), "CV_DlgReg");
    for (const char* name : {"nReg_ProtocolEdit", "nRegInfo_Account", "nRegInfo_NickName", "nRegInfo_PassWord",
                             "nRegInfo_AffirmPW", "nRegInfo_Sex", "nRegInfo_Phone", "nBase_HeadImg"})
        EXPECT_NE(dialog->find(name, true), nullptr) << name;
    Item* login = root.find("nDlg_Login", true);
    ASSERT_NE(login, nullptr);
    EXPECT_NE(login->find("nLogin_Reg", true), nullptr);
}

// Device names a test gives.
struct NamedDevices final : DeviceEnumerator {
    NamedDevices() = default;
    NamedDevices(std::vector<std::string> capture, std::vector<std::string> output, std::vector<std::string> video)
        : capture_(std::move(capture)), output_(std::move(output)), video_(std::move(video)) {}
    std::vector<std::string> audioCapture() override { return capture_; }
    std::vector<std::string> audioOutput() override { return output_; }
    std::vector<std::string> videoCapture() override { return video_; }
    std::vector<std::string> capture_, output_, video_;
};

// The system's stand-ins for the default device are left out; names are GBK, cut whole to 127 bytes.
TEST_F(chatdesk_module, DeviceListsLeaveOutTheDefaultStandIns) {
    std::vector<std::string> list;
    const std::string longName(200, 'x');
    DeviceLists::add(list, {"Built-in Audio Analog Stereo", "default", "Default Audio Device", "directsound: x",
                            "DIRECTSOUND", "Defaul", reinterpret_cast<const char*>(u8"麦克风"), longName,
                            "x" + std::string(70, '\xC3') /* not UTF-8: passed through as far as it fits */});
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], "Built-in Audio Analog Stereo");
    EXPECT_EQ(list[1], "Defaul");
    EXPECT_EQ(list[2], "麦克风");
    EXPECT_EQ(list[3], std::string(127, 'x'));
    EXPECT_LE(list[4].size(), 127u);
    // Headless SDL's dummy driver answers; whatever the lists hold, the start goes on and release
    // empties them.
    ASSERT_EQ(ImLibraryStart(), 1);
    const int prepared = deviceLists().Prepare();
    EXPECT_EQ(prepared, !deviceLists().audioCapture().empty() && !deviceLists().audioOutput().empty() ? 1 : 0);
    ImLibraryRelease();
    EXPECT_FALSE(deviceLists().prepared());
    NamedDevices none;
    EXPECT_EQ(deviceLists().Prepare(none), 0);
    EXPECT_TRUE(deviceLists().audioCapture().empty());
    EXPECT_TRUE(deviceLists().audioOutput().empty());
    EXPECT_TRUE(deviceLists().videoCapture().empty());
}

// The library starts inside the loader's lock (its constructor): the start lists no devices, since
// that starts and waits for SDL's device threads. The first read lists them, once.
TEST_F(chatdesk_module, TheStartListsNoDevicesTheFirstReadListsThemOnce) {
    deviceLists().Clear();
    ASSERT_EQ(ImLibraryStart(), 1);
    EXPECT_FALSE(deviceLists().prepared()) << "the library's start listed the devices";
    const std::vector<std::string> outputs = deviceLists().audioOutput();
    EXPECT_TRUE(deviceLists().prepared());
    EXPECT_EQ(deviceLists().audioOutput(), outputs);
    ImLibraryRelease();
    // A source's names after a release: the lists hold them, not what was there before.
    NamedDevices source{{"Mic"}, {"Speaker"}, {"Cam"}};
    EXPECT_EQ(deviceLists().Prepare(source), 1);
    EXPECT_EQ(deviceLists().audioCapture(), std::vector<std::string>{"Mic"});
    EXPECT_EQ(deviceLists().audioOutput(), std::vector<std::string>{"Speaker"});
    EXPECT_EQ(deviceLists().videoCapture(), std::vector<std::string>{"Cam"});
    deviceLists().Clear();
}

TEST_F(chatdesk_module, DigitsAndQuotes) {
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123456789"));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_FALSE(IsAllDigits(nullptr));
    struct Case {
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"a\\", true},      {"'", true},           {"\"", true},          {"plain", false},
        {"\x81\x5C", false}, // 乗: the trail byte 0x5C is no backslash
        {"\x87\x5C", false}, // 嘰
        {"\x87\x5C\\", true},
        {"\xB0\xA1\x81", false},  // a lone lead byte at the end
        {"\x81\x27", false},      // a trail byte with the quote's value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HasQuoteOrBackslash(c.text), c.found);
    }
    EXPECT_FALSE(HasQuoteOrBackslash(nullptr));
}

TEST_F(chatdesk_module, OpenDocumentFallsBackToTheRegisteredCommandWithoutAShell) {
    platform::clearRecordedOpenedUrls();
    // Nothing registered: the registry's error, nothing started.
    const std::string missing = (folder_.path() / "none.qtst").string();
    EXPECT_EQ(OpenDocument(missing.c_str(), ".qtst", 1), 2);
    EXPECT_TRUE(platform::recordedOpenedUrls().empty());

    ASSERT_TRUE(platform::regSetString(platform::Hive::ClassesRoot, ".qtst", "", "QTest.Document"));
    ASSERT_TRUE(platform::regSetString(platform::Hive::ClassesRoot, "QTest.Document\\shell\\open\\command", "",
                                       "\"/usr/bin/touch\" \"%1\""));
    // The file does not exist, so the desktop's handler refuses it and the registered command runs;
    // blanks, quotes and ';' stay inside the one argument.
    const fs::path file = folder_.path() / "a b\" c;touch x.qtst";
    EXPECT_GT(OpenDocument(file.c_str(), ".qtst", 1), 32);
    for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(file));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder_.path())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "one file made, named by the whole argument";
    EXPECT_FALSE(fs::exists(folder_.path() / "x.qtst"));
}

}  // namespace

namespace {

// A window that notes the IM events its procedure receives and on which thread.
class EventWindow : public Window {
public:
    bool WndProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kImEventMessage) {
            const auto* event = reinterpret_cast<const wobbin::ImEvent*>(wParam);
            std::lock_guard lock(mutex);
            codes.push_back(event->code);
            threads.push_back(std::this_thread::get_id());
        }
        return Window::WndProc(handle, message, wParam, lParam);
    }
    bool saw(std::int32_t code) {
        std::lock_guard lock(mutex);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    std::mutex mutex;
    std::vector<std::int32_t> codes;
    std::vector<std::thread::id> threads;
};

// Runs this thread's messages (sent ones included) until done() or 5 s.
template <typename Done>
bool pumpUntil(Done done) {
    for (int i = 0; i < 500; ++i) {
        MSG message;
        while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) platform::dispatchMessage(&message);
        if (done()) return true;
        platform::waitMessage(10);
    }
    return false;
}

TEST_F(chatdesk_module, AnEventIsHandledOnTheUserInterfaceThreadBeforeTheCallbackReturns) {
    EventWindow window;
    window.OnCreat();
    ASSERT_NE(window.getHWnd(), nullptr);
    const wobbin::ImEvent event{1239, 7, 0};
    std::atomic<bool> returned{false};
    bool handledBeforeReturn = false;
    std::thread library([&] {
        ImEventCallback(&event, &window);
        handledBeforeReturn = window.saw(1239);
        returned = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return returned.load(); }));
    library.join();
    EXPECT_TRUE(handledBeforeReturn);
    ASSERT_EQ(window.threads.size(), 1u);
    EXPECT_EQ(window.threads[0], std::this_thread::get_id());
    // Without an owner or an event, nothing is sent.
    EXPECT_EQ(ImEventCallback(nullptr, &window), 0);
    EXPECT_EQ(ImEventCallback(&event, nullptr), 0);
}

TEST_F(chatdesk_module, ShutdownAgainstAnEventInFlight) {
    EventWindow window;
    window.OnCreat();
    writeConfig(server_->port());
    ModuleState& m = moduleState();
    m.mainWindow = &window;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        m.callbackRegistered = m.networkStarted = false;
        ASSERT_EQ(ImLibraryStart(), 1);
        ASSERT_EQ(ClientNetworkStart(), 1);
        {
            std::lock_guard lock(window.mutex);
            window.codes.clear();
        }
        ASSERT_EQ(m.im->Login(m.im, "101234", "pw", 1, 0), 0);
        ASSERT_TRUE(pumpUntil([&] { return window.saw(wobbin::kEventLoginResult); }));
        // The push is on its way (or already waiting in a send to this thread) when the library stops.
        ASSERT_EQ(server_->control("event 1 1240 0 0"), "ok");
        ImLibraryRelease();
    }
    m.mainWindow = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
