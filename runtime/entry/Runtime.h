#pragma once
// The runtime's life inside one call of its entry: start-up, the window loop, shut-down, and the state
// word that tells the caller where it is.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace entry {

// The state word: 0 until the plug-ins are loaded, 1 while the runtime runs, 2 after a normal end,
// -1 after a restart request.
std::atomic<int>& stateWord();

struct RuntimeArguments {
    std::string text;
    std::vector<std::string> pieces;
    std::intptr_t parentWindow = 0;
    std::string screenStartFile;
};
RuntimeArguments& arguments();

// Start-up, run and shut-down on the calling thread; the state word at the end (0 when start-up
// stopped early).
int initRuntime(const char* command, HINSTANCE module, int show);
// What shut-down releases once the screen is gone: pictures, class prototypes, queued debug lines,
// the file cache, script defines, web files, connection prototypes, the call-message buffer and the
// plug-in list. The runtime's end calls it; tests that made a screen of their own call it after it.
void releaseRuntime();

// Runs the whole runtime on a thread of its own and returns once its screen has had three update
// passes or its start-up has ended, whichever comes first.
// Starts the runtime on a thread of its own; the thread gives the runtime claim back when it ends.
int startScreenThread(const char* command, HINSTANCE module);
// How long a start-file fetch waits for the web-file cache to let go of its receiver (5 s; tests set
// less), and how many receivers it still held when their fetch was over (kept until the runtime's
// release).
void setStartFetchReleaseWait(int ms);
std::size_t heldStartFetchCount();
// The process's one runtime: claimRuntime is false while a runtime started by an entry point runs.
bool claimRuntime();
void releaseRuntimeClaim();
// Waits at most timeoutMs until every runtime thread that startScreenThread started has finished its
// shut-down (the state word says 2 before the shut-down's releases are done); true when none runs.
bool waitForRuntimeThreads(int timeoutMs);

// The module handle of the library the runtime is part of, recorded when it was loaded.
HINSTANCE moduleHandle();

// Called by the screen after each update pass.
void noteScreenUpdate(std::uint32_t updateCount);

}  // namespace entry
