#pragma once
// The root of the element class chain. The class registry keeps prototypes as ClassPrototype* and
// deletes them through the virtual destructor, the first operation of the chain's virtual table.
#include "core/Qel2Export.h"
#include "core/system/ClassRegistry.h"

class Item;

class QEL2_API ItemBase : public ClassPrototype {
public:
    ItemBase() = default;
    ItemBase(const ItemBase&) = default;
    ItemBase& operator=(const ItemBase&) = default;
    virtual ~ItemBase() = default;
    // The object itself as an Item: every element class derives from Item along the single chain, with
    // ItemBase at offset 0.
    Item* GETITEM() { return reinterpret_cast<Item*>(this); }
};
