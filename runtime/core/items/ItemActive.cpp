#include "core/items/ItemActive.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/items/Child.h"
#include "core/items/Item.h"

namespace {

// The safe-reference registry: 1000 buckets by address; removed entries become null and are reused.
constexpr std::size_t kBuckets = 1000;

std::array<std::vector<Item*>, kBuckets>& registry() {
    static std::array<std::vector<Item*>, kBuckets> buckets;
    return buckets;
}

std::vector<Item*>& bucketOf(const Item* item) {
    return registry()[(reinterpret_cast<std::uintptr_t>(item) / 11) % kBuckets];
}

void unregister(Item* item) {
    for (Item*& entry : bucketOf(item)) {
        if (entry == item) {
            entry = nullptr;
        }
    }
}

}  // namespace

ItemActive::ItemActive(const ItemActive& other) : ItemScript(other), deleteTime_(other.deleteTime_) {}

ItemActive& ItemActive::operator=(const ItemActive& other) {
    if (this != &other) {
        ItemScript::operator=(other);
        deleteTime_ = other.deleteTime_;
    }
    return *this;
}

bool ItemActive::del() {
    Item* me = self();
    if (isDestroyed() || !OnDelete() || !delAllChild()) {
        return false;
    }
    me->tellParentAdjust();
    scriptprc("OnDelete");
    me->repaint();
    if (me->willDelInClient()) {
        me->delshare();
    }
    if (ItemEvent::__getDragItem() == me) {
        ItemEvent::__popDragItem();
    }
    deletedState_ = 1;
    if (referenced_) {
        unregister(me);
    }
    me->setIo(nullptr);
    return true;
}

bool ItemActive::OnDelete() { return true; }

void ItemActive::delayDel(int ms) {
    if (isDestroyed()) {
        return;
    }
    deleteTime_ = ms < 0 ? -1 : self()->currentTimeMillis(false) + ms;
}

bool ItemActive::delAllChild() {
    Child* child = getChild();
    return child ? child->delAll() : true;
}

bool ItemActive::__updateActive() {
    if (deleteTime_ == -1 || deleteTime_ == 0 || self()->currentTimeMillis(false) <= deleteTime_) {
        return true;
    }
    del();
    return false;
}

Item* ItemActive::REF(Item* item) {
    if (!item) {
        return nullptr;
    }
    if (!item->isDestroyed() && !ISSAFE(item)) {
        std::vector<Item*>& bucket = bucketOf(item);
        auto freeEntry = std::find(bucket.begin(), bucket.end(), nullptr);
        if (freeEntry != bucket.end()) {
            *freeEntry = item;
        } else {
            bucket.push_back(item);
        }
    }
    item->referenced_ = 1;
    return item;
}

bool ItemActive::ISSAFE(Item* item) {
    if (!item) {
        return false;
    }
    const std::vector<Item*>& bucket = bucketOf(item);
    return std::find(bucket.begin(), bucket.end(), item) != bucket.end();
}
