// Drawers and the chat splitter on pages of the headless runtime: the container's layout, the
// manager's stack, the settings navigation with its page check, and the chat dialog's layout.
#include <string>
#include <vector>

#include "WidgetPage.h"

using namespace widgettest;
using chatdesk::CV_ColligateDrawer;
using chatdesk::CV_DragBar;
using chatdesk::CV_Drawer;
using chatdesk::CV_DrawerContainer;
using chatdesk::CV_DrawerCtrl;
using chatdesk::CV_DrawerManager;

namespace {

// The suite has no setup of its own: build(), call(), pass() and page come from WidgetPage. The
// tests run pass() where a layout must settle before positions are read.
class chatdesk_widgets_drawers : public WidgetPage {};

TEST_F(chatdesk_widgets_drawers, TheRequestedTitleOpensUnderTheOnesAboveAndTheRestGoToTheBottom) {
    auto* container = dynamic_cast<CV_DrawerContainer*>(build(
        "new CV_DrawerContainer{name=dc;size(200,300);SetChildHeight(18);SetChildInterval(0,2);"
        "new CV_DrawerCtrl{name=t1} new CV_DrawerCtrl{name=t2} new CV_DrawerCtrl{name=t3}"
        "new item{name=p1} new item{name=p2} new item{name=p3}"
        "AttachExpandItem(t1,p1) AttachExpandItem(t2,p2) AttachExpandItem(t3,p3) AttachExpandItem(t1,none)}",
        "dc"));
    ASSERT_NE(container, nullptr);
    // Four AttachExpandItem calls give three titles. The last one names t1 again with an item the
    // script never makes, and it neither adds a title nor takes p1 away from t1, whose content is
    // still read below.
    ASSERT_EQ(container->titleCount(), 3);
    // One gap of 2 above the first title, then 18 + 2 for each title: 62 in all.
    EXPECT_EQ(container->reservedHeight(), 2 + 20 * 3);
    EXPECT_EQ(container->openTitle(), container->title(0));
    CV_DrawerCtrl* second = container->title(1);
    // The press on a title just records a request, seen as openRequest() 1. The container's
    // mouse-up and the following pass() carry it out, so the positions below hold only after all
    // three steps in this order.
    second->OnMouseDownL(nullptr, 1, 1);
    EXPECT_EQ(second->openRequest(), 1);
    container->OnMouseUpL(nullptr, 1, 1);
    pass();
    EXPECT_EQ(container->title(0)->getY(), 2);
    // Title 0 ends at 2 + 18 = 20 and the gap of 2 puts the second at 22. Its content follows
    // directly, without a gap, at 22 + 18 = 40.
    EXPECT_EQ(second->getY(), 22);
    EXPECT_EQ(container->openTitle(), second);
    EXPECT_TRUE(second->content()->isVisible());
    EXPECT_EQ(second->content()->getY(), 40);
    EXPECT_FALSE(container->title(0)->content()->isVisible());
    EXPECT_FALSE(container->title(2)->content()->isVisible());
    // The title after the open one is pushed to the bottom of the 300 pixel container: 300 - 18 -
    // 2 = 280, which leaves 40 to 280 for the open content.
    EXPECT_EQ(container->title(2)->getY(), 300 - 18 - 2);
    EXPECT_EQ(container->title(0)->getWidth(), 200);
}

// Drawers of 20 pixels with a title and an arrow; three contents inside the manager.
constexpr const char* kDrawerClass =
    "class DrawerRow CV_Drawer{size(150,20);new text{name=title} new img{name=DrawerLeft}}";

// Builds a manager of the given class with three drawers A, B and C. The row class comes first in
// the script because classname(DrawerRow) refers to it, and extra lands before the add() calls so
// that its settings are in place when the drawers are made. Text passed as extra must end in its
// own semicolon, as "space(30);" does. Callers cast the result to the class they asked for and
// check it for null.
Item* makeManager(WidgetPage* test, Item* page, const char* className, const char* extra = "") {
    const std::string script = std::string(kDrawerClass) + "new " + className +
                               "{name=dm;size(150,400);classname(DrawerRow);tname(title);" + extra +
                               "new item{name=c1} new item{name=c2} new item{name=c3}"
                               "add(A,c1,100) add(B,c2,100) add(C,c3,100)}";
    page->zml(script.c_str());
    (void)test;
    return page->find("dm", true);
}

TEST_F(chatdesk_widgets_drawers, NamesSpacingAndTheStackOfANewManager) {
    auto* manager = dynamic_cast<CV_DrawerManager*>(makeManager(this, page, "CV_DrawerManager", "space(30);"));
    ASSERT_NE(manager, nullptr);
    pass();
    // space(30) gives one argument, so it sets the indent while the margin stays at its default of
    // 5.
    EXPECT_EQ(manager->indent(), 30);
    EXPECT_EQ(manager->margin(), 5);
    call(manager, "classname", "ABCDEFGHIJKLMNOPQRSTU");  // 21 characters: ignored
    EXPECT_EQ(manager->drawerClass(), "DrawerRow");
    // Twenty characters is the longest class name taken. The three drawers already made from
    // DrawerRow are still there afterwards, as the checks below show.
    call(manager, "classname", "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(manager->drawerClass(), "ABCDEFGHIJKLMNOPQRST");
    // A negative number in either place rejects the call as a whole: "12,-4" does not even store
    // its valid 12, so the indent is still 30.
    call(manager, "space", "-1,4");
    call(manager, "space", "12,-4");
    EXPECT_EQ(manager->indent(), 30);
    call(manager, "space", "12,4");
    EXPECT_EQ(manager->margin(), 4);
    ASSERT_EQ(manager->drawerCount(), 3);
    CV_Drawer* first = manager->drawer(0);
    EXPECT_TRUE(first->inTopStack());
    EXPECT_TRUE(first->content()->isVisible());
    EXPECT_EQ(source(first->find("title", true)), "A");
    EXPECT_EQ(first->content()->getX(), 30);
    EXPECT_EQ(first->content()->getY(), 20 + 5);
    // The later drawers start under the first one's content as it was when they were added (its
    // percentage size takes effect in the next pass), one under the other, closed.
    const int firstEnd = 20 + 5 + 0 - 1;
    // firstEnd is 24: title 20, margin 5, content still 0 high, less one pixel of overlap. The
    // third drawer starts 20 - 1 = 19 further down, at 43, because neighbouring drawers share a
    // pixel row.
    EXPECT_EQ(manager->drawer(1)->getY(), firstEnd);
    EXPECT_EQ(manager->drawer(2)->getY(), firstEnd + 19);
    // 100 percent means what the 400 pixel manager has left after one title of 20 and the margin
    // of 5 above and below: 370.
    EXPECT_EQ(first->content()->getHeight(), 400 - 20 - 2 * 5);
    EXPECT_FALSE(manager->drawer(1)->inTopStack());
    EXPECT_FALSE(manager->drawer(2)->content()->isVisible());
}

TEST_F(chatdesk_widgets_drawers, ClickingTheOpenDrawerClosesItAndStacksTheRestUnderIt) {
    auto* manager = dynamic_cast<CV_DrawerManager*>(makeManager(this, page, "CV_DrawerManager"));
    ASSERT_NE(manager, nullptr);
    pass();
    EXPECT_TRUE(manager->drawer(0)->OnMouseUpL(nullptr, 1, 1));
    EXPECT_FALSE(manager->drawer(0)->content()->isVisible());
    // With nothing open the stack is tight: each 20 pixel drawer overlaps the one before by a
    // pixel, giving 0, 19 and 38.
    EXPECT_EQ(manager->drawer(1)->getY(), 19);
    EXPECT_EQ(manager->drawer(2)->getY(), 38);
    EXPECT_TRUE(manager->drawer(2)->inTopStack());
    // Opening the last from the top stack shows its content.
    manager->Expand(2);
    EXPECT_TRUE(manager->drawer(2)->content()->isVisible());
    // Opening from below: the drawers up to it take their top-stack slots.
    manager->Expand(0);
    // Puts the second drawer by hand where one below an open content would be: out of the top
    // stack, at 300. Expand(1) must then bring it back to slot 1 at 1 * 19.
    manager->drawer(1)->setTopStack(false);
    manager->drawer(1)->setPos(0, 300);
    manager->Expand(1);
    EXPECT_EQ(manager->drawer(1)->getY(), 19);
    EXPECT_TRUE(manager->drawer(1)->inTopStack());
    EXPECT_TRUE(manager->drawer(1)->content()->isVisible());
    EXPECT_FALSE(manager->drawer(0)->content()->isVisible());
    const Item* content = manager->drawer(1)->content();
    // The drawer after the open one hangs under its content, again with one pixel shared, and
    // leaves the top stack.
    EXPECT_EQ(manager->drawer(2)->getY(), content->getY() + content->getHeight() - 1);
    EXPECT_FALSE(manager->drawer(2)->inTopStack());
    // Out of range: nothing.
    manager->Expand(-1);
    manager->Expand(3);
    // A drawer that was never added to a manager has nobody to pass the click to, so it reports
    // the click as not handled.
    CV_Drawer loose;
    EXPECT_FALSE(loose.OnMouseUpL(nullptr, 0, 0));
}

// A settings dialog whose page check passes or fails on demand.
class FixtureSettings : public Window, public chatdesk::SettingsPages {
public:
    bool pass = true;
    // Page names in the order they were checked, so a test can tell which page was asked and how
    // often.
    std::vector<std::string> checked;

protected:
    bool checkPage(const std::string& name) override {
        checked.push_back(name);
        return pass;
    }
    Item* pagesElement() override { return this; }
};

// Settings navigation inside a dialog with two pages selected in turn. After SetUp the current
// page is _Personal_DetailInfo and the previous one _Personal_BaseInfo, which is the state each
// test starts from.
class chatdesk_widgets_navigation : public WidgetPage {
protected:
    void SetUp() override {
        WidgetPage::SetUp();
        dialog = new FixtureSettings();
        dialog->setName("nDlgConfig");
        page->append(dialog);
        dialog->OnCreat();
        dialog->setSize(300, 400);
        // The script runs on the dialog, not on the page, so the navigation drawer and nConfig_CM
        // become parts of the dialog that holds the page check. The variable _bOnChangeSub starts
        // at 1.
        std::string script = std::string(kDrawerClass) +
                             "new CV_ColligateDrawer{name=dm;size(150,400);classname(DrawerRow);tname(title);"
                             "new item{name=nConfig_CM;var _bOnChangeSub=1}"
                             "new item{name=c1} new item{name=c2} new item{name=c3}"
                             "add(A,c1,100) add(B,c2,100) add(C,c3,100)}";
        dialog->zml(script.c_str());
        pass();
        nav = dynamic_cast<CV_ColligateDrawer*>(dialog->find("dm", true));
        ASSERT_NE(nav, nullptr);
        ASSERT_EQ(nav->drawerCount(), 3);
        dialog->SelectSubDlg("_Personal_BaseInfo");
        dialog->SelectSubDlg("_Personal_DetailInfo");
    }
    // Empty until a picture has been set, since the row class creates DrawerLeft without one.
    std::string arrow(int index) { return source(nav->drawer(index)->find("DrawerLeft", true)); }
    std::string state() { return dialog->find("nConfig_CM", true)->getVarString("_bOnChangeSub"); }

    FixtureSettings* dialog = nullptr;
    CV_ColligateDrawer* nav = nullptr;
};

TEST_F(chatdesk_widgets_navigation, AFailingPageCheckSwitchesNothing) {
    dialog->pass = false;
    nav->drawer(1)->OnMouseUpL(nullptr, 1, 1);
    // The check is asked about the page being left, not the one last selected. When it fails,
    // _bOnChangeSub becomes 0 and the current page falls back from _Personal_DetailInfo to
    // _Personal_BaseInfo.
    EXPECT_EQ(dialog->checked, std::vector<std::string>{"_Personal_BaseInfo"});
    EXPECT_EQ(state(), "0");
    EXPECT_EQ(dialog->currentPage(), "_Personal_BaseInfo");
    EXPECT_FALSE(nav->drawer(1)->content()->isVisible());
    EXPECT_TRUE(nav->drawer(0)->content()->isVisible());
    // No arrow changed either: the refused click stops before any drawer is opened or closed.
    EXPECT_EQ(arrow(1), "");
}

TEST_F(chatdesk_widgets_navigation, APassingPageCheckSwitchesWithTheArrows) {
    call(nav, "front");
    EXPECT_EQ(arrow(0), picture("Config", "DrawerLeftUpClick.gif"));
    nav->drawer(1)->OnMouseUpL(nullptr, 1, 1);
    EXPECT_EQ(state(), "1");
    EXPECT_EQ(dialog->currentPage(), "_Personal_DetailInfo");
    // After a passing check the previous page catches up with the current one, so the next check
    // concerns _Personal_DetailInfo.
    EXPECT_EQ(dialog->previousPage(), "_Personal_DetailInfo");
    EXPECT_TRUE(nav->drawer(1)->content()->isVisible());
    EXPECT_EQ(arrow(1), picture("Config", "DrawerLeftDowdClick.gif"));  // it was below
    EXPECT_EQ(arrow(0), picture("Config", "DrawerLeftUpClick.gif"));
    EXPECT_EQ(arrow(2), picture("Config", "DrawerLeftUpClick.gif"));
    // The open drawer clicked again closes, its arrow up.
    nav->drawer(1)->OnMouseUpL(nullptr, 1, 1);
    EXPECT_FALSE(nav->drawer(1)->content()->isVisible());
    EXPECT_EQ(arrow(1), picture("Config", "DrawerLeftUp.gif"));
    // A top-stack drawer opened shows the plain down arrow.
    nav->drawer(0)->OnMouseUpL(nullptr, 1, 1);
    EXPECT_EQ(arrow(0), picture("Config", "DrawerLeftDowd.gif"));
}

TEST_F(chatdesk_widgets_navigation, WithoutTheVariableThePageNamesStay) {
    Item* state = dialog->find("nConfig_CM", true);
    state->del();
    pass();
    // The new item has the old name but no _bOnChangeSub. testPageChange() then returns 0 and,
    // although the check is set to fail, the current page does not fall back as it does in the
    // failing test above.
    dialog->zml("new item{name=nConfig_CM}");
    dialog->pass = false;
    EXPECT_EQ(dialog->testPageChange(), 0);
    EXPECT_EQ(dialog->currentPage(), "_Personal_DetailInfo");
}

// --- Chat splitter ---

// The chat dialog's parts: tool row 23, upper pane 200, lower pane 100, font bar 25 high, the handle
// and a part to hide inside the bar; the bar names them once.
constexpr const char* kChatPage =
    "new window{name=chat;size(453,405);"
    "new item{name=nTool;size(400,23)} new item{name=nUpper;size(400,200)} new item{name=nLower;size(400,100)}"
    "new item{name=nChatFontBar;size(400,25)} new item{name=nFriendRow;size(400,23)}"
    "new item{name=nMarker} new item{name=nLowerFrame;size(400,100)} new item{name=nNotesMarker}"
    "new edit{name=nAllChatNoteEdit;size(400,100)}"
    "new CV_DragBar{name=bar;size(400,5);new item{name=nHandle;size(400,5)} new item{name=nHide}"
    "ChatInitializtion(60,50,-30,nTool,nUpper,nLower,nHandle,100,40,0,nHide,nMarker,nLowerFrame,nFriendRow,nNotesMarker)}}";

// Works on the chat dialog from kChatPage. Its first two numbers, 60 and 50, are the minimum
// heights of the upper and lower pane, and -30 is the handle's starting offset.
class chatdesk_widgets_chatlayout : public WidgetPage {
protected:
    void SetUp() override {
        WidgetPage::SetUp();
        bar = dynamic_cast<CV_DragBar*>(build(kChatPage, "bar"));
        ASSERT_NE(bar, nullptr);
        chat = page->find("chat", true);
    }
    Item* part(const char* name) { return page->find(name, true); }
    // The style exists only once a layout has touched the part; before that getItemStyle() is
    // null, as the reset test checks. Call this and the two helpers below after a drag, reset or
    // other layout command.
    int valign(const char* name) { return part(name)->getItemStyle()->vAlignOffset; }
    int extraHeight(const char* name) { return part(name)->getItemStyle()->extraHeight; }
    int extraWidth(const char* name) { return part(name)->getItemStyle()->extraWidth; }

    CV_DragBar* bar = nullptr;
    Item* chat = nullptr;
};

TEST_F(chatdesk_widgets_chatlayout, ADragStopsAtTheUpperMinimumAndTheReleaseLaysOut) {
    EXPECT_TRUE(bar->OnMouseDownL(nullptr, 1, 1));
    EXPECT_EQ(bar->lowerHeight(), 100);
    EXPECT_TRUE(bar->OnDrag(0, -500));
    // The upper pane is 200 high and may shrink to 60, so a drag of -500 is cut to -140.
    EXPECT_EQ(bar->appliedOffset(), -140);
    EXPECT_EQ(valign("nHandle"), -30 - (100 + 140));
    // Movements add up uncut: -500 + 100 = -400 is still beyond -140, so the handle waits until
    // the pointer has come back to the stop.
    bar->OnDrag(0, 100);  // back, but not yet past the stop
    EXPECT_EQ(bar->appliedOffset(), -140);
    EXPECT_EQ(valign("nHandle"), -270);
    EXPECT_EQ(bar->getY(), 0);  // the bar itself stays
    bar->OnDraged();
    // The release turns the applied offset into the new lower height, 100 + 140, and the parts
    // below are placed from that 240.
    EXPECT_EQ(bar->lowerHeight(), 240);
    EXPECT_EQ(part("nLower")->getHeight(), 240);
    EXPECT_EQ(extraWidth("nLower"), -63);
    EXPECT_EQ(part("nLowerFrame")->getHeight(), 240);
    EXPECT_EQ(extraWidth("nLowerFrame"), 163);
    EXPECT_EQ(valign("nTool"), -240 - 11);
    EXPECT_EQ(valign("nChatFontBar"), -240 - 25 - 9);
    EXPECT_EQ(valign("nMarker"), 42 - 240);
    EXPECT_EQ(valign("nNotesMarker"), -240);
    EXPECT_EQ(extraHeight("nUpper"), -40 - 240);
    EXPECT_EQ(extraWidth("nUpper"), -100);
    EXPECT_FALSE(part("nHide")->isVisible());
    // Dragging down stops where the lower pane keeps its minimum.
    bar->OnMouseDownL(nullptr, 1, 1);
    // The press starts a new drag from the current height of 240, with the offset counted from
    // zero again; 1000 is cut to 190, which leaves the minimum of 50.
    bar->OnDrag(0, 1000);
    EXPECT_EQ(bar->appliedOffset(), 240 - 50);
}

TEST_F(chatdesk_widgets_chatlayout, ResetSetsTheInputHeightOnlyFromATallPane) {
    part("nLower")->setSize(400, 150);
    call(bar, "ReSetEdit");
    // At 150 the reset does nothing at all: the pane keeps its height and the handle has not even
    // been given a style. At 200 it brings the pane to 100.
    EXPECT_EQ(part("nLower")->getHeight(), 150);
    EXPECT_EQ(part("nHandle")->getItemStyle(), nullptr);
    part("nLower")->setSize(400, 200);
    call(bar, "ReSetEdit");
    EXPECT_EQ(bar->lowerHeight(), 100);
    EXPECT_EQ(part("nLower")->getHeight(), 100);
    EXPECT_EQ(valign("nHandle"), -136);
}

TEST_F(chatdesk_widgets_chatlayout, TheFontBarTakesItsHeightLessOne) {
    // A press and release without movement lays the parts out at offset 0, which gives nUpper the
    // style that the next line reads as its baseline.
    bar->OnMouseDownL(nullptr, 1, 1);
    bar->OnDraged();
    const int without = extraHeight("nUpper");
    call(bar, "ShowFontBar", "1");
    EXPECT_EQ(bar->fontAllowance(), 24);
    EXPECT_EQ(extraHeight("nUpper"), without - 24);
    // With the font bar shown the handle moves up by the allowance as well: -24 - 23 - 100 - 12 =
    // -159.
    EXPECT_EQ(valign("nHandle"), -24 - 0 - 23 - 100 - 12);
    call(bar, "ShowFontBar", "0");
    EXPECT_EQ(extraHeight("nUpper"), without);
    call(bar, "ShowFontBar", "");  // no argument: nothing
    EXPECT_EQ(bar->fontAllowance(), 0);
}

TEST_F(chatdesk_widgets_chatlayout, TheNotesPanelTwiceRestoresTheWindow) {
    const int height = chat->getHeight();
    call(bar, "ShowAllChatNote");
    EXPECT_EQ(bar->notesHeight(), 120);
    EXPECT_EQ(chat->getHeight(), height + 120);
    EXPECT_EQ(bar->handleOffset(), -30 - 120);
    EXPECT_TRUE(part("nAllChatNoteEdit")->isVisible());
    int w = 0, h = 0;
    static_cast<Window*>(static_cast<Item*>(chat))->getMinArea(w, h);
    // The smallest window height grows with the panel, 405 + 120, so the window cannot be shrunk
    // to where the notes would no longer fit.
    EXPECT_EQ(h, 525);
    EXPECT_EQ(valign("nLowerFrame"), -120 - 12);
    // The command is a toggle. The second call must undo the window height, the handle offset and
    // the minimum area together, or repeated use would make the window drift.
    call(bar, "ShowAllChatNote");
    EXPECT_EQ(bar->notesHeight(), 0);
    EXPECT_EQ(chat->getHeight(), height);
    EXPECT_EQ(bar->handleOffset(), -30);
    EXPECT_FALSE(part("nAllChatNoteEdit")->isVisible());
    static_cast<Window*>(static_cast<Item*>(chat))->getMinArea(w, h);
    EXPECT_EQ(w, 453);
    EXPECT_EQ(h, 405);
}

TEST_F(chatdesk_widgets_chatlayout, HeadPicturesNarrowTheRows) {
    call(bar, "HideUserHead");
    // Without the picture the rows get 73 pixels back: the width correction goes from -100 to -27.
    // The user's picture governs nTool and nLowerFrame, the friend's governs nFriendRow and
    // nUpper.
    EXPECT_EQ(extraWidth("nTool"), -27);
    EXPECT_EQ(part("nTool")->getHeight(), 23);
    EXPECT_EQ(extraWidth("nLowerFrame"), -27);
    EXPECT_EQ(part("nChatFontBar")->getHeight(), 24);
    call(bar, "ShowUserHead");
    EXPECT_EQ(extraWidth("nTool"), -100);
    call(bar, "HideFriendHead");
    EXPECT_EQ(extraWidth("nFriendRow"), -27);
    EXPECT_EQ(extraWidth("nUpper"), -27);
    call(bar, "ShowFriendHead");
    EXPECT_EQ(extraWidth("nUpper"), -100);
}

}  // namespace
