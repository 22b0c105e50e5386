#pragma once
// The build turns plain literals into GBK bytes; tests that need UTF-8 bytes (file names on disk,
// converter input) write them as u8 literals and take them through here.
#include <string>

namespace testsupport {

inline std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

}  // namespace testsupport
