#pragma once
// Shared libraries, loaded by full path only: a bare name would let the loader search folders.
#include <filesystem>
#include <string>

#include "platform/export.h"

namespace platform {

// Loads the library at an absolute path; null (with the reason in error when given) for a relative
// path or a failed load. Symbols of the library resolve against the libraries already loaded.
PLATFORM_API void* loadLibrary(const std::filesystem::path& fullPath, std::string* error = nullptr);
PLATFORM_API void* findSymbol(void* library, const char* name);
PLATFORM_API void freeLibrary(void* library);

}  // namespace platform
