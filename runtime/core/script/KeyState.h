#pragma once
// Where the step debugger reads the F7 key from. The window layer installs its input service here; tests
// install a source they drive. Without a source the debugger prints each line and does not wait.
#include "core/Qel2Export.h"

namespace script {

// True while the key with that virtual-key code is held down.
using KeyStateSource = bool (*)(int virtualKey);

QEL2_API void setKeyStateSource(KeyStateSource source);
QEL2_API KeyStateSource keyStateSource();

}  // namespace script
