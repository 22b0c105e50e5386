// The main menu bar against imserver: every command number, the bar's open state and title colours, the
// titles' layout and mouse handling, the status menu and the sliding channel buttons.
#include <functional>

#include "WindowsFixture.h"
#include "chatdesk/ContactTree.h"
#include "chatdesk/widgets/Drawers.h"
#include "chatdesk/windows/MainMenu.h"
#include "chatdesk/windows/Phonebook.h"

namespace windowstest {
namespace {

// The skin's menus, the windows the commands open, and the status menu.
constexpr const char* kMenuSkin = R"(
class M1 CV_Menu{size(100,40);word(label);
  new CV_MenuItem{name=i0;pos(0,0);size(100,20);id(100);new text{name=label;src(Settings)}}
  new CV_MenuItem{name=i1;pos(0,20);size(100,20);id(401);new text{name=label;src(Service)}}
  childlist(2,"i0|i1")}
class M2 CV_Menu{size(100,20);word(label);
  new CV_MenuItem{name=j0;pos(0,0);size(100,20);id(300);new text{name=label;src(Course)}}
  childlist(1,j0)}
class C_SubState CV_Menu{size(80,80);word(label);
  new CV_MenuItem{name=s0;pos(0,0);size(80,20);id(2100);new text{name=label;src(On)}}
  new CV_MenuItem{name=s1;pos(0,20);size(80,20);id(2101);new text{name=label;src(Busy)}}
  childlist(2,"s0|s1")}
class NotAMenu item{size(10,10)}
class CDlgConfig window{size(100,100)}
class CDlgAbout window{size(100,100)}
class CDlgAddPhone CV_DlgAddPhone{size(100,100);new edit{name=nAddPhone_Name;size(90,20)}
  new edit{name=nAddPhone_Mobile;size(90,20)}new edit{name=nAddPhone_Phone;size(90,20)}
  new edit{name=nAddPhone_LingTong;size(90,20)}}
class CWebWindow window{size(200,150);new text{name=nWeb;size(180,20)}}
)";

// Puts a menu bar with two titles, a status element and a phonebook drawer with its tree into the
// main window. Nobody is logged in yet, so each test decides whether its commands run online or
// offline.
class chatdesk_menu : public WindowsTest {
protected:
    // The skin is given to start() because "add" looks its menus up by class name. AutoLogin=0
    // keeps the program offline until a test calls logIn().
    void SetUp() override {
        WindowsTest::SetUp();
        platform::clearRecordedOpenedUrls();
        start("AutoLogin=0\n", kMenuSkin);
        main_->zml("new CV_SystemMenuManager{name=nMenuSystem;pos(0,0);size(300,20)}"
                   "new CV_MyStateMenu{name=nStatus;pos(20,40);size(60,18)}"
                   "new CV_DrawerContainer{name=nDC;pos(0,100);size(200,200);"
                   "  new CV_DrawerCtrl{name=nDC_PhoneBook;size(200,18)}}"
                   "new CV_TreeContainer{name=nTC_PhoneBook;pos(0,120);size(200,100)}");
        Screen::screen->update();
        bar_ = dynamic_cast<CV_SystemMenuManager*>(main_->find("nMenuSystem", true));
        ASSERT_NE(bar_, nullptr);
        // The arguments are the menu's class, the title's text and its number. The titles get the
        // positions 0 and 1 that the tests pass to titleAt and menuAt.
        add("M1,File,1");
        add("M2,Help,2");
        ASSERT_EQ(bar_->titleCount(), 2);
        Screen::screen->update();
        // Drops what the start has printed, so a test finds only the lines of its own commands.
        testsupport::takeConsoleLines();
    }
    // Goes through the script call, as a skin would, and gives back its result: 1 when a title was
    // added.
    std::intptr_t add(const char* args) { return bar_->fun("add", args, nullptr); }
    // May give null when the main window keeps no dialog of that class, so callers check before
    // they use it.
    Item* kept(const char* scriptClass) { return main_->keptDialog(scriptClass, false); }
    // Asks the server and not the client, so a match proves that the new status really arrived
    // there. The answer reads like "ok 3".
    std::string serverStatus() { return server_->control("status 1"); }

