#pragma once
// The extension library's start: while the library is being loaded it registers its element classes
// with the runtime's class registry, in a fixed order, and prints its build stamp.
#include <vector>

#include "qel2ex/Qel2ExExport.h"

class Item;

namespace qel2ex {

struct ClassRow {
    const char* scriptName;
    Item* (*makePrototype)();
};

// The rows in registration order: the controls, then the table, menu, event and log classes.
const std::vector<ClassRow>& controlRows();
const std::vector<ClassRow>& toolRows();
void registerRows(const std::vector<ClassRow>& rows);

// Registers every row (a prototype that cannot be made is passed as null, which the registry refuses)
// and prints the stamp "Qel2Ex编译时间：<date> <time>".
void registerExtensionClasses();

}  // namespace qel2ex
