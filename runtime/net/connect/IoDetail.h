#pragma once
// What the connection element's files share: little-endian fields of its messages, method codes and
// the clock, and the hooks the runtime's upper layers set.
#include <cstdint>
#include <string>

#include "core/system/System.h"
#include "net/connect/Io.h"

namespace io_detail {

inline std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t readU64(const unsigned char* p) {
    return static_cast<std::uint64_t>(readU32(p)) | static_cast<std::uint64_t>(readU32(p + 4)) << 32;
}

inline void putU32(char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline void putU64(char* out, std::uint64_t value) {
    putU32(out, static_cast<std::uint32_t>(value));
    putU32(out + 4, static_cast<std::uint32_t>(value >> 32));
}

inline int codeOf(const char* name) { return System::hascord(name); }

inline std::uint64_t nowMs() { return static_cast<std::uint64_t>(System::currentTimeMillis()); }

inline Io::ScreenFigures (*screenFiguresSource)() = nullptr;
inline std::string (*debugTextSource)(Item*) = nullptr;

}  // namespace io_detail
