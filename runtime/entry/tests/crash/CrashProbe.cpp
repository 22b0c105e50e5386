// Faults under the crash guard: "segv" reads from an unmapped address, "fpe" divides by zero, both in
// the processor's own instructions (in C++ the undefined-behaviour checks would stop them first). Before the fault
// it prints where the faulting function was loaded, so the test can ask addr2line about it.
#include <cstdio>
#include <cstring>

#include "entry/CrashGuard.h"

extern "C" __attribute__((noinline)) int probeFaultsHere(const char* kind) {
    if (std::strcmp(kind, "fpe") == 0) {
        int result = 0;
        asm volatile("xor %%ecx, %%ecx\n\tmov $7, %%eax\n\tcltd\n\tidiv %%ecx" : "=a"(result) : : "ecx", "edx");
        return result;
    }
    // Read in assembly too: the sanitizers would report a null read in C++ before it faulted.
    int value = 0;
    const long nowhere = 16;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(nowhere) : "memory");
    return value;
}

int main(int argc, char** argv) {
    const char* kind = argc > 1 ? argv[1] : "segv";
    std::printf("probeFaultsHere=%p\n", reinterpret_cast<void*>(&probeFaultsHere));
    std::fflush(stdout);
    return entry::runGuarded([&] { return probeFaultsHere(kind) + 1; });
}
