#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

void* loadLibrary(const std::filesystem::path& fullPath, std::string* error) {
    if (!fullPath.is_absolute()) {
        // A bare or relative name would make the loader search its folders (or the current one).
        if (error != nullptr) {
            *error = "not a full path: " + fullPath.string();
        }
        return nullptr;
    }
    // Plug-ins find each other's symbols and the runtime's through the global scope.
    void* library = ::dlopen(fullPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr && error != nullptr) {
        const char* reason = ::dlerror();
        *error = reason != nullptr ? reason : ("cannot load " + fullPath.string());
    }
    return library;
}

void* findSymbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(library, name);
}

void freeLibrary(void* library) {
    if (library != nullptr) {
        ::dlclose(library);
    }
}

}  // namespace platform
