// The main window: start with its tray icon, tooltips and place; the main panel and its channels; the
// login flashing; the task-bar commands; closing; the bulletin window.
#include "WindowsFixture.h"

namespace windowstest {
namespace {

using chatdesk_windows = WindowsTest;

std::uint32_t iconColour(const platform::NotifyIconData& data) {
    return data.icon.argb.empty() ? 0 : data.icon.argb[0] & 0xFFFFFF;
}

TEST_F(chatdesk_windows, StartShowsTheOfflineTrayIconTooltipsAndTheProperty) {
    start();
    const auto icons = platform::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, "Quillora v1.0");
    EXPECT_EQ(icons[0].callbackMessage, kTrayNotifyMessage);
    EXPECT_EQ(icons[0].window, main_->getHWnd());
    EXPECT_EQ(iconColour(icons[0]), kOfflineColour);
    EXPECT_FALSE(main_->isVisible());

    const auto& tools = main_->toolTips().tools();
    ASSERT_EQ(tools.size(), 5u);
    EXPECT_EQ(main_->toolTips().maxTipWidth(), 210);
    EXPECT_EQ(tools[3].text, "在线聊天");
    // Each tool lies on its button, in window coordinates.
    EXPECT_STREQ(main_->toolTips().tipAt(80 + 5, 10 + 5), "选课中心");
    EXPECT_EQ(main_->toolTips().tipAt(75, 15), nullptr);

    Screen::screen->update();
    EXPECT_EQ(platform::getProp(Screen::screen->getHWnd(), kMainWindowProperty),
              reinterpret_cast<HANDLE>(kMainWindowPropertyValue));
}

TEST_F(chatdesk_windows, WithoutTheOfflineIconThereIsNoTrayTooltipOrPlace) {
    writeConfig();
    writeIcons(false);
    startLibrary();
    storeRect(20, 30, 300, 400);
    buildSkin();
    ASSERT_NE(main_, nullptr);
    EXPECT_TRUE(platform::trayIcons().empty());
    EXPECT_TRUE(main_->toolTips().tools().empty());
    EXPECT_NE(main_->getX(), 20);
    EXPECT_EQ(main_->getWidth(), 400);
}

TEST_F(chatdesk_windows, StoredPlaceOrTheDefaultOne) {
    struct Case {
        std::uint16_t left, top, width, height;
        bool kept;
    };
    const Case cases[] = {
        {20, 30, 300, 400, true},
        {0, 0, 300, 400, true},
        {5000, 30, 300, 400, false},   // the corner lies on a screen that is not there
        {20, 30, 65535, 400, false},   // unset
        {65535, 65535, 65535, 65535, false},
        {65500, 30, 300, 400, false},  // a negative left as 16 bits
    };
    writeConfig();
    writeIcons();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        // The window going stops the library (and stores its own place): a fresh start for each case.
        ImLibraryRelease();
        moduleState().callbackRegistered = moduleState().networkStarted = false;
        startLibrary();
        storeRect(c.left, c.top, c.width, c.height);
        buildSkin();
        ASSERT_NE(main_, nullptr);
        if (c.kept) {
            EXPECT_EQ(main_->getX(), c.left);
            EXPECT_EQ(main_->getY(), c.top);
            EXPECT_EQ(main_->getWidth(), c.width);
            EXPECT_EQ(main_->getHeight(), c.height);
        } else {
            wobbin::ImPoint place{};
            ASSERT_GE(real_.GetDefaultWindowPos(&real_, 4, 400, 500, &place), 0);
            EXPECT_EQ(main_->getX(), place.x);
            EXPECT_EQ(main_->getY(), place.y);
            EXPECT_EQ(main_->getWidth(), 400);
        }
        Screen::screen->delAllChild();
        Screen::screen->__tidy();
    }
}

TEST_F(chatdesk_windows, ShownPanelGetsItsAddressesAndClicksTheLastChannel) {
    // The library keeps channels 0 to 4; the fifth is the service channel.
    start("AutoLogin=0\nLastChannel=4\n");
    ASSERT_TRUE(logIn());
    testsupport::takeConsoleLines();
    main_->showMainPanel(true);
    EXPECT_TRUE(main_->isShown());
    EXPECT_EQ(src(main_, "nParlee_WebAD"), "http://web.test/ad.asp");
    EXPECT_EQ(src(main_, "nWeb_Channel_News"), "http://web.test/NewsCenter.asp");
    EXPECT_EQ(src(main_, "nWeb_Channel_Course"), "http://web.test/CourseCenter.asp?cour=C71");
    EXPECT_EQ(src(main_, "nWeb_Channel_Study"), "http://web.test/StudyCenter/AdvancClass11.asp?cour=C71");
    EXPECT_EQ(src(main_, "nWeb_Channel_Service"), "http://web.test/OlClassroom.asp?cour=C71");
    EXPECT_TRUE(testsupport::linesContain(testsupport::takeConsoleLines(), "clicked service"));

    main_->showMainPanel(false);
    EXPECT_FALSE(main_->isShown());
}

