// The library entry of qel2: it records the library's own module handle when the library is loaded and
// says so in the debug output when it is unloaded.
#include <dlfcn.h>

#include "entry/Runtime.h"
#include "core/system/System.h"

namespace entry {
namespace {

HINSTANCE recordedModule = nullptr;

// The module handle is the address the library is loaded at, as a Windows module handle is.
HINSTANCE findOwnModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&findOwnModule), &info) == 0) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

__attribute__((constructor)) void libraryAttached() { recordedModule = findOwnModule(); }

__attribute__((destructor)) void libraryDetached() { System::Print("DLL_PROCESS_DETACH\n"); }

}  // namespace

HINSTANCE moduleHandle() {
    if (recordedModule == nullptr) recordedModule = findOwnModule();
    return recordedModule;
}

}  // namespace entry
