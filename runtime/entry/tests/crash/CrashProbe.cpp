// Faults under the crash guard: "segv" reads from an unmapped address, "fpe" divides by zero, both in
// the processor's own instructions (in C++ the undefined-behaviour checks would stop them first). Before the fault
// it prints where the faulting function was loaded, so the test can ask addr2line about it.
// "heapless" faults as "segv" does, and any use of the heap from the fault on ends the process with 97:
// the handler runs where the heap's locks may be held by the faulting thread.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "entry/CrashGuard.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's heap hooks (declared here: GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#define PROBE_HAS_HEAP_HOOKS 1
#else
#define PROBE_HAS_HEAP_HOOKS 0
#endif

namespace {

std::atomic<bool> faulting{false};

#if PROBE_HAS_HEAP_HOOKS
void onHeapUse(const volatile void*, std::size_t) {
    if (faulting.load(std::memory_order_relaxed)) {
        const char line[] = "the heap was used after the fault\n";
        (void)!::write(1, line, sizeof line - 1);
        _exit(97);
    }
}
void onHeapFree(const volatile void*) { onHeapUse(nullptr, 0); }
#endif

}  // namespace

extern "C" __attribute__((noinline)) int probeFaultsHere(const char* kind) {
    if (std::strcmp(kind, "fpe") == 0) {
        int result = 0;
        asm volatile("xor %%ecx, %%ecx\n\tmov $7, %%eax\n\tcltd\n\tidiv %%ecx" : "=a"(result) : : "ecx", "edx");
        return result;
    }
    // Read in assembly too: the sanitizers would report a null read in C++ before it faulted.
    int value = 0;
    if (std::strcmp(kind, "heapless") == 0) faulting.store(true);
    const long nowhere = 16;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(nowhere) : "memory");
    return value;
}

int main(int argc, char** argv) {
    const char* kind = argc > 1 ? argv[1] : "segv";
    if (std::strcmp(kind, "heapless") == 0) {
#if PROBE_HAS_HEAP_HOOKS
        __sanitizer_install_malloc_and_free_hooks(onHeapUse, onHeapFree);
#else
        std::printf("no heap hooks in this build\n");
        return 77;
#endif
    }
    std::printf("probeFaultsHere=%p\n", reinterpret_cast<void*>(&probeFaultsHere));
    std::fflush(stdout);
    return entry::runGuarded([&] { return probeFaultsHere(kind) + 1; });
}
