#pragma once
// The registry store: the three hives kept as files below a settings folder (setting QEL_REGISTRY,
// default <dataFolder>/registry). Key paths are GBK texts separated by '\' and compared without regard
// to ASCII case; the value name "" is the key's default value. Every write re-reads the hive under a
// file lock and replaces it atomically (temporary file and rename), so two processes see each other's
// writes. Each hive is one file (HKEY_CLASSES_ROOT.reg, HKEY_CURRENT_USER.reg, HKEY_LOCAL_MACHINE.reg);
// value names too are compared without regard to ASCII case, and a value read with the other type's
// getter is missing. A damaged hive file reads as empty and is never overwritten (writes fail).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

// Registry roots keep their Windows values (0x80000000 .. 0x80000002): callers pass them as numbers.
struct HKEY__;
using HKEY = HKEY__*;
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

namespace platform {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

// Creates the key and every missing key above it; true when it exists afterwards.
PLATFORM_API bool regCreateKey(Hive hive, std::string_view keyPath);
PLATFORM_API bool regKeyExists(Hive hive, std::string_view keyPath);
// Deletes a key with all its subkeys and values; true when it existed.
PLATFORM_API bool regDeleteKey(Hive hive, std::string_view keyPath);

// Values: the key is created when missing.
PLATFORM_API bool regSetString(Hive hive, std::string_view keyPath, std::string_view valueName,
                               std::string_view data);
PLATFORM_API bool regSetDword(Hive hive, std::string_view keyPath, std::string_view valueName,
                              std::uint32_t data);
PLATFORM_API std::optional<std::string> regGetString(Hive hive, std::string_view keyPath,
                                                     std::string_view valueName);
PLATFORM_API std::optional<std::uint32_t> regGetDword(Hive hive, std::string_view keyPath,
                                                      std::string_view valueName);
PLATFORM_API bool regDeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName);

// Names of the subkeys and values of a key, as stored (original case).
PLATFORM_API std::vector<std::string> regSubKeys(Hive hive, std::string_view keyPath);
PLATFORM_API std::vector<std::string> regValueNames(Hive hive, std::string_view keyPath);

}  // namespace platform
