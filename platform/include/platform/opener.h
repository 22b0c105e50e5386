#pragma once
// Hands an address to the desktop's default handler (a web browser, a mail program). Only http,
// https and mailto addresses are opened; anything else (file names, other schemes) is refused.
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform {

// True when the address has a scheme the opener hands on.
PLATFORM_API bool isOpenableUrl(std::string_view url);

// With a display: starts "xdg-open" with the address as its one argument (no shell). Headless: the
// address is recorded instead. False for a refused address or when xdg-open cannot be started.
PLATFORM_API bool openUrl(std::string_view url);

// Shows a local file with the desktop's handler for its type: with a display "xdg-open" with the file's
// absolute path as its one argument (no shell); headless the path is recorded with the addresses. False
// when the name is not an existing regular file or xdg-open cannot be started.
PLATFORM_API bool openFile(std::string_view gbkName);
// The addresses (and file paths) openUrl and openFile accepted in this process while headless.
PLATFORM_API std::vector<std::string> recordedOpenedUrls();
PLATFORM_API void clearRecordedOpenedUrls();

}  // namespace platform
