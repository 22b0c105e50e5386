// The contact tree model in process, headless: rows made through the class
// registry, their layout in the container's client area, the scroll bar's
// share, the three-state ticks, removal and the row text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>
#include <string>

#include "chatdesk/Classes.h"
#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTree.h"
#include "chatdesk/ContactTreeBuild.h"
#include "chatdesk/ImEvents.h"
#include "chatdesk/Module.h"
#include "core/items/Event.h"
#include "core/items/Item.h"
#include "core/system/System.h"
#include "platform/msgbox.h"
#include "qel2ex/Scroll.h"
#include "render/images/Images.h"
#include "render/textelements/Text.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/MemGraph.h"
#include "render/text/GlyphCache.h"

namespace {

using namespace chatdesk;

// Looks each name up before registering it, because the fixture calls this before every test and
// the class registry outlives a single test. The new prototype is only created when the lookup
// gives null, so later calls allocate nothing for the three guarded names.
void ensureBuiltInClasses() {
    if (!System::getClassModl("item")) System::addClass("item", new Item());
    if (!System::getClassModl("img")) System::addClass("img", new Images());
    if (!System::getClassModl("CScroll")) System::addClass("CScroll", new CScroll());
    registerTextClasses();
}

// Gives each test its own root item and a container made under it by class name, the way rows are
// made. GoogleTest constructs a new fixture for every test, so rows don't carry over; the class
// registry and the module state are shared by all of them, which is why tests that change the
// module state put it back.
class chatdesk_contacts : public ::testing::Test {
protected:
    void SetUp() override {
        ensureBuiltInClasses();
        // The cast gives null both when nothing was made and when the class made is no container.
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use
        // tree without checking it again.
        tree = dynamic_cast<CV_TreeContainer*>(root.NEW("CV_TreeContainer", nullptr, true));
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->clientArea(), nullptr);
    }
    // Adds a row whose text is "row", for tests that care about key and class but not the name. It
    // passes on whatever addChild returns, which is null when the class can't make a row, so
    // callers check the result before using it.
    CV_TreeCtrl* add(CV_TreeCtrl* parent, std::intptr_t key, const char* className = nullptr) {
        return parent->addChild(key, "row", nullptr, className, nullptr);
    }
    Item root;
    // A plain pointer to the item made through root in SetUp; the fixture doesn't delete it.
    CV_TreeContainer* tree = nullptr;
};

// Separates two relations that are easy to mix up. getParent is the item a row is placed in, the
// client area for both levels, while owner is the node above it in the tree. Code that walks the
// contact hierarchy has to follow owner and children, and code that computes positions has to
// follow getParent.
TEST_F(chatdesk_contacts, RowsAreMadeInTheClientAreaWithTheGeometryOfTheirParent) {
    CV_TreeCtrl* group = add(tree, 1, "CV_GroupCtrl");
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->getClassName(), "CV_GroupCtrl");
    CV_TreeCtrl* friendRow = add(group, 10);
    ASSERT_NE(friendRow, nullptr);
    // The second level is made where its parent was made, so that all rows scroll
    // together.
    EXPECT_EQ(group->getParent(), tree->clientArea());
    EXPECT_EQ(friendRow->getParent(), tree->clientArea());
    EXPECT_EQ(friendRow->container(), tree);
    EXPECT_EQ(group->owner(), tree);
    EXPECT_EQ(friendRow->owner(), group);
    EXPECT_EQ(friendRow->key(), 10);
    ASSERT_NE(group->getItemStyle(), nullptr);
    EXPECT_EQ(group->getItemStyle()->widthPercent,
              -1);  // the container's rows: 100 pixels
    EXPECT_EQ(group->getItemStyle()->extraWidth, -4);
    ASSERT_NE(friendRow->getItemStyle(), nullptr);
    EXPECT_EQ(friendRow->getItemStyle()->widthPercent, 100);
    // The second level is 24 narrower than full width, where the group's row gives up 4. The
    // parent's child geometry decides this, so the same row class gets another width under another
    // parent.
    EXPECT_EQ(friendRow->getItemStyle()->extraWidth, -(8 + 16));
    EXPECT_EQ(tree->findChild(1), group);
    EXPECT_EQ(tree->findChild(10), nullptr);  // direct children only
}

TEST_F(chatdesk_contacts, EmptyAndCollapsedAndExpandedLayouts) {
    // With no rows the content height is the closing margin of 2 alone, the same sum as rows *
    // (height + 2) + 2 with zero rows.
    EXPECT_EQ(tree->relayout(), 2);
    CV_TreeCtrl* group = add(tree, 1);
    CV_TreeCtrl* first = add(group, 10);
    CV_TreeCtrl* second = add(group, 11);
    ASSERT_TRUE(group && first && second);
    // Collapsed: only the group's own row (16 high, 2 apart) counts; its rows are
    // hidden.
    EXPECT_EQ(tree->relayout(), 16 + 2 + 2);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(group->getX(), 4);
    EXPECT_EQ(group->getY(), 2);

    // A left button going up on the row expands it and lays the tree out again.
    MouseEvent up(MouseEvent::LBUP, 0, 0);
    // The handler is called directly and no relayout follows in the test, so the positions checked
    // below come from the layout the row itself starts.
    group->OnMouseUpL(&up, 0, 0);
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    // One level down is 16 further right than the group's x of 4.
    EXPECT_EQ(first->getX(), 4 + 16);
    // The group's row takes 16 + 2 = 18, and the rows below start 2 under that, at 20.
    EXPECT_EQ(first->getY(), 18 + 2);
    // Rows of the second level are 22 apart, so the second one lies at 20 + 22 = 42.
    EXPECT_EQ(second->getY(), 18 + 22 + 2);
    // 18 for the group, 44 for its two rows and the margin of 2 give 64.
    EXPECT_EQ(tree->relayout(), 18 + 2 * 22 + 2);
    // A group has one picture for each state and shows one at a time: 0 while expanded, 1 while
    // collapsed. The second click below checks the opposite pair.
    EXPECT_TRUE(group->picture(0)->isVisible());
    EXPECT_FALSE(group->picture(1)->isVisible());

    // The same event toggles, so a second one folds the group and hides its rows again.
    group->OnMouseUpL(&up, 0, 0);
    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(group->picture(0)->isVisible());
    EXPECT_TRUE(group->picture(1)->isVisible());

    // Event 11624 lays the tree out again.
    group->setPos(50, 50);
    // The row was moved to 50, 50 just before, so its return to 4, 2 can only come from the layout
    // this event runs.
    tree->OnEvent(CV_TreeContainer::RELAYOUT_EVENT, nullptr);
    EXPECT_EQ(group->getX(), 4);
    EXPECT_EQ(group->getY(), 2);
}

// Follows the scroll bar through four content heights on one tree. The bar is shown when the
// content is higher than the container; the client area then gives up the bar's width, and the
// drag bar's height becomes a percentage.
TEST_F(chatdesk_contacts, ScrollBarShareFollowsContentHeight) {
    // The bar is made from a class name given as text, so CScroll has to be registered by then;
    // the fixture's setup does that. A result other than 0 means the call was accepted.
    EXPECT_NE(tree->fun("SetScrollVClassName", "CScroll", nullptr), 0);
    Item* bar = tree->scrollBar();
    ASSERT_NE(dynamic_cast<CScroll*>(bar), nullptr);
    EXPECT_EQ(bar->getParent(), tree->clientArea());
    // The bar made here is bare, so the test gives it the part the share is read from further
    // down. It has to carry this name and exist before the first relayout that shows the bar.
    Item* dragBar = bar->NEW("item", nullptr, true);
    ASSERT_NE(dragBar, nullptr);
    dragBar->setName("DRAGBAR");
    tree->setScrollWidth(12);

    // barPercent is compared only where barShown is true; the 0 in the other cases is a filler.
    struct Case {
        int ownHeight, rows, rowHeight;
        bool barShown;
        int barPercent;
    };
    // The content heights behind the cases: one row of 48 gives 48 + 2 + 2 = 52, and seven rows of
    // 72 give 7 * 74 + 2 = 520. A container of 52 therefore fits exactly, and one of 26 shows half
    // or a twentieth. The last case comes after two with a visible bar, so it also checks that the
    // bar goes away again and the client area gets its width back.
    const Case cases[] = {
        {52, 1, 48, false, 0},   // exactly as high as the container: hidden, home
        {26, 1, 48, true, 50},   // twice as high: half
        {26, 7, 72, true, 90},   // twenty times as high: 90, not 5
        {500, 1, 48, false, 0},  // far smaller than the container
    };
    for (const Case& c : cases) {
        // Folds both numbers into one value for the failure message: 26001 is the case of height
        // 26 with one row, 26007 the one with seven.
        SCOPED_TRACE(c.ownHeight * 1000 + c.rows);
        // The cases share one tree, so the rows of the case before have to go or they would count
        // in the new height.
        tree->removeAllChildren();
        // Set before the rows are added, because rows are made with the geometry their parent has
        // at that moment.
        tree->setChildGeometry({100, c.rowHeight, -4, 0});
        for (int i = 0; i < c.rows; ++i) ASSERT_NE(add(tree, i), nullptr);
        // The qualified name calls Item2D's own setSize, whatever the container's class may
        // define. The layout is then run explicitly on the next line, where its result is needed.
        tree->Item2D::setSize(200, c.ownHeight);
        const int height = tree->relayout();
        EXPECT_EQ(height, c.rows * (c.rowHeight + 2) + 2);
        EXPECT_EQ(bar->isVisible(), c.barShown);
        ASSERT_NE(tree->clientArea()->getItemStyle(), nullptr);
        // The 12 is the width given to setScrollWidth above. It is taken from the client area, so
        // the rows don't lie under the bar.
        EXPECT_EQ(tree->clientArea()->getItemStyle()->extraWidth, c.barShown ? -12 : 0);
        if (c.barShown) {
            ASSERT_NE(dragBar->getItemStyle(), nullptr);
            // The share is the container's height over the content's: 26 of 52 is 50 percent. For
            // 26 of 520 the plain quotient would be 5, and 90 is expected instead.
            EXPECT_EQ(dragBar->getItemStyle()->heightPercent, c.barPercent);
        }
    }
}