TEST_F(chatdesk_windows, SelectChannelShowsOnePanelAndLoadsOnlyItsPage) {
    start();
    testsupport::takeConsoleLines();
    main_->fun("SelectChannel", "3", nullptr);
    const char* panels[] = {"nChannel_News", "nChannel_Course", "nChannel_Study", "nChannel_IM", "nChannel_Service"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(main_->find(panels[i], true)->isVisible(), i == 3) << panels[i];
    EXPECT_EQ(calls_.channelsSet, std::vector<int>{3});
    EXPECT_EQ(real_.GetLastChannel(&real_), 3);
    EXPECT_EQ(src(main_, "nWeb_Channel_Course"), "");
    EXPECT_FALSE(testsupport::linesContain(testsupport::takeConsoleLines(), "study loads"));

    main_->fun("SelectChannel", "2", nullptr);
    EXPECT_TRUE(testsupport::linesContain(testsupport::takeConsoleLines(), "study loads"));
    EXPECT_TRUE(main_->find("nChannel_Study", true)->isVisible());

    main_->fun("SelectChannel", "40", nullptr);
    EXPECT_TRUE(main_->find("nChannel_Study", true)->isVisible());
    EXPECT_EQ(calls_.channelsSet, (std::vector<int>{3, 2}));
    EXPECT_EQ(real_.GetLastChannel(&real_), 2);

    // Selecting raises the window; it does not move it.
    main_->setPos(40, 120);
    main_->fun("SelectChannel", "1", nullptr);
    EXPECT_EQ(main_->getX(), 40);
    EXPECT_EQ(main_->getY(), 120);
}

TEST_F(chatdesk_windows, LoginFlashingSwapsTheIconsEveryHalfSecond) {
    start();
    main_->startLoginFlashing(1);
    EXPECT_EQ(main_->flashingMode(), 1);
    platform::clearRecordedTrayCalls();
    std::vector<std::uint32_t> colours;
    for (int step = 0; step < 4; ++step) {
        platform::advanceManualClock(250);
        Screen::screen->update();
        platform::advanceManualClock(250);
        Screen::screen->update();
        const auto calls = platform::recordedTrayCalls();
        colours.push_back(calls.empty() ? 0 : iconColour(calls.back().data));
    }
    EXPECT_EQ(platform::recordedTrayCalls().size(), 4u);
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{kOnlineColour, kOfflineColour, kOnlineColour, kOfflineColour}));

    main_->stopFlashing();
    EXPECT_EQ(main_->flashingMode(), 0);
    platform::clearRecordedTrayCalls();
    platform::advanceManualClock(2000);
    Screen::screen->update();
    EXPECT_TRUE(platform::recordedTrayCalls().empty());
    EXPECT_EQ(iconColour(platform::trayIcons().at(0)), kOfflineColour);
}

TEST_F(chatdesk_windows, PresenceCommandsReachTheServerOnlineAndLogInOffline) {
    start();
    ASSERT_TRUE(logIn());
    struct Case {
        int command;
        int status;
        const char* text;  // the library's name of the status
    };
    for (const Case c : {Case{2101, 3, "离开"}, Case{2100, 1, "在线"}, Case{2102, 5, "请勿打扰"}, Case{2101, 3, "离开"},
                         Case{2103, 5, "请勿打扰"}}) {
        SCOPED_TRACE(c.command);
        main_->onTaskBarCommand(c.command);
        // The library takes the status once the server accepted it.
        EXPECT_TRUE(pumpUntil([&] { return real_.GetMyStatus(&real_) == c.status; }));
        EXPECT_EQ(iconColour(platform::trayIcons().at(0)), kOnlineColour);
        EXPECT_EQ(src(main_, "nParlee_MyImStatus"), std::string("（") + c.text + "）");
    }

    // Offline, away logs in again with status 5: the kept account and password.
    ASSERT_GE(real_.Logout(&real_), 0);
    ASSERT_TRUE(pumpUntil([&] { return !online(); }));
    main_->onTaskBarCommand(2103);
    EXPECT_EQ(main_->flashingMode(), 1);
    ASSERT_TRUE(pumpUntil([&] { return online(); }));
    EXPECT_EQ(real_.GetMyStatus(&real_), 5);
}

