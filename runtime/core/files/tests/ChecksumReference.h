#pragma once
// The pack checksum as first written, one byte at a time: the reference the fast loop is checked against
// and measured beside. index is the position of the first byte in the whole entry.
#include <cstddef>
#include <cstdint>

namespace files_test {

inline std::uint32_t plainFold(const void* bytes, std::size_t count, std::uint32_t index = 0) {
    const auto* data = static_cast<const std::int8_t*>(bytes);
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < count; ++i, ++index) {
        std::int32_t signedByte = data[i];
        std::uint32_t product = index * static_cast<std::uint32_t>(signedByte);
        std::uint32_t term = (product >> 1) + product / 3 + static_cast<std::uint32_t>(signedByte) +
                             static_cast<std::uint32_t>(signedByte / 2);
        state ^= term;
    }
    return state;
}

}  // namespace files_test
