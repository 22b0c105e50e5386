// The class chain: the contracted order of the virtual operations, a fresh element's values, and the
// dispatch of method codes through the whole chain.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "testsupport/VirtualSlot.h"
#include "core/items/Item.h"
#include "core/system/System.h"

namespace {

using testsupport::slotOf;

using Mouse = bool (Item::*)(MouseEvent*, int, int);

// A virtual operation's slot is its place in the class's table, and code compiled against one
// order calls the wrong function under another. One inserted after update at 8 would push
// enableUpdate from 9 to 10 and shift everything below it. Only an addition behind getParam at 111
// leaves the listed slots as they are.
TEST(ItemChain, VirtualOperationsKeepTheContractedOrder) {
    // The destructor takes slots 0 and 1 (complete and deleting); the table's operations follow in
    // their order.
    struct Entry {
        const char* name;
        std::size_t slot;
        // Written as a plain number and not counted from the row's position, so moving a row in
        // the table cannot hide a change.
        std::size_t expected;
    };
    // Overloaded operations need a cast to name the one that is meant; without it the address of
    // fun, run, repaint and the like would be ambiguous.
    const Entry table[] = {
        {"ISTHISCLASS", slotOf(&Item::ISTHISCLASS), 2},
        {"appendString", slotOf(&Item::appendString), 3},
        {"OnAppend", slotOf(&Item::OnAppend), 4},
        {"OnSetParent", slotOf(&Item::OnSetParent), 5},
        {"OnRemove", slotOf(&Item::OnRemove), 6},
        {"OnCreat", slotOf(&Item::OnCreat), 7},
        {"update", slotOf(&Item::update), 8},
        {"enableUpdate", slotOf(&Item::enableUpdate), 9},
        {"getEnableUpdate", slotOf(&Item::getEnableUpdate), 10},
        {"OnCreated", slotOf(&Item::OnCreated), 11},
        {"getThisClassInTop", slotOf(&Item::getThisClassInTop), 12},
        {"getWindow", slotOf(&Item::getWindow), 13},
        {"getGroup", slotOf(&Item::getGroup), 14},
        {"setSrc", slotOf(&Item::setSrc), 15},
        {"getSrc", slotOf(&Item::getSrc), 16},
        {"getCode", slotOf(&Item::getCode), 17},
        {"fun(code)", slotOf(static_cast<std::intptr_t (Item::*)(int, const char*, Item*)>(&Item::fun)), 18},
        {"OnEvent", slotOf(&Item::OnEvent), 19},
        {"__tidy", slotOf(&Item::__tidy), 20},
        {"__getClassLength", slotOf(&Item::__getClassLength), 21},
        {"getZmlstring", slotOf(&Item::getZmlstring), 22},
        {"import", slotOf(&Item::import), 23},
        {"setHref", slotOf(&Item::setHref), 24},
        {"fun(name)", slotOf(static_cast<std::intptr_t (Item::*)(const char*, const char*, Item*)>(&Item::fun)), 25},
        {"__willSaveScriptParam", slotOf(&Item::__willSaveScriptParam), 26},
        {"__scriptfun", slotOf(&Item::__scriptfun), 27},
        {"__addScriptClass", slotOf(&Item::__addScriptClass), 28},
        {"__OnAddScriptClass", slotOf(&Item::__OnAddScriptClass), 29},
        {"del", slotOf(&Item::del), 30},
        {"OnDelete", slotOf(&Item::OnDelete), 31},
        {"OnAcceptWndMsg", slotOf(&Item::OnAcceptWndMsg), 32},
        {"outEventToChild", slotOf(&Item::outEventToChild), 33},
        {"outMsgToParent", slotOf(&Item::outMsgToParent), 34},
        {"OnKeyDown", slotOf(&Item::OnKeyDown), 35},
        {"OnKeyUp", slotOf(&Item::OnKeyUp), 36},
        {"OnKeyChar", slotOf(&Item::OnKeyChar), 37},
        {"setFocus", slotOf(&Item::setFocus), 38},
        {"isFocus", slotOf(&Item::isFocus), 39},
        {"OnLostFocus", slotOf(&Item::OnLostFocus), 40},
        {"OnFocus", slotOf(&Item::OnFocus), 41},
        {"OnMouseWhell", slotOf(static_cast<Mouse>(&Item::OnMouseWhell)), 42},
        {"OnMouseMove", slotOf(static_cast<Mouse>(&Item::OnMouseMove)), 43},
        {"OnMouseDownL", slotOf(static_cast<Mouse>(&Item::OnMouseDownL)), 44},
        {"OnMouseDownOtherL", slotOf(static_cast<Mouse>(&Item::OnMouseDownOtherL)), 45},
        {"OnMouseUpL", slotOf(static_cast<Mouse>(&Item::OnMouseUpL)), 46},
        {"OnMouseUpOtherL", slotOf(static_cast<Mouse>(&Item::OnMouseUpOtherL)), 47},
        {"OnMouseDownR", slotOf(static_cast<Mouse>(&Item::OnMouseDownR)), 48},
        {"OnMouseDownOtherR", slotOf(static_cast<Mouse>(&Item::OnMouseDownOtherR)), 49},
        {"OnMouseUpR", slotOf(static_cast<Mouse>(&Item::OnMouseUpR)), 50},
        {"OnMouseUpOtherR", slotOf(static_cast<Mouse>(&Item::OnMouseUpOtherR)), 51},
        {"OnLBDClick", slotOf(static_cast<Mouse>(&Item::OnLBDClick)), 52},
        {"OnLBDClickOther", slotOf(static_cast<Mouse>(&Item::OnLBDClickOther)), 53},
        {"OnRBDClick", slotOf(static_cast<Mouse>(&Item::OnRBDClick)), 54},
        {"OnRBDClickOther", slotOf(static_cast<Mouse>(&Item::OnRBDClickOther)), 55},
        {"OnMouseOver", slotOf(&Item::OnMouseOver), 56},
        {"OnMouseOut", slotOf(&Item::OnMouseOut), 57},
        {"OnDrag", slotOf(&Item::OnDrag), 58},
        {"OnDraged", slotOf(&Item::OnDraged), 59},
        {"run()", slotOf(static_cast<void (Item::*)()>(&Item::run)), 60},
        {"run(index)", slotOf(static_cast<void (Item::*)(int)>(&Item::run)), 61},
        {"setPos", slotOf(static_cast<void (Item::*)(int, int)>(&Item::setPos)), 62},
        {"getPosOfWindow", slotOf(&Item::getPosOfWindow), 63},
        {"setSize", slotOf(static_cast<bool (Item::*)(int, int)>(&Item::setSize)), 64},
        {"OnSize", slotOf(&Item::OnSize), 65},
        {"setClientSize", slotOf(&Item::setClientSize), 66},
        {"tellParentAdjust", slotOf(&Item::tellParentAdjust), 67},
        {"getDocumentSize", slotOf(&Item::getDocumentSize), 68},
        {"OnMoveViewTo", slotOf(&Item::OnMoveViewTo), 69},
        {"moveView", slotOf(&Item::moveView), 70},
        {"moveViewTo", slotOf(&Item::moveViewTo), 71},
        {"getView", slotOf(&Item::getView), 72},
        {"paint", slotOf(&Item::paint), 73},
        {"paintTo", slotOf(&Item::paintTo), 74},
        {"paintChild", slotOf(&Item::paintChild), 75},
        {"repaint(rect)", slotOf(static_cast<void (Item::*)(int, int, int, int)>(&Item::repaint)), 76},
        {"repaint()", slotOf(static_cast<void (Item::*)()>(&Item::repaint)), 77},
        {"willRepaint", slotOf(&Item::willRepaint), 78},
        {"paintMyCursor", slotOf(&Item::paintMyCursor), 79},
        {"isVisibleThisPoint", slotOf(&Item::isVisibleThisPoint), 80},
        {"setVisible", slotOf(&Item::setVisible), 81},
        {"canSee", slotOf(&Item::canSee), 82},
        {"clipani(rect)", slotOf(static_cast<void (Item::*)(int, int, int, int)>(&Item::clipani)), 83},
        {"clipani(frame)", slotOf(static_cast<void (Item::*)(int)>(&Item::clipani)), 84},
        {"addaniframe", slotOf(&Item::addaniframe), 85},
        {"getFramesCount", slotOf(&Item::getFramesCount), 86},
        {"getFont", slotOf(&Item::getFont), 87},
        {"getFontTop", slotOf(&Item::getFontTop), 88},
        {"createFont", slotOf(&Item::createFont), 89},
        {"setScroll", slotOf(&Item::setScroll), 90},
        {"setVScroll", slotOf(&Item::setVScroll), 91},
        {"setHScroll", slotOf(&Item::setHScroll), 92},
        {"__adjustPosAndSize", slotOf(&Item::__adjustPosAndSize), 93},
        {"isConnected", slotOf(&Item::isConnected), 94},
        {"send", slotOf(&Item::send), 95},
        {"getShare", slotOf(&Item::getShare), 96},
        {"getSelfShare", slotOf(&Item::getSelfShare), 97},
        {"delshare", slotOf(&Item::delshare), 98},
        {"willDelInClient", slotOf(&Item::willDelInClient), 99},
        {"getDelMsg", slotOf(&Item::getDelMsg), 100},
        {"getIo", slotOf(&Item::getIo), 101},
        {"OnDownload", slotOf(&Item::OnDownload), 102},
        {"netFun", slotOf(static_cast<std::intptr_t (Item::*)(int, const char*, IOMSG&)>(&Item::netFun)), 103},
        {"GetRecordName", slotOf(&Item::GetRecordName), 104},
        {"clone", slotOf(&Item::clone), 105},
        {"getClassName", slotOf(&Item::getClassName), 106},
        {"currentTimeMillis", slotOf(&Item::currentTimeMillis), 107},
        {"alert", slotOf(&Item::alert), 108},
        {"canRelease", slotOf(&Item::canRelease), 109},
        {"OnUpdate", slotOf(&Item::OnUpdate), 110},
        {"getParam", slotOf(&Item::getParam), 111},
    };
    // The check goes on after a mismatch, so a shifted order shows as an unbroken run of failures
    // whose first name is where the change began.
    for (const Entry& entry : table) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.slot, entry.expected);
    }
}

