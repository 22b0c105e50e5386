#pragma once
// The ordered child list of an element. A removed or deleted child leaves a null slot until tidy
// closes the gaps; the update list is the children vector itself until a child that is never updated
// joins, and from then on a separate vector of exactly the live children that are updated.
#include <vector>

#include "core/items/ItemTypes.h"

class QEL2_API Child {
public:
    explicit Child(Item* owner);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Number of slots, null slots included.
    int size() const { return static_cast<int>(children_.size()); }
    Item* elementAt(int index) const;
    // The child at index when live and visible, else null.
    Item* elementAt_CanVisible(int index) const;
    // The child at index when live, else null.
    Item* elementAt_Activee(int index) const;
    int indexOf(const Item* item) const;
    std::vector<Item*>& getVector() { return children_; }
    std::vector<Item*>& getUpdateVector() { return *updateList_; }
    bool hasSeparateUpdateList() const { return updateList_ != &children_; }
    Item* getOwner() const { return owner_; }

    // Inserts count consecutive items before `before` (when it is in the list) or at the end.
    void addElement(Item* item, Item* before, int count);
    // Nulls the child's slot (the child is not deleted); false when it is not in the list.
    bool remove(Item* item);
    // Deletes the nearest live child from index(item) + offset (downward for a negative offset,
    // upward otherwise) and returns the next live child above it, or null.
    Item* remove(Item* item, int offset);
    // Deletes every live child; false when any refused.
    bool delAll();
    // The update pass of the children, in update-list order.
    void update();
    void send(const char* data, Item* except, int length, IPADDRESS* to);
    Item* find(const char* name, int nameCode, bool deep);
    void paint(Graphics* graphics, bool sort);
    bool outEvent(Event* event, bool toChildren, bool reverse);
    // True when no slot is null.
    bool canRelease() const;
    // Frees deleted children that may be released and compacts the list; true when it ended empty.
    bool tidy();
    // Rebuilds the update list (when separate, or when force is set).
    void onSetItemEnableUpdateed(bool force);
    // The first live child at index or below (respectively at or above); index receives its position.
    Item* findActiveItemAgo(int& index) const;
    Item* findActiveItemAfter(int& index) const;
    // Orders the visible children by ascending z; hidden, deleted and null slots keep their places.
    void __sortByZorder();

    static bool isLive(const Item* item);

private:
    void rebuildUpdateList();

    std::vector<Item*> children_;
    std::vector<Item*>* updateList_;
    Item* owner_;
};
