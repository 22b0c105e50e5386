// The skinned button and check box, and the popup menu: pictures by state, placement on the work
// area, choices, dismissal and the callback, on a page of the headless runtime.
#include <string>
#include <utility>
#include <vector>

#include "WidgetPage.h"

using namespace widgettest;
using chatdesk::CV_Button;
using chatdesk::CV_CheckBox;
using chatdesk::CV_Menu;
using chatdesk::CV_MenuItem;

namespace {

// Builds buttons, check boxes and menus from skin text, calls their handlers directly and compares
// pictures, colours, positions and callbacks with expected values. The button tests read the three
// picture parts back as file names and hold them against paths under kBtn. The menu tests set the
// cursor and the focus through the platform layer, open a menu with Popup and look at where it
// lands or what it reports. Their callback, record, appends to one static list that outlives a
// test, so the menu fixture empties it in SetUp. A menu has to be shown and given a pass before
// focus tests mean anything.
constexpr const char* kBtn = "BaseCtrl\\BTN";

class chatdesk_widgets_button : public WidgetPage {
protected:
    // A fatal assertion cannot be used in a function that returns a value, so a failure is only
    // recorded here and null comes back; callers assert on the result before using it.
    CV_Button* makeButton() {
        auto* button = dynamic_cast<CV_Button*>(build("new CV_Button{name=b;pos(10,10);size(80,24);Init()}", "b"));
        EXPECT_NE(button, nullptr);
        return button;
    }
    // The three files the button shows: left source, middle fill, right source.
    std::vector<std::string> shown(CV_Button* button) {
        // A button without Init has no middle part, so the search for the fill inside it is
        // guarded.
        Item* fill = button->middlePart() != nullptr ? button->middlePart()->find("~$FillImgs", true) : nullptr;
        return {source(button->leftPart()), source(fill), source(button->rightPart())};
    }
    // Same order as shown(), left, middle, right, because the two vectors are compared whole.
    std::vector<std::string> set(const char* l, const char* m, const char* r) {
        return {picture(kBtn, l), picture(kBtn, m), picture(kBtn, r)};
    }
};

TEST_F(chatdesk_widgets_button, EventsAndTheDisabledStateChooseThePictureSet) {
    enum Event { Over, Out, Press, Release };
    const auto normal = set("BTN_L.gif", "BTN_M.gif", "BTN_R.gif");
    const auto over = set("BTN_Over_L.gif", "BTN_Over_M.gif", "BTN_Over_R.gif");
    const auto pressed = set("BTN_Click_L.gif", "BTN_Click_M.gif", "BTN_Click_R.gif");
    // Each row is a history of events with the picture set it must end in. Over then Press gives
    // the pressed set when enabled, but the normal set when forbidden is 1, and a release while
    // still over the button returns to the over set.
    const struct {
        std::vector<Event> events;
        int forbidden;
        // Refers to the three sets above, which must therefore outlive the table.
        const std::vector<std::string>& expected;
    } cases[] = {
        {{}, 0, normal},
        {{Over}, 0, over},
        {{Over, Press}, 0, pressed},
        {{Over, Press, Release}, 0, over},
        {{Over, Out}, 0, normal},
        {{Over}, 1, normal},
        {{Over, Press}, 1, normal},
        {{Over, Press, Release, Out}, 1, normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.events.size() << " events, forbidden " << c.forbidden);
        // Every row builds a button with the same name; without clearing the page, a search by
        // name could find the one of an earlier row.
        page->delAllChild();
        CV_Button* button = makeButton();
        ASSERT_NE(button, nullptr);
        // Set before the events, so the disabled rows are disabled during the whole history.
        call(button, "SetForbidState", std::to_string(c.forbidden).c_str());
        for (Event event : c.events) {
            switch (event) {
                case Over: button->OnMouseOver(); break;
                case Out: button->OnMouseOut(); break;
                // The handler returns true in the disabled rows as well: the button still takes
                // the click and only its look stays the same.
                case Press: EXPECT_TRUE(button->OnMouseDownL(nullptr, 5, 5)); break;
                case Release: EXPECT_TRUE(button->OnMouseUpL(nullptr, 5, 5)); break;
            }
        }
        EXPECT_EQ(shown(button), c.expected);
        EXPECT_EQ(button->captionPart()->getColor(), c.forbidden ? 0xA0A0A0 : 0);
    }
}

TEST_F(chatdesk_widgets_button, ThreePathsShowAtTheNextMouseOutAndTheOtherSetsStay) {
    CV_Button* button = makeButton();
    ASSERT_NE(button, nullptr);
    // The middle part starts where the left one ends.
    EXPECT_EQ(button->middlePart()->getX(), button->leftPart()->getWidth());
    call(button, "Init", "a.gif,b.gif,c.gif");
    // Init with three paths repaints nothing by itself. The new paths replace the normal set only,
    // which is seen again when the mouse leaves.
    EXPECT_EQ(shown(button), set("BTN_L.gif", "BTN_M.gif", "BTN_R.gif"));
    button->OnMouseOver();
    EXPECT_EQ(shown(button), set("BTN_Over_L.gif", "BTN_Over_M.gif", "BTN_Over_R.gif"));
    button->OnMouseOut();
    EXPECT_EQ(shown(button), (std::vector<std::string>{"a.gif", "b.gif", "c.gif"}));
    // One, two or four paths change nothing.
    for (const char* args : {"x.gif", "x.gif,y.gif", "w.gif,x.gif,y.gif,z.gif"}) {
        call(button, "Init", args);
        // The round trip is needed because new paths would not show before the next mouse out;
        // without it a wrongly accepted call would go unnoticed.
        button->OnMouseOver();
        button->OnMouseOut();
        EXPECT_EQ(shown(button), (std::vector<std::string>{"a.gif", "b.gif", "c.gif"})) << args;
    }
}

TEST_F(chatdesk_widgets_button, DisabledUnderTheMouseShowsNormalUntilEnabled) {
    CV_Button* button = makeButton();
    ASSERT_NE(button, nullptr);
    button->OnMouseOver();
    call(button, "SetForbidState", "1");
    EXPECT_EQ(button->GetForbidState(), 1);
    // Disabling takes effect at once, without waiting for the mouse to leave.
    EXPECT_EQ(shown(button), set("BTN_L.gif", "BTN_M.gif", "BTN_R.gif"));
    button->OnMouseDownL(nullptr, 1, 1);
    button->OnMouseOver();
    button->OnMouseUpL(nullptr, 1, 1);
    EXPECT_EQ(shown(button), set("BTN_L.gif", "BTN_M.gif", "BTN_R.gif"));
    call(button, "SetForbidState", "0");
    EXPECT_EQ(button->captionPart()->getColor(), 0);
    // No new OnMouseOver is needed after enabling: the press alone brings the pressed set.
    button->OnMouseDownL(nullptr, 1, 1);
    EXPECT_EQ(shown(button), set("BTN_Click_L.gif", "BTN_Click_M.gif", "BTN_Click_R.gif"));
}

TEST_F(chatdesk_widgets_button, CaptionGoesToTheCaptionPartAndAnUnbuiltButtonKeepsItsFlag) {
    CV_Button* button = makeButton();
    ASSERT_NE(button, nullptr);
    call(button, "Caption", "确定");
    EXPECT_EQ(source(button->captionPart()), "确定");
    // The skin text leaves out Init(), so this button has no parts. The calls below have nothing
    // to paint, yet the flag must be stored.
    auto* bare = dynamic_cast<CV_Button*>(build("new CV_Button{name=bare}", "bare"));
    ASSERT_NE(bare, nullptr);
    call(bare, "SetForbidState", "1");
    call(bare, "Caption", "x");
    bare->OnMouseOver();
    EXPECT_EQ(bare->GetForbidState(), 1);
    EXPECT_EQ(bare->leftPart(), nullptr);
}

TEST_F(chatdesk_widgets_button, ANewCheckBoxShowsNothingUntilChecked) {
    auto* box = dynamic_cast<CV_CheckBox*>(build("new CV_CheckBox{name=cb;pos(5,5);size(16,16)}", "cb"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->picture(), nullptr);
    // The picture element exists from the start but has no file. Only a state change gives it one,
    // the file ending in 2 for checked and in 1 for unchecked.
    EXPECT_EQ(source(box->picture()), "");
    EXPECT_EQ(box->picture()->getX(), 1);
    call(box, "OnCheck");
    EXPECT_EQ(box->GetCheck(), 1);
    EXPECT_EQ(source(box->picture()), picture(kBtn, "复选框2.gif"));
    call(box, "SetCheck", "0");
    EXPECT_EQ(source(box->picture()), picture(kBtn, "复选框1.gif"));
    // Without a state the box keeps what it has.
    call(box, "SetCheck", "");
    EXPECT_EQ(box->GetCheck(), 0);
    // Two toggles from 0 go to 1 and back to 0.
    call(box, "OnCheck");
    call(box, "OnCheck");
    EXPECT_EQ(box->GetCheck(), 0);
}

// --- Popup menu ---

struct Choice {
    // The chosen item's id, or -1 when a context menu was left without a choice.
    int item;
    // The pointer given to SetCallback, passed on unchanged.
    void* context;
};
// The callback is a plain function and its context pointer is itself under test, so results are
// gathered in a static list. It lives until the program ends.
std::vector<Choice>& choices() {
    static std::vector<Choice> list;
    return list;
}
void record(int item, void* context) { choices().push_back({item, context}); }

// The menu classes of the tests: three items (the second opens a submenu, the third is disabled) in a
// 100 x 80 menu, and a 80 x 40 submenu with one item.
constexpr const char* kMenuClasses =
    "class SubMenu CV_Menu{size(80,40);word(label);"
    "new CV_MenuItem{name=s0;pos(0,0);size(80,20);id(10);new text{name=label;src(Ten)}}"
    "childlist(1,s0)}"
    "class TestMenu CV_Menu{size(100,80);word(label);"
    "new CV_MenuItem{name=i0;pos(0,0);size(100,20);id(0);new text{name=label;src(Zero)}}"
    "new CV_MenuItem{name=i1;pos(0,20);size(100,20);id(1);subname(SubMenu);new text{name=label;src(One)}}"
    "new CV_MenuItem{name=i2;pos(0,40);size(100,20);id(2);forbid(1);new text{name=label;src(Two)}}"
    "childlist(3,\"i0|i1|i2\")}";

// Adds the menu classes and an owner element to the page. Tests make their menus as children of
// that owner or of an element of their own.
class chatdesk_widgets_menu : public WidgetPage {
protected:
    void SetUp() override {
        WidgetPage::SetUp();
        choices().clear();
        // The classes must be known before makeMenu asks for TestMenu by name.
        page->zml(kMenuClasses);
        owner = build("new item{name=owner;pos(20,20);size(60,20)}", "owner");
    }
    // Gives the new menu the recording callback and the address of the fixture's context. Tests
    // that need another callback or no context call SetCallback again. As in makeButton, null may
    // come back after a recorded failure.
    CV_Menu* makeMenu(Item* parent) {
        auto* menu = dynamic_cast<CV_Menu*>(parent->NEW("TestMenu", nullptr, true));
        EXPECT_NE(menu, nullptr);
        if (menu != nullptr) menu->SetCallback(record, &context);
        return menu;
    }
    // An element's screen position: its place in its window plus the window's client origin.
    static POINT origin(Item* element) {
        int x = 0, y = 0;
        element->getPosOfWindow(x, y);
        // Stays at 0,0 for an element without a window, which then yields its plain position.
        POINT client{0, 0};
        if (Window* window = element->getWindow()) platform::clientToScreen(window->getHWnd(), &client);
        return POINT{client.x + x, client.y + y};
    }
    // Moves the focus to the screen's window, as a click on another window does.
    static void focusElsewhere() { platform::setFocus(programScreen()->getHWnd()); }

    Item* owner = nullptr;
    // Only its address matters: tests compare the pointer handed back and never read the value.
    int context = 7;
};

TEST_F(chatdesk_widgets_menu, PlacementAtTheCursorAndAboveTheBottom) {
    // The table implies a work area of 640 x 450 for the 100 x 80 menu. At 539,369 the far corner
    // is 639,449 and the menu stays; at 540,370 it would reach 640,450, so it moves by its own
    // size to 440,290. Mode 3 ignores the cursor's height and uses 450 - 80 = 370, while x still
    // flips, from 600 to 500.
    const struct {
        int mode;
        POINT cursor;
        POINT expected;
    } cases[] = {
        {0, {600, 420}, {500, 340}},  // near the bottom-right corner: up and to the left
        {0, {100, 100}, {100, 100}},
        {0, {539, 369}, {539, 369}},  // one pixel short of both edges
        {0, {540, 370}, {440, 290}},  // reaching the edges counts
        {3, {100, 10}, {100, 370}},   // sits on the bottom edge
        {3, {600, 10}, {500, 370}},
    };
    CV_Menu* menu = makeMenu(owner);
    ASSERT_NE(menu, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.cursor.x << "," << c.cursor.y);
        platform::setCursorPos(c.cursor.x, c.cursor.y);
        // One menu serves all rows, so each Popup must place and show it anew whatever the
        // previous row left.
        menu->Popup(0, 0, c.mode);
        EXPECT_EQ(menu->getX(), c.expected.x);
        EXPECT_EQ(menu->getY(), c.expected.y);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->mode(), c.mode);
    }
}