TEST(ItemChain, FreshItemHasTheDocumentedDefaults) {
    Item item;
    EXPECT_EQ(item.getName(), nullptr);
    EXPECT_EQ(item.getParent(), nullptr);
    // With no parent to ask, the element falls back to the runtime's screen, whatever that is at
    // the moment.
    EXPECT_EQ(item.getWindow(), ItemRuntime::screen);
    EXPECT_EQ(item.getEnableUpdate(), 2);
    EXPECT_EQ(item.getUpdateCount(), 0u);
    EXPECT_EQ(item.getDelTime(), -1);
    EXPECT_FALSE(item.islock());
    EXPECT_EQ(item.getMouseX(), 31072);
    EXPECT_EQ(item.getMouseY(), 31072);
    EXPECT_STREQ(item.getClassName(), "Item");
    EXPECT_STREQ(item.GetRecordName(), "item");
    // The static and the virtual record name must agree, since one is asked without an object and
    // the other with one.
    EXPECT_STREQ(Item::GetStaticRecordName(), "item");
    // Classes are compared by the hash of their name, which ignores case, so "Item" and "item" are
    // the same class.
    EXPECT_TRUE(item.ISTHISCLASS(System::hascord("Item")));
    EXPECT_TRUE(item.ISTHISCLASS(System::hascord("item")));
    EXPECT_FALSE(item.ISTHISCLASS(System::hascord("Window")));
    EXPECT_TRUE(item.isGetZml());
    EXPECT_TRUE(item.isVisible());
}

