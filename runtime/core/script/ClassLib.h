#pragma once
// A class library: an element that holds script classes for the whole tree. Setting its "index"
// registers it under that number in a process-wide table; the class name "?N:Class" then creates an
// instance of Class from library N as a child of any element.
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class QEL2_API ClassLib : public Item {
public:
    // Library numbers above this are refused: the table grows to the number, so an unchecked number
    // from a script would allocate without bound.
    static constexpr int kMaximumIndex = 4096;

    ClassLib() = default;
    // Copies the element and its number; the copy is not registered until its own index is set.
    ClassLib(const ClassLib& other) = default;
    ~ClassLib() override;

    QEL_ELEMENT(Item)
    void paint(Graphics* graphics) override;
    bool OnDelete() override;
    void __OnAddScriptClass(const char* name, const char* base, std::vector<std::string>* body) override;
    static const char* GetStaticRecordName() { return "classlib"; }

    // Registers this element as library n (negative: ignored; above kMaximumIndex: refused).
    void setIndex(int n);
    int getIndex() const { return index_; }

    // The library element of number n, or null.
    static ClassLib* getClassLib(int n);
    // "?N:Class" (the question mark optional) -> a child of parent of that class from library N.
    static Item* newClass(const char* name, Item* parent);
    static Item* NEW(Item* parent, int n, const char* className);
    // Registers the "classlib" prototype with the class registry.
    static void registerClass();

private:
    std::int32_t index_ = -1;
};