TEST_F(chatdesk_contacts, IntervalsAndWheelStep) {
    // One notch of 120 moves 20 plus the step: 22 with the starting step of 2, and 25 once the
    // step is 5 below. The amount grows with the notches and keeps their sign, so -240 gives -50.
    EXPECT_EQ(tree->wheelAmount(120), 22);  // step 2 from the start
    // The text holds two numbers: the first becomes the second interval, the other the wheel step.
    EXPECT_NE(tree->fun("SetInterval", "1,5", nullptr), 0);
    EXPECT_EQ(tree->secondInterval(), 1);
    EXPECT_EQ(tree->wheelStep(), 5);
    EXPECT_EQ(tree->wheelAmount(120), 25);
    EXPECT_EQ(tree->wheelAmount(-240), -50);
    CV_TreeCtrl* row = add(tree, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->fun("SetInterval", "3,4", nullptr), 0);
    // A wheel without a scroll bar moves nothing and does not fail.
    MouseEvent wheel(0, 0, 0);
    // The wheel's turn travels in the high word of wParam, as in the Windows wheel message, so one
    // notch is 120 shifted up by 16 bits.
    wheel.wParam = static_cast<std::intptr_t>(120u << 16);
    tree->OnMouseWhell(&wheel, 0, 0);
}

// Ticks run in both directions: a changed row recomputes the nodes above it up to the container,
// and a changed group overwrites everything below it. changeCheckState does this spreading;
// setCheckState, used near the end, just writes the row's own state.
TEST_F(chatdesk_contacts, ThreeStateTicksClimbToTheRoot) {
    CV_TreeCtrl* group = add(tree, 1);
    CV_TreeCtrl* a = add(group, 10);
    CV_TreeCtrl* b = add(group, 11);
    ASSERT_TRUE(group && a && b);
    struct Step {
        CV_TreeCtrl* row;
        std::uint8_t state;
        std::uint8_t group;
    };
    // The steps build on each other and have to stay in this order. With a ticked and b not, the
    // group is partly ticked; once b follows it is fully ticked; taking the ticks away again
    // passes through the same middle state back to unticked.
    const Step steps[] = {
        {a, CV_TreeCtrl::TICKED, CV_TreeCtrl::PARTLY},
        {b, CV_TreeCtrl::TICKED, CV_TreeCtrl::TICKED},
        {a, CV_TreeCtrl::UNTICKED, CV_TreeCtrl::PARTLY},
        {b, CV_TreeCtrl::UNTICKED, CV_TreeCtrl::UNTICKED},
    };
    for (const Step& s : steps) {
        s.row->changeCheckState(s.state);
        EXPECT_EQ(group->checkState(), s.group);
        // The container holds one group and takes its state.
        EXPECT_EQ(tree->checkState(), s.group);
    }
    // Ticking the group ticks every row below it.
    CV_TreeCtrl* deep = add(a, 100);
    ASSERT_NE(deep, nullptr);
    group->changeCheckState(CV_TreeCtrl::TICKED);
    EXPECT_EQ(a->checkState(), CV_TreeCtrl::TICKED);
    EXPECT_EQ(deep->checkState(), CV_TreeCtrl::TICKED);
    // A single child's state is taken, whatever it is.
    for (std::uint8_t state : {CV_TreeCtrl::UNTICKED, CV_TreeCtrl::PARTLY, CV_TreeCtrl::TICKED}) {
        // Row a has this one child, so there is nothing to combine, and even PARTLY is passed up
        // as it is.
        deep->changeCheckState(state);
        EXPECT_EQ(a->checkState(), state);
    }
    // An own state outside 1 to 3 leaves the row alone.
    b->setCheckState(0);
    add(b, 101);
    add(b, 102);
    b->updateCheckFromChildren(CV_TreeCtrl::TICKED);
    EXPECT_EQ(b->checkState(), 0);
}

// removeChild accepts a node at any depth below the container, but its result tells whether the
// node was a direct child. A caller must not read 0 as "nothing was removed".
TEST_F(chatdesk_contacts, RemovingDeletesTheNodeAndItsRows) {
    CV_TreeCtrl* group = add(tree, 1);
    CV_TreeCtrl* row = add(group, 10);
    CV_TreeCtrl* number = add(row, 0);
    ASSERT_TRUE(group && row && number);
    // Two levels down: deleted, but the container's own answer is 0.
    EXPECT_EQ(tree->removeChild(row), 0);
    // The pointers are still read after the removal: the rows are marked as destroyed and have
    // already left the children lists. Removing a node takes along the rows below it, here the
    // number row.
    EXPECT_TRUE(row->isDestroyed());
    EXPECT_TRUE(number->isDestroyed());
    EXPECT_TRUE(group->children().empty());
    EXPECT_FALSE(group->isDestroyed());
    EXPECT_EQ(tree->removeChild(group), 1);
    EXPECT_TRUE(group->isDestroyed());
    EXPECT_TRUE(tree->children().empty());

    // Nothing, a node of another tree: nothing changes.
    auto* other = dynamic_cast<CV_TreeContainer*>(root.NEW("CV_TreeContainer", nullptr, true));
    ASSERT_NE(other, nullptr);
    // Both trees hang under the same root, so what decides is which container owns the node, not
    // whether the two share an ancestor.
    CV_TreeCtrl* foreign = add(other, 5);
    CV_TreeCtrl* mine = add(tree, 6);
    EXPECT_EQ(tree->removeChild(foreign), 0);
    EXPECT_EQ(tree->removeChild(nullptr), 0);
    EXPECT_FALSE(foreign->isDestroyed());
    EXPECT_EQ(other->children().size(), 1u);
    EXPECT_EQ(tree->children().size(), 1u);
    EXPECT_FALSE(mine->isDestroyed());
}

// Detaching takes a row out of its owner's list without destroying it, so that it can be attached
// again, there or under another node.
TEST_F(chatdesk_contacts, DetachKeepsTheNodeAndAttachMovesIt) {
    CV_TreeCtrl* g1 = add(tree, 1);
    CV_TreeCtrl* g2 = add(tree, 2);
    CV_TreeCtrl* row = add(g1, 10);
    ASSERT_TRUE(g1 && g2 && row);
    EXPECT_EQ(g1->detachChild(0), 0);
    // detachChild expects the row's address as an integer, not its key. An address that isn't
    // among the node's own children gives 0 and changes nothing, and so does 0 itself.
    EXPECT_EQ(g1->detachChild(reinterpret_cast<std::intptr_t>(g2)), 0);
    EXPECT_EQ(g1->detachChild(reinterpret_cast<std::intptr_t>(row)), 1);
    EXPECT_TRUE(g1->children().empty());
    EXPECT_FALSE(row->isDestroyed());
    EXPECT_EQ(g1->attachChild(row), 1);
    // An attached row goes to the end of the list, wherever it stood before.
    EXPECT_EQ(g1->children().back(), row);
    // Attaching elsewhere takes it out of the list it was in: it is never held
    // twice.
    EXPECT_EQ(g2->attachChild(row), 1);
    EXPECT_TRUE(g1->children().empty());
    EXPECT_EQ(row->owner(), g2);
    EXPECT_EQ(g2->attachChild(nullptr), 0);
}

// A class name may have up to 64 characters. A longer one is ignored and the class remembered from
// the call before is used, so the row is still made.
TEST_F(chatdesk_contacts, ClassNamesThatDoNotFitOrMakeNoRow) {
    ASSERT_NE(add(tree, 1, "CV_GroupCtrl"), nullptr);
    // 65 characters: the class of the previous call.
    const std::string tooLong(65, 'C');
    CV_TreeCtrl* made = add(tree, 2, tooLong.c_str());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getClassName(), "CV_GroupCtrl");
    EXPECT_STREQ(tree->defaultChildClass(), "CV_GroupCtrl");
    // An unknown class, or one that is no row: null and the tree as it was.
    EXPECT_EQ(add(tree, 3, std::string(64, 'x').c_str()), nullptr);
    EXPECT_EQ(add(tree, 4, "item"), nullptr);
    EXPECT_EQ(tree->children().size(), 2u);
    // A name that fits is remembered even when it makes no row. The default is now a class that
    // can't be a row, and a later call that falls back on the default would meet it.
    EXPECT_STREQ(tree->defaultChildClass(), "item");
}