TEST_F(chatdesk_windows, HelpOpensTheHelpPageAndOfflineCommandsDoNothing) {
    start();
    main_->onTaskBarCommand(1);
    const auto urls = platform::recordedOpenedUrls();
    ASSERT_FALSE(urls.empty());
    EXPECT_EQ(urls.back(), "http://web.test/admin/help/index.htm");
    for (int command : {0, 2, 3, 6, 7, 4, 9, 2104}) main_->onTaskBarCommand(command);
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(quits_.empty());
    EXPECT_EQ(main_->keptDialog("CDlgBalance", false), nullptr);
    EXPECT_EQ(main_->keptDialog("CDlgChargeValue", false), nullptr);
    EXPECT_EQ(main_->keptDialog("CDlgChangePasswd", false), nullptr);
    EXPECT_FALSE(main_->isShown());
}

TEST_F(chatdesk_windows, ClosingStoresThePlaceRemovesTheTrayAndQuitsWith18) {
    start();
    storeRect(1, 2, 3, 4);
    main_->setPos(40, 50);
    main_->setSize(320, 480);
    EXPECT_FALSE(main_->OnClose());  // the window never closes itself: its parent goes
    pumpUntil([&] { return !quits_.empty(); });
    ASSERT_EQ(calls_.settingsMasks, std::vector<std::uint32_t>{64});
    const auto s = storedSettings();
    EXPECT_EQ(wobbin::detail::get16(s.bytes + kSettingsLeft), 40);
    EXPECT_EQ(wobbin::detail::get16(s.bytes + kSettingsTop), 50);
    EXPECT_EQ(wobbin::detail::get16(s.bytes + kSettingsWidth), 320);
    EXPECT_EQ(wobbin::detail::get16(s.bytes + kSettingsHeight), 480);
    EXPECT_TRUE(platform::trayIcons().empty());
    EXPECT_EQ(quits_, std::vector<int>{18});
    EXPECT_EQ(moduleState().mainWindow, nullptr);
}

TEST_F(chatdesk_windows, ExitEndsTheProgramOnlineAndOffline) {
    for (const bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn);
        start();
        if (loggedIn) ASSERT_TRUE(logIn());
        main_->onTaskBarCommand(8);
        pumpUntil([&] { return !quits_.empty(); });
        EXPECT_EQ(quits_, std::vector<int>{18});
        EXPECT_TRUE(platform::trayIcons().empty());
        EXPECT_EQ(moduleState().mainWindow, nullptr);
        // A fresh start for the next case.
        quits_.clear();
        Screen::screen->delAllChild();
        Screen::screen->__tidy();
        ImLibraryRelease();
        moduleState().callbackRegistered = moduleState().networkStarted = false;
        platform::discardPostedMessages();
    }
}

