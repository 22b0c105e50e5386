#include "core/items/Child.h"

#include <algorithm>
#include <cassert>

#include "core/items/Item.h"
#include "core/system/System.h"

Child::Child(Item* owner) : updateList_(&children_), owner_(owner) {}

Child::~Child() {
    if (hasSeparateUpdateList()) {
        delete updateList_;
    }
}

bool Child::isLive(const Item* item) { return item && !item->isDestroyed(); }

Item* Child::elementAt(int index) const {
    return index >= 0 && index < size() ? children_[static_cast<std::size_t>(index)] : nullptr;
}

Item* Child::elementAt_CanVisible(int index) const {
    Item* item = elementAt(index);
    return isLive(item) && item->isVisible() ? item : nullptr;
}

Item* Child::elementAt_Activee(int index) const {
    Item* item = elementAt(index);
    return isLive(item) ? item : nullptr;
}

int Child::indexOf(const Item* item) const {
    if (!item) {
        return -1;
    }
    auto found = std::find(children_.begin(), children_.end(), item);
    return found == children_.end() ? -1 : static_cast<int>(found - children_.begin());
}

void Child::rebuildUpdateList() {
    if (!hasSeparateUpdateList()) {
        updateList_ = new std::vector<Item*>();
    }
    updateList_->clear();
    for (Item* item : children_) {
        if (isLive(item) && item->getEnableUpdate() != ItemSystem::UPDATE_NEVER) {
            updateList_->push_back(item);
        }
    }
    if (updateList_->empty()) {
        // Storage is given back; the list stays separate so that it keeps excluding frozen children.
        updateList_->shrink_to_fit();
    }
}

void Child::onSetItemEnableUpdateed(bool force) {
    if (!hasSeparateUpdateList() && !force) {
        return;
    }
    rebuildUpdateList();
}

void Child::addElement(Item* item, Item* before, int count) {
    if (!item) {
        return;
    }
    if (count > 1) {
        System::Alert("Child::addElement num>1");
        for (int i = 0; i < count; ++i) {
            addElement(item + i, before, 1);
        }
        return;
    }
    const bool frozen = item->getEnableUpdate() == ItemSystem::UPDATE_NEVER;
    if (frozen && !hasSeparateUpdateList()) {
        rebuildUpdateList();
    }
    const int beforeIndex = before ? indexOf(before) : -1;
    if (beforeIndex >= 0) {
        children_.insert(children_.begin() + beforeIndex, item);
        if (!frozen && hasSeparateUpdateList()) {
            rebuildUpdateList();
        }
    } else {
        children_.push_back(item);
        if (!frozen && hasSeparateUpdateList()) {
            updateList_->push_back(item);
        }
    }
}

bool Child::remove(Item* item) {
    const int index = indexOf(item);
    if (index < 0) {
        return false;
    }
    children_[static_cast<std::size_t>(index)] = nullptr;
    onSetItemEnableUpdateed(false);
    owner_->OnRemove(item);
    return true;
}

Item* Child::remove(Item* item, int offset) {
    int index = indexOf(item);
    if (children_.empty() || index < 0) {
        return nullptr;
    }
    index += offset;
    Item* found = offset < 0 ? findActiveItemAgo(index) : findActiveItemAfter(index);
    if (!found) {
        return nullptr;
    }
    children_[static_cast<std::size_t>(index)] = nullptr;
    onSetItemEnableUpdateed(false);
    found->del();
    return findActiveItemAfter(index);
}

bool Child::delAll() {
    if (hasSeparateUpdateList()) {
        updateList_->clear();
    }
    bool allDeleted = true;
    // del may run script that changes the list: walk by index and re-read the size.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Item* item = children_[i];
        if (isLive(item) && !item->del()) {
            allDeleted = false;
        }
    }
    return allDeleted;
}

void Child::update() {
    for (std::size_t i = 0; i < updateList_->size(); ++i) {
        Item* item = (*updateList_)[i];
        if (!isLive(item)) {
            continue;
        }
        const unsigned char state = item->getEnableUpdate();
        if (state == ItemSystem::UPDATE_NEVER) {
            continue;
        }
        if (state == ItemSystem::UPDATE_ALWAYS || item->isVisible()) {
            item->update();
        }
    }
}

