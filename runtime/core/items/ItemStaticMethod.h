#pragma once
// Static helpers over an element's children.
#include "core/items/ItemTypes.h"

class QEL2_API ItemStaticMethod {
public:
    // The first live, visible child (at least 2 pixels wide) from *index on whose span contains x (when
    // byX) and y (when byY); its position goes to *index. Null when none.
    static Item* findVisibleItemInRect(Item* root, int x, int y, bool byX, bool byY, int* index);
    // fun(code, args, caller) on every live direct child, in order.
    static void funForAllChild(Item* root, int code, const char* args, Item* caller);
};