TEST(ItemChain, ObjectCountFollowsConstructionAndDestruction) {
    // The count is compared with its value at the start and not with zero, because elements made
    // elsewhere, such as registered prototypes, may still be alive.
    const int before = ItemSystem::OBJECTCOUNT;
    {
        Item a;
        auto b = std::make_unique<Item>();
        // One element on the stack and one on the heap count alike; both are gone at the closing
        // brace.
        EXPECT_EQ(ItemSystem::OBJECTCOUNT, before + 2);
    }
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, before);
}

// Both forms of fun are tried, so a code that falls through every class comes back as not handled
// and not as some class's default answer. The empty name must pass as harmlessly as an unknown
// one.
TEST(ItemChain, UnknownCodesAreNotHandledThroughTheWholeChain) {
    Item item;
    for (const char* name : {"nosuchmethod", "Zzz", "___SETCLONEBY", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(item.fun(System::hascord(name), "1", nullptr), FUN_NOT_HANDLED);
        EXPECT_EQ(item.fun(name, "1", nullptr), FUN_NOT_HANDLED);
    }
    // "___SETCLONEBY" was among the names, but its argument "1" is no registered prototype, so
    // nothing was stored.
    EXPECT_EQ(item.getCloneSource(), nullptr);
}

// A class answering one method with 0 and one with a negative number.
class ZeroAnswer : public Item {
public:
    using Item::fun;
    // Overriding one fun would hide the by-name overload of the base, which is why the class also
    // brings in the base's names. Codes other than its two go on to the base; without that call
    // the inherited methods would stop working on this class.
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        if (code == System::hascord("zero")) {
            return 0;
        }
        if (code == System::hascord("negative")) {
            return -5;
        }
        return Item::fun(code, args, caller);
    }
};

