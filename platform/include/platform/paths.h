#pragma once
// Windows-shaped file names in a Linux file system.
//
// A name with a drive letter ("c:/printf.txt") lives below the folder that stands for that drive
// (setting QEL_DRIVE_<LETTER>, default $XDG_DATA_HOME/qel2/drives/<letter>); a name that begins with
// '/' (or '\') is an absolute Linux path; other names are relative to the current folder. '\' and '/'
// both separate, except that a GBK trail byte 0x5C is part of its character. In drive and rooted names
// "." and ".." are folded by name, and ".." stops at the root (a drive name never leaves its folder).
// Names are GBK and become UTF-8 at the file system. Where the exact name does not exist, each
// component is matched without regard to ASCII case.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// True when the name is absolute for the runtime: it contains ':' (drive letter, "zpack<...>://",
// "http://") or begins with '/' or '\'. Inline, so that code built without the platform library (the
// pack-format fuzz targets) keeps the same rule.
inline bool isAbsoluteName(std::string_view name) {
    return name.find(':') != std::string_view::npos || (!name.empty() && (name[0] == '/' || name[0] == '\\'));
}

// The folder that stands for a drive letter (either case).
PLATFORM_API std::filesystem::path driveFolder(char letter);

// The Linux path of a name, without looking at the file system.
PLATFORM_API std::filesystem::path mapName(std::string_view gbkName);

// The Linux path of a name: the exact mapped path when it exists, otherwise the path whose components
// match without regard to ASCII case (the first match in directory order), otherwise the mapped path.
// Components that do not exist yet (a file about to be created) keep their mapped spelling.
PLATFORM_API std::filesystem::path resolve(std::string_view gbkName);

// fopen of a resolved name. Writing modes do not create missing folders.
PLATFORM_API std::FILE* openFile(std::string_view gbkName, const char* mode);

// True when the resolved name exists (file or folder).
PLATFORM_API bool exists(std::string_view gbkName);

// A Linux path as a GBK name (for names handed back to scripts).
PLATFORM_API std::string toGbkName(const std::filesystem::path& path);

// The running program's full path and its folder.
PLATFORM_API std::filesystem::path programPath();
PLATFORM_API std::filesystem::path programFolder();

// The full path of the shared library (or program) that contains the given address.
PLATFORM_API std::filesystem::path modulePath(const void* addressInModule);

// The user's settings folder: $XDG_DATA_HOME/qel2 (default ~/.local/share/qel2).
PLATFORM_API std::filesystem::path dataFolder();
// The user's cache folder: $XDG_CACHE_HOME/qel2 (default ~/.cache/qel2).
PLATFORM_API std::filesystem::path cacheFolder();

}  // namespace platform