// copyGbkCut copies at most limit bytes and leaves out a two-byte character that would be split at
// the end. Cutting through one would leave a lone lead byte, which is then read together with
// whatever follows it.
TEST_F(chatdesk_contacts, RowTextIsCutOnACharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string want;
    };
    const std::string han = "中";  // two bytes at run time
    // The byte counts below hold only if the compiler stores this character in two bytes, as GBK
    // does. In UTF-8 it would take three, so the test stops here instead of failing in confusing
    // ways.
    ASSERT_EQ(han.size(), 2u);
    // Worked at the limit of 20: 19 letters and a two-byte character make 21, so the character is
    // dropped and 19 bytes remain. With 18 letters it ends exactly at 20 and stays, and the b
    // after it is cut. At the limit of 10, five of the six characters fit.
    const Case cases[] = {
        {std::string(25, 'a'), 20, std::string(20, 'a')},
        {std::string(19, 'a') + han, 20, std::string(19, 'a')},
        {std::string(18, 'a') + han + "b", 20, std::string(18, 'a') + han},
        {han + han + han + han + han + han, 10, han + han + han + han + han},
        {std::string(9, 'a') + han, 10, std::string(9, 'a')},
        {"ab\x81", 20, "ab\x81"},  // a lead byte at the end stands alone
        {"", 20, ""},
    };
    for (const Case& c : cases) {
        // The limit doesn't count the terminator, so the largest limit of 20 needs 21 bytes.
        char out[21];
        copyGbkCut(out, c.text.c_str(), c.limit);
        EXPECT_EQ(std::string(out), c.want) << c.text;
    }
    // The buffer starts with text in it, so the empty result shows that a null source still writes
    // the terminator.
    char out[4] = "xyz";
    copyGbkCut(out, nullptr, 3);
    EXPECT_STREQ(out, "");

    CV_TreeCtrl* row = add(tree, 1);
    ASSERT_NE(row, nullptr);
    // A row keeps at most 20 bytes of its name; the text element gets the cut form, so what is
    // shown and what text() returns agree.
    row->setText(std::string(30, 'n').c_str());
    EXPECT_EQ(std::strlen(row->text()), 20u);
    ASSERT_NE(row->textElement(), nullptr);
    EXPECT_STREQ(row->textElement()->getSrc(), row->text());
}

TEST_F(chatdesk_contacts, FocusedRowIsHighlighted) {
    CV_TreeCtrl* row = add(tree, 1);
    ASSERT_NE(row, nullptr);
    row->OnFocus();
    EXPECT_EQ(row->getBgColor(), 16772846);
    // Losing the focus has to undo what gaining it set, or rows would stay highlighted as the
    // focus moves through the list.
    row->OnLostFocus();
    EXPECT_EQ(row->getBgColor(), -1);
}

// The head picture works without a tree. Picture 0 is the head and picture 1 the status overlay; a
// part is switched by its alpha, where 0 shows it and 100 hides it.
TEST_F(chatdesk_contacts, HeadPictureShadeAndOverlayByStatus) {
    auto* head = dynamic_cast<CV_HeadImg*>(root.NEW("CV_HeadImg", nullptr, true));
    ASSERT_NE(head, nullptr);
    ASSERT_TRUE(head->picture(0) && head->picture(1) && head->shade());
    struct Case {
        int status;
        int shadeAlpha;
        const char* overlay;  // null: hidden
    };
    // Statuses 0 and 4 get the shade, 2 and 3 share one overlay and 5 has its own. 255 stands for
    // a status the code doesn't list: it gets neither shade nor overlay.
    const Case cases[] = {
        {0, -100, nullptr},     {4, -100, nullptr},      {1, 100, nullptr},   {2, 100, "ImBusy.gif"},
        {3, 100, "ImBusy.gif"}, {5, 100, "ImLeave.gif"}, {255, 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        head->setStatus(c.status);
        EXPECT_EQ(head->shade()->getBgColor(), 0);
        EXPECT_EQ(head->shade()->getAlpha(), c.shadeAlpha);
        EXPECT_EQ(head->picture(1)->getAlpha(), c.overlay ? 0 : 100);
        if (c.overlay) {
            // A std::string must not be built from a null pointer, so a missing source becomes an
            // empty text and the search below fails with a readable message.
            const std::string src = head->picture(1)->getSrc() ? head->picture(1)->getSrc() : "";
            EXPECT_NE(src.find(std::string("HeadImages\\") + c.overlay), std::string::npos) << src;
        }
    }
    // The argument is the picture's index, a comma and the file name. An empty file name hides
    // that picture, and an index the item doesn't have leaves the others as they were.
    EXPECT_NE(head->fun("SetImageSrc", "0,head.gif", nullptr), 0);
    EXPECT_EQ(head->picture(0)->getAlpha(), 0);
    EXPECT_NE(head->fun("SetImageSrc", "0,", nullptr), 0);
    EXPECT_EQ(head->picture(0)->getAlpha(), 100);
    head->fun("SetImageSrc", "2,other.gif", nullptr);  // no third picture
    EXPECT_EQ(head->picture(0)->getAlpha(), 100);
}

}  // namespace

// --- Rows ---------------------------------------------------------------------------------------------

namespace {

// A contact list of the given friends (user id, group, status) that the module lends to its rows.
class ContactWorld {
public:
    // The three record fields the tests vary; the constructor fills the rest.
    struct Friend {
        std::uint32_t id;
        std::uint8_t group;
        std::uint8_t status;
    };
    // Lays a contact list record out in a byte buffer big enough for the given friends and hands
    // it to the module, which is where rows look up their presence. The buffer starts zeroed, so
    // fields not set here read as 0. saved_ is taken in the initializer list, before the body
    // replaces the module's pointer.
    explicit ContactWorld(std::initializer_list<Friend> friends)
        : bytes_(wobbin::ContactListRecord::sizeFor(friends.size())), saved_(moduleState().contacts) {
        auto* list = reinterpret_cast<wobbin::ContactListRecord*>(bytes_.data());
        list->setFriendCount(static_cast<std::uint16_t>(friends.size()));
        int i = 0;
        for (const Friend& f : friends) {
            wobbin::PeerRecord& peer = list->friends()[i++];
            peer.setUserId(f.id);
            peer.setGroup(f.group);
            peer.setStatus(f.status);
            peer.setNickname("nick");
        }
        moduleState().contacts = list;
    }
    // count friends with ids from 1, all in group 0, their statuses running through 0 to 5.
    explicit ContactWorld(int count)
        : bytes_(wobbin::ContactListRecord::sizeFor(static_cast<std::size_t>(count))), saved_(moduleState().contacts) {
        // This constructor is chosen by parentheses, as in world(10000); braces go to the list of
        // friends, also when they are empty. Groups and nicknames aren't set, so they keep the
        // buffer's zeros.
        list()->setFriendCount(static_cast<std::uint16_t>(count));
        for (int i = 0; i < count; ++i) {
            peer(i).setUserId(static_cast<std::uint32_t>(i + 1));
            peer(i).setStatus(static_cast<std::uint8_t>(i % 6));
        }
        moduleState().contacts = list();
    }
    // Puts back the list found at construction. Several worlds may be alive in one scope: the
    // language destroys them in reverse order, so each one restores the one before it and the last
    // to go restores the original.
    ~ContactWorld() { moduleState().contacts = saved_; }
    // Writes each group at its position and then the count. It returns the world, so calls can be
    // chained, and a second call starts again at position 0.
    ContactWorld& groups(std::initializer_list<std::pair<std::uint8_t, const char*>> groups) {
        int i = 0;
        for (const auto& [id, name] : groups) list()->setGroup(i++, id, name);
        list()->setGroupCount(static_cast<std::uint8_t>(groups.size()));
        return *this;
    }
    // A view of the buffer, not a copy. The pointer stays good for the world's lifetime because
    // the vector isn't resized after construction.
    wobbin::ContactListRecord* list() { return reinterpret_cast<wobbin::ContactListRecord*>(bytes_.data()); }
    // i is the position in the list, not the user id: friend 1 is usually peer(0). The position
    // isn't checked against the count.
    wobbin::PeerRecord& peer(int i) {
        return reinterpret_cast<wobbin::ContactListRecord*>(bytes_.data())->friends()[i];
    }

private:
    std::vector<std::uint8_t> bytes_;
    const wobbin::ContactListRecord* saved_;
};

}  // namespace

TEST_F(chatdesk_contacts, OfflineAndHiddenFriendsGoLastInTheOrderMet) {
    // The tree's name decides whether its groups are sorted at all, so it has to be set before
    // sortByPresence is called.
    tree->setName(kFriendTreeName);
    ContactWorld world{{1, 0, 0}, {2, 0, 1}, {3, 0, 4}, {4, 0, 5}, {5, 0, 0}};
    auto* group = dynamic_cast<CV_GroupCtrl*>(add(tree, 0, "CV_GroupCtrl"));
    ASSERT_NE(group, nullptr);
    // 6 has no record: it keeps its place.
    for (std::intptr_t id : {1, 2, 6, 3, 4, 5}) ASSERT_NE(add(group, id, "CV_PeerCtrl"), nullptr);
    auto order = [&] {
        std::vector<std::intptr_t> keys;
        for (CV_TreeCtrl* row : group->children()) keys.push_back(row->key());
        return keys;
    };
    group->sortByPresence();
    // From 1, 2, 6, 3, 4, 5 the offline 1 and 5 and the hidden 3 are moved behind the others. Both
    // halves keep their own order, which gives 2, 6, 4 and then 1, 3, 5.
    EXPECT_EQ(order(), (std::vector<std::intptr_t>{2, 6, 4, 1, 3, 5}));
    // A presence change, then sorting again: the row moves.
    world.peer(0).setStatus(1);
    // Friend 1 is online now but already stands behind 2, 6 and 4 and ahead of 3 and 5, so the
    // order is the same as before.
    group->sortByPresence();
    EXPECT_EQ(order(), (std::vector<std::intptr_t>{2, 6, 4, 1, 3, 5}));
    world.peer(1).setStatus(0);
    group->sortByPresence();
    // Offline rows are taken in the order met, so 2 goes ahead of the rows already at the end.
    EXPECT_EQ(order(), (std::vector<std::intptr_t>{6, 4, 1, 2, 3, 5}));
    EXPECT_EQ(FindFriendRow(tree, 4), group->children()[1]);
    EXPECT_EQ(FindFriendRow(tree, 99), nullptr);

    // All offline: the order stays; and outside the friend tree nothing is sorted.
    ContactWorld allOffline{{1, 0, 0}, {2, 0, 0}, {3, 0, 4}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}};
    const auto before = order();
    // With every row in the offline half there is nothing to move them behind, and they keep the
    // order they had.
    group->sortByPresence();
    EXPECT_EQ(order(), before);
    ContactWorld oneOnline{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 1}};
    tree->setName(kPhonebookTreeName);
    group->sortByPresence();
    EXPECT_EQ(order(), before);
}