TEST_F(chatdesk_widgets_menu, SubmenusOpenBesideTheirItemInsideTheWorkArea) {
    // The parent menu is put where the case wants it; its item "i1" lies 20 pixels below its top.
    const struct {
        POINT parent;
        POINT expected;
    } cases[] = {
        {{100, 100}, {200, 123}},                // room on the right and below
        {{560, 100}, {480, 123}},                // at the right edge: left of its item
        {{100, 390}, {200, 413 + 20 - 40 - 6}},  // at the bottom: rises by owner - menu - 6
        {{100, 420}, {200, 450 - 40}},           // still beyond: up to the edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "parent at " << c.parent.x << "," << c.parent.y);
        page->delAllChild();
        owner = build("new item{name=owner;pos(20,20);size(60,20)}", "owner");
        CV_Menu* menu = makeMenu(owner);
        ASSERT_NE(menu, nullptr);
        menu->Popup(0, 0, CV_Menu::kAtCursor);
        menu->setPosition(c.parent.x, c.parent.y);
        pass();  // the native window follows its element
        auto* item = dynamic_cast<CV_MenuItem*>(menu->find("i1", true));
        ASSERT_NE(item, nullptr);
        // Makes sure the native window has really moved; the submenu is placed by screen position,
        // so hovering earlier would measure the old place.
        ASSERT_EQ(origin(item).x, c.parent.x);
        item->OnMouseOver();
        auto* sub = dynamic_cast<CV_Menu*>(item->GetSubmenu());
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->getX(), c.expected.x);
        EXPECT_EQ(sub->getY(), c.expected.y);
        EXPECT_EQ(sub->mode(), CV_Menu::kSubmenu);
        // While the submenu is open neither menu may close on losing the focus, or moving from one
        // to the other would shut both.
        EXPECT_FALSE(sub->closeOnLeave());
        EXPECT_FALSE(menu->closeOnLeave());
    }
}