// The by-code form returns a method's answer unchanged, while the by-name form turns anything
// below 1 into not handled. A method that answers 0 or -5 therefore did run, yet looks unknown to
// a by-name caller, so a method meant for such callers has to answer 1 or more.
TEST(ItemChain, ByNameCallsReportResultsBelowOneAsNotHandled) {
    ZeroAnswer item;
    EXPECT_EQ(item.fun(System::hascord("zero"), nullptr, nullptr), 0);
    EXPECT_EQ(item.fun("zero", nullptr, nullptr), FUN_NOT_HANDLED);
    EXPECT_EQ(item.fun("negative", nullptr, nullptr), FUN_NOT_HANDLED);
    // Method names are case-insensitive.
    EXPECT_EQ(item.fun("SETNAME", "x", nullptr), 1);
    EXPECT_STREQ(item.getName(), "x");
}

// The climb starts at the parent and not at the leaf itself. An answer of 0 comes back as it is,
// unlike in the by-name fun, while "nosuchmethod" passes the middle element and the root without
// being taken.
TEST(ItemChain, CallParentFunClimbsUntilAnAncestorHandles) {
    Item root;
    auto* middle = new ZeroAnswer();
    auto* leaf = new Item();
    root.append(middle);
    middle->append(leaf);
    // "zero" is answered (with 0) by the middle element: the climb stops there.
    EXPECT_EQ(leaf->callParentFun("zero", nullptr, nullptr), 0);
    EXPECT_EQ(leaf->callParentFun("nosuchmethod", nullptr, nullptr), FUN_NOT_HANDLED);
}

// Names are matched exactly here, unlike method names: "alpha" and "setalpha" are answered but
// "Alpha" is not. A rotation comes back as it was set, so -90 is not turned into 270.
TEST(ItemChain, GetParamAnswersOnlyAlphaAndRotate) {
    Item item;
    item.setAlpha(40);
    item.setRotate(-90);
    struct Case {
        const char* name;
        int result;
        int value;
    } cases[] = {{"alpha", 1, 40}, {"setalpha", 1, 40}, {"rotate", 1, -90}, {"zoom", 0, -1}, {"Alpha", 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value of -1 is none of the stored ones, so finding it again proves that an
        // unanswered name leaves the caller's variable alone.
        int value = -1;
        EXPECT_EQ(item.getParam(c.name, &value, nullptr), c.result);
        EXPECT_EQ(value, c.value);
    }
}

// Registration gives the prototype the name it was registered under, and lookup ignores case. The
// pointers pass through ItemBase on the way in and on the way out, so that they are read back as
// the same type they were handed over as.
TEST(ItemChain, RegistryClonesThroughTheElementModel) {
    System::addClass("ChainTestRecording", static_cast<ItemBase*>(new itemtest::RecordingItem()));
    auto* prototype = static_cast<Item*>(static_cast<ItemBase*>(System::getClassModl("chaintestrecording")));
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->getName(), "ChainTestRecording");
    // The new element belongs to the caller, hence the owning pointer; the prototype stays with
    // the registry and must not be deleted here.
    std::unique_ptr<Item> element(static_cast<Item*>(static_cast<ItemBase*>(System::newClass("ChainTestRecording"))));
    ASSERT_NE(element, nullptr);
    // The element must be of the prototype's own class and not merely an Item.
    EXPECT_NE(dynamic_cast<itemtest::RecordingItem*>(element.get()), nullptr);
    EXPECT_EQ(element->getCloneSource(), prototype);
    // The name is not passed on. Copying the prototype would have brought it along, as the copy
    // test further down shows.
    EXPECT_EQ(element->getName(), nullptr);
}


namespace {
// Notes every method code its fun is given, as a plug-in class that replaces fun sees them.
class CodeNoting : public Item {
public:
    using Item::fun;
    // The code is noted before the base sees it, so codes that nobody handles are listed as well.
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        codes.push_back(code);
        return Item::fun(code, args, caller);
    }
    // The registry makes new elements through clone, so without this override the cast to
    // CodeNoting in the test below would yield null.
    Item* clone() override { return new CodeNoting(); }
    std::vector<int> codes;
};
}  // namespace

