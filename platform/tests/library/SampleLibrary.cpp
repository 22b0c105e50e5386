// A small shared library that the platform tests load by full path.
#include "platform/export.h"
#include "platform/gbk.h"

extern "C" QEL_EXPORT int sampleAdd(int a, int b) { return a + b; }

// Calls into the platform library, which must already be loaded in the process that loads this one.
extern "C" QEL_EXPORT int sampleCompareNoCase(const char* a, const char* b) {
    return platform::gbkCompareNoCase(a, b);
}

// A function that is not exported: the library's hidden symbols stay out of reach.
int sampleHidden() { return 7; }