// Changing a record doesn't redraw anything: the row finds its friend by key in the module's list
// when refresh is called. The world therefore has to exist before the row is made and for as long
// as it is refreshed.
TEST_F(chatdesk_contacts, FriendRowShadeAndOverlayFollowPresence) {
    ContactWorld world{{7, 0, 1}};
    auto* row = dynamic_cast<CV_PeerCtrl*>(add(tree, 7, "CV_PeerCtrl"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->shade(), nullptr);
    struct Case {
        std::uint8_t status;
        int shadeAlpha;
        const char* overlay;
    };
    const Case cases[] = {{0, -100, nullptr},     {4, -100, nullptr},     {1, 100, nullptr},
                          {2, 100, "ImBusy.gif"}, {3, 100, "ImBusy.gif"}, {5, 100, "ImLeave.gif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        world.peer(0).setStatus(c.status);
        row->refresh();
        EXPECT_EQ(row->shade()->getAlpha(), c.shadeAlpha);
        EXPECT_EQ(row->picture(1)->getAlpha(), c.overlay ? 0 : 100);
        if (c.overlay) {
            EXPECT_NE(std::string(row->picture(1)->getSrc()).find(c.overlay), std::string::npos);
        }
        // A friend row shows head and overlay together.
        EXPECT_TRUE(row->picture(0)->isVisible());
        EXPECT_TRUE(row->picture(1)->isVisible());
        EXPECT_NE(std::string(row->picture(0)->getSrc()).find("FriendHead.gif"), std::string::npos);
    }
    // Without its record the row draws nothing new.
    row->setKey(8);
    world.peer(0).setStatus(0);
    row->refresh();
    EXPECT_EQ(row->shade()->getAlpha(), 100);
}

// What a menu position does depends on the group. Delete is item 3 in group 0 but item 9 in groups
// 1 and 2, so a position means nothing until it is translated together with its group. Positions
// without an entry give None, and so do groups such as 6 or 31 at every position.
TEST_F(chatdesk_contacts, FriendMenuByGroup) {
    using A = CV_PeerCtrl::MenuAction;
    struct Case {
        int group;
        A actions[10];
    };
    const A N = A::None;
    const Case cases[] = {
        {0, {A::Chat, A::Card, A::Profile, A::Delete, N, N, N, N, N, N}},
        {1, {A::Chat, A::Dial, N, N, N, N, A::Card, A::Profile, N, A::Delete}},
        {2, {A::Chat, A::Dial, N, N, N, N, A::Card, A::Profile, N, A::Delete}},
        {6, {N, N, N, N, N, N, N, N, N, N}},
        {31, {N, N, N, N, N, N, N, N, N, N}},
        {255, {N, N, N, N, N, N, N, N, N, N}},
    };
    for (const Case& c : cases) {
        for (int item = 0; item < 10; ++item) {
            EXPECT_EQ(CV_PeerCtrl::menuAction(c.group, item), c.actions[item]) << c.group << " " << item;
        }
    }
}

// The function has three outcomes: null with silent false means the group may be deleted, null
// with silent true refuses without a word, and a text refuses with that message. A caller that
// looks at the returned text alone would take a silent refusal for permission.
TEST_F(chatdesk_contacts, GroupDeleteRules) {
    struct Case {
        const char* tree;
        int group;
        bool members;
        bool silent;
        const char* message;
    };
    // Groups 0 to 2 of the friend tree are refused silently, with or without members. In the
    // phonebook tree group 1 is refused by message even when empty, while group 0 follows the
    // usual rule that a group must be empty first.
    const Case cases[] = {
        {kFriendTreeName, 0, false, true, nullptr},
        {kFriendTreeName, 1, true, true, nullptr},
        {kFriendTreeName, 2, false, true, nullptr},
        {kFriendTreeName, 3, true, false, "删除组前请先清除组内的成员"},
        {kFriendTreeName, 3, false, false, nullptr},
        {kPhonebookTreeName, 1, false, false, "该组为系统缺省组,不能删除"},
        {kPhonebookTreeName, 0, true, false, "删除组前请先清除组内的成员"},
        {kPhonebookTreeName, 0, false, false, nullptr},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a function that forgot to write it would
        // fail the check.
        bool silent = !c.silent;
        const char* message = groupDeleteRefusal(c.tree, c.group, c.members, &silent);
        EXPECT_EQ(silent, c.silent) << c.tree << " " << c.group;
        // EXPECT_STREQ takes null pointers too and counts two nulls as equal, which covers the
        // cases without a message.
        EXPECT_STREQ(message, c.message) << c.tree << " " << c.group;
    }
}

TEST_F(chatdesk_contacts, FriendGroupRenameEndsOnEnterAndChangesOnlyTheDisplay) {
    tree->setName(kFriendTreeName);
    auto* group = dynamic_cast<CV_GroupCtrl*>(tree->addChild(1, "好友", nullptr, "CV_GroupCtrl", nullptr));
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->renameField(), nullptr);
    EXPECT_FALSE(group->renameField()->isVisible());
    // Starting to rename swaps the two text items: the label hides and the edit field appears,
    // filled with the current name.
    group->setRenaming(true);
    EXPECT_TRUE(group->isRenaming());
    EXPECT_TRUE(group->renameField()->isVisible());
    EXPECT_FALSE(group->textElement()->isVisible());
    EXPECT_STREQ(group->renameField()->getSrc(), "好友");
    // The field takes at most 16 bytes, starts its text 2 in and selects in grey.
    auto* field = dynamic_cast<Text*>(group->renameField());
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->layout(), nullptr);
    EXPECT_EQ(field->layout()->drawstartx, 2);
    EXPECT_EQ(field->layout()->selBkColour, 0xCCCCCC);
    field->setSrc("");
    // 17 letters are typed and the last, 'q', is refused because 16 bytes are already in the
    // field.
    for (int i = 0; i < 17; ++i) field->KEY_CHAR('a' + i);
    EXPECT_STREQ(field->getSrc(), "abcdefghijklmnop");
    // Nine two-byte characters are 18 bytes, so the field keeps eight of them. This limit holds
    // for text that is set as well as for typed keys.
    group->renameField()->setSrc("一个很长的新名字啊");
    // 13 is the Enter key. The true result says the field handled it.
    EXPECT_TRUE(group->renameField()->OnKeyDown(13));
    EXPECT_FALSE(group->isRenaming());
    EXPECT_FALSE(group->renameField()->isVisible());
    EXPECT_TRUE(group->textElement()->isVisible());
    EXPECT_STREQ(group->textElement()->getSrc(), "一个很长的新名字") << "the field held 16 bytes of it";
    // text() still gives the name the row was built with. Code that needs the name on screen has
    // to read the text element.
    EXPECT_STREQ(group->text(), "好友");
    // Another key, or Enter while not renaming, ends nothing.
    group->setRenaming(true);
    group->OnKeyDown(65);
    EXPECT_TRUE(group->isRenaming());
    group->setRenaming(false);
    EXPECT_FALSE(group->isRenaming());
}

TEST_F(chatdesk_contacts, NumberRowDialsWhatFollowsItsLabel) {
    struct Case {
        const char* text;
        const char* number;
    };
    // The number is whatever follows the first colon, further colons included, so "a:b:c" dials
    // "b:c". A text without a colon, or with nothing after it, gives an empty number rather than
    // null.
    const Case cases[] = {{"手机:13800138000", "13800138000"}, {"固话:", ""}, {"no label", ""}, {"a:b:c", "b:c"}};
    for (const Case& c : cases) {
        // Every row is added with key 0: a parent accepts children with equal keys.
        auto* row = dynamic_cast<CV_PhoneNumCtrl*>(tree->addChild(0, c.text, nullptr, "CV_PhoneNumCtrl", nullptr));
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->dialNumber(), c.number) << c.text;
    }
    auto* contact = dynamic_cast<CV_LinkMan*>(tree->addChild(0, "x", nullptr, "CV_LinkMan", nullptr));
    ASSERT_NE(contact, nullptr);
    // Number rows lose 40, which is 16 more than the 24 a group takes off its rows, because they
    // lie one level deeper.
    EXPECT_EQ(contact->childGeometry().adjustWidth, -(8 + 16 + 16));
}

// The click is reported as handled although nothing unfolds, so a friend row differs from a group
// here in its effect, not in the return value.
TEST_F(chatdesk_contacts, FriendRowsNeverExpand) {
    ContactWorld world{{7, 0, 1}};
    CV_TreeCtrl* row = add(tree, 7, "CV_PeerCtrl");
    ASSERT_NE(row, nullptr);
    MouseEvent up(MouseEvent::LBUP, 0, 0);
    EXPECT_TRUE(row->OnMouseUpL(&up, 0, 0));
    EXPECT_FALSE(row->isExpanded());
}

namespace {

// The library's phonebook groups as it lends them: the records stay its own, the list is released.
wobbin::PhonebookGroupRecord gLentGroups[2];
// Counts release calls. The rename test sets it back to 0 for each case, so that every rename has
// to release its own list exactly once.
int gReleasedLists = 0;

// Stands in for the library's group query. The nodes are static because the caller walks them
// after this function has returned, and they are linked again on each call. release is a lambda
// without captures, since it has to convert to a plain function pointer; it empties the list and
// counts, but leaves the records alone.
std::int32_t lendPhonebookGroups(wobbin::ImSession*, wobbin::ImList* out) {
    static wobbin::ImListNode nodes[2];
    nodes[0] = {&nodes[1], &gLentGroups[0], nullptr};
    nodes[1] = {nullptr, &gLentGroups[1], nullptr};
    out->first = &nodes[0];
    out->release = [](wobbin::ImList* list) {
        list->first = nullptr;
        ++gReleasedLists;
    };
    return 0;
}

}  // namespace

