#pragma once
#include "platform/export.h"

namespace platform {

// True when the process runs without a display: QEL_HEADLESS=1, or neither DISPLAY nor WAYLAND_DISPLAY
// is set. Every platform service then works without a screen or sound card.
PLATFORM_API bool isHeadless();

}  // namespace platform
