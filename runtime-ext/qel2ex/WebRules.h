#pragma once
// The rules of the web elements that stand alone (no runtime): page pictures to RGB565, which pages may
// run script links, what a script link runs, and the engine's form of an address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qel2ex/Qel2ExExport.h"

namespace qel2ex {

// Turns a page picture (0x00RRGGBB) into RGB565 pixels, count of them.
QEL2EX_API void pixelsToRgb565(const std::uint32_t* source, std::uint16_t* destination, std::size_t count);

// The rule for script links: the address of the page that raises a "#zml://" link must have the
// origin (scheme, lower-cased host, port) of the element's own address, and that origin must be one
// whose pages may run script (a file page, or an origin listed in QEL_SCRIPT_ORIGINS).
QEL2EX_API bool pageMayRunScript(const std::string& page, const std::string& ownAddress);
// The script text of a "#zml://" address: what follows the marker, percent-decoded, UTF-8 to GBK;
// false when the address has no marker. With whole given, it tells whether every character had a GBK
// form (bytes without one become '?').
QEL2EX_API bool scriptOfLink(const std::string& address, std::string& gbkScript, bool* whole = nullptr);
// The address to give the engine for a GBK address: "file//path" becomes the file address of the path.
QEL2EX_API std::string engineAddress(const char* gbkAddress);

}  // namespace qel2ex
