#pragma once
// What the small system libraries share with their callers: the interface id, and the class-object
// entry that hands out a library's one static object when asked for the right id.
#include <cstdint>

#include "platform/wintypes.h"

namespace integration {

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

constexpr bool operator==(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}

// Stores the object's address when the id matches: 0, otherwise E_FAIL. The object is static, so
// nothing is counted.
template <typename Interface>
HRESULT handOutObject(const Guid& asked, const Guid& own, Interface* object, void** out) {
    if (out == nullptr || !(asked == own)) return E_FAIL;
    *out = object;
    return 0;
}

}  // namespace integration
