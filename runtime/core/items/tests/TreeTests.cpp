// The element tree: names, lookup with reserved words, child lists, update lists, z order, tidying.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/items/Item.h"
#include "core/items/ItemStaticMethod.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

namespace {

Item* addChild(Item& parent, const char* name) {
    auto* child = new Item();
    if (name) {
        child->setName(name);
    }
    parent.append(child);
    return child;
}

// An element that reports itself as the document class.
class HtmlLike : public Item {
public:
    int ISTHISCLASS(int code) override {
        return code == System::hascord("Html") ? 1 : Item::ISTHISCLASS(code);
    }
};

TEST(ItemNames, QuestionMarkNamesBecomeConsecutiveUniqueNames) {
    Item a;
    Item b;
    a.setName("?x");
    b.setName("?");
    const std::string first = a.getName();
    const std::string second = b.getName();
    ASSERT_EQ(first[0], '|');
    ASSERT_EQ(second[0], '|');
    EXPECT_EQ(std::stoi(second.substr(1)), std::stoi(first.substr(1)) + 1);
    EXPECT_EQ(a.getNameId(), System::hascord2(first.c_str()));
}

TEST(ItemNames, AmpersandNamesAreReportedAndStillStored) {
    platform::clearRecordedMessageBoxes();
    Item item;
    item.setName("&bad");
    EXPECT_STREQ(item.getName(), "&bad");
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "do not use '&' as first word of m_pName");
    item.setName(nullptr);
    EXPECT_STREQ(item.getName(), "&bad");
}

TEST(ItemNames, NamesAreCaseSensitive) {
    Item root;
    Item* child = addChild(root, "Panel");
    EXPECT_EQ(root.find("Panel", false), child);
    EXPECT_EQ(root.find("panel", true), nullptr);
}

TEST(ItemFind, ReservedWordsAndPlainNames) {
    Item screen;
    ItemRuntime::screen = itemAsWindow(&screen);
    Item root;
    root.setGroup(true);
    Item* child = addChild(root, "child");
    Item* grandChild = addChild(*child, "leaf");
    Item* documentNamed = addChild(root, "Document");

    struct Case {
        const char* name;
        Item* from;
        Item* expected;
    } cases[] = {
        {"parent", &root, nullptr},
        {"parent", grandChild, child},
        {"this", grandChild, grandChild},
        {"all", grandChild, grandChild},
        {"style", grandChild, grandChild},
        {"screen", grandChild, &screen},
        {"window", grandChild, &screen},
        {"document", grandChild, &screen},  // no Html above: the window
        {"html", grandChild, nullptr},
        {"group", grandChild, &root},
        {"Document", &root, documentNamed},  // not reserved: only the lower-case word is
        {"leaf", &root, grandChild},
        {"leaf", child, grandChild},
        {"nobody", &root, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.from->find(c.name, true), c.expected);
    }
    // Without a deep search only this element and its direct children are looked at.
    EXPECT_EQ(root.find("leaf", false), nullptr);
    EXPECT_EQ(root.find(nullptr, true), nullptr);
    ItemRuntime::screen = nullptr;
}

TEST(ItemFind, DocumentFindsTheNearestHtmlAncestor) {
    HtmlLike html;
    Item* body = addChild(html, "body");
    Item* text = addChild(*body, "text");
    EXPECT_EQ(text->find("document", false), &html);
    EXPECT_EQ(text->find("html", false), &html);
}

TEST(ItemFind, ADirectChildWinsOverADeeperElementOfAnEarlierSibling) {
    Item root;
    Item* first = addChild(root, "first");
    addChild(*first, "a");
    Item* directA = addChild(root, "a");
    EXPECT_EQ(root.find("a", true), directA);
}