TEST_F(chatdesk_widgets_menu, UnderATitleRightEdgesAlignThenTheWorkAreasAndAboveNearTheBottom) {
    // Title positions on the screen (the title is 60 x 20, the menu 100 x 80).
    const struct {
        POINT title;
        POINT expected;
    } cases[] = {
        {{100, 10}, {100, 30}},
        {{580, 10}, {540, 30}},    // right edges aligned
        {{610, 10}, {540, 30}},    // aligned still beyond: the work area's right edge
        {{100, 360}, {100, 380 - 80 - 20}},  // near the bottom: above the title
    };
    const POINT pageOrigin = origin(page);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "title at " << c.title.x << "," << c.title.y);
        // The table holds screen positions while setPos counts from the page, hence the
        // subtraction.
        owner->setPos(c.title.x - pageOrigin.x, c.title.y - pageOrigin.y);
        CV_Menu* menu = makeMenu(owner);
        ASSERT_NE(menu, nullptr);
        menu->Popup(0, 0, CV_Menu::kUnderTitle);
        EXPECT_EQ(menu->getX(), c.expected.x);
        EXPECT_EQ(menu->getY(), c.expected.y);
        // The owner is kept for all rows, so each row removes its own menu.
        menu->del();
    }
}

TEST_F(chatdesk_widgets_menu, ListsItsItemsAndGreysDisabledLabels) {
    CV_Menu* menu = makeMenu(owner);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->ItemCount(), 3);
    EXPECT_EQ(menu->ItemAt(0)->number(), 0);
    EXPECT_EQ(menu->ItemAt(3), nullptr);
    EXPECT_EQ(menu->ItemAt(-1), nullptr);
    Item* label = menu->find("i2", true)->find("label", true);
    // Grey comes from forbid(1) in the skin text: nothing in the test has disabled this item yet.
    EXPECT_EQ(label->getColor(), 0xA0A0A0);
    menu->SetItemForbid(2, 0);
    EXPECT_EQ(label->getColor(), 0);
    menu->SetItemForbid(0, 1);
    EXPECT_TRUE(menu->ItemAt(0)->isDisabled());
    // A disabled item ignores clicks.
    menu->Popup(0, 0, 0);
    // The click is taken, so the handler returns true, but it neither calls back nor hides the
    // menu.
    EXPECT_TRUE(menu->ItemAt(0)->OnMouseUpL(nullptr, 1, 1));
    EXPECT_TRUE(choices().empty());
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(chatdesk_widgets_menu, AChildListThatDoesNotMatchDeletesTheMenu) {
    // Each list breaks another rule: a count above the names given, a negative or zero count, a
    // huge one, an empty name between two bars, a name that is not there, a count alone. The last,
    // empty one is the exception.
    const char* const lists[] = {"3,\"i0|i1\"", "-1,i0", "0,i0", "1000000000,i0", "3,\"a||b\"", "1,missing", "1", ""};
    for (const char* args : lists) {
        SCOPED_TRACE(args);
        CV_Menu* menu = makeMenu(owner);
        ASSERT_NE(menu, nullptr);
        ASSERT_FALSE(menu->isDestroyed());
        // The menu already has a valid list from its class, so this is a second call on a working
        // menu.
        call(menu, "childlist", args);
        // Only a call without arguments is no list at all.
        EXPECT_EQ(menu->isDestroyed(), std::string(args) != "") << args;
    }
    // Without a word even a matching list fails.
    page->zml("class NoWord CV_Menu{new CV_MenuItem{name=w0;id(1)} childlist(1,w0)}");
    Item* bare = owner->NEW("NoWord", nullptr, true);
    // NEW still returns the element after childlist has deleted it, so success has to be read from
    // isDestroyed and not from the pointer.
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->isDestroyed());
}

