#pragma once
// Helpers the page element classes share; their identity is declared and defined through
// core/items/ElementIdentity.h.
#include "core/items/ElementIdentity.h"
#include "core/system/System.h"

namespace html {

// Whether a method code is the one a property or call name hashes to.
inline bool hasCode(int code, const char* name) { return code == System::hascord(name); }

}  // namespace html
