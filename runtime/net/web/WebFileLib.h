#pragma once
// The process-wide web-file cache. So far it keeps the web-path pairs: URL prefixes and the local
// folders their files belong in, recorded at start-up and by the screen's script method "webpath".
#include <string>
#include <utility>
#include <vector>

#include "core/Qel2Export.h"

class QEL2_API WebFileLib {
public:
    // Appends the pair, both normalised (backslashes to '/', lower case), and prints it.
    static void setWebPath(const char* urlPrefix, const char* folder);
    // The pairs in the order they were recorded.
    static std::vector<std::pair<std::string, std::string>> webPaths();
    // Releases what the cache holds (shut-down).
    static void releaseAll();
};
