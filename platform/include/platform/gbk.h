#pragma once
// GBK byte strings: the system keeps every text in GBK; conversion to UTF-8 happens only at the edges
// (file system, display, terminal).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform {

// A GBK lead byte: the first byte of a two-byte character.
constexpr bool isGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// ASCII-only case folding that leaves both bytes of every two-byte character as they are (a trail byte
// may be an ASCII capital).
PLATFORM_API void gbkLowerInPlace(std::string& text);
PLATFORM_API std::string gbkLower(std::string_view text);
// Compares without regard to ASCII case, two-byte characters exactly; <0, 0, >0 like strcmp.
PLATFORM_API int gbkCompareNoCase(std::string_view a, std::string_view b);

// Splits text at any of the separator bytes, stepping over two-byte characters whole (a trail byte
// may have a separator's value, 0x5C '\' most often). Empty pieces (doubled separators) are dropped.
PLATFORM_API std::vector<std::string> gbkSplit(std::string_view text, std::string_view separators);

// Conversions. Bytes that are not valid in the source encoding are replaced by '?'.
PLATFORM_API std::string gbkToUtf8(std::string_view gbk);
PLATFORM_API std::string utf8ToGbk(std::string_view utf8);
// Strict conversions for text that crosses to another program (the clipboard): false, and nothing in
// out, when any byte is broken or a character has no form in the target.
PLATFORM_API bool gbkToUtf8Strict(std::string_view gbk, std::string& out);
PLATFORM_API bool utf8ToGbkStrict(std::string_view utf8, std::string& out);
// GB2312 text to Big5: each two-byte GB2312 character that Big5 has is replaced by its Big5 bytes;
// other bytes are copied.
PLATFORM_API std::string gb2312ToBig5(std::string_view gb2312);

}  // namespace platform
