#pragma once
// What a load is for, carried from the loader down to the pack read.
#include <cstdint>

namespace files {

// A pack entry loaded to run as script must match the checksum its pack records whatever its name, and
// is checked on the bytes of the one read that loads it. A load for data checks whole entries with a
// script name (".gml", ".zml") only.
enum class ReadPurpose : std::uint8_t { kData, kScript };

}  // namespace files