TEST_F(chatdesk_widgets_menu, APlainChoiceCallsBackOnceAndHidesTheMenu) {
    CV_Menu* menu = makeMenu(owner);
    ASSERT_NE(menu, nullptr);
    menu->Popup(0, 0, 0);
    auto* item = dynamic_cast<CV_MenuItem*>(menu->find("i0", true));
    item->OnMouseOver();
    EXPECT_EQ(item->getBgColor(), 0xF0EDE9);
    item->OnMouseUpL(nullptr, 1, 1);
    // Asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(choices().size(), 1u);
    EXPECT_EQ(choices()[0].item, 0);
    EXPECT_EQ(choices()[0].context, &context);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(chatdesk_widgets_menu, ASubmenuChoiceHidesEveryMenuAbove) {
    CV_Menu* menu = makeMenu(owner);
    ASSERT_NE(menu, nullptr);
    platform::setCursorPos(100, 100);
    menu->Popup(0, 0, 0);
    pass();
    auto* item = dynamic_cast<CV_MenuItem*>(menu->find("i1", true));
    item->OnMouseOver();
    auto* sub = dynamic_cast<CV_Menu*>(item->GetSubmenu());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isVisible());
    // The submenu has taken over its parent's context without a SetCallback of its own.
    EXPECT_EQ(sub->context(), &context);
    auto* ten = dynamic_cast<CV_MenuItem*>(sub->find("s0", true));
    ASSERT_NE(ten, nullptr);
    ten->OnMouseUpL(nullptr, 1, 1);
    ASSERT_EQ(choices().size(), 1u);
    EXPECT_EQ(choices()[0].item, 10);
    EXPECT_FALSE(sub->isVisible());
    EXPECT_FALSE(menu->isVisible());
    // Hovering a sibling afterwards deletes the submenu; the next hover makes a new one.
    menu->Popup(0, 0, 0);
    EXPECT_TRUE(menu->closeOnLeave());  // shown anew, it closes when the focus leaves it
    dynamic_cast<CV_MenuItem*>(menu->find("i0", true))->OnMouseOver();
    EXPECT_EQ(item->GetSubmenu(), nullptr);
    // Deletion marks the object and leaves the memory to a later tidy, so sub can still be read
    // here. A pass() before this line could free it.
    EXPECT_TRUE(sub->isDestroyed());
}