// The registry tells a new element its prototype by an ordinary call of fun, with the prototype's
// address in place of the argument text. A class that replaces fun therefore sees this call and
// has to pass it to its base, or getCloneSource stays empty.
TEST(ItemChain, ClonesLearnTheirPrototypeThroughFunAndOnlyARegisteredPrototypeIsTaken) {
    auto* prototype = new CodeNoting();
    System::addClass("ChainTestCodeNoting", static_cast<ItemBase*>(prototype));
    std::unique_ptr<Item> element(static_cast<Item*>(static_cast<ItemBase*>(System::newClass("ChainTestCodeNoting"))));
    ASSERT_NE(element, nullptr);
    auto* noting = dynamic_cast<CodeNoting*>(element.get());
    ASSERT_NE(noting, nullptr);
    EXPECT_EQ(noting->codes, std::vector<int>{System::hascord("___SETCLONEBY")}) << "the registry's call passes every class";
    EXPECT_EQ(element->getCloneSource(), prototype);

    // A real element that was never registered: being of the right type is not enough to be
    // accepted as a prototype.
    Item stranger;
    const std::string text = "a script's own text";
    // The argument is a pointer dressed as text, and script can reach the same method with real
    // text. It may therefore only be compared with the registered prototypes, not followed, before
    // it is accepted. Each element is converted to ClassPrototype first, because a base part can
    // lie at another address than the whole object.
    const struct Case {
        const char* what;
        const char* args;
        std::intptr_t result;
        Item* source;
    } cases[] = {
        {"an element that is no prototype", reinterpret_cast<const char*>(static_cast<ClassPrototype*>(&stranger)),
         FUN_NOT_HANDLED, nullptr},
        {"text", text.c_str(), FUN_NOT_HANDLED, nullptr},
        {"no argument", nullptr, FUN_NOT_HANDLED, nullptr},
        {"a registered prototype", reinterpret_cast<const char*>(static_cast<ClassPrototype*>(prototype)), 1, prototype},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new element for each case, so a source accepted in one could not be mistaken for the
        // result of another.
        Item fresh;
        EXPECT_EQ(fresh.fun(System::hascord("___SETCLONEBY"), c.args, nullptr), c.result);
        EXPECT_EQ(fresh.getCloneSource(), c.source);
    }
}

// The original is given a value other than the default for each property compared, since a copy
// that took nothing over would otherwise pass too. It also has a parent, a child and a lock, the
// three things a copy must leave behind.
TEST(ItemChain, CopiesTakeTheValuesButNotTheTreeOrOwnedState) {
    Item root;
    Item original;
    original.setName("source");
    original.setZ(3);
    original.setPos(4, 5);
    original.setZmlClassName("button");
    // The delay is long enough that the deletion does not come due during the test.
    original.delayDel(100000);
    original.lock();
    auto* child = new Item();
    original.append(child);
    root.append(&original);
    {
        Item copy(original);
        EXPECT_STREQ(copy.getName(), "source");
        EXPECT_EQ(copy.getNameId(), original.getNameId());
        EXPECT_EQ(copy.getZ(), 3);
        EXPECT_EQ(copy.getX(), 4);
        EXPECT_STREQ(copy.getZmlClassName(), "button");
        EXPECT_EQ(copy.getDelTime(), original.getDelTime());
        // The copy is a new element outside the tree: no parent, no children, no locks.
        EXPECT_EQ(copy.getParent(), nullptr);
        // Sharing the child would give it two parents, and both would then try to look after it.
        EXPECT_EQ(copy.getChild(), nullptr);
        EXPECT_FALSE(copy.islock());
        // Assignment follows the same rule as copy construction and is checked separately, as the
        // two are different functions.
        Item assigned;
        assigned = original;
        EXPECT_STREQ(assigned.getName(), "source");
        EXPECT_EQ(assigned.getChild(), nullptr);
    }
    // Checked after the copies are destroyed: their end must not take the original's child along.
    EXPECT_EQ(original[0], child);
    original.unlock();
    // The original lives on the stack, so it is taken out of the tree before the scope ends and
    // the root is left with no pointer to it. The lock was released just before, to match the one
    // taken above.
    root.remove(&original);
}

}  // namespace
