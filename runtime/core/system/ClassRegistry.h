#pragma once
// What the class registry needs of an element beyond destruction: naming a prototype and cloning one.
// The element model supplies both when qel2 loads (before any class is registered); until then a
// prototype keeps no name and newClass gives null.
#include "core/Qel2Export.h"

// What the registry holds and deletes at shut-down: an object with a virtual destructor. The element
// chain's root derives from it, so the registry needs nothing of the element model to free prototypes.
class QEL2_API ClassPrototype {
public:
    ClassPrototype() = default;
    ClassPrototype(const ClassPrototype&) = default;
    ClassPrototype& operator=(const ClassPrototype&) = default;
    virtual ~ClassPrototype() = default;
};

struct PrototypeOperations {
    // Gives the prototype the class name as its element name.
    void (*setName)(ClassPrototype* prototype, const char* className) = nullptr;
    // A new default-constructed element of the prototype's class that records the prototype it was
    // cloned from ("___SETCLONEBY"), or null.
    ClassPrototype* (*cloneFrom)(ClassPrototype* prototype) = nullptr;
};

void setPrototypeOperations(const PrototypeOperations& operations);

// True when object is a prototype the registry holds (or held under a name registered again since).
QEL2_API bool isClassPrototype(const void* object);