TEST_F(chatdesk_contacts, PhonebookGroupRenameKeepsTheFullNameOnScreenAndTenBytesInTheRecord) {
    wobbin::ImSession session{};
    session.GetPhonebookGroups = lendPhonebookGroups;
    // The session is a local of this test, so the module's old pointer has to be back in place
    // before the test returns; otherwise later tests would reach a dead object.
    wobbin::ImSession* saved = moduleState().im;
    moduleState().im = &session;
    struct Case {
        const char* typed;
        const char* stored;
    };
    // The record takes ten bytes, cut on a character boundary: twelve letters become ten, six
    // two-byte characters become five, and nine letters with a two-byte character make 11, so that
    // character goes. Every typed name fits the field's 16 bytes, so the label shows it whole.
    const Case cases[] = {{"abcdefghijkl", "abcdefghij"}, {"一二三四五六", "一二三四五"}, {"abcdefghi一", "abcdefghi"}};
    tree->setName(kPhonebookTreeName);
    auto* group = dynamic_cast<CV_GroupCtrl*>(tree->addChild(2, "old", nullptr, "CV_GroupCtrl", nullptr));
    ASSERT_NE(group, nullptr);
    for (const Case& c : cases) {
        // Clears both records, so a name stored by the case before can't satisfy this one.
        std::memset(gLentGroups, 0, sizeof gLentGroups);
        gLentGroups[0].bytes[0] = 1;
        // Byte 0 of a record is the group's id. The row has key 2, so the second record is the one
        // to be renamed, which shows that the match goes by id and not by position.
        gLentGroups[1].bytes[0] = 2;
        gReleasedLists = 0;
        group->setRenaming(true);
        group->renameField()->setSrc(c.typed);
        group->renameField()->OnLostFocus();  // the field losing the focus ends renaming
        EXPECT_FALSE(group->isRenaming());
        EXPECT_STREQ(group->textElement()->getSrc(), c.typed);
        EXPECT_STREQ(gLentGroups[1].name(), c.stored);
        EXPECT_STREQ(gLentGroups[0].name(), "");  // another group's record is untouched
        EXPECT_EQ(gReleasedLists, 1);
    }
    moduleState().im = saved;
}

// --- Building the trees ---------------------------------------------------------------------------------

namespace {

// Lists the keys of the direct children in their present order, so one comparison checks both
// content and sorting. The node is used unchecked, so callers make sure it exists.
std::vector<std::intptr_t> keysOf(const CV_TreeCtrl* node) {
    std::vector<std::intptr_t> keys;
    for (CV_TreeCtrl* row : node->children()) keys.push_back(row->key());
    return keys;
}

// What the trees ask of the library, answered from the test's own records.
struct LibraryCalls {
    std::vector<std::string> calls;
    // What the two adding callbacks return; a test sets it below 0 to play a library that reports
    // failure. Deleting a phonebook group gives 0 regardless.
    std::int32_t addResult = 0;
    std::uint8_t idAfterAdd = 0;  // 0: the id as given
};
// Global because the session holds plain function pointers, and lambdas that convert to those
// can't capture anything. Tests assign {} before each step to drop the old calls and settings.
LibraryCalls gLibrary;

// Builds a session with three working group functions. Value initialisation leaves the other
// pointers null, so a test using it must keep to code that calls just these.
wobbin::ImSession groupSession() {
    wobbin::ImSession session{};
    session.ModifyFriendGroup = [](wobbin::ImSession*, std::int32_t action, const char* name, std::uint8_t* id) {
        // Written down before the next line may replace the id, so the log shows the id the client
        // asked for. Action 0 adds a group and 1 deletes one.
        gLibrary.calls.push_back("ModifyFriendGroup " + std::to_string(action) + " " + name + " " +
                                 std::to_string(*id));
        if (action == 0 && gLibrary.idAfterAdd) *id = gLibrary.idAfterAdd;
        return gLibrary.addResult;
    };
    session.AddPhonebookGroup = [](wobbin::ImSession*, const char* name, wobbin::PhonebookGroupRecord* out) {
        gLibrary.calls.push_back(std::string("AddPhonebookGroup ") + name);
        // The new group's id comes back through the record's first byte, and the phonebook row is
        // expected to take 4 as its key.
        out->bytes[0] = 4;
        return gLibrary.addResult;
    };
    session.DeletePhonebookGroup = [](wobbin::ImSession*, std::uint8_t id) {
        gLibrary.calls.push_back("DeletePhonebookGroup " + std::to_string(id));
        return 0;
    };
    return session;
}

}  // namespace

TEST_F(chatdesk_contacts, FriendTreeFromTheFixtureWorld) {
    tree->setName(kFriendTreeName);
    // Friend 3 is in group 7, which the groups below don't list. In group 9 the offline friend 5
    // is listed first, so the expected 6, 8, 5 needs the sorting to run after the rows are made.
    ContactWorld world{{1, 0, 1}, {2, 3, 0}, {3, 7, 1}, {4, 3, 1}, {5, 9, 0}, {6, 9, 2}, {8, 9, 1}};
    world.groups({{3, "同学"}, {9, "家人"}, {1, "电话"}});
    buildFriendTree(tree, world.list());
    // Group 0 is put first by the builder itself, without being listed; the others follow in the
    // record's order, not by id.
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{0, 3, 9, 1}));
    EXPECT_STREQ(tree->children()[0]->text(), "好友");
    EXPECT_STREQ(tree->children()[2]->text(), "家人");
    EXPECT_EQ(keysOf(tree->children()[0]), (std::vector<std::intptr_t>{1}));
    EXPECT_EQ(keysOf(tree->children()[1]), (std::vector<std::intptr_t>{4, 2}));
    // Group 9 is the second of three: it is sorted too.
    EXPECT_EQ(keysOf(tree->children()[2]), (std::vector<std::intptr_t>{6, 8, 5}));
    EXPECT_TRUE(keysOf(tree->children()[3]).empty());
    // Friend 3's group 7 has no row: it is left out.
    EXPECT_EQ(FindFriendRow(tree, world.list(), 3), nullptr);
    CV_PeerCtrl* six = FindFriendRow(tree, world.list(), 6);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six, tree->children()[2]->children()[0]);
    EXPECT_STREQ(six->text(), "nick");
    EXPECT_EQ(six->picture(1)->getAlpha(), 0);  // busy overlay drawn at build
    EXPECT_EQ(six->getItemStyle()->heightPercent, -1);
    EXPECT_EQ(tree->children()[2]->childGeometry().height, 24);

    // A presence push: the record changes, the row is redrawn and the groups sorted again.
    world.peer(5).setStatus(0);
    // refresh redraws this one row and leaves its place alone; the next call orders the groups.
    // Both are needed after a presence change.
    FindFriendRow(tree, world.list(), 6)->refresh();
    sortFriendGroups(tree);
    // Taken in the order met: 6, now offline, goes ahead of 5, which was at the end already.
    EXPECT_EQ(keysOf(tree->children()[2]), (std::vector<std::intptr_t>{8, 6, 5}));
    EXPECT_EQ(six->shade()->getAlpha(), -100);
}

TEST_F(chatdesk_contacts, FriendTreeFromBadRecords) {
    tree->setName(kFriendTreeName);
    buildFriendTree(tree, nullptr);
    buildFriendTree(nullptr, nullptr);
    EXPECT_TRUE(tree->children().empty());
    // A count byte past 32 groups reads only the 32 the record holds.
    {
        ContactWorld world{{1, 200, 1}};
        world.list()->setGroupCount(255);
        for (int i = 0; i < 32; ++i) world.list()->setGroup(i, static_cast<std::uint8_t>(200 + i), "g");
        buildFriendTree(tree, world.list());
        // 32 listed groups and the default one make 33. The friend's group, 200, is the first
        // listed and so the second row.
        EXPECT_EQ(tree->children().size(), 33u);
        EXPECT_EQ(keysOf(tree->children()[1]), (std::vector<std::intptr_t>{1}));
    }
    // A nickname without a terminator reads as empty (the record's accessor); group id 255 without a
    // row is left out.
    {
        ContactWorld world{{1, 0, 1}, {2, 255, 1}};
        // Fills the 21 bytes of the nickname field, from byte 11 on, and leaves no terminator in
        // it.
        std::memset(world.peer(0).bytes + 11, 'x', 21);
        // The tree still holds the 33 rows of the block before. One row afterwards shows that
        // building starts by clearing what was there.
        buildFriendTree(tree, world.list());
        ASSERT_EQ(tree->children().size(), 1u);
        ASSERT_EQ(tree->children()[0]->children().size(), 1u);
        EXPECT_STREQ(tree->children()[0]->children()[0]->text(), "");
    }
    // No groups at all, and many friends.
    {
        ContactWorld world{};
        buildFriendTree(tree, world.list());
        EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{0}));
    }
    {
        ContactWorld world(10000);
        buildFriendTree(tree, world.list());
        ASSERT_EQ(keysOf(tree), (std::vector<std::intptr_t>{0}));
        const auto keys = keysOf(tree->children()[0]);
        // The statuses run through 0 to 5, so friend 1 is offline and friend 2, with status 1,
        // comes first. The last position that is offline or hidden is 9996, since 9996 % 6 is 0,
        // and its id is 9997.
        ASSERT_EQ(keys.size(), 10000u);
        EXPECT_EQ(keys.front(), 2);    // status 1
        EXPECT_EQ(keys.back(), 9997);  // the last friend with status 0
        tree->children()[0]->setExpanded(true);
        // The group has to be expanded for its rows to count. Friend rows are 24 high and 2 apart,
        // so the height is 18 + 260000 + 2 = 260020.
        EXPECT_EQ(tree->relayout(), 18 + 10000 * 26 + 2);
    }
}

