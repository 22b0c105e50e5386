#pragma once
// The virtual-table index of a virtual member function, for tests that hold an exported class to the
// slot order that plug-ins are built against.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testsupport {

// The Itanium C++ ABI stores 1 + the byte offset of the slot in a pointer to a virtual member function.
template <typename MemberFunction>
std::size_t slotOf(MemberFunction function) {
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } representation;
    static_assert(sizeof(MemberFunction) == sizeof(Representation));
    std::memcpy(&representation, &function, sizeof representation);
    EXPECT_EQ(representation.pointer % sizeof(void*), 1u) << "not a virtual member function";
    return (representation.pointer - 1) / sizeof(void*);
}

}  // namespace testsupport