// The channel tips show while the pointer rests on a channel button, below the pointer and at most 210
// wide; off the buttons and when the pointer leaves the window they hide.
TEST_F(chatdesk_windows, AChannelTipShowsWhileThePointerIsOnItsButton) {
    start();
    const HWND window = main_->getHWnd();
    auto move = [&](int x, int y) {
        main_->WndProc(window, WM_MOUSEMOVE, 0, static_cast<LPARAM>((y & 0xFFFF) << 16 | (x & 0xFFFF)));
    };
    const ToolTipWindow& tips = main_->toolTips();
    EXPECT_EQ(tips.tipElement(), nullptr);
    struct Case {
        int x, y;
        const char* tip;  // null: none shows
    };
    const Case cases[] = {
        {85, 15, "选课中心"}, {86, 16, "选课中心"}, {225, 12, "在线聊天"}, {75, 15, nullptr},
        {295, 29, "在线课堂"}, {10, 10, "资讯中心"}, {200, 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        move(c.x, c.y);
        if (!c.tip) {
            EXPECT_EQ(tips.shownTip(), nullptr);
            EXPECT_FALSE(tips.tipElement() && tips.tipElement()->isVisible());
            continue;
        }
        EXPECT_STREQ(tips.shownTip(), c.tip);
        Item* tip = tips.tipElement();
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->isVisible());
        EXPECT_STREQ(tip->getSrc(), c.tip);
        EXPECT_EQ(tip->getParent(), main_);
        EXPECT_GT(tip->getWidth(), 0);
        EXPECT_LE(tip->getWidth(), 210);
        EXPECT_GT(tip->getHeight(), 0);
        // Below the pointer, clear of the button it names.
        EXPECT_GT(tip->getY(), c.y);
        EXPECT_GE(tip->getY(), 30);
    }
    move(85, 15);
    ASSERT_STREQ(tips.shownTip(), "选课中心");
    main_->WndProc(window, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(tips.shownTip(), nullptr);
    EXPECT_FALSE(tips.tipElement()->isVisible());
}

// The settings and search buttons show their dialog every time, made once and reused.
TEST_F(chatdesk_windows, SettingsAndSearchShowTheirKeptDialogEveryTime) {
    writeConfig();
    writeIcons();
    startLibrary();
    buildSkin("class CDlgConfig window{size(100,100)}\nclass CDlgSearch window{size(100,100)}\n");
    ASSERT_NE(main_, nullptr);
    for (const auto& [method, scriptClass] : {std::pair{"ShowDlg_Config", "CDlgConfig"}, std::pair{"SearchParleePeer", "CDlgSearch"}}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(main_->fun(method, "", nullptr), 1);
        auto* dialog = dynamic_cast<Window*>(main_->keptDialog(scriptClass, false));
        ASSERT_NE(dialog, nullptr);
        Screen::screen->update();
        EXPECT_TRUE(dialog->getHWnd() && platform::isWindowVisible(dialog->getHWnd()));
        // Hidden (the search hides itself after a search), the button shows the same dialog again.
        dialog->showWindow("hide");
        Screen::screen->update();
        ASSERT_FALSE(platform::isWindowVisible(dialog->getHWnd()));
        main_->fun(method, "", nullptr);
        EXPECT_EQ(main_->keptDialog(scriptClass, false), dialog);
        Screen::screen->update();
        EXPECT_TRUE(platform::isWindowVisible(dialog->getHWnd()));
    }
}

// A base class that makes no element, as a class of a plug-in that cannot make its instance.
struct BaseThatMakesNothing : Item {
    Item* clone() override { return nullptr; }
};

// A dialog class of the skin whose base makes no element is reported in a box each time it is asked
// for, and nothing is kept; a class the skin has no word of opens nothing and says nothing. (The
// class names are this test's own: script classes stay defined for the whole program.)
TEST_F(chatdesk_windows, AKeptDialogThatCannotBeMadeIsReported) {
    static const bool registered = System::addClass("CV_TestBaseThatMakesNothing", new BaseThatMakesNothing);
    ASSERT_TRUE(registered);
    writeConfig();
    writeIcons();
    startLibrary();
    buildSkin("class CDlgTestMadeOfNothing CV_TestBaseThatMakesNothing{size(100,100)}\n");
    ASSERT_NE(main_, nullptr);
    platform::clearRecordedMessageBoxes();
    main_->showDialog("CDlgTestMadeOfNothing", "show");
    EXPECT_EQ(main_->keptDialog("CDlgTestMadeOfNothing", false), nullptr);
    auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error:");
    EXPECT_EQ(boxes[0].text, "NEW[CDlgTestMadeOfNothing] has error,can not find base class[CV_TestBaseThatMakesNothing]!");
    // Asked again, it is tried (and reported) again.
    EXPECT_EQ(main_->keptDialog("CDlgTestMadeOfNothing"), nullptr);
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 2u);

    platform::clearRecordedMessageBoxes();
    main_->showDialog("CDlgTestNotInTheSkin", "show");
    EXPECT_EQ(main_->keptDialog("CDlgTestNotInTheSkin", false), nullptr);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

// A bulletin shows itself after seven seconds ("FunShowSysBul" from its timer); "DetachDlg_SysBulletin"
// stops that timer, so a bulletin whose page went hidden stays so.
TEST_F(chatdesk_windows, TheBulletinTimerShowsItsPageUnlessDetached) {
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached);
        start();
        Item* bulletin = main_->showBulletin("http://web.test/b.htm", 300, 200);
        ASSERT_NE(bulletin, nullptr);
        auto* window = dynamic_cast<Window*>(bulletin);
        ASSERT_NE(window, nullptr);
        Item* web = bulletin->find("nSysBulletin_Web", true);
        ASSERT_NE(web, nullptr);
        Screen::screen->update();
        window->showWindow("hide");
        web->setVisible(false);
        if (detached) EXPECT_EQ(main_->fun("DetachDlg_SysBulletin", "", nullptr), 1);
        platform::advanceManualClock(6900);
        Screen::screen->update();
        EXPECT_FALSE(web->isVisible());
        platform::advanceManualClock(200);
        Screen::screen->update();
        Screen::screen->update();
        EXPECT_EQ(web->isVisible(), !detached);
        EXPECT_EQ(window->getHWnd() && platform::isWindowVisible(window->getHWnd()), !detached);
        // It fires once.
        web->setVisible(false);
        platform::advanceManualClock(7100);
        Screen::screen->update();
        EXPECT_FALSE(web->isVisible());
        Screen::screen->delAllChild();
        Screen::screen->__tidy();
        ImLibraryRelease();
        moduleState().callbackRegistered = moduleState().networkStarted = false;
    }
}