TEST_F(chatdesk_widgets_menu, FocusLostOutsideCallsBackOnlyForAContextMenuWithAContext) {
    // Only mode 0 with a context and the cursor outside calls back, with -1. Each other row
    // changes one of these conditions and must stay silent; with the cursor inside, the menu even
    // remains visible.
    const struct {
        int mode;
        bool withContext;
        bool cursorInside;
        bool calledBack;
    } cases[] = {
        {0, true, false, true}, {0, false, false, false}, {3, true, false, false}, {0, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.withContext ? " context" : "")
                                        << (c.cursorInside ? " inside" : ""));
        choices().clear();
        CV_Menu* menu = makeMenu(owner);
        ASSERT_NE(menu, nullptr);
        if (!c.withContext) menu->SetCallback(record, nullptr);
        platform::setCursorPos(200, 200);
        menu->Popup(0, 0, c.mode);
        pass();
        // The menu must hold the focus first, otherwise moving it away would be no loss and the
        // row would prove nothing.
        ASSERT_EQ(platform::getFocus(), menu->getHWnd());
        RECT shownAt{};
        platform::getWindowRect(menu->getHWnd(), &shownAt);
        // The inside point is 5 pixels from the menu's own corner. The outside point 630,5 is
        // clear of both places the menu takes, 200,200 in mode 0 and the bottom edge in mode 3.
        platform::setCursorPos(c.cursorInside ? shownAt.left + 5 : 630, c.cursorInside ? shownAt.top + 5 : 5);
        focusElsewhere();
        EXPECT_EQ(choices().size(), c.calledBack ? 1u : 0u);
        if (c.calledBack) {
            EXPECT_EQ(choices()[0].item, -1);
        }
        EXPECT_EQ(menu->isVisible(), c.cursorInside);
        menu->del();
    }
}

