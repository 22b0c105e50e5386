#pragma once
// The in-memory form of one registry hive and its file format.
//
// File format (text, one record a line, lines end with '\n'):
//   qel2-registry 1                 first line
//   K <depth> <name>                a key; depth 1 is a key directly below the hive root, and a key
//                                   follows its parent (depth - 1) in the file
//   S <name> <data>                 a string value of the key above (the hive root before any K line)
//   D <name> <decimal>              a 32-bit value
// Names and data are escaped: every byte outside '!'..'~', and '%', is written as '%' and two
// uppercase hexadecimal digits, so any byte (GBK, control bytes, blanks) survives and fields never
// contain blanks. An empty name or text is an empty field.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry_detail {

struct Value {
    enum class Type { String, Dword };
    std::string name;  // GBK, original case
    Type type = Type::String;
    std::string text;
    std::uint32_t number = 0;
};

struct Key {
    std::string name;  // GBK, original case
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;

    // Lookups compare names without regard to ASCII case.
    Key* findSubkey(std::string_view subkeyName) const;
    Value* findValue(std::string_view valueName);
    const Value* findValue(std::string_view valueName) const;
};

// Key path components, split at '\' (a GBK trail byte 0x5C is part of its character); empty
// components are dropped, so "a\\b\\" and "a\\b" name the same key.
std::vector<std::string> splitKeyPath(std::string_view keyPath);

// The key at path below root, or null.
Key* findKey(Key& root, const std::vector<std::string>& path);
// The key at path below root, created with every missing key above it.
Key& createKey(Key& root, const std::vector<std::string>& path);

std::string serialize(const Key& root);
// Empty when the text is not a hive file (a damaged file is never silently taken as empty).
std::optional<Key> parse(std::string_view text);

}  // namespace platform::registry_detail
