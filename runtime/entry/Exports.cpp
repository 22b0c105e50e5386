// The C functions qel2 exports to its launchers.
#include "entry/Exports.h"

#include "entry/CrashGuard.h"
#include "entry/Runtime.h"
#include "entry/Screen.h"
#include "core/system/System.h"
#include "platform/signals.h"

int Screen::WinMainEntryPoint(HWND, int mode, HINSTANCE module, HINSTANCE, const char* command, int show) {
    // A process holds one runtime: a second start while one runs would build a second screen over the
    // first one's globals and tear the first one's screen down from another thread.
    if (!entry::claimRuntime()) {
        System::Print("系统已经在运行, 不能再次启动\n");
        return 0;
    }
    if (mode != 0) {
        // The runtime owns the process's main thread: a termination request closes its main window.
        platform::watchStopSignals();
        const int state = entry::initRuntime(command, module, show);
        entry::releaseRuntimeClaim();
        return state;
    }
    return entry::startScreenThread(command, module);
}

extern "C" {

int QEL_MAIN(HWND parent, int mode, int, HINSTANCE previous, const char* command, int show) {
    return entry::runGuarded(
        [&] { return Screen::WinMainEntryPoint(parent, mode, entry::moduleHandle(), previous, command, show); });
}

int QEL_DLLMAIN(const char* command) {
    entry::runGuarded([&] { return Screen::WinMainEntryPoint(nullptr, 0, entry::moduleHandle(), nullptr, command, 0); });
    return 0;
}

std::intptr_t QEL_ITEM_FUN(Item* item, const char* name, const char* args) {
    if (item == nullptr) return -2;
    return item->fun(name, args, nullptr);
}

Item* QEL_GETOBJECT(const char* name) {
    if (Screen::screen == nullptr) return nullptr;
    return Screen::screen->find(name, true);
}

int QEL_GETDLLACTIVE() { return entry::stateWord().load(); }

}  // extern "C"