TEST_F(chatdesk_windows, DialogsUnderTheMainWindowAreOwnedByItTheIndependentOnesAreNot) {
    start();
    const HWND main = main_->getHWnd();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(platform::getWindowOwner(login_->getHWnd()), main);
    auto* balance = dynamic_cast<Window*>(main_->keptDialog("CDlgBalance"));
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(platform::getWindowOwner(balance->getHWnd()), main);
    ASSERT_EQ(ShowClientMessage(main_, "text", "Quillora"), 1);
    Window* box = nullptr;
    static const int boxCode = System::hascord("CV_MsgBox", -1);
    for (int i = 0; i < main_->getChild()->size(); ++i) {
        Item* child = main_->getChild()->elementAt_Activee(i);
        if (child && child->ISTHISCLASS(boxCode)) box = dynamic_cast<Window*>(child);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(platform::getWindowOwner(box->getHWnd()), main);
    // The chat, the song greeting and the SMS chat stand on their own (classes 46, 54 and 61), made
    // by their class name or, as the client makes them, through the skin's script classes.
    Zml::run("class CDlgChat CV_DlgChat{size(100,100)}\nclass V_DlgOrderSong CV_DlgOrderSong{size(100,100)}\n"
             "class CDlgSmChat CV_DlgSmChat{size(100,100)}\n",
             nullptr, Screen::screen);
    for (const char* independent :
         {"CV_DlgChat", "CV_DlgOrderSong", "CV_DlgSmChat", "CDlgChat", "V_DlgOrderSong", "CDlgSmChat"}) {
        SCOPED_TRACE(independent);
        auto* window = dynamic_cast<Window*>(main_->NEW(independent, nullptr, true));
        ASSERT_NE(window, nullptr);
        ASSERT_NE(window->getHWnd(), nullptr);
        EXPECT_EQ(platform::getWindowOwner(window->getHWnd()), nullptr);
    }
    // Minimised, the main window takes its shown dialogs down with it; restored, it brings them back.
    login_->showWindow("show");
    ASSERT_TRUE(platform::isWindowVisible(login_->getHWnd()));
    platform::showWindow(main, platform::SW_MINIMIZE);
    EXPECT_FALSE(platform::isWindowVisible(login_->getHWnd()));
    platform::showWindow(main, platform::SW_RESTORE);
    EXPECT_TRUE(platform::isWindowVisible(login_->getHWnd()));
}

}  // namespace
}  // namespace windowstest

namespace windowstest {
namespace {

using chatdesk_windows_tray = WindowsTest;

TEST_F(chatdesk_windows_tray, TipsAreCutTo63BytesAndTooltipsAreAtLeast50Wide) {
    start();
    TrayIcon tray;
    const std::string tip = std::string(62, 'a') + "乗z";
    platform::WindowIcon icon;
    icon.width = icon.height = 1;
    icon.argb = {0xFF00FF00u};
    ASSERT_TRUE(tray.add(login_->getHWnd(), icon, kTrayNotifyMessage, tip.c_str()));
    ASSERT_EQ(platform::trayIcons().size(), 2u);
    EXPECT_EQ(platform::trayIcons()[1].tip, std::string(62, 'a'));
    // Modify replaces only what the mask names.
    ASSERT_TRUE(tray.modify(TrayIcon::kMaskTip, nullptr, 0, "short"));
    EXPECT_EQ(platform::trayIcons()[1].tip, "short");
    EXPECT_EQ(platform::trayIcons()[1].callbackMessage, kTrayNotifyMessage);
    EXPECT_EQ(platform::trayIcons()[1].icon.argb, icon.argb);
    ASSERT_TRUE(tray.remove());
    EXPECT_FALSE(tray.remove());
    EXPECT_EQ(platform::trayIcons().size(), 1u);

    ToolTipWindow tips;
    tips.addTool(RECT{0, 0, 10, 10}, "before it was made");
    EXPECT_TRUE(tips.tools().empty());
    tips.create(main_->getHWnd());
    tips.setMaxTipWidth(10);
    EXPECT_EQ(tips.maxTipWidth(), 50);
    tips.setMaxTipWidth(-1);
    EXPECT_EQ(tips.maxTipWidth(), 50);
}

}  // namespace
}  // namespace windowstest