// Friend groups get the lowest free id from 6 to 31, chosen by the client and offered to the
// library, which may replace it. Phonebook groups get their id from the library alone. In both
// trees a new group opens in renaming.
TEST_F(chatdesk_contacts, AddingAndDeletingGroups) {
    wobbin::ImSession session = groupSession();
    tree->setName(kFriendTreeName);
    ContactWorld world{};
    world.groups({{3, "同学"}});
    buildFriendTree(tree, world.list());

    gLibrary = {};
    CV_GroupCtrl* made = addContactGroup(tree, "新建组", &session);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->key(), 6);
    EXPECT_TRUE(made->isRenaming());
    EXPECT_EQ(gLibrary.calls, (std::vector<std::string>{"ModifyFriendGroup 0 新建组 6"}));

    // A negative result: the row takes the id byte the library left (another id it chose, or the
    // same one) and stays.
    gLibrary = {};
    gLibrary.idAfterAdd = 12;
    gLibrary.addResult = -1;
    // 6 is taken by the first group, so 7 is offered here; the library writes 12 over it and the
    // row follows. 7 stays free, and the next group gets it.
    ASSERT_NE(addContactGroup(tree, "b", &session), nullptr);
    EXPECT_NE(tree->findChild(12), nullptr);
    EXPECT_EQ(tree->findChild(7), nullptr);
    gLibrary = {};
    gLibrary.addResult = -1;
    CV_GroupCtrl* same = addContactGroup(tree, "c", &session);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->key(), 7);
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{0, 3, 6, 12, 7}));

    // Every id from 6 to 31 taken: nothing is added and the library is not asked.
    for (int id = 6; id <= 31; ++id) {
        // Fills the gaps only. The ids made above must not be added twice, since the tree would
        // accept equal keys.
        if (!tree->findChild(id)) tree->addChild(id, "g", nullptr, "CV_GroupCtrl", nullptr);
    }
    gLibrary = {};
    EXPECT_EQ(freeFriendGroupId(tree), -1);
    EXPECT_EQ(addContactGroup(tree, "d", &session), nullptr);
    EXPECT_TRUE(gLibrary.calls.empty());

    gLibrary = {};
    EXPECT_EQ(deleteContactGroup(tree, 6, &session), 1);
    EXPECT_EQ(tree->findChild(6), nullptr);
    // The library is given the row's text together with its id when a group is deleted.
    EXPECT_EQ(gLibrary.calls, (std::vector<std::string>{"ModifyFriendGroup 1 新建组 6"}));
    // The row is gone, so a second delete finds nothing and gives 0.
    EXPECT_EQ(deleteContactGroup(tree, 6, &session), 0);

    // The phonebook tree takes the id of the library's record.
    tree->removeAllChildren();
    tree->setName(kPhonebookTreeName);
    gLibrary = {};
    CV_GroupCtrl* phoneGroup = addContactGroup(tree, "新建组", &session);
    ASSERT_NE(phoneGroup, nullptr);
    EXPECT_EQ(phoneGroup->key(), 4);
    EXPECT_EQ(deleteContactGroup(tree, 4, &session), 1);
    EXPECT_EQ(gLibrary.calls, (std::vector<std::string>{"AddPhonebookGroup 新建组", "DeletePhonebookGroup 4"}));
    // Another tree: nothing.
    tree->setName(kPickerTreeName);
    EXPECT_EQ(addContactGroup(tree, "x", &session), nullptr);
}

namespace {

wobbin::PhonebookGroupRecord gBookGroups[2];
wobbin::PhonebookEntry gBookEntries[2];
// Counts every list handed back, group lists and contact lists alike, so the test can tell when
// each kind is let go.
int gBookReleases = 0;

// Writes the records byte by byte. A group is its id in byte 0 and its name from byte 1; an entry
// is its group in byte 0, then text fields of 21 bytes from 1, 22 and 64. The 21 bytes from 43
// stay zero, so the contact has no second number, and everything is cleared first so that nothing
// is left from an earlier run.
void fillBook() {
    std::memset(gBookGroups, 0, sizeof gBookGroups);
    std::memset(gBookEntries, 0, sizeof gBookEntries);
    gBookGroups[0].bytes[0] = 1;
    wobbin::detail::putText(gBookGroups[0].bytes + 1, 11, "默认");
    gBookGroups[1].bytes[0] = 2;
    wobbin::detail::putText(gBookGroups[1].bytes + 1, 11, "朋友");
    gBookEntries[0].bytes[0] = 2;
    wobbin::detail::putText(gBookEntries[0].bytes + 1, 21, "张三");
    wobbin::detail::putText(gBookEntries[0].bytes + 22, 21, "13800138000");
    wobbin::detail::putText(gBookEntries[0].bytes + 64, 21, "5551234");
    gBookEntries[1].bytes[0] = 2;
    wobbin::detail::putText(gBookEntries[1].bytes + 1, 21, "李四");
}

}  // namespace

TEST_F(chatdesk_contacts, PhonebookTreeShowsGroupsContactsAndNumbers) {
    fillBook();
    gBookReleases = 0;
    wobbin::ImSession session{};
    session.GetPhonebookGroups = [](wobbin::ImSession*, wobbin::ImList* out) {
        static wobbin::ImListNode nodes[2];
        nodes[0] = {&nodes[1], &gBookGroups[0], nullptr};
        nodes[1] = {nullptr, &gBookGroups[1], nullptr};
        *out = {&nodes[0], [](wobbin::ImList*) { ++gBookReleases; }};
        return 0;
    };
    // The builder asks once for each group. Group 1 gets an empty list that still has a release
    // function, so empty lists are counted as well.
    session.GetPhonebookContacts = [](wobbin::ImSession*, std::uint8_t group, wobbin::ImList* out) {
        static wobbin::ImListNode nodes[2];
        nodes[0] = {&nodes[1], &gBookEntries[0], nullptr};
        nodes[1] = {nullptr, &gBookEntries[1], nullptr};
        *out = {group == 2 ? &nodes[0] : nullptr, [](wobbin::ImList*) { ++gBookReleases; }};
        return 0;
    };
    tree->setName(kPhonebookTreeName);
    buildPhonebookTree(tree, &session);
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{1, 2}));
    // The group list is let go at once; the contact lists, whose entries the rows point at, stay.
    EXPECT_EQ(gBookReleases, 1);
    CV_TreeCtrl* friends = tree->children()[1];
    ASSERT_EQ(friends->children().size(), 2u);
    CV_TreeCtrl* zhang = friends->children()[0];
    EXPECT_STREQ(zhang->getClassName(), "CV_LinkMan");
    // A contact's key is the address of its library entry. The entry therefore has to stay alive
    // as long as the row, which is why its list can't be released after building.
    EXPECT_EQ(zhang->key(), reinterpret_cast<std::intptr_t>(&gBookEntries[0]));
    EXPECT_EQ(zhang->data(), &gBookEntries[0]);
    EXPECT_STREQ(zhang->text(), "张三");
    // Every contact gets all three number rows, also where a number is empty. Their keys are 0 to
    // 2 by kind and so repeat from one contact to the next.
    ASSERT_EQ(zhang->children().size(), 3u);
    EXPECT_STREQ(zhang->children()[0]->text(), "手机:13800138000");
    EXPECT_STREQ(zhang->children()[1]->text(), "固话:");
    EXPECT_STREQ(zhang->children()[2]->text(), "小灵通:5551234");
    EXPECT_EQ(keysOf(zhang), (std::vector<std::intptr_t>{0, 1, 2}));
    EXPECT_STREQ(dynamic_cast<CV_PhoneNumCtrl*>(zhang->children()[0])->dialNumber(), "13800138000");
    // A rebuild clears the rows first and lets the old contact lists go.
    buildPhonebookTree(tree, &session);
    // One release from the first build, then the two old contact lists, then the new group list:
    // 4. Clearing the tree lets go of the two new contact lists and makes 6.
    EXPECT_EQ(gBookReleases, 1 + 2 + 1);
    tree->removeAllChildren();
    EXPECT_EQ(gBookReleases, 1 + 2 + 1 + 2);
}

// --- Events -------------------------------------------------------------------------------------------

