// Lists, the list control and the combo box on pages of the headless runtime: rows added, numbered,
// deleted and selected, the scroll bar, the header with its separators, arrow keys, and the drop-down.
#include <string>
#include <vector>

#include "WidgetPage.h"
#include "qel2ex/Scroll.h"

using namespace widgettest;
using chatdesk::CV_ComboBox;
using chatdesk::CV_List;
using chatdesk::CV_ListBox;
using chatdesk::CV_ListControl;
using chatdesk::CV_ListControlDrag;
using chatdesk::CV_ListItem;

namespace {

// A 20-pixel row with one cell, and a 300 x 50 box holding a list with a 10-pixel scroll bar (the bar
// goes beside the list in its first pass, so the list's "init" comes before).
constexpr const char* kListPage =
    "class Row CV_ListItem{size(200,20);new text{name=cell;size(100,20)}}"
    "new item{name=box;size(300,50);new CV_List{name=list;new CScroll{name=bar;size(10,50)} init(Row,cell,0,bar)}}";

// Each test gets a fresh page with an empty list whose "init" names row class Row, its one cell
// and the bar. Rows are 20 pixels high in a 50-pixel box, so two fit and the third brings out the
// bar.
class chatdesk_widgets_list : public WidgetPage {
protected:
    // The cast gives null when the page builds no list under that name. The bar is asserted too,
    // because the tests call scrollBar()-> without a check of their own.
    void SetUp() override {
        WidgetPage::SetUp();
        list = dynamic_cast<CV_List*>(build(kListPage, "list"));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->scrollBar(), nullptr);
    }
    // Gathers the tops in row order, so one comparison proves both the number of rows and that
    // they are stacked without gaps.
    std::vector<int> rowTops() {
        std::vector<int> tops;
        for (int i = 0; i < list->GetRowCount(); ++i) tops.push_back(list->GetRow(i)->getY());
        return tops;
    }
    CV_List* list = nullptr;
};

// The arguments of "single" are the text and then the row's number. The second call repeats number
// 5 and is dropped whole: the row keeps the text "first" instead of being overwritten.
TEST_F(chatdesk_widgets_list, ANumberAlreadyPresentKeepsOneRow) {
    call(list, "single", "first,5");
    call(list, "single", "second,5");
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(source(list->GetCell(0, 0)), "first");
    EXPECT_EQ(list->GetRow(0)->GetNumber(), 5);
    call(list, "single", "third");
    call(list, "single", "fourth");  // rows without a number never clash
    EXPECT_EQ(list->GetRowCount(), 3);
    // A row added without a number reports -1, so -1 has to stay outside the clash check or
    // "fourth" would be refused after "third".
    EXPECT_EQ(list->GetRow(1)->GetNumber(), -1);
}

