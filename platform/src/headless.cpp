#include "platform/headless.h"

#include <cstdlib>
#include <cstring>

namespace platform {

bool isHeadless() {
    const char* headless = std::getenv("QEL_HEADLESS");
    if (headless != nullptr && std::strcmp(headless, "1") == 0) {
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
}

}  // namespace platform
