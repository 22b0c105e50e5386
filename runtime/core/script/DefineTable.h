#pragma once
// The process-wide table from define name to text. It also interns the names of compiled files: a file
// name is entered with itself as text, and elements keep pointers to that stored text for as long as
// the runtime runs. A define's text object never moves (a redefinition changes it in place).
#include <string>
#include <string_view>

#include "core/Qel2Export.h"

namespace script {

// Enters or replaces name.
QEL2_API void defineText(std::string_view name, std::string_view text);
// The stored text, or null when name is not defined.
QEL2_API const std::string* findDefine(std::string_view name);
// Removes name; true when it was defined.
QEL2_API bool removeDefine(std::string_view name);
// The stored name of a compiled file: entered with itself as text the first time.
QEL2_API std::string* internFileName(std::string_view file);
// Drops every entry; only at runtime shut-down, when no element points into the table any more.
QEL2_API void clearDefines();

}  // namespace script