TEST(ItemFind, AmpersandNamesReadTheScriptVariable) {
    itemtest::resetScriptLayer();
    Item root;
    Item target;
    Item unregistered;
    ItemActive::REF(&target);
    auto& variables = itemtest::variables();
    variables["held"] = std::make_unique<VARCLASS>(&target, false);
    variables["text"] = std::make_unique<VARCLASS>("abc");
    variables["number"] = std::make_unique<VARCLASS>(12);
    variables["stale"] = std::make_unique<VARCLASS>(&unregistered, false);
    EXPECT_EQ(root.find("&held", false), &target);
    // Texts, numbers and elements that are not (or no longer) safe references are never elements.
    for (const char* name : {"&missing", "&text", "&number", "&stale"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(root.find(name, false), nullptr);
    }
    target.del();
    EXPECT_EQ(root.find("&held", false), nullptr);
    itemtest::resetScriptLayer();
}

TEST(ItemFind, DeletedElementsFindNothing) {
    Item root;
    addChild(root, "x");
    Item* other = addChild(root, "y");
    other->del();
    EXPECT_EQ(root.find("y", true), nullptr);
    EXPECT_EQ(other->find("this", false), nullptr);
}

TEST(ItemTree, DeletedChildLeavesANullSlotUntilTidy) {
    Item root;
    Item* a = addChild(root, "a");
    Item* b = addChild(root, "b");
    ASSERT_TRUE(b->del());
    // Deleted but not yet freed: the slot still holds it and lookups skip it.
    EXPECT_EQ(root.getChild()->size(), 2);
    EXPECT_EQ(root.getChild()->elementAt_Activee(1), nullptr);
    root.__tidy();
    EXPECT_EQ(root.getChild()->size(), 1);
    EXPECT_EQ(root[0], a);
    EXPECT_EQ(root[1], nullptr);
    EXPECT_EQ(root[-1], nullptr);

    // A removed child leaves a null slot, so the list cannot be released until its tidy.
    Item loose;
    root.append(&loose);
    EXPECT_TRUE(root.remove(&loose));
    EXPECT_EQ(root.getChild()->size(), 2);
    EXPECT_EQ(root[1], nullptr);
    EXPECT_FALSE(root.getChild()->canRelease());
    root.__tidy();
    EXPECT_TRUE(root.getChild()->canRelease());
    EXPECT_EQ(root.indexOf(&loose), -1);
    loose.setParent(nullptr);
}

TEST(ItemTree, IndexOfAndOperators) {
    Item root;
    EXPECT_EQ(root.indexOf(&root), -2);
    Item* a = addChild(root, "a");
    Item other;
    EXPECT_EQ(root.indexOf(a), 0);
    EXPECT_EQ(root.indexOf(&other), -1);
    EXPECT_EQ(root["a"], a);
    root + other;
    EXPECT_EQ(root.indexOf(&other), 1);
    EXPECT_EQ(other.getParent(), &root);
    root - other;
    EXPECT_EQ(root.indexOf(&other), -1);
    other.setParent(nullptr);
}

TEST(ItemTree, InsertBeforeAndSetParentMoveElements) {
    Item root;
    Item* a = addChild(root, "a");
    auto* b = new Item();
    root.append(b, a);
    EXPECT_EQ(root[0], b);
    EXPECT_EQ(root[1], a);

    Item other;
    a->setParent(&other);
    EXPECT_EQ(a->getParent(), &other);
    EXPECT_EQ(other.indexOf(a), 0);
    EXPECT_EQ(root.indexOf(a), -1);
    root.__tidy();
    EXPECT_EQ(root.getChild()->size(), 1);
}

TEST(ItemTree, AppendOfAnElementWithAParentMovesItOutOfTheOldList) {
    Item oldParent;
    Item newParent;
    Item* child = addChild(oldParent, "moving");
    newParent.append(child);
    EXPECT_EQ(child->getParent(), &newParent);
    EXPECT_EQ(oldParent.indexOf(child), -1);
    EXPECT_EQ(newParent.indexOf(child), 0);
    // Deleting and tidying both parents frees the child exactly once (ASan reports a double free).
    child->del();
    oldParent.__tidy();
    newParent.__tidy();
    EXPECT_EQ(newParent.getChild()->size(), 0);
}

TEST(ItemTree, FrozenChildrenMakeASeparateUpdateListThatFollowsTheirState) {
    Item root;
    Item* a = addChild(root, "a");
    Item* b = addChild(root, "b");
    Item* c = addChild(root, "c");
    Child* children = root.getChild();
    EXPECT_FALSE(children->hasSeparateUpdateList());

    b->enableUpdate(0);
    EXPECT_EQ(b->getEnableUpdate(), ItemSystem::UPDATE_NEVER);
    ASSERT_TRUE(children->hasSeparateUpdateList());
    EXPECT_EQ(children->getUpdateVector(), (std::vector<Item*>{a, c}));

    b->enableUpdate(1);
    EXPECT_EQ(children->getUpdateVector(), (std::vector<Item*>{a, b, c}));

    // Removing a child drops it from the update list at once.
    root.remove(c);
    EXPECT_EQ(children->getUpdateVector(), (std::vector<Item*>{a, b}));
    root.update();
    EXPECT_EQ(a->getUpdateCount(), 1u);
    EXPECT_EQ(c->getUpdateCount(), 0u);
    delete c;
}

TEST(ItemTree, UpdatePassSkipsFrozenAndHiddenOnlyWhenAsked) {
    Item root;
    Item* always = addChild(root, "always");
    Item* frozen = addChild(root, "frozen");
    Item* whenVisible = addChild(root, "visible");
    frozen->enableUpdate(0);
    whenVisible->enableUpdate(ItemSystem::UPDATE_WHEN_VISIBLE);
    whenVisible->setVisible(false);
    root.update();
    root.update();
    EXPECT_EQ(always->getUpdateCount(), 2u);
    EXPECT_EQ(frozen->getUpdateCount(), 0u);
    EXPECT_EQ(whenVisible->getUpdateCount(), 0u);
    whenVisible->setVisible(true);
    root.update();
    EXPECT_EQ(whenVisible->getUpdateCount(), 1u);
}

TEST(ItemTree, ZOrderSortsVisibleChildrenByAscendingZ) {
    Item root;
    Item* a = addChild(root, "a");
    Item* b = addChild(root, "b");
    Item* c = addChild(root, "c");
    Item* hidden = addChild(root, "hidden");
    Item* d = addChild(root, "d");
    a->setZ(5);
    b->setZ(0);
    c->setZ(2);
    hidden->setZ(1);
    hidden->setVisible(false);
    d->setZ(3);
    root.getChild()->__sortByZorder();
    // The hidden element keeps its place; the visible ones are ordered by z, higher z later.
    EXPECT_EQ(root.getChild()->getVector(), (std::vector<Item*>{b, c, d, hidden, a}));
}

// A skin may give thousands of children a z, and the order is sorted on every painted frame: 100,000
// children in falling z are sorted in well under the time a quadratic sort needs (minutes), equal z
// keep their list order, and an ordered list is left as it is.
TEST(ItemTree, ZOrderOfManyChildrenIsSortedQuicklyAndStably) {
    constexpr int kCount = 100000;
    Item root;
    std::vector<Item*> made;
    for (int i = 0; i < kCount; ++i) {
        auto* child = new Item();
        root.append(child, nullptr, 1);
        child->setZ(kCount - i / 2);  // pairs of equal z, falling
        made.push_back(child);
    }
    const std::int64_t started = platform::monotonicMs();
    root.getChild()->__sortByZorder();
    root.getChild()->__sortByZorder();
    EXPECT_LT(platform::monotonicMs() - started, 10000);
    const std::vector<Item*>& order = root.getChild()->getVector();
    ASSERT_EQ(order.size(), made.size());
    for (int i = 0; i < kCount; i += 2) {
        // The last pair made (lowest z) comes first, each pair in the order it was made.
        ASSERT_EQ(order[static_cast<std::size_t>(i)], made[static_cast<std::size_t>(kCount - 2 - i)]) << i;
        ASSERT_EQ(order[static_cast<std::size_t>(i) + 1], made[static_cast<std::size_t>(kCount - 1 - i)]) << i;
    }
}

TEST(ItemTree, ActiveItemSearchExaminesEveryEntry) {
    Item root;
    Item* a = addChild(root, "a");
    Item* b = addChild(root, "b");
    Item* c = addChild(root, "c");
    b->del();
    Child* children = root.getChild();
    int index = 1;
    EXPECT_EQ(children->findActiveItemAfter(index), c);
    EXPECT_EQ(index, 2);
    index = 2;
    EXPECT_EQ(children->findActiveItemAfter(index), c);  // the last entry too
    index = 3;
    EXPECT_EQ(children->findActiveItemAfter(index), nullptr);
    EXPECT_EQ(index, 3);
    index = 1;
    EXPECT_EQ(children->findActiveItemAgo(index), a);
    EXPECT_EQ(index, 0);
    c->del();
    index = 1;
    EXPECT_EQ(children->findActiveItemAfter(index), nullptr);
    EXPECT_EQ(index, 1);
}

TEST(ItemTree, RemoveWithOffsetDeletesTheNeighbour) {
    Item root;
    Item* a = addChild(root, "a");
    Item* b = addChild(root, "b");
    Item* c = addChild(root, "c");
    EXPECT_EQ(root.getChild()->remove(a, 1), c);
    EXPECT_TRUE(b->isDestroyed());
    EXPECT_EQ(root[1], nullptr);
    delete b;  // taken out of the list by remove: the caller owns it now
}

TEST(ItemTree, EventsSkipTheExcludedElementAndCanRunReversed) {
    struct Counting : Item {
        std::vector<std::string>* log = nullptr;
        bool OnEvent(int type, Event* event) override {
            log->push_back(getName());
            return Item::OnEvent(type, event);
        }
    };
    std::vector<std::string> log;
    Item root;
    Item* excluded = nullptr;
    for (const char* name : {"a", "b", "c"}) {
        auto* child = new Counting();
        child->log = &log;
        child->setName(name);
        root.append(child);
        if (std::string(name) == "b") {
            excluded = child;
        }
    }
    Event event(Event::ONLYID(), 0, 0, nullptr, excluded);
    EXPECT_FALSE(root.getChild()->outEvent(&event, true, true));
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));
}

