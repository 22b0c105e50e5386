// Skins are outside input: widget methods called by script with wrong counts, huge or negative
// numbers, 10 KB names and missing names change nothing they should not and leave no fault (the test
// build's sanitizers report any). Each case calls its method, then drives the widget further.
#include <string>
#include <vector>

#include "WidgetPage.h"

using namespace widgettest;

namespace {

// Replays tables of malformed script calls on the widgets of one page and then works those widgets
// through their mouse, drag and key handlers. cases() gives an element's name and an ordered list
// of calls for each run; the parameterised test builds the page afresh, finds the element and
// sends the calls one after another, so later calls meet what earlier ones left. That test asserts
// little beyond the element's existence and relies on the sanitizers for the rest. The second
// fixture compares counts, heights and pointers after chosen calls instead. Both use kLongName as
// a name of 10240 bytes.
const std::string kLongName(10 * 1024, 'n');

// The commas in args separate the arguments, and quotes hold a list such as "l0|l1|" together as
// one. Empty args make a call without arguments.
struct Call {
    std::string method;
    std::string args;
};

struct BadInput {
    const char* name;
    const char* target;         // the element the calls go to
    std::vector<Call> calls;    // the bad calls, then calls that use what they left
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput. Without it a failure would print the struct's raw bytes.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

// The pieces join into one skin text. Classes stand before the elements that name them. The
// element "list" has no init of its own, so its cases start without a row class, while "lc" and
// "dl" are given Row at once.
constexpr const char* kPage =
    "class Row CV_ListItem{size(200,20);new text{name=cell;size(100,20)}}"
    "class Head item{size(300,20);new text{name=l0} new CV_ListControlDrag{name=s0;pos(100,0);size(3,20)}"
    "new item{name=b1;pos(104,0);new text{name=l1}}}"
    "class Drop CV_ListBox{size(100,100);new CV_List{name=dl;init(Row,cell)} combo(dl,60)}"
    "class DrawerRow CV_Drawer{size(150,20);new text{name=title} new img{name=DrawerLeft}}"
    "class Pop CV_Menu{size(50,50);word(label);new CV_MenuItem{name=m0;id(1);subname(Pop)}}"
    "new item{name=box;size(300,50);new CV_List{name=list}}"
    "new item{name=area;size(300,200);new CV_ListControl{name=lc;init(Row,cell)}}"
    "new CV_ComboBox{name=cb;pos(10,10);size(120,20);list(Drop,100)}"
    "new CV_DrawerManager{name=dm;size(150,400);classname(DrawerRow);tname(title);"
    "new item{name=c1} new item{name=c2}}"
    "new CV_DrawerContainer{name=dc;size(200,300);new CV_DrawerCtrl{name=t1} new item{name=p1}}"
    "new window{name=chat;size(453,405);new item{name=nLower;size(400,300)}"
    "new CV_DragBar{name=bar;size(400,5);new item{name=nHandle}}}"
    "new CV_Button{name=btn;size(80,20)}"
    "new item{name=menuowner;size(10,10)}";

// The largest 32-bit signed value, kept as text because it is pasted into argument strings; adding
// 1 to it as an int would overflow.
const std::string kHuge = "2147483647";

std::vector<BadInput> cases() {
    // Order matters inside a row. ListBatch begins with a valid init so that the bad batches reach
    // a list with a row class; Compart and DrawerAdd end with plain calls that use whatever the
    // bad ones left. Counts are missed on both sides: the three ChatInitializtion calls carry 3,
    // 16 and 15 values, and only the last has the right number, with huge numbers in it.
    return {
        {"ListInit", "list",
         {{"init", ""}, {"init", "Row"}, {"init", kLongName + ",cell"}, {"init", "Row,cell,-2147483648,missing"},
          {"single", "a"}, {"batch", "3"}, {"delrow", "-1"}, {"delrow", kHuge}, {"subsrc", "0,-1,x"},
          {"subsrc", kHuge + "," + kHuge + ",x"}}},
        {"ListBatch", "list",
         {{"init", "Row,cell"}, {"batch", "-5"}, {"batch", "0"}, {"batch", "x,y"}, {"single", ",,,"},
          {"single", kLongName + "," + kHuge + "," + kHuge}, {"delrow", "0"}}},
        {"Compart", "lc",
         {{"compart", "Head"}, {"compart", "Head,1"}, {"compart", "Head,1,s0"}, {"compart", "Head,1,s0,null,1"},
          {"compart", "Head,1000000000,s0,null"}, {"compart", "Head,-1,s0,null"},
          {"compart", "Head,1,s0,null,-1,-1"}, {"compart", kLongName + ",1,s0,null"},
          {"compart", "Head,1," + kLongName + ",null"}, {"compart", "Head,2,\"s0||\",\"l0|l1|\""},
          {"compart", "Head,1,s0,\"l0|l1\"," + kHuge + "," + kHuge + "," + kHuge + ",1"},
          {"single", "a"}, {"batch", "2"}}},
        {"Combo", "cb",
         {{"list", ""}, {"list", "item"}, {"list", kLongName}, {"list", "Drop,-2147483648"}, {"list", "Drop," + kHuge}}},
        {"DrawerAdd", "dm",
         {{"add", "A,c1"}, {"add", "A,c1,10,11"}, {"add", "A,c1,-2147483648"}, {"add", "B,c2," + kHuge},
          {"add", kLongName + ",c1,5"}, {"add", "C," + kLongName + ",5"}, {"add", ",,"}, {"classname", kLongName},
          {"tname", ""}, {"space", kHuge + "," + kHuge}, {"space", "-1"}, {"space", ""}, {"add", "D,c1,1"},
          {"add", "E,c2,1"}, {"deal", "1"}}},
        {"DrawerContainer", "dc",
         {{"SetChildHeight", kHuge}, {"SetChildInterval", "-2147483648," + kHuge}, {"AttachExpandItem", "t1"},
          {"AttachExpandItem", kLongName + "," + kLongName}, {"AttachExpandItem", "t1,p1"},
          {"AttachExpandItem", "t1,p1"}}},
        {"ChatInitialisation", "bar",
         {{"ChatInitializtion", "1,2,3"},
          {"ChatInitializtion", "60,50,-30,a,b,nLower,nHandle,100,40,0,h,m,f,r,n,extra"},
          {"ChatInitializtion", kHuge + ",-2147483648," + kHuge + "," + kLongName + ",x,nLower,nHandle," + kHuge +
                                    "," + kHuge + ",0," + kLongName + ",m,f,r,n"},
          {"ShowFontBar", "1"}, {"ShowAllChatNote", ""}, {"ShowAllChatNote", ""}, {"ReSetEdit", ""},
          {"HideUserHead", ""}, {"HideFriendHead", ""}}},
        {"Button", "btn",
         {{"Caption", kLongName}, {"SetForbidState", ""}, {"Init", ""}, {"Init", kLongName + ",b,c"},
          {"Caption", kLongName}, {"SetForbidState", kHuge}}},
    };
}

// WidgetPage already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class chatdesk_widgets_badinput : public WidgetPage, public ::testing::WithParamInterface<BadInput> {};

TEST_P(chatdesk_widgets_badinput, ChangesNothingItShouldNotAndLeavesNoFault) {
    ASSERT_NE(build(kPage, "bar"), nullptr);
    const BadInput& input = GetParam();
    Item* target = page->find(input.target, true);
    ASSERT_NE(target, nullptr);
    for (const Call& c : input.calls) {
        call(target, c.method.c_str(), c.args.c_str());
        // Runs after every call, so the next one meets the page as it is after this pass and not
        // only the direct effect of the call before.
        pass(10);
    }
    // Drive what is left: mouse and drag handlers, expansions, placement.
    target->OnMouseDownL(nullptr, 150, 5);
    // Far beyond any element in both directions, between the press above and the release below.
    target->OnDrag(0, -1000000);
    target->OnDrag(0, 2000000);
    target->OnDraged();
    target->OnMouseUpL(nullptr, 1, 1);
    target->OnKeyDown(38);
    target->OnKeyDown(40);
    if (auto* manager = dynamic_cast<chatdesk::CV_DrawerManager*>(target)) {
        // Goes one step outside the range at each end: with two drawers it tries -1, 0, 1 and 2.
        for (int p = -1; p <= manager->drawerCount(); ++p) manager->Expand(p);
    }
    if (auto* combo = dynamic_cast<chatdesk::CV_ComboBox*>(target)) {
        // The bad list calls may leave the combo without a drop-down, so there may be nothing to
        // place.
        if (combo->dropDown() != nullptr) {
            combo->dropDown()->PlaceUnderOwner();
            combo->dropDown()->OnMouseMove(nullptr, 5, 5);
            combo->dropDown()->OnMouseUpL(nullptr, 5, 5);
        }
    }
    pass();
    pass();
    SUCCEED();
}

// The name function ends each test's name in the row's name, for example ListInit, instead of an
// index. GoogleTest needs these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Skins, chatdesk_widgets_badinput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BadInput>& each) { return std::string(each.param.name); });

// What specific bad calls leave.
class chatdesk_widgets_badresult : public WidgetPage {};

// Each block makes bad calls first and then reads the widget's state, so a call that took partial
// effect shows up as a count, a height or a changed pointer.
TEST_F(chatdesk_widgets_badresult, WrongCountsAndBadTextsAddNothing) {
    ASSERT_NE(build(kPage, "bar"), nullptr);
    auto* list = dynamic_cast<chatdesk::CV_List*>(page->find("list", true));
    call(list, "init", (kLongName + ",cell").c_str());  // no such class
    call(list, "single", "a");
    call(list, "batch", "2");
    EXPECT_EQ(list->GetRowCount(), 0);
    call(list, "init", "Row");  // one text is no "init": the class stays unknown
    call(list, "single", "a");
    EXPECT_EQ(list->GetRowCount(), 0);

    auto* control = dynamic_cast<chatdesk::CV_ListControl*>(page->find("lc", true));
    call(control, "compart", "Head,1000000000,s0,null");
    EXPECT_EQ(control->separatorCount(), 0);
    call(control, "compart", "Head,1,s0");  // three arguments: no call
    // Either outcome is accepted, no header at all or a header without separators; the null test
    // comes first so that the count is read only when there is a header.
    EXPECT_EQ(control->header() == nullptr || control->separatorCount() == 0, true);

    auto* manager = dynamic_cast<chatdesk::CV_DrawerManager*>(page->find("dm", true));
    call(manager, "add", "A,c1");
    call(manager, "add", "A,c1,10,11");
    call(manager, "add", ("A," + kLongName + ",10").c_str());
    // Two values, four values and an unknown element name have each added nothing. The next call
    // has the right form, so its drawer is added and its height of -5 becomes 0.
    EXPECT_EQ(manager->drawerCount(), 0);
    call(manager, "add", "A,c1,-5");
    ASSERT_EQ(manager->drawerCount(), 1);
    EXPECT_EQ(manager->drawer(0)->contentHeight(), 0);

    auto* combo = dynamic_cast<chatdesk::CV_ComboBox*>(page->find("cb", true));
    // Kept so that the later check compares the object itself: a drop-down rebuilt from the same
    // class would fail it.
    chatdesk::CV_ListBox* drop = combo->dropDown();
    call(combo, "list", "item");  // not a drop-down class: the drop-down stays
    EXPECT_EQ(combo->dropDown(), drop);
    call(drop, "combo", "dl,60,-1");  // a negative value cell: nothing
    EXPECT_EQ(drop->valueCell(), 0);
    call(drop, "combo", "missing,60");
    // A list name that is not found clears the list. The selection and row calls that follow then
    // run without one and must answer -1 and 0.
    EXPECT_EQ(drop->list(), nullptr);
    EXPECT_EQ(drop->GetCurSel(), -1);
    drop->SetCurSel(0);
    EXPECT_EQ(drop->DeleteRow(0), 0);

    auto* bar = dynamic_cast<chatdesk::CV_DragBar*>(page->find("bar", true));
    // One value more than the fifteen the call takes. The pane nLower exists and is 300 high, so
    // the zero height below comes from the refused call and not from a missing pane.
    call(bar, "ChatInitializtion", "60,50,-30,a,b,nLower,nHandle,100,40,0,h,m,f,r,n,extra");  // 16
    call(bar, "ReSetEdit");
    EXPECT_EQ(bar->lowerHeight(), 0);  // the pane's name was never taken
    EXPECT_EQ(bar->handleOffset(), 0);
}

}  // namespace
