#include "core/files/Checksum.h"

namespace files {

namespace {

// Every byte, taken as signed, contributes a term built from its index; all arithmetic wraps at 32
// bits and the shift and division of the index product are unsigned. The terms are independent of one
// another (they only meet in the XOR), so the compiler turns the loop into vector code: SSE2 in the
// default build, AVX2 in the wide copy below.
inline std::uint32_t foldLoop(const std::int8_t* data, std::size_t count, std::uint32_t index) {
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t signedByte = data[i];
        const std::uint32_t product = (index + static_cast<std::uint32_t>(i)) * static_cast<std::uint32_t>(signedByte);
        const std::uint32_t term = (product >> 1) + product / 3 + static_cast<std::uint32_t>(signedByte) +
                                   static_cast<std::uint32_t>(signedByte / 2);
        state ^= term;
    }
    return state;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) std::uint32_t foldWide(const std::int8_t* data, std::size_t count, std::uint32_t index) {
    return foldLoop(data, count, index);
}
#endif

}  // namespace

namespace detail {

std::uint32_t foldBytes(const void* bytes, std::size_t count, std::uint32_t index, bool wide) {
    const auto* data = static_cast<const std::int8_t*>(bytes);
#if defined(__x86_64__) && defined(__GNUC__)
    if (wide) return foldWide(data, count, index);
#else
    (void)wide;
#endif
    return foldLoop(data, count, index);
}

bool wideFoldAvailable() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

}  // namespace detail

void FileChecksum::update(const void* bytes, std::size_t count) {
    state_ ^= detail::foldBytes(bytes, count, index_, detail::wideFoldAvailable());
    index_ += static_cast<std::uint32_t>(count);
}

std::uint32_t checksumOf(const void* bytes, std::size_t count) {
    FileChecksum checksum;
    checksum.update(bytes, count);
    return checksum.value();
}

}  // namespace files