namespace {
// Notes every element an event reaches; the one named "stop" keeps it from its own children.
class PassDownNoting : public Item {
public:
    bool OnEvent(int type, Event* event) override {
        log->push_back(getName());
        if (std::string(getName()) == "stop") event->passDown = 0;
        return Item::OnEvent(type, event);
    }
    std::vector<std::string>* log = nullptr;
};
}  // namespace

TEST(ItemTree, AClearedPassDownFlagKeepsTheEventFromThatElementsChildrenOnly) {
    std::vector<std::string> log;
    auto make = [&log](Item& parent, const char* name) {
        auto* child = new PassDownNoting();
        child->log = &log;
        child->setName(name);
        parent.append(child);
        return child;
    };
    PassDownNoting root;
    root.log = &log;
    root.setName("root");
    PassDownNoting* stop = make(root, "stop");
    make(*stop, "hidden");
    PassDownNoting* later = make(root, "later");
    make(*later, "reached");
    Event event(Event::ONLYID(), 0, 0);
    EXPECT_FALSE(root.outEvent(&event, true, false));
    EXPECT_EQ(log, (std::vector<std::string>{"root", "stop", "later", "reached"}));
    EXPECT_EQ(event.passDown, 1) << "set back on the way";

    // Cleared at the top, the event reaches nobody below.
    log.clear();
    Event top(Event::ONLYID(), 0, 0);
    EXPECT_FALSE(stop->outEvent(&top, true, false));
    EXPECT_EQ(log, std::vector<std::string>{"stop"});
    EXPECT_EQ(top.passDown, 1);
    root.delAllChild();
    root.__tidy();
}