void Child::send(const char* data, Item* except, int length, IPADDRESS* to) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Item* item = children_[i];
        if (isLive(item) && item != except) {
            item->send(data, length, to);
        }
    }
}

Item* Child::find(const char* name, int nameCode, bool deep) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Item* item = children_[i];
        if (isLive(item)) {
            if (Item* found = item->__find(name, nameCode, false)) {
                return found;
            }
        }
    }
    if (!deep) {
        return nullptr;
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Item* item = children_[i];
        if (isLive(item)) {
            if (Item* found = item->__find(name, nameCode, true)) {
                return found;
            }
        }
    }
    return nullptr;
}

void Child::__sortByZorder() {
    const std::size_t count = children_.size();
    if (count < 2) {
        return;
    }
    // The visible elements are ordered by ascending z among the places they hold; hidden, deleted and
    // empty places keep theirs. The sort is stable (equal z keep their list order) and O(n log n): it
    // runs on every painted frame, and a skin may give thousands of children a z.
    std::vector<std::size_t> places;
    std::vector<Item*> sorted;
    for (std::size_t i = 0; i < count; ++i) {
        Item* item = children_[i];
        if (isLive(item) && item->isVisible()) {
            places.push_back(i);
            sorted.push_back(item);
        }
    }
    auto byZ = [](const Item* a, const Item* b) { return a->getZ() < b->getZ(); };
    if (std::is_sorted(sorted.begin(), sorted.end(), byZ)) {
        return;
    }
    std::stable_sort(sorted.begin(), sorted.end(), byZ);
    for (std::size_t k = 0; k < places.size(); ++k) {
        children_[places[k]] = sorted[k];
    }
}

void Child::paint(Graphics* graphics, bool sort) {
    if (sort) {
        __sortByZorder();
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Item* item = children_[i];
        if (isLive(item) && item->isVisible()) {
            item->paint(graphics);
        }
    }
}

bool Child::outEvent(Event* event, bool toChildren, bool reverse) {
    const int count = size();
    for (int step = 0; step < count && step < size(); ++step) {
        const int index = reverse ? size() - 1 - step : step;
        Item* item = elementAt(index);
        if (!isLive(item) || item == event->element2) {
            continue;
        }
        if (item->outEvent(event, toChildren, false)) {
            return true;
        }
    }
    return false;
}

bool Child::canRelease() const {
    return std::find(children_.begin(), children_.end(), nullptr) == children_.end();
}

bool Child::tidy() {
    if (children_.empty()) {
        return true;
    }
    std::size_t kept = 0;
    std::size_t updatable = 0;
    std::size_t freed = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Item* item = children_[i];
        if (!item) {
            ++freed;
            continue;
        }
        item->__tidy();
        if (item->isDestroyed() && item->canRelease()) {
            children_[i] = nullptr;
            // The tidy of a frozen-update list may still name it: drop it there first.
            if (hasSeparateUpdateList()) {
                std::erase(*updateList_, item);
            }
            delete item;
            ++freed;
            continue;
        }
        children_[kept++] = item;
        if (item->getEnableUpdate() != ItemSystem::UPDATE_NEVER) {
            ++updatable;
        }
    }
    if (kept == 0) {
        children_.clear();
        children_.shrink_to_fit();
        if (hasSeparateUpdateList()) {
            updateList_->clear();
            updateList_->shrink_to_fit();
        }
        return true;
    }
    // The list is always cut to the kept children: a tidied list has no gaps, so its owner's release
    // test can pass once its children are gone.
    children_.resize(kept);
    if (freed > 4) {
        children_.shrink_to_fit();
    }
    if (hasSeparateUpdateList() ? updatable != updateList_->size() : false) {
        rebuildUpdateList();
    }
    return false;
}

Item* Child::findActiveItemAgo(int& index) const {
    for (int i = index; i >= 0 && i < size(); --i) {
        if (isLive(children_[static_cast<std::size_t>(i)])) {
            index = i;
            return children_[static_cast<std::size_t>(i)];
        }
    }
    return nullptr;
}

Item* Child::findActiveItemAfter(int& index) const {
    for (int i = std::max(index, 0); i < size(); ++i) {
        if (isLive(children_[static_cast<std::size_t>(i)])) {
            index = i;
            return children_[static_cast<std::size_t>(i)];
        }
    }
    return nullptr;
}