    CV_SystemMenuManager* bar_ = nullptr;
};

// Runs one table of command numbers through OnCommand, each with its own check and with the state
// the bar must be left in. The helpers below build these checks; the inner lambdas copy their
// arguments, because they run long after the helper has returned.
TEST_F(chatdesk_menu, EveryCommandNumberDoesWhatItsNumberMeans) {
    // Gives the public pages a site other than the web base, so the cases can tell them apart: 203
    // and 400 open on public.test while 202 shows a page of web.test.
    testsupport::ScopedSetting site("QEL_CHATDESK_PUBLIC_SITE", "http://public.test");
    ASSERT_TRUE(logIn());
    auto shown = [this](const char* scriptClass) {
        return [this, scriptClass] {
            Item* dialog = kept(scriptClass);
            EXPECT_NE(dialog, nullptr) << scriptClass;
            EXPECT_TRUE(dialog && dialog->isVisible()) << scriptClass;
        };
    };
    // Compares the whole list, so a command that opens its page twice fails too. The loop empties
    // the list before each command.
    auto opened = [](const char* address) {
        return [address] {
            const auto urls = platform::recordedOpenedUrls();
            EXPECT_EQ(urls, std::vector<std::string>{address});
        };
    };
    auto printed = [](const char* line) {
        return [line] { EXPECT_TRUE(testsupport::linesContain(testsupport::takeConsoleLines(), line)) << line; };
    };
    // The status reaches the server some time after the command, so the check keeps pumping until
    // the server reports it.
    auto status = [this](int expected) {
        return [this, expected] {
            EXPECT_TRUE(pumpUntil([&] { return serverStatus() == "ok " + std::to_string(expected); }))
                << serverStatus();
        };
    };
    // Takes the newest child of the main window, which is the last one. A failed ASSERT leaves
    // only this lambda, and the loop goes on with the next case.
    auto accountPage = [this] {
        Child* children = main_->getChild();
        Item* window = children ? children->elementAt_Activee(children->size() - 1) : nullptr;
        ASSERT_NE(window, nullptr);
        EXPECT_STREQ(window->getClassName(), "Window");
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(src(window, "nWeb"), "http://web.test/AccountConsume.asp");
    };
    // The about window hangs under the bar, not under the main window, so it is looked for among
    // the bar's children.
    auto about = [this] {
        Item* dialog = bar_->getChild()->elementAt_Activee(bar_->getChild()->size() - 1);
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->getClassName(), "Window");
        EXPECT_TRUE(dialog->isVisible());
    };
    // Both phonebook commands must show the contacts' channel and ask the drawer to open. With
    // group false, the one group from the command before must still be alone in the tree, and the
    // new contact goes into it.
    auto phonebook = [this](bool group) {
        return [this, group] {
            EXPECT_FALSE(calls_.channelsSet.empty());
            // EXPECT does not stop the check, so back() is called only when there is something to
            // read.
            if (!calls_.channelsSet.empty()) {
                // The drawer lies in no channel here: the contacts' channel shows.
                EXPECT_EQ(calls_.channelsSet.back(), 3);
            }
            auto* drawer = dynamic_cast<CV_DrawerCtrl*>(main_->find("nDC_PhoneBook", true));
            ASSERT_NE(drawer, nullptr);
            EXPECT_EQ(drawer->openRequest(), 1);
            auto* tree = dynamic_cast<CV_TreeContainer*>(main_->find("nTC_PhoneBook", true));
            ASSERT_NE(tree, nullptr);
            ASSERT_EQ(tree->children().size(), 1u);
            EXPECT_STREQ(tree->children()[0]->text(), "新建组");
            if (!group) {
                // The editor is open for a new contact of the group the command before made.
                auto* dialog = dynamic_cast<CV_DlgAddPhone*>(kept("CDlgAddPhone"));
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(dialog->isVisible());
                // No entry means the editor will create a contact; with one it would be changing
                // an existing contact.
                EXPECT_EQ(dialog->entry(), nullptr);
                setSrc(dialog, "nAddPhone_Name", "Neu");
                setSrc(dialog, "nAddPhone_Mobile", "013512345678");
                EXPECT_TRUE(dialog->save());
                ASSERT_EQ(tree->children()[0]->children().size(), 1u);
                EXPECT_STREQ(tree->children()[0]->children()[0]->text(), "Neu");
                // Takes away whatever the save has shown, so that no message is left over for the
                // later cases.
                takeMessages(dialog);
            }
        };
    };
    // A number without a command must open no page, print no "clicked" line and leave the login
    // alone.
    auto nothing = [this] {
        EXPECT_TRUE(platform::recordedOpenedUrls().empty());
        EXPECT_FALSE(testsupport::linesContain(testsupport::takeConsoleLines(), "clicked"));
        EXPECT_TRUE(online());
    };
    // keepsBar is true where the menu must stay open and its title lit after the command.
    struct Case {
        int command;
        std::function<void()> check;
        bool keepsBar;
    };
    // The order matters. 2201 needs the group that 2200 makes, and each status differs from the
    // one before: 2103 expects 5 after 2100 has set 1, so a 5 left from 2102 can't pass for it.
    // Only 100 and 202 leave the bar open; unknown numbers close it as well. 103 has a test of its
    // own because it ends the run.
    const Case cases[] = {
        {100, shown("CDlgConfig"), true},
        {101, shown("CDlgChangePasswd"), false},
        {102, [this] { EXPECT_TRUE(login_->isVisible()); }, false},
        {200, shown("CDlgChargeValue"), false},
        {201, shown("CDlgBalance"), false},
        {202, accountPage, true},
        {203, opened("http://public.test/buy_e.asp"), false},
        {300, printed("clicked course"), false},
        {301, printed("clicked study"), false},
        {400, opened("http://public.test/QA.asp"), false},
        {401, printed("clicked service"), false},
        {402, about, false},
        {2101, status(3), false},
        {2102, status(5), false},
        {2100, status(1), false},
        {2103, status(5), false},
        {2200, phonebook(true), false},
        {2201, phonebook(false), false},
        {-1, nothing, false},
        {99, nothing, false},
        {104, nothing, false},
        {299, nothing, false},
        {403, nothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The login dialog is hidden each time, or the check of 102 could pass without the command
        // having shown it.
        login_->showWindow("hide");
        platform::clearRecordedOpenedUrls();
        // A menu open, its title lit.
        bar_->menuAt(0)->setVisible(false);
        // Every case starts from an open bar, because the case before has usually closed it;
        // otherwise a closed bar at the end would prove nothing.
        ASSERT_TRUE(bar_->OpenMenu(0, false));
        // The title is lit by hand, as no mouse event has come to it here.
        bar_->titleAt(0)->setBgcolor(kMenuTitleOver);
        ASSERT_TRUE(bar_->IsOpen());
        testsupport::takeConsoleLines();
        CV_SystemMenuManager::OnCommand(c.command, bar_);
        c.check();
        // Read after the check, so the bar must still be in the expected state once the check has
        // pumped messages.
        EXPECT_EQ(bar_->IsOpen(), c.keepsBar);
        EXPECT_EQ(bar_->titleAt(0)->getBgColor(), c.keepsBar ? kMenuTitleOver : kMenuTitleNormal);
    }
    EXPECT_TRUE(quits_.empty());
}

TEST_F(chatdesk_menu, NewContactWithoutAGroupAsksForOneAndOpensNoEditor) {
    ASSERT_TRUE(logIn());
    CV_SystemMenuManager::OnCommand(2201, bar_);
    EXPECT_EQ(takeMessages(main_), std::vector<std::string>{"请先新建一个联系人组"});
    // Either no editor was ever made or it exists but is hidden; both are right here.
    Item* dialog = kept("CDlgAddPhone");
    EXPECT_FALSE(dialog && dialog->isVisible());
}

TEST_F(chatdesk_menu, TheSitesAreTheWebBaseUnlessSet) {
    // The page opens without a login. With no public site set, the address is built on the web
    // base.
    CV_SystemMenuManager::OnCommand(203, bar_);
    EXPECT_EQ(platform::recordedOpenedUrls(), std::vector<std::string>{"http://web.test/buy_e.asp"});
    EXPECT_EQ(mediaSite(), "http://web.test");
    {
        // An empty setting counts as not set. It lasts only to the end of this block, so the value
        // set below is checked by itself.
        testsupport::ScopedSetting empty("QEL_CHATDESK_MEDIA_SITE", "");
        EXPECT_EQ(mediaSite(), "http://web.test");
    }
    testsupport::ScopedSetting media("QEL_CHATDESK_MEDIA_SITE", "http://media.test");
    EXPECT_EQ(mediaSite(), "http://media.test");
}

TEST_F(chatdesk_menu, ExitEndsTheRunOnlyWhileLoggedIn) {
    CV_SystemMenuManager::OnCommand(103, bar_);
    // The condition never comes true, so this pumps for the full 50 ms and gives a wrongly posted
    // quit time to show up.
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(quits_.empty());
    EXPECT_FALSE(main_->isDestroyed());
    ASSERT_TRUE(logIn());
    CV_SystemMenuManager::OnCommand(103, bar_);
    // The server has to see the connection go: the program logs out before it ends and does not
    // just stop.
    EXPECT_TRUE(pumpUntil([&] { return server_->control("connections") == "ok 0"; }));
    pumpUntil([&] { return !quits_.empty(); });
    EXPECT_EQ(quits_, std::vector<int>{18});
    // The module has let go of its main window by now, so main_ must not be used after this point.
    EXPECT_EQ(moduleState().mainWindow, nullptr);
}

TEST_F(chatdesk_menu, TitlesLieSideBySideAndAddNeedsItsThreeArguments) {
    CV_SystemMenu* first = bar_->titleAt(0);
    CV_SystemMenu* second = bar_->titleAt(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getX(), 4);  // half the gap
    EXPECT_GT(first->getWidth(), 8);
    // A title's width already includes its share of the gap, so the next one starts exactly where
    // it ends. Only the first is set in, by 4, half the default gap of 8.
    EXPECT_EQ(second->getX(), first->getX() + first->getWidth());
    EXPECT_EQ(first->getHeight(), bar_->getHeight());
    EXPECT_EQ(first->number(), 1);
    // The position counts from 0 in the order of adding; the number is the one given to "add".
    // This title has position 1 and number 2.
    EXPECT_EQ(second->position(), 1);
    ASSERT_NE(bar_->menuAt(0), nullptr);
    // The menu belongs to its title and stays hidden until it is opened.
    EXPECT_EQ(bar_->menuAt(0)->getParent(), first);
    EXPECT_FALSE(bar_->menuAt(0)->isVisible());
    // Number 0, a missing text, a wrong count: nothing added.
    for (const char* args : {"M1,Zero,0", "M1,Neg,-3", "M1,Two", "M1,A,3,4"}) {
        SCOPED_TRACE(args);
        add(args);
        EXPECT_EQ(bar_->titleCount(), 2);
    }
    // A class that makes no menu leaves the title without one; its clicks do nothing.
    EXPECT_EQ(add("NotAMenu,Plain,3"), 1);
    ASSERT_EQ(bar_->titleCount(), 3);
    EXPECT_EQ(bar_->menuAt(2), nullptr);
    // The press counts as handled even though there is nothing to open.
    EXPECT_TRUE(bar_->titleAt(2)->OnMouseDownL(nullptr, 1, 1));
    EXPECT_FALSE(bar_->OpenMenu(2, false));
    // Index 7 has no title at all and gives the same false as a title without a menu.
    EXPECT_FALSE(bar_->OpenMenu(7, false));
    // A 10 KB title.
    EXPECT_EQ(add(("M2," + std::string(10240, 'W') + ",4").c_str()), 1);
    EXPECT_EQ(bar_->titleCount(), 4);
}

TEST_F(chatdesk_menu, SpaceKeepsTheGapAtLeastEight) {
    struct Case {
        const char* args;
        int gap, offset, top;
    };
    // The values are gap, popup offset and text top. A left out value becomes 0 and does not keep
    // its old one: "30" resets the offset 6. A gap of 3 is raised to 8. A negative value refuses
    // the whole call, so "-1,5,2" and "9,-5" still show the 20, 6, 0 of the row before; the order
    // of the rows is part of the test.
    const Case cases[] = {
        {"3", 8, 0, 0},     {"12,5,2", 12, 5, 2}, {"20,6", 20, 6, 0},
        {"-1,5,2", 20, 6, 0}, {"9,-5", 20, 6, 0},  {"30", 30, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        bar_->fun("space", c.args, nullptr);
        EXPECT_EQ(bar_->gap(), c.gap);
        EXPECT_EQ(bar_->popupOffset(), c.offset);
        EXPECT_EQ(bar_->textTop(), c.top);
    }
}

// Follows one bar through hovering, switching, closing and choosing; each step starts from the
// state the last one left, so steps can't be moved or dropped freely.
TEST_F(chatdesk_menu, AnOpenMenuFollowsTheMouseAndASecondClickClearsTheFlag) {
    CV_SystemMenu* file = bar_->titleAt(0);
    CV_SystemMenu* help = bar_->titleAt(1);
    CV_Menu* fileMenu = bar_->menuAt(0);
    CV_Menu* helpMenu = bar_->menuAt(1);
    // Hovering with no menu open only lights the title.
    help->OnMouseOver();
    EXPECT_EQ(help->getBgColor(), kMenuTitleOver);
    EXPECT_FALSE(helpMenu->isVisible());
    help->OnMouseOut();
    EXPECT_EQ(help->getBgColor(), kMenuTitleNormal);

    EXPECT_TRUE(file->OnMouseDownL(nullptr, 2, 2));
    EXPECT_TRUE(bar_->IsOpen());
    EXPECT_TRUE(fileMenu->isVisible());
    EXPECT_EQ(fileMenu->mode(), CV_Menu::kUnderTitle);
    // With the bar open, hovering over another title is enough to swap the menus. The old title
    // loses its light and the bar stays open.
    help->OnMouseOver();
    EXPECT_TRUE(helpMenu->isVisible());
    EXPECT_FALSE(fileMenu->isVisible());
    EXPECT_EQ(file->getBgColor(), kMenuTitleNormal);
    EXPECT_TRUE(bar_->IsOpen());
    help->OnMouseOut();
    EXPECT_EQ(help->getBgColor(), kMenuTitleOver);  // kept while the bar is open
    // With the open menu in the foreground, the bar follows the pointer over its titles itself.
    POINT client{0, 0};
    // The pointer is set in screen coordinates while a title knows its place in the window, so the
    // window's origin is added. The extra 2 pixels put the pointer inside the title.
    platform::clientToScreen(main_->getHWnd(), &client);
    int x = 0, y = 0;
    file->getPosOfWindow(x, y);
    platform::setCursorPos(client.x + x + 2, client.y + y + 2);
    platform::setFocus(helpMenu->getHWnd());
    // No mouse event reaches the titles here; the update finds the pointer over the first one and
    // swaps the menus itself.
    bar_->update();
    EXPECT_TRUE(fileMenu->isVisible());
    EXPECT_FALSE(helpMenu->isVisible());
    EXPECT_EQ(file->getBgColor(), kMenuTitleOver);
    EXPECT_TRUE(bar_->IsOpen());
    help->OnMouseOver();
    EXPECT_TRUE(helpMenu->isVisible());
    // A second click on the open title clears the flag.
    help->OnMouseDownL(nullptr, 2, 2);
    EXPECT_FALSE(bar_->IsOpen());
    // A choice in an open menu runs its command and closes the bar.
    file->OnMouseDownL(nullptr, 2, 2);
    ASSERT_TRUE(fileMenu->isVisible());
    testsupport::takeConsoleLines();
    // Item i1 carries id(401), the service command. Letting the button go over it prints the line
    // and closes both the menu and the bar.
    dynamic_cast<CV_MenuItem*>(fileMenu->find("i1", true))->OnMouseUpL(nullptr, 1, 1);
    EXPECT_TRUE(testsupport::linesContain(testsupport::takeConsoleLines(), "clicked service"));
    EXPECT_FALSE(bar_->IsOpen());
    EXPECT_FALSE(fileMenu->isVisible());
}

// The arguments are the menu's class, the number and the pictures for rest, hover and press, in
// this order.
TEST_F(chatdesk_menu, PictureTitlesShowTheirThreePictures) {
    EXPECT_EQ(bar_->fun("AddImgMenu", "M2,5,Img\\m.gif,Img\\m_over.gif,Img\\m_down.gif", nullptr), 1);
    ASSERT_EQ(bar_->titleCount(), 3);
    CV_SystemMenu* title = bar_->titleAt(2);
    ASSERT_TRUE(title->isPictureTitle());
    // Picture names are given relative to the skin, and the title must turn them into full paths
    // under the skin's folder.
    const std::string base = std::string(GetImFolder()) + "\\Skins\\Default\\Img\\";
    auto shown = [&] { return std::string(title->picturePart()->getSrc() ? title->picturePart()->getSrc() : ""); };
    EXPECT_EQ(shown(), base + "m.gif");
    title->OnMouseOver();
    EXPECT_EQ(shown(), base + "m_over.gif");
    title->OnMouseDownL(nullptr, 1, 1);
    EXPECT_EQ(shown(), base + "m_down.gif");
    // Leaving the title brings back the resting picture, even right after a press.
    title->OnMouseOut();
    EXPECT_EQ(shown(), base + "m.gif");
    // Picture titles join the same row as text titles and start where the one before them ends.
    EXPECT_EQ(title->getX(), bar_->titleAt(1)->getX() + bar_->titleAt(1)->getWidth());
    // Four arguments are not a picture title.
    bar_->fun("AddImgMenu", "M2,6,a.gif,b.gif", nullptr);
    EXPECT_EQ(bar_->titleCount(), 3);
}

TEST_F(chatdesk_menu, TheStatusMenuHangsAtTheElementsBottomLeft) {
    auto* element = dynamic_cast<CV_MyStateMenu*>(main_->find("nStatus", true));
    ASSERT_NE(element, nullptr);
    int x = 0, y = 0;
    element->getPosOfWindow(x, y);
    POINT client{0, 0};
    platform::clientToScreen(main_->getHWnd(), &client);
    // The pointer stands 7 and 5 pixels inside the element. The menu must hang at the element's
    // corner all the same and not at the pointer.
    platform::setCursorPos(client.x + x + 7, client.y + y + 5);
    EXPECT_TRUE(element->OnMouseDownL(nullptr, 7, 5));
    auto* menu = dynamic_cast<CV_Menu*>(element->menu());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->getX(), client.x + x);
    // Screen coordinates again: the window's origin, the element's place and its height of 18.
    EXPECT_EQ(menu->getY(), client.y + y + element->getHeight());
    // Offline, a status asks for a login with it.
    ASSERT_TRUE(logIn());
    // Logging in and out again leaves an account known but offline, so the status has something to
    // log in with.
    ASSERT_GE(real_.Logout(&real_), 0);
    ASSERT_TRUE(pumpUntil([&] { return !online(); }));
    CV_MyStateMenu::OnStatus(2101, element);
    EXPECT_EQ(main_->flashingMode(), 1);
    ASSERT_TRUE(pumpUntil([&] { return online(); }));
    // Read once, without waiting: the status must come with the login itself and not be sent
    // afterwards.
    EXPECT_EQ(serverStatus(), "ok 3");
    // Online, it sets the status; other numbers do nothing.
    CV_MyStateMenu::OnStatus(2102, element);
    EXPECT_TRUE(pumpUntil([&] { return serverStatus() == "ok 5"; }));
    CV_MyStateMenu::OnStatus(2104, element);
    CV_MyStateMenu::OnStatus(-1, element);
    // Waits the full 100 ms, so that a status wrongly sent for 2104 or -1 would have reached the
    // server before the check.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(serverStatus(), "ok 5");
}

// A button rests at x 0, moves to -58 when selected and to -29, half of that, when hovered. Only x
// changes; y stays where the skin put it.
TEST_F(chatdesk_menu, ChannelButtonsSlideToShowSelectionAndHover) {
    main_->zml("new CV_BtnChannel{name=b0;pos(0,200);size(80,30);SetChannelID(0)}"
               "new CV_BtnChannel{name=b1;pos(0,240);size(80,30);SetChannelID(1)}");
    Screen::screen->update();
    auto* b0 = dynamic_cast<CV_BtnChannel*>(main_->find("b0", true));
    auto* b1 = dynamic_cast<CV_BtnChannel*>(main_->find("b1", true));
    ASSERT_NE(b0, nullptr);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->channel(), 1);
    b0->OnFocus();
    // The selected channel is kept once for all buttons, so choosing one takes the selection from
    // the other.
    EXPECT_EQ(CV_BtnChannel::selectedChannel(), 0);
    EXPECT_EQ(b0->getX(), -58);
    EXPECT_EQ(b0->getY(), 200);
    // The selected button also has to lie above its neighbour.
    EXPECT_GT(b0->getZ(), b1->getZ());
    b1->OnMouseOver();
    EXPECT_EQ(b1->getX(), -29);
    b1->OnMouseOut();
    EXPECT_EQ(b1->getX(), 0);
    b1->OnFocus();
    EXPECT_EQ(b1->getX(), -58);
    EXPECT_EQ(b0->getX(), -58);  // not moved by the selection
    // The deselected b0 stays at -58 until the mouse passes over it: hovering brings it to -29 and
    // leaving puts it at its resting 0.
    b0->OnMouseOver();
    EXPECT_EQ(b0->getX(), -29);
    b0->OnMouseOut();
    EXPECT_EQ(b0->getX(), 0);
    // Leaving the selected button returns it to -58, not to 0, because b1 still holds the
    // selection.
    b1->OnMouseOut();
    EXPECT_EQ(b1->getX(), -58);
    EXPECT_EQ(b1->getY(), 240);
}

}  // namespace
}  // namespace windowstest
