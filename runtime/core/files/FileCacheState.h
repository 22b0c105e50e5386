#pragma once
// Process-wide counters of the file cache, shared by its source files.
#include <cstdint>

namespace files {

void addLoadedBytes(std::int64_t delta);

}  // namespace files