// The main menu bar: its titles' menus hang under them in mode 2.
class FixtureBar : public Item, public chatdesk::MenuBarHost {
public:
    bool isMenuBarOpen() override { return open; }
    void setMenuBarOpen(bool on) override { open = on; }
    // Starts open, so that a menu closing its bar shows as a change.
    bool open = true;
};

TEST_F(chatdesk_widgets_menu, AMenuUnderATitleClosesItsBarWhenChosenOrLeft) {
    auto* bar = new FixtureBar();
    page->append(bar);
    // The bar is made with new and not through NEW, so the test attaches it and calls OnCreat
    // itself.
    bar->OnCreat();
    bar->setSize(300, 20);
    // The title is a child of the bar and the menu a child of the title; nothing else links the
    // menu to the bar it has to close.
    Item* title = bar->NEW("item", nullptr, true);
    title->setSize(60, 20);
    CV_Menu* menu = makeMenu(title);
    ASSERT_NE(menu, nullptr);
    menu->Popup(0, 0, CV_Menu::kUnderTitle);
    pass();
    dynamic_cast<CV_MenuItem*>(menu->find("i0", true))->OnMouseUpL(nullptr, 1, 1);
    EXPECT_FALSE(bar->open);
    EXPECT_FALSE(menu->isVisible());
    ASSERT_EQ(choices().size(), 1u);
    // Left by the focus with the pointer outside: the title's look is reset, no callback.
    bar->open = true;
    menu->Popup(0, 0, CV_Menu::kUnderTitle);
    pass();
    platform::setCursorPos(630, 440);
    focusElsewhere();
    EXPECT_FALSE(bar->open);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(title->getBgColor(), 0xE3E2DD);
    // Still the one choice from the first half.
    EXPECT_EQ(choices().size(), 1u);
}

// A callback that deletes the window the menu belongs to.
Item* g_doomed = nullptr;
// Does nothing once g_doomed is cleared, so a late call cannot reach a freed window.
void deleteOwner(int, void*) {
    if (g_doomed != nullptr) g_doomed->del();
}

TEST_F(chatdesk_widgets_menu, ACallbackThatDeletesTheOwnerWindowLeavesNothingDangling) {
    Item* dialog = build("new window{name=dialog;size(200,200)}", "dialog");
    ASSERT_NE(dialog, nullptr);
    Item* anchor = dialog->NEW("item", nullptr, true);
    CV_Menu* menu = makeMenu(anchor);
    ASSERT_NE(menu, nullptr);
    // Replaces the recording callback that makeMenu has set.
    menu->SetCallback(deleteOwner, &context);
    g_doomed = dialog;
    menu->Popup(0, 0, 0);
    pass();
    auto* item = dynamic_cast<CV_MenuItem*>(menu->find("i0", true));
    // The callback runs inside this handler and deletes the dialog that holds both the menu and
    // the item, so the code after the callback works on elements already marked as deleted.
    item->OnMouseUpL(nullptr, 1, 1);
    // Has to come before the passes, while the marked dialog can still be read.
    EXPECT_TRUE(dialog->isDestroyed());
    g_doomed = nullptr;
    for (int i = 0; i < 4; ++i) pass();  // the tidies free the dialog with its menu
    // Looks the dialog up by name because the pointer may no longer be used after the passes.
    EXPECT_EQ(page->find("dialog", true), nullptr);
}

}  // namespace
