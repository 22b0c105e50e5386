#pragma once
// Where the step debugger reads the F7 key from: by default the platform's input service
// (platform::getAsyncKeyState); tests install a source they drive. With a null source the debugger
// prints each line and does not wait.
#include "core/Qel2Export.h"

namespace script {

// True while the key with that virtual-key code is held down.
using KeyStateSource = bool (*)(int virtualKey);

QEL2_API void setKeyStateSource(KeyStateSource source);
QEL2_API KeyStateSource keyStateSource();

}  // namespace script