TEST(ItemTree, EventNumbersPastSixtyThousandStillComeAndWarnEachTime) {
    // In a child process: the numbers taken here are the process's for good.
    EXPECT_EXIT(
        {
            int last = Event::ONLYID();
            while (last < 60000) last = Event::ONLYID();
            itemtest::takePrintedLines();
            bool ok = last == 60000;
            for (int n = 60001; n <= 60003; ++n) {
                const int id = Event::ONLYID();
                if (id != n) {
                    std::fprintf(stderr, "number %d came as %d\n", n, id);
                    ok = false;
                }
            }
            std::string printed;
            for (const std::string& line : itemtest::takePrintedLines()) printed += line + "|";
            // Each warning names the number after the one given.
            std::size_t at = 0;
            for (int shown = 60002; shown <= 60004; ++shown) {
                at = printed.find("Event::ONLYID? " + std::to_string(shown), at);
                if (at == std::string::npos) {
                    std::fprintf(stderr, "no warning %d in \"%s\"\n", shown, printed.c_str());
                    ok = false;
                    break;
                }
            }
            if (printed.find("60001") != std::string::npos) ok = false;
            std::fprintf(stderr, ok ? "numbers as expected\n" : "numbers differ\n");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "numbers as expected");
}

TEST(ItemTree, WindowChangeReachesTheWholeSubtree) {
    Item windowA;
    Item root;
    Item* child = addChild(root, "child");
    Item* leaf = addChild(*child, "leaf");
    root.setWindowField(itemAsWindow(&windowA));
    Item newWindow;
    Item holder;
    holder.setWindowField(itemAsWindow(&newWindow));
    root.setParent(&holder);
    EXPECT_EQ(root.getWindow(), itemAsWindow(&newWindow));
    EXPECT_EQ(leaf->getWindow(), itemAsWindow(&newWindow));
    root.setParent(nullptr);
    holder.remove(&root);
}

TEST(ItemTree, FindVisibleItemInRect) {
    Item root;
    Item* narrow = addChild(root, "narrow");
    narrow->setSize(1, 50);
    Item* box = addChild(root, "box");
    box->setPos(10, 10);
    box->setSize(20, 20);
    int index = 0;
    EXPECT_EQ(ItemStaticMethod::findVisibleItemInRect(&root, 15, 15, true, true, &index), box);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(ItemStaticMethod::findVisibleItemInRect(&root, 45, 15, true, true, nullptr), nullptr);
    EXPECT_EQ(ItemStaticMethod::findVisibleItemInRect(&root, 45, 15, false, true, nullptr), box);
    index = 2;
    EXPECT_EQ(ItemStaticMethod::findVisibleItemInRect(&root, 15, 15, true, true, &index), nullptr);
}


TEST(ItemTree, FunForAllChildCallsEveryLiveDirectChild) {
    Item root;
    Item* a = addChild(root, "a");
    Item* gone = addChild(root, "gone");
    Item* b = addChild(root, "b");
    Item* grandChild = addChild(*a, "deep");
    gone->del();
    ItemStaticMethod::funForAllChild(&root, System::hascord("setdrag"), "self", nullptr);
    EXPECT_EQ(a->getDragMode(), 1);
    EXPECT_EQ(b->getDragMode(), 1);
    EXPECT_EQ(gone->getDragMode(), 0);
    EXPECT_EQ(grandChild->getDragMode(), 0);
    ItemStaticMethod::funForAllChild(nullptr, 0, nullptr, nullptr);
}

}  // namespace
