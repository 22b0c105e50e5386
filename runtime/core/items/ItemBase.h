#pragma once
// The root of the element class chain. The class registry keeps prototypes as ItemBase* and deletes
// them through the virtual destructor.
#include "core/Qel2Export.h"

class Item;

class QEL2_API ItemBase {
public:
    virtual ~ItemBase() = default;
    // The object itself as an Item: ItemBase is the first base of every element class, at offset 0.
    Item* GETITEM() { return reinterpret_cast<Item*>(this); }
};