// Two rows make 40 pixels and fit the box of 50; the third makes 60 and shows the bar. The first
// call spells out number -1 and top 0, the second leaves both out, and the rows still stack from
// 0.
TEST_F(chatdesk_widgets_list, RowsTallerThanTheBoxShowTheBarAndNarrowEveryRow) {
    call(list, "single", "a,-1,0");
    call(list, "single", "b");
    EXPECT_FALSE(list->scrollBar()->isVisible());
    EXPECT_EQ(list->GetRow(0)->getItemStyle()->extraWidth, -1);
    call(list, "single", "c");
    EXPECT_EQ(rowTops(), (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(list->getHeight(), 60);
    EXPECT_TRUE(list->scrollBar()->isVisible());
    // The extra width goes from -1 to -1 - 10 = -11, the 10 being the bar's width. Rows 0 and 1
    // were added before the bar showed, so they must be narrowed afterwards too.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->GetRow(i)->getItemStyle()->extraWidth, -11) << i;
    // The style is checked before the pass, the width in pixels after it: the list keeps its 300
    // and a row gets 300 - 11 = 289.
    pass();
    EXPECT_EQ(list->getWidth(), 300);
    EXPECT_EQ(list->GetRow(0)->getWidth(), 289);
}

TEST_F(chatdesk_widgets_list, DeletingTheFirstOfThreeMovesTheOthersUp) {
    for (const char* text : {"a", "b", "c"}) call(list, "single", text);
    // Deleting index 0 shifts the indexes as well as the tops: "b" becomes row 0 at y 0 and "c"
    // row 1 at y 20. The height falls from 60 to 40, which fits the box again, so the bar hides.
    call(list, "delrow", "0");
    ASSERT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(rowTops(), (std::vector<int>{0, 20}));
    EXPECT_EQ(source(list->GetCell(0, 0)), "b");
    EXPECT_EQ(list->getHeight(), 40);
    EXPECT_FALSE(list->scrollBar()->isVisible());
    // Out of range: nothing.
    for (const char* index : {"-1", "2", "99"}) {
        // With two rows left, 2 is the first index past the end.
        call(list, "delrow", index);
        EXPECT_EQ(list->GetRowCount(), 2) << index;
    }
}

TEST_F(chatdesk_widgets_list, ABatchNamingACellTheRowLacksAddsNothing) {
    // Several cell names go in one quoted argument, parted by "|". Since "nope" is not in Row, the
    // batch adds no rows at all, not rows with only the cell it found.
    call(list, "init", "Row,\"cell|nope\"");
    call(list, "batch", "3");
    EXPECT_EQ(list->GetRowCount(), 0);
    call(list, "init", "Row,cell");
    // The arguments are the number of rows and the top of the first one. The second "init" has
    // replaced the cell names, so the same command now works.
    call(list, "batch", "3,10");
    EXPECT_EQ(list->GetRowCount(), 3);
    EXPECT_EQ(list->GetRow(0)->getY(), 10);
    EXPECT_EQ(list->GetRow(0)->CellCount(), 1);
    EXPECT_EQ(list->scrollBar(), nullptr);  // this "init" named no bar
    // A huge count is held to the most rows one batch adds.
    call(list, "batch", "1000000000");
    // The limit holds for one batch, not for the list: the three earlier rows stay and the full
    // limit comes on top of them.
    EXPECT_EQ(list->GetRowCount(), 3 + CV_List::kMaxBatchRows);
}

// Selecting by script and by mouse must end in the same state, and the list must not go on
// pointing to a row that has been deleted.
TEST_F(chatdesk_widgets_list, SetCurSelSelectsAndFocusesAndDeletingTheSelectionForgetsIt) {
    for (const char* text : {"a", "b", "c"}) call(list, "single", text);
    CV_ListItem* row = list->GetRow(1);
    EXPECT_EQ(call(row, "SetCurSel"), 1);
    EXPECT_EQ(list->GetSelectedRow(), row);
    EXPECT_TRUE(row->isFocus());
    // Letting the left button go over a row selects it, so the selection moves from row 1 to row 2
    // with no call to SetCurSel.
    list->GetRow(2)->OnMouseUpL(nullptr, 1, 1);
    EXPECT_EQ(list->GetSelectedRow(), list->GetRow(2));
    // The value needs more than 32 bits, so a row's data stored in an int would come back cut off.
    list->SetRowData(2, 0x7FFF12345678);
    EXPECT_EQ(list->GetRowData(2), 0x7FFF12345678);
    // -1 answers both for a row whose data was never set and for index 9, which does not exist; a
    // caller can't tell the two apart.
    EXPECT_EQ(list->GetRowData(0), -1);
    EXPECT_EQ(list->GetRowData(9), -1);
    // Row 2 is the selected one. The selection has to become null here and not pass to a
    // neighbour.
    call(list, "delrow", "2");
    EXPECT_EQ(list->GetSelectedRow(), nullptr);
    // The arguments are row, cell and new text; the row itself stays in place.
    call(list, "subsrc", "1,0,changed");
    EXPECT_EQ(source(list->GetCell(1, 0)), "changed");
    // Clearing hides the bar but leaves it alive, so a list can be filled again after Clear and
    // still have its bar.
    list->Clear();
    EXPECT_EQ(list->GetRowCount(), 0);
    EXPECT_FALSE(list->scrollBar()->isVisible());
    EXPECT_FALSE(list->scrollBar()->isDestroyed());
}

// --- List control ---

// A header with two columns: label l0, separator s0 at x 100, and the box of column 1 holding l1;
// rows nest their second cell the same way.
constexpr const char* kControlPage =
    "class Head item{size(300,20);new text{name=l0;size(90,20)}"
    "new CV_ListControlDrag{name=s0;pos(100,0);size(3,20)}"
    "new item{name=b1;pos(104,0);size(150,20);new text{name=l1;size(90,20)}}}"
    "class Row2 CV_ListItem{size(300,20);new text{name=c0;size(90,20)}"
    "new item{name=rb1;pos(104,0);size(150,20);new text{name=c1;size(90,20)}}}"
    "new item{name=area;size(300,200);new CV_ListControl{name=lc}}";

// Builds the control bare: each test calls "init" itself, and "compart" where it needs a header,
// since the arguments of these calls are what is tested.
class chatdesk_widgets_listcontrol : public WidgetPage {
protected:
    void SetUp() override {
        WidgetPage::SetUp();
        control = dynamic_cast<CV_ListControl*>(build(kControlPage, "lc"));
        ASSERT_NE(control, nullptr);
    }
    // Gives the index of the first focused row, or -1 when none has the focus. The arrow key
    // checks read the focus this way because GetCurrentRow is only looked at after a mouse press.
    int focused() {
        for (int i = 0; i < control->GetRowCount(); ++i) {
            if (control->GetRow(i)->isFocus()) return i;
        }
        return -1;
    }
    CV_ListControl* control = nullptr;
};

// Here the second argument of "single" is a top, not a number, and equal texts do not clash. Only
// the first row's top counts: the second row ignores 99 and goes to 30 + 20 = 50.
TEST_F(chatdesk_widgets_listcontrol, SingleTwiceWithOneTextAddsTwoRowsFromTheFirstTop) {
    call(control, "init", "Row2,c0");
    call(control, "single", "same,30");
    call(control, "single", "same,99");
    ASSERT_EQ(control->GetRowCount(), 2);
    EXPECT_EQ(control->firstRowTop(), 30);
    EXPECT_EQ(control->GetRow(0)->getY(), 30);
    EXPECT_EQ(control->GetRow(1)->getY(), 50);
    call(control, "single", "");  // an empty argument text is no call
    // The count goes from 2 to 3 over both calls, so the empty one added nothing and the extra
    // argument here did not stop the row.
    call(control, "single", "a,1,2");
    EXPECT_EQ(control->GetRowCount(), 3);
}

// Key code 38 is the up arrow and 40 the down arrow. Focus and background colour must move
// together, and the row left behind turns white again.
TEST_F(chatdesk_widgets_listcontrol, ArrowKeysMoveTheHighlightAndStopAtTheEnds) {
    call(control, "init", "Row2,\"c0|c1\"");
    call(control, "batch", "3");
    ASSERT_EQ(control->GetRowCount(), 3);
    // No row focused: up takes the last one.
    control->OnKeyDown(38);
    EXPECT_EQ(focused(), 2);
    EXPECT_EQ(control->GetRow(2)->getBgColor(), CV_ListControl::kHighlight);
    control->OnKeyDown(40);  // down from the last: nothing
    EXPECT_EQ(focused(), 2);
    // Two presses go from row 2 by way of row 1 to row 0.
    control->OnKeyDown(38);
    control->OnKeyDown(38);
    EXPECT_EQ(focused(), 0);
    EXPECT_EQ(control->GetRow(2)->getBgColor(), 0xFFFFFF);
    control->OnKeyDown(38);  // up on the first focused row: nothing
    EXPECT_EQ(focused(), 0);
    EXPECT_EQ(control->GetRow(0)->getBgColor(), CV_ListControl::kHighlight);
    // A press colours the row under the pointer and the focused row becomes current.
    control->GetRow(1)->setFocus(true);
    // With 20-pixel rows, y 25 lies in row 1. The colour comes from the pointer's place and the
    // current row from the focus, so the test puts both on row 1.
    control->OnMouseDownL(nullptr, 5, 25);
    EXPECT_EQ(control->GetCurrentRow(), 1);
    EXPECT_EQ(control->GetRow(1)->getBgColor(), CV_ListControl::kHighlight);
    EXPECT_EQ(control->GetRow(0)->getBgColor(), 0xFFFFFF);
    // Three rows end at y 60, so 500 hits none. The right button clears the old highlight just as
    // a press on another row would.
    control->OnMouseDownR(nullptr, 5, 500);  // below the rows: none highlighted
    EXPECT_EQ(control->GetRow(1)->getBgColor(), 0xFFFFFF);
}

// OnDrag only moves the separator; OnDraged then holds it in range and moves the columns. From
// 100, a drag of -150 would give -50, which is raised to 1.
TEST_F(chatdesk_widgets_listcontrol, ASeparatorDraggedLeftOfTheHeaderStopsAtOne) {
    call(control, "init", "Row2,\"c0|c1\"");
    call(control, "compart", "Head,1,s0,\"l0|l1\",0,0");
    // One separator parts two columns, so the accepted call has one more label than it has
    // separators.
    ASSERT_EQ(control->separatorCount(), 1);
    ASSERT_EQ(control->headerCellCount(), 2);
    call(control, "batch", "2");
    CV_ListControlDrag* separator = control->separator(0);
    EXPECT_EQ(separator->getDragMode() != 0, true);
    separator->OnDrag(-150, 7);
    EXPECT_EQ(separator->getY(), 0);  // sideways only
    separator->OnDraged();
    EXPECT_EQ(separator->getX(), 1);
    // With the separator at x, the header's next box goes to x + 1, the label before it gets width
    // x - 1, and the rows' boxes go to x. For x = 1 that gives 2, 0 and 1.
    EXPECT_EQ(control->header()->find("b1", true)->getX(), 2);
    EXPECT_EQ(control->header()->find("l0", true)->getWidth(), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(control->GetRow(i)->find("rb1", true)->getX(), 1) << i;
    // Dragged right: the next column follows.
    separator->OnDrag(120, 0);
    separator->OnDraged();
    // The drag starts from the held place, not from the lost -50: 1 + 120 = 121, hence 122, 120
    // and 121.
    EXPECT_EQ(control->header()->find("b1", true)->getX(), 122);
    EXPECT_EQ(control->header()->find("l0", true)->getWidth(), 120);
    EXPECT_EQ(control->GetRow(0)->find("rb1", true)->getX(), 121);
}

TEST_F(chatdesk_widgets_listcontrol, LabelNamesMustMatchTheSeparators) {
    // Two separators come with only two labels. The header is still made, but no separators or
    // labels are taken from it, so a non-null header does not prove that the columns work.
    call(control, "compart", "Head,2,\"s0|s0\",\"l0|l1\",0,0");
    EXPECT_NE(control->header(), nullptr);
    EXPECT_EQ(control->headerCellCount(), 0);
    EXPECT_EQ(control->separatorCount(), 0);
    // "null": separators without labels; resizing then moves the next separator's box.
    page->zml("class Head2 item{size(300,20);new CV_ListControlDrag{name=t0;pos(100,0);size(3,20)}"
              "new item{name=tb1;pos(104,0);size(150,20);new CV_ListControlDrag{name=t1;pos(80,0);size(3,20)}}}");
    call(control, "compart", "Head2,2,\"t0|t1\",null,0,0,0,0");
    ASSERT_EQ(control->separatorCount(), 2);
    EXPECT_EQ(control->headerCellCount(), 0);
    // This form ends in four numbers, all 0, and leaves the drag mode at 0; the form in the test
    // before ends in two and leaves it nonzero.
    EXPECT_EQ(control->separator(0)->getDragMode(), 0);  // not draggable
    // The separator is placed by hand because it can't be dragged; OnDraged then puts the next box
    // at 60 + 1 = 61.
    control->separator(0)->setPos(60, 0);
    control->separator(0)->OnDraged();
    EXPECT_EQ(control->header()->find("tb1", true)->getX(), 61);
    // Other counts, missing texts and negative places change nothing.
    Item* header = control->header();
    for (const char* args : {"Head2,2,\"t0|t1\"", "Head2,2,\"t0|t1\",null,0", "Head2,-1,t0,null", "Head2,2,\"t0|t1\",null,-5,0",
                             "", "Head2"}) {
        call(control, "compart", args);
        // The same pointer shows that the old header was kept, not replaced by a new one built
        // from the refused call.
        EXPECT_EQ(control->header(), header) << args;
    }
}

// --- Combo box ---

constexpr const char* kComboPage =
    "class DRow CV_ListItem{size(100,20);new text{name=cell;size(100,20)}}"
    "class Drop CV_ListBox{size(100,100);new CV_List{name=dl;new CScroll{name=dbar;size(10,60)} init(DRow,cell,0,dbar)} combo(dl,60)}"
    "new CV_ComboBox{name=cb;pos(10,10);size(120,20)}";

// Counts how often the drop-down reports a choice.
struct Picked {
    int calls = 0;
};
// The context comes back as a bare pointer, so whoever registers this function must pass a Picked
// with it.
void picked(void* context) { ++static_cast<Picked*>(context)->calls; }

class chatdesk_widgets_combo : public WidgetPage {
protected:
    // "list" takes the drop-down's class and the opening edge. The drop-down is fetched after a
    // pass, and its list and bar are asserted because the tests use them unchecked.
    void SetUp() override {
        WidgetPage::SetUp();
        combo = dynamic_cast<CV_ComboBox*>(build(kComboPage, "cb"));
        ASSERT_NE(combo, nullptr);
        call(combo, "list", "Drop,100");
        pass();
        drop = combo->dropDown();
        ASSERT_NE(drop, nullptr);
        ASSERT_NE(drop->list(), nullptr);
        ASSERT_NE(drop->list()->scrollBar(), nullptr);
        drop->SetCallback(picked, &pick);
    }
    // Row i gets the text "row" and i, so a text found in the combo box tells which row it came
    // from.
    void rows(int count) {
        for (int i = 0; i < count; ++i) call(drop->list(), "single", ("row" + std::to_string(i)).c_str());
    }
    CV_ComboBox* combo = nullptr;
    CV_ListBox* drop = nullptr;
    Picked pick;
};

TEST_F(chatdesk_widgets_combo, AnEmptyListDoesNotOpen) {
    // The press is at 110, past the edge of 100, where a filled list would open. It still counts
    // as handled, although nothing shows.
    EXPECT_TRUE(combo->OnMouseDownL(nullptr, 110, 5));
    EXPECT_FALSE(drop->isVisible());
    EXPECT_EQ(drop->GetCurSel(), -1);
}

// Left of the edge, a press can only close; right of it, each press toggles. So 50 leaves the
// closed list closed, 120 opens it, 120 closes it, 120 opens it again and 50 closes it.
TEST_F(chatdesk_widgets_combo, TheOpeningEdgeSplitsClosingFromToggling) {
    rows(2);
    EXPECT_EQ(combo->openingEdge(), 100);
    combo->OnMouseDownL(nullptr, 50, 5);
    EXPECT_FALSE(drop->isVisible());
    combo->OnMouseDownL(nullptr, 120, 5);
    EXPECT_TRUE(drop->isVisible());
    combo->OnMouseDownL(nullptr, 120, 5);
    EXPECT_FALSE(drop->isVisible());
    combo->OnMouseDownL(nullptr, 120, 5);
    combo->OnMouseDownL(nullptr, 50, 5);
    EXPECT_FALSE(drop->isVisible());
    // A negative edge in "list" counts as 0.
    call(combo, "list", "Drop,-7");
    EXPECT_EQ(combo->openingEdge(), 0);
}

TEST_F(chatdesk_widgets_combo, TheDropDownsHeightFollowsItsListUpToTheMaximum) {
    rows(4);  // 80 pixels: above the maximum of 60
    EXPECT_TRUE(drop->list()->scrollBar()->isVisible());
    // The height is worked out from the rows at the time of this call, so the test calls it again
    // after changing them. Four rows give 80, held to 60, plus 1; the width is the combo box's
    // 120.
    drop->PlaceUnderOwner();
    EXPECT_EQ(drop->getHeight(), 61);
    EXPECT_EQ(drop->getWidth(), 120);
    EXPECT_EQ(drop->list()->getHeight(), 81);
    drop->list()->Clear();
    rows(2);
    drop->PlaceUnderOwner();
    // Two rows give 40 + 1 = 41, below the maximum, so the bar is hidden and the rows give up only
    // 2 pixels of width.
    EXPECT_EQ(drop->getHeight(), 41);
    EXPECT_FALSE(drop->list()->scrollBar()->isVisible());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(drop->list()->GetRow(i)->getItemStyle()->extraWidth, -2) << i;
}

TEST_F(chatdesk_widgets_combo, HoverHighlightsAndAClickTakesTheRowsText) {
    rows(3);
    combo->OnMouseDownL(nullptr, 110, 5);
    ASSERT_TRUE(drop->isVisible());
    // Rows are 20 pixels high, so y 25 is row 1 and the later 45 is row 2. The click lands on
    // another row than the hover, which proves that the choice follows the click's own position.
    drop->OnMouseMove(nullptr, 20, 25);
    EXPECT_EQ(drop->list()->GetRow(1)->getBgColor(), CV_ListBox::kHoverBackground);
    EXPECT_EQ(drop->list()->GetRow(0)->getBgColor(), 0xFFFFFF);
    drop->OnMouseUpL(nullptr, 20, 45);
    EXPECT_EQ(source(combo), "row2");
    EXPECT_EQ(drop->GetCurSel(), 2);
    // One click sets the text and the selection, calls back exactly once and hides the list.
    EXPECT_EQ(pick.calls, 1);
    EXPECT_FALSE(drop->isVisible());
    // Past the last row: nothing chosen.
    drop->OnMouseUpL(nullptr, 20, 500);
    EXPECT_EQ(pick.calls, 1);
}

// A wrong index leaves both the text and the selection as they were; -1 does not clear the
// selection.
TEST_F(chatdesk_widgets_combo, SetCurSelPastTheEndChangesNothing) {
    rows(2);
    drop->SetCurSel(1);
    EXPECT_EQ(source(combo), "row1");
    EXPECT_EQ(drop->GetCurSel(), 1);
    drop->SetCurSel(2);
    drop->SetCurSel(-1);
    EXPECT_EQ(source(combo), "row1");
    EXPECT_EQ(drop->GetCurSel(), 1);
    // DeleteRow tells through its result whether a row was there to delete: 0 for index 5, 1 for
    // index 0.
    EXPECT_EQ(drop->DeleteRow(5), 0);
    EXPECT_EQ(drop->DeleteRow(0), 1);
    EXPECT_EQ(drop->list()->GetRowCount(), 1);
}

TEST_F(chatdesk_widgets_combo, FocusLostOutsideHidesAtTheNextUpdate) {
    rows(2);
    combo->OnMouseDownL(nullptr, 110, 5);
    ASSERT_TRUE(drop->isVisible());
    pass();
    ASSERT_EQ(platform::getFocus(), drop->getHWnd());
    // The pointer is moved away first, so that the focus leaves while the pointer is over neither
    // the combo box nor its list.
    platform::setCursorPos(630, 440);
    platform::setFocus(programScreen()->getHWnd());
    // Losing the focus only sets a flag; the list stays visible until the next pass hides it and
    // clears the flag.
    EXPECT_TRUE(drop->closePending());
    EXPECT_TRUE(drop->isVisible());
    pass();
    EXPECT_FALSE(drop->isVisible());
    EXPECT_FALSE(drop->closePending());
}

}  // namespace