TEST_F(chatdesk_contacts, EventTexts) {
    // Event data travels as an integer, so the account text is passed by its address and has to
    // outlive the call.
    char account[] = "10551234";
    struct Case {
        std::int32_t code;
        std::intptr_t subCode;
        std::intptr_t data;
        const char* text;  // null: no message
    };
    // The sub code picks the text for most events. Two use data as well: 1226 has a message only
    // when data isn't 0, and 1305 with sub code 0 puts the account into the text, or leaves the
    // gap closed when data is 0. For 1232 and 1305 an unlisted sub code gives a general failure
    // text, while for 1225 and 1236 it gives no message.
    const Case cases[] = {
        {1225, 0, 0, nullptr},
        {1225, 1, 0, "用户不存在"},
        {1225, 2, 0, "密码错误"},
        {1225, 3, 0, nullptr},
        {1225, 4, 0, "获得列表数据失败"},
        {1225, 5, 0, "操作错误"},
        {1225, 255, 0, "服务器异常错误"},
        {1226, 0, 1, "你的账号已经从另外一个地方登陆\n请重新登陆"},
        {1226, 0, 0, nullptr},
        {1231, 0, 0, "客户端需要更新"},
        {1232, 0, 0, "充值成功"},
        {1232, 1, 0, "您所输入的充值卡密码有误"},
        {1232, 2, 0, "无效的卡"},
        {1232, 3, 0, "充值失败"},
        {1232, 4, 0, "该卡已被充值"},
        {1232, 255, 0, "充值超时"},
        {1232, 7, 0, "充值失败,请重试!"},
        {1236, 2, 0, nullptr},
        {1236, 3, 0, "注册账号超时"},
        {1236, 4, 0, "获取局号列表超时"},
        {1236, 5, 0, "检查账号是否可注册超时"},
        {1236, 6, 0, "获取系统提供的账号超时"},
        {1236, 7, 0, nullptr},
        {1305, 0, reinterpret_cast<std::intptr_t>(account), "恭喜您,账号10551234注册成功"},
        {1305, 0, 0, "恭喜您,账号注册成功"},
        {1305, 1, 0, "账号已经存在"},
        {1305, 2, 0, "注册的电话号码非法"},
        {1305, 3, 0, "局号错误"},
        {1305, 9, 0, "注册失败"},
        {1306, 0, 0, "所查看的账号可以注册"},
        {1308, 0, 0, "所查看的账号失败，不可以注册"},
        {1309, 0, 0, "修改密码成功"},
        {1309, 1, 0, "修改密码失败,请重试"},
        {1309, 255, 0, "修改密码超时,请稍后再试"},
        {1309, 2, 0, "修改密码失败"},
        {1310, 0, 0, "修改个人信息成功"},
        {1310, 1, 0, "电话不合法,请修改后再试"},
        {1310, 2, 0, "修改个人信息失败"},
        {1310, 3, 0, "修改个人信息超时,请稍后再试"},
        {1234, 0, 0, nullptr},
        {1235, 0, 0, nullptr},
        {1240, 0, 0, nullptr},
        {1311, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const wobbin::ImEvent event{c.code, c.subCode, c.data};
        char out[128] = "untouched";
        const bool shown = imEventMessage(event, out, sizeof out);
        // The return value, not the buffer, tells whether there is something to show; the buffer
        // isn't looked at when it is false.
        EXPECT_EQ(shown, c.text != nullptr) << c.code << "/" << c.subCode;
        if (c.text) {
            EXPECT_STREQ(out, c.text) << c.code << "/" << c.subCode;
        }
    }
}

TEST_F(chatdesk_contacts, AcceptedFriendRequestIsToldOnlyWhenTheFriendWasAdded) {
    // Static so that the lambda below can use them without a capture, which a function pointer
    // wouldn't allow. Because statics survive a repeated run of the test, the calls are cleared
    // before use.
    static std::vector<std::string> calls;
    static std::int32_t result = 0;
    wobbin::ImSession session{};
    session.ModifyFriend = [](wobbin::ImSession*, std::int32_t action, std::intptr_t subject, std::int32_t group) {
        calls.push_back(std::to_string(action) + " " + std::to_string(subject) + " " + std::to_string(group));
        return result;
    };
    calls.clear();
    // Sub code 1 is the acceptance. The function then adds friend 77 to group 0 through the
    // library and words its answer by that result, so asking for the message also changes the
    // friend list and must happen once per event.
    EXPECT_STREQ(friendAnswerMessage({1286, 1, 77}, &session), "对方接受您的好友邀请");
    EXPECT_EQ(calls, (std::vector<std::string>{"0 77 0"}));
    result = -1;
    EXPECT_STREQ(friendAnswerMessage({1286, 1, 77}, &session), "加为好友请求失败");
    // Without a session the friend can't be added, so this gives the failure text even though the
    // other side accepted.
    EXPECT_STREQ(friendAnswerMessage({1286, 1, 77}, nullptr), "加为好友请求失败");
    EXPECT_STREQ(friendAnswerMessage({1286, 2, 0}, &session), "对方拒绝您的好友邀请\n");
    EXPECT_STREQ(friendAnswerMessage({1286, 3, 0}, &session), "加为好友请求失败");
    EXPECT_STREQ(friendAnswerMessage({1286, 255, 0}, &session), "加为好友请求超时");
    EXPECT_EQ(friendAnswerMessage({1286, 4, 0}, &session), nullptr);
    // The two acceptances with a session made one call each. Refusal, failure, timeout and the
    // unknown sub code don't reach the library.
    EXPECT_EQ(calls.size(), 2u);
}

// One presence event does the whole update: it writes the status into the record, redraws the
// friend's row and sorts the groups. The sub code carries the new status and data the address of
// the user id.
TEST_F(chatdesk_contacts, PresencePushMovesTheRowAndSetsShadeAndOverlay) {
    tree->setName(kFriendTreeName);
    ContactWorld world{{1, 0, 1}, {2, 0, 1}, {3, 0, 1}};
    buildFriendTree(tree, world.list());
    CV_TreeCtrl* group = tree->children()[0];
    std::uint32_t id = 1;
    struct Case {
        std::intptr_t status;
        int shadeAlpha;
        int overlayAlpha;
        std::vector<std::intptr_t> order;
    };
    // The cases run on one tree, so each order starts from the one before. The first sends friend
    // 1 offline and behind 2 and 3; coming back doesn't lift it again, because sorting only parts
    // the rows into two halves and keeps the order inside each.
    const Case cases[] = {
        {0, -100, 100, {2, 3, 1}}, {1, 100, 100, {2, 3, 1}}, {4, -100, 100, {2, 3, 1}},
        {2, 100, 0, {2, 3, 1}},    {3, 100, 0, {2, 3, 1}},   {5, 100, 0, {2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(applyPresenceEvent(tree, world.list(), {1229, c.status, reinterpret_cast<std::intptr_t>(&id)}), 1);
        EXPECT_EQ(world.peer(0).status(), c.status);
        CV_PeerCtrl* row = FindFriendRow(tree, world.list(), 1);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->shade()->getAlpha(), c.shadeAlpha);
        EXPECT_EQ(row->picture(1)->getAlpha(), c.overlayAlpha);
        EXPECT_EQ(keysOf(group), c.order);
    }
    // 2 goes offline through 1228: it moves to the end.
    id = 2;
    EXPECT_EQ(applyPresenceEvent(tree, world.list(), {1228, 0, reinterpret_cast<std::intptr_t>(&id)}), 1);
    // Friend 1 was left at status 5, which counts as present, so 2 goes behind both 3 and 1.
    EXPECT_EQ(keysOf(group), (std::vector<std::intptr_t>{3, 1, 2}));
    // Nothing for a null pointer, an unknown friend, another event or a status past a byte.
    id = 99;
    EXPECT_EQ(applyPresenceEvent(tree, world.list(), {1229, 1, reinterpret_cast<std::intptr_t>(&id)}), 0);
    EXPECT_EQ(applyPresenceEvent(tree, world.list(), {1229, 1, 0}), 0);
    id = 3;
    EXPECT_EQ(applyPresenceEvent(tree, world.list(), {1245, 0, reinterpret_cast<std::intptr_t>(&id)}), 0);
    // 256 doesn't fit the record's status byte; cut to a byte it would be 0 and show the friend as
    // offline. The event is refused, and the last check confirms that friend 3 still has status 1.
    EXPECT_EQ(applyPresenceEvent(tree, world.list(), {1229, 256, reinterpret_cast<std::intptr_t>(&id)}), 0);
    EXPECT_EQ(applyPresenceEvent(tree, nullptr, {1229, 0, reinterpret_cast<std::intptr_t>(&id)}), 0);
    EXPECT_EQ(world.peer(2).status(), 1);
}

// The question comes before anything else, and the library is asked to delete only after a yes and
// while it is online. The record supplies the group to pass on and the name for the question, so
// the row needs it.
TEST_F(chatdesk_contacts, DeletingAFriendAsksFirstAndNeedsTheLibraryOnline) {
    static std::vector<std::string> calls;
    static std::int32_t online = 1;
    wobbin::ImSession session{};
    session.IsOnline = [](wobbin::ImSession*) { return online; };
    session.ModifyFriend = [](wobbin::ImSession*, std::int32_t action, std::intptr_t subject, std::int32_t group) {
        calls.push_back(std::to_string(action) + " " + std::to_string(subject) + " " + std::to_string(group));
        return 0;
    };
    wobbin::ImSession* saved = moduleState().im;
    moduleState().im = &session;
    ContactWorld world{{7, 2, 1}};
    // The number shown to the user is zone and number written together: 10 and 551234 give
    // 10551234.
    world.peer(0).setZone(10);
    world.peer(0).setNumber(551234);
    world.peer(0).setNickname("小明");
    auto* row = dynamic_cast<CV_PeerCtrl*>(add(tree, 7, "CV_PeerCtrl"));
    ASSERT_NE(row, nullptr);
    struct Case {
        int answer;
        std::int32_t online;
        std::vector<std::string> calls;
    };
    // The expected call reads action 1, friend 7, group 2. An answer of no and a library that is
    // offline both leave the list empty.
    const Case cases[] = {{IDYES, 1, {"1 7 2"}}, {IDNO, 1, {}}, {IDYES, 0, {}}};
    for (const Case& c : cases) {
        calls.clear();
        online = c.online;
        platform::clearRecordedMessageBoxes();
        // The answer has to be queued before the call, since a headless run has nobody to press a
        // button. Clearing the record first makes the count of one below mean this case alone.
        platform::queueHeadlessMessageBoxAnswers({c.answer});
        // The result is 1 in all three cases, also after a no: it says that the question was
        // asked, not that the friend is gone.
        EXPECT_EQ(row->deleteFriend(), 1);
        const auto boxes = platform::recordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "你确定要删除好友10551234[小明]吗?\n");
        EXPECT_EQ(boxes[0].caption, "Quillora");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO));
        EXPECT_EQ(calls, c.calls);
    }
    // Without its record the row asks nothing.
    platform::clearRecordedMessageBoxes();
    row->setKey(8);
    // No record has id 8, so the row gives 0 and no box appears.
    EXPECT_EQ(row->deleteFriend(), 0);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    moduleState().im = saved;
}

