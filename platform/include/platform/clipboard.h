#pragma once
// The clipboard, one per process as the system's is. Texts are GBK on the runtime's side and Unicode on
// the system's: with a display the window system's clipboard is used (other programs see it), headless
// a store inside the process. A text that has no form on the other side is refused, never garbled.
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// Places GBK text on the clipboard; false (the clipboard unchanged) when it does not convert.
PLATFORM_API bool setClipboardText(std::string_view gbk);

enum class ClipboardRead { Text, Empty, NotConvertible };
// The clipboard's text as GBK in gbk (empty unless the answer is Text).
PLATFORM_API ClipboardRead getClipboardText(std::string& gbk);

}  // namespace platform
