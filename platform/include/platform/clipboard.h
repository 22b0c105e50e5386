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

// Places GBK text together with the same content in a registered format of the runtime's own
// ("TypesetItem"), whose bytes are kept as they are. The text may be empty. False when the text does
// not convert (the clipboard unchanged).
PLATFORM_API bool setClipboardTextWithFormat(std::string_view gbk, std::string_view format, std::string_view data);
// The bytes of a registered format, while the clipboard still holds what was put with them (another
// program's copy, or a later text, ends them); false otherwise.
PLATFORM_API bool getClipboardFormat(std::string_view format, std::string& data);

}  // namespace platform
