#pragma once
// The file checksum that pack directories and update listings store: one 32-bit value over a file's
// bytes, compared to decide whether a file changed. It can be fed in pieces; the byte index runs on
// from piece to piece, so the value does not depend on how the bytes were split.
#include <cstddef>
#include <cstdint>

namespace files {

class FileChecksum {
public:
    void update(const void* bytes, std::size_t count);
    std::uint32_t value() const { return state_; }

private:
    std::uint32_t state_ = 0;
    std::uint32_t index_ = 0;
};

std::uint32_t checksumOf(const void* bytes, std::size_t count);

namespace detail {
// The checksum's XOR of terms for count bytes whose first has the given index, by the baseline vector
// code or (wide) by the AVX2 copy; wide is honoured only where wideFoldAvailable(). For the tests,
// which check both against the plain byte loop.
std::uint32_t foldBytes(const void* bytes, std::size_t count, std::uint32_t index, bool wide);
bool wideFoldAvailable();
}  // namespace detail

}  // namespace files