// Item 1 of the group menu deletes and item 2 renames. Deleting goes through the refusal rules
// first, and those depend on the name of the tree the group is in.
TEST_F(chatdesk_contacts, GroupMenuDeletesOnlyWhatMayGoAndRenames) {
    wobbin::ImSession session = groupSession();
    wobbin::ImSession* saved = moduleState().im;
    moduleState().im = &session;
    tree->setName(kPhonebookTreeName);
    auto* standard = dynamic_cast<CV_GroupCtrl*>(tree->addChild(1, "默认", nullptr, "CV_GroupCtrl", nullptr));
    auto* full = dynamic_cast<CV_GroupCtrl*>(tree->addChild(2, "朋友", nullptr, "CV_GroupCtrl", nullptr));
    auto* empty = dynamic_cast<CV_GroupCtrl*>(tree->addChild(3, "空", nullptr, "CV_GroupCtrl", nullptr));
    ASSERT_TRUE(standard && full && empty);
    ASSERT_NE(add(full, 10, "CV_LinkMan"), nullptr);
    gLibrary = {};
    // The first group is refused because it is the standard one, the second because it holds a
    // contact. Neither attempt may reach the library or remove a row.
    standard->onMenuItem(1);
    full->onMenuItem(1);
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{1, 2, 3}));
    EXPECT_TRUE(gLibrary.calls.empty());
    empty->onMenuItem(1);
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{1, 2}));
    EXPECT_EQ(gLibrary.calls, (std::vector<std::string>{"DeletePhonebookGroup 3"}));
    full->onMenuItem(2);
    EXPECT_TRUE(full->isRenaming());
    // In the friend tree the default groups go silently nowhere.
    tree->setName(kFriendTreeName);
    // Takes the group out directly, without the menu and its rules, so that the standard group is
    // the only row left to try.
    tree->removeChild(full);
    gLibrary = {};
    // The same row was refused as the phonebook's standard group before; now the tree has the
    // friend tree's name and the friend rules apply to it. They are looked up at each click, not
    // fixed when the row is made.
    standard->onMenuItem(1);
    EXPECT_EQ(keysOf(tree), (std::vector<std::intptr_t>{1}));
    EXPECT_TRUE(gLibrary.calls.empty());
    moduleState().im = saved;
}

TEST_F(chatdesk_contacts, DeletingAContactAsksAndRemovesItsRowAndEntry) {
    static std::vector<const wobbin::PhonebookEntry*> deleted;
    wobbin::ImSession session{};
    session.DeletePhonebookContact = [](wobbin::ImSession*, const wobbin::PhonebookEntry* entry) {
        deleted.push_back(entry);
        return 0;
    };
    wobbin::ImSession* saved = moduleState().im;
    moduleState().im = &session;
    tree->setName(kPhonebookTreeName);
    wobbin::PhonebookEntry entry{};
    entry.bytes[0] = 2;
    CV_TreeCtrl* group = tree->addChild(2, "朋友", nullptr, "CV_GroupCtrl", nullptr);
    ASSERT_NE(group, nullptr);
    auto* contact = dynamic_cast<CV_LinkMan*>(
        group->addChild(reinterpret_cast<std::intptr_t>(&entry), "张三", nullptr, "CV_LinkMan", nullptr));
    ASSERT_NE(contact, nullptr);
    // The row keeps a pointer to the entry, and that same pointer is what the library gets when
    // the contact is deleted.
    contact->setData(&entry);
    deleted.clear();
    platform::clearRecordedMessageBoxes();
    platform::queueHeadlessMessageBoxAnswers({IDNO});
    // A no gives 0 here, where deleting a friend gives 1 after a no; the two results can't be read
    // the same way.
    EXPECT_EQ(contact->deleteContact(), 0);
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(group->children().size(), 1u);
    platform::queueHeadlessMessageBoxAnswers({IDYES});
    EXPECT_EQ(contact->deleteContact(), 1);
    // Compares addresses: the library must get the very entry, not a copy of it.
    EXPECT_EQ(deleted, (std::vector<const wobbin::PhonebookEntry*>{&entry}));
    EXPECT_TRUE(group->children().empty());
    const auto boxes = platform::recordedMessageBoxes();
    // The record was cleared once before the first question, so both questions are in it.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "你确定要删除联系人[张三]吗?\n");
    moduleState().im = saved;
}

// Painted the way the main window paints its tree, each row shows its whole name: the group rows and
// the phonebook rows too, which leave the per-frame update, and each character beside the one before.
TEST_F(chatdesk_contacts, EveryRowDrawsItsWholeName) {
    tree->setName(kFriendTreeName);
    tree->Item2D::setSize(236, 200);
    ContactWorld world{{1, 0, 1}, {2, 0, 0}, {3, 3, 1}};
    world.groups({{3, "同学"}});
    world.peer(0).setNickname("Hong");
    world.peer(1).setNickname("Tom Li");
    world.peer(2).setNickname("张小明");
    buildFriendTree(tree, world.list());
    // A phonebook group with a contact and one of its numbers, as the phonebook tree makes them.
    CV_TreeCtrl* book = tree->addChild(7, "同事", nullptr, "CV_GroupCtrl", nullptr);
    ASSERT_NE(book, nullptr);
    CV_TreeCtrl* contact = book->addChild(0, "王老师", nullptr, "CV_LinkMan", nullptr);
    ASSERT_NE(contact, nullptr);
    ASSERT_NE(contact->addChild(0, "手机:138", nullptr, "CV_PhoneNumCtrl", nullptr), nullptr);
    MouseEvent up(MouseEvent::LBUP, 0, 0);
    // Rows in folded groups are hidden and wouldn't be painted. The contact needs a click of its
    // own, because its number row lies one level deeper.
    for (CV_TreeCtrl* group : tree->children()) group->OnMouseUpL(&up, 0, 0);
    contact->OnMouseUpL(&up, 0, 0);
    // The window loop's passes: rows finish their creation in their first one.
    for (int pass = 0; pass < 3; ++pass) root.update();

    // Has to come before painting, since the test measures the ink the text leaves on the surface.
    installTextDrawing();
    const int width = tree->getWidth();
    const int height = tree->getHeight();
    Graphics graphics(0, width, height);
    graphics.clip(0, 0, width, height);
    // White everywhere first, so that any dark pixel found later was drawn by the tree.
    graphics.fillRect(0, 0, width, height, 0xFFFFFF, 0);
    tree->paint(&graphics);
    auto* surface = dynamic_cast<MemGraph*>(graphics.getGrapics());
    ASSERT_NE(surface, nullptr);
    // Pixels have 5 bits of red, 6 of green and 5 of blue. Halving green puts all three on a scale
    // up to 31, so white adds up to 93. The surface is as wide as the tree, which makes width the
    // length of a pixel row.
    auto dark = [&](int x, int y) {
        const std::uint16_t p = surface->pixels()[y * width + x];
        return (p >> 11) + ((p >> 5) & 0x3F) / 2 + (p & 0x1F) < 48;  // below half of white's 93
    };
    std::vector<CV_TreeCtrl*> rows;
    // A std::function because the lambda calls itself and needs a name to do so. It puts each row
    // ahead of the rows below it.
    std::function<void(CV_TreeCtrl*)> collect = [&](CV_TreeCtrl* node) {
        for (CV_TreeCtrl* row : node->children()) {
            rows.push_back(row);
            collect(row);
        }
    };
    collect(tree);
    // Three groups, three friends, one contact and one number row.
    ASSERT_EQ(rows.size(), 8u);
    for (CV_TreeCtrl* row : rows) {
        const std::string name = row->text();
        SCOPED_TRACE(name);
        ASSERT_TRUE(row->isVisible());
        Text* text = row->textElement();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getHeight(), row->getHeight()) << "the text is as high as its row";
        // Where the text element lies on the tree's surface.
        int left = text->getX(), top = text->getY();
        // Follows getParent, not owner. A row lies in the client area and not inside its group's
        // row, so adding up the owners would count the indents twice.
        for (Item* at = row; at != tree; at = at->getParent()) {
            left += at->getX();
            top += at->getY();
        }
        // 12-pixel characters: a two-byte one takes a full cell, any other half of one.
        int cells = 0;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // A byte from 0x81 up starts a two-byte character if another byte follows. "手机:138"
            // comes to 2 * 12 + 4 * 6 = 48 pixels, "Hong" to 24.
            const bool pair = static_cast<unsigned char>(name[i]) >= 0x81 && i + 1 < name.size();
            cells += pair ? 12 : 6;
            if (pair) ++i;
        }
        int first = -1, last = -1;
        // Goes through the text's box column by column and keeps the first and the last column
        // with ink; one dark pixel is enough, so the rest of that column is skipped. The bounds
        // are held to the surface, since the pixels are indexed directly.
        for (int x = left; x < std::min(left + text->getWidth(), width); ++x)
            for (int y = top; y < std::min(top + text->getHeight(), height); ++y)
                if (dark(x, y)) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        ASSERT_GE(first, 0) << "no ink in the name's place";
        EXPECT_LT(first - left, 4);
        // The last character's ink may stop short of its cell's end, by less than a cell.
        EXPECT_GT(last - first + 1, cells - 6);
        EXPECT_LE(last - left, cells);
    }
}
