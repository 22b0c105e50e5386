#include "core/items/ItemStaticMethod.h"

#include "core/items/Child.h"
#include "core/items/Item.h"

Item* ItemStaticMethod::findVisibleItemInRect(Item* root, int x, int y, bool byX, bool byY, int* index) {
    if (!root || !root->getChild()) {
        return nullptr;
    }
    Child* child = root->getChild();
    const int start = index ? *index : 0;
    if (start >= child->size()) {
        return nullptr;
    }
    for (int i = start < 0 ? 0 : start; i < child->size(); ++i) {
        Item* item = child->elementAt_CanVisible(i);
        if (!item || item->getWidth() < 2) {
            continue;
        }
        if (byX && (x < item->getX() || x > item->getX() + item->getClientWidth())) {
            continue;
        }
        if (byY && (y < item->getY() || y > item->getY() + item->getClientHeight())) {
            continue;
        }
        if (index) {
            *index = i;
        }
        return item;
    }
    return nullptr;
}

void ItemStaticMethod::funForAllChild(Item* root, int code, const char* args, Item* caller) {
    if (!root || !root->getChild()) {
        return;
    }
    Child* child = root->getChild();
    for (int i = 0; i < child->size(); ++i) {
        if (Item* item = child->elementAt_Activee(i)) {
            item->fun(code, args, caller);
        }
    }
}
