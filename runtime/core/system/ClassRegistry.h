#pragma once
// What the class registry needs of an element beyond destruction: naming a prototype and cloning one.
// The element model supplies both when qel2 loads (before any class is registered); until then a
// prototype keeps no name and newClass gives null.
class ItemBase;

struct PrototypeOperations {
    // Gives the prototype the class name as its element name.
    void (*setName)(ItemBase* prototype, const char* className) = nullptr;
    // A new default-constructed element of the prototype's class that records the prototype it was
    // cloned from ("___SETCLONEBY"), or null.
    ItemBase* (*cloneFrom)(ItemBase* prototype) = nullptr;
};

void setPrototypeOperations(const PrototypeOperations& operations);
