// Element lifetime: deletion marks, delayed deletion, lock counts, the release test, the update pass
// with its first-update handlers, and the safe-reference registry.
#include <gtest/gtest.h>

#include <memory>

#include "ItemTestSupport.h"
#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/system/System.h"

namespace {

using itemtest::ManualClock;
using itemtest::runsOf;

class DeletesItselfWhenCreated : public Item {
public:
    void OnCreated() override { del(); }
};

class RefusesDeletion : public Item {
public:
    bool OnDelete() override { return !refuse; }
    bool refuse = true;
};

TEST(ItemLifetime, DelRunsTheOnDeleteProcedureOnceAndMarks) {
    itemtest::resetScriptLayer();
    Item root;
    auto* child = new Item();
    root.append(child);
    EXPECT_TRUE(child->del());
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_FALSE(child->isActive());
    EXPECT_FALSE(child->del());
    EXPECT_EQ(runsOf(child), (std::vector<std::string>{"procedure:OnDelete"}));
}

TEST(ItemLifetime, RefusedDeletionKeepsParentAndChildrenAlive) {
    Item root;
    auto* parent = new Item();
    auto* stubborn = new RefusesDeletion();
    auto* plain = new Item();
    root.append(parent);
    parent->append(plain);
    parent->append(stubborn);
    EXPECT_FALSE(parent->del());
    EXPECT_FALSE(parent->isDestroyed());
    // A child deleted before the refusal stays deleted.
    EXPECT_TRUE(plain->isDestroyed());
    EXPECT_FALSE(stubborn->isDestroyed());
    root.__tidy();
    EXPECT_EQ(parent->getChild()->size(), 1);
    EXPECT_EQ(root[0], parent);
    stubborn->refuse = false;
}

TEST(ItemLifetime, DelayedDeletionAndCancel) {
    ManualClock clock(10000);
    Item root;
    auto* soon = new Item();
    auto* cancelled = new Item();
    root.append(soon);
    root.append(cancelled);
    soon->delayDel(0);
    EXPECT_EQ(soon->getDelTime(), 10000);
    cancelled->delayDel(500);
    cancelled->delayDel(-1);
    EXPECT_EQ(cancelled->getDelTime(), -1);

    root.update();  // the clock has not moved: nothing happens
    EXPECT_FALSE(soon->isDestroyed());
    clock.advance(1);
    root.update();
    EXPECT_TRUE(soon->isDestroyed());
    clock.advance(1000);
    root.update();
    EXPECT_FALSE(cancelled->isDestroyed());
    soon->delayDel(5);  // ignored for a deleted element
    EXPECT_EQ(soon->getDelTime(), 10000);
}

TEST(ItemLifetime, FirstPassRunsTheCreatedHandlersOnce) {
    itemtest::resetScriptLayer();
    Item root;
    auto* child = new Item();
    root.append(child);
    root.update();
    root.update();
    EXPECT_EQ(child->getUpdateCount(), 2u);
    EXPECT_EQ(runsOf(child), (std::vector<std::string>{"procedure:OnCreated"}));
    EXPECT_EQ(ItemSystem::ACTIVEOBJECTCOUNT > 0, true);
}

TEST(ItemLifetime, DeletedInItsOwnCreatedHookNeverRunsTheProcedure) {
    itemtest::resetScriptLayer();
    Item root;
    auto* child = new DeletesItselfWhenCreated();
    root.append(child);
    root.update();
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_EQ(child->getUpdateCount(), 0u);
    EXPECT_EQ(runsOf(child), (std::vector<std::string>{"procedure:OnDelete"}));
}

TEST(ItemLifetime, LockedDeletedElementStaysUntilUnlocked) {
    Item root;
    auto* held = new Item();
    root.append(held);
    EXPECT_EQ(held->lock(), 1);
    EXPECT_TRUE(held->islock());
    held->del();
    root.__tidy();
    root.__tidy();
    EXPECT_EQ(root[0], held);
    EXPECT_FALSE(held->canRelease());
    held->unlock();
    EXPECT_TRUE(held->canRelease());
    root.__tidy();
    EXPECT_EQ(root.getChild()->size(), 0);
}

TEST(ItemLifetime, ParentWithAHeldChildIsNotFreed) {
    Item root;
    auto* parent = new Item();
    auto* child = new Item();
    root.append(parent);
    parent->append(child);
    child->lock();
    ASSERT_TRUE(parent->del());
    EXPECT_TRUE(child->isDestroyed());
    root.__tidy();
    // The child is still held: the parent keeps it, and stays itself.
    EXPECT_EQ(root[0], parent);
    EXPECT_EQ((*parent)[0], child);
    child->unlock();
    root.__tidy();
    EXPECT_EQ(root.getChild()->size(), 0);
}

TEST(ItemLifetime, ChildArrivingAfterItsParentWasDeletedGoesWithIt) {
    Item root;
    auto* parent = new Item();
    root.append(parent);
    ASSERT_TRUE(parent->del());
    // Both ways an element reaches a parent.
    auto* appended = new Item();
    auto* moved = new Item();
    parent->append(appended);
    moved->setParent(parent, nullptr);
    EXPECT_TRUE(appended->isDestroyed());
    EXPECT_TRUE(moved->isDestroyed());
    root.__tidy();
    EXPECT_EQ(root.getChild()->size(), 0) << "the deleted parent was freed with its late children";
}

TEST(ItemLifetime, DelAllChildDeletesEveryLiveChild) {
    Item root;
    EXPECT_TRUE(root.delAllChild());
    auto* a = new Item();
    auto* b = new Item();
    root.append(a);
    root.append(b);
    EXPECT_TRUE(root.fun("delallchild", nullptr, nullptr) > 0);
    EXPECT_TRUE(a->isDestroyed());
    EXPECT_TRUE(b->isDestroyed());
    root.__tidy();
    EXPECT_EQ(root.getChild()->size(), 0);
}

TEST(ItemLifetime, SafeReferences) {
    auto element = std::make_unique<Item>();
    Item never;
    EXPECT_FALSE(ItemActive::ISSAFE(element.get()));
    EXPECT_FALSE(ItemActive::ISSAFE(&never));
    EXPECT_FALSE(ItemActive::ISSAFE(nullptr));
    EXPECT_EQ(ItemActive::REF(nullptr), nullptr);
    EXPECT_EQ(ItemActive::REF(element.get()), element.get());
    EXPECT_TRUE(ItemActive::ISSAFE(element.get()));
    ItemActive::REF(element.get());  // entered once only
    element->del();
    EXPECT_FALSE(ItemActive::ISSAFE(element.get()));
    // A deleted element is not entered again.
    ItemActive::REF(element.get());
    EXPECT_FALSE(ItemActive::ISSAFE(element.get()));
}

TEST(ItemLifetime, TimeComesFromTheRootOfTheTree) {
    ManualClock clock(123456);
    Item root;
    auto* child = new Item();
    root.append(child);
    EXPECT_EQ(child->currentTimeMillis(false), 123456);
    clock.advance(44);
    EXPECT_EQ(child->currentTimeMillis(true), 123500);
}

TEST(ItemLifetime, LiveItemListRecordsElementsWhileSwitchedOn) {
    Item::setLiveItemListEnabled(true);
    auto first = std::make_unique<Item>();
    auto second = std::make_unique<Item>();
    Item::setLiveItemListEnabled(false);
    auto unlisted = std::make_unique<Item>();
    std::vector<Item*> items = Item::liveItems();
    EXPECT_EQ(items, (std::vector<Item*>{first.get(), second.get()}));
    const std::string dump = Item::liveItemDumpText();
    EXPECT_EQ(dump.rfind("列举内存所有系统对象:2 \r\n", 0), 0u);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), 'X'), 2);
    first.reset();
    EXPECT_EQ(Item::liveItems(), (std::vector<Item*>{second.get()}));
    second.reset();
    EXPECT_TRUE(Item::liveItems().empty());
}


TEST(ItemLifetime, AHeldChildOutlivesItsDestroyedParentWithoutPointingAtIt) {
    Item* held = new Item();
    {
        Item parent;
        parent.append(held);
        held->lock();
    }
    // The parent is gone; the held child was neither freed nor left pointing at it.
    EXPECT_TRUE(held->isDestroyed());
    EXPECT_EQ(held->getParent(), nullptr);
    held->unlock();
    EXPECT_TRUE(held->canRelease());
    delete held;
}

}  // namespace
