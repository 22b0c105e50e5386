/*
 * Stateless helpers for the browser hosts: pixel conversion for page pictures, the origin check
 * and decoding for script links, and address rewriting before navigation. Text crosses between GBK
 * and the engine's UTF-8 here.
 */
#include "qel2ex/WebRules.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/script/ScriptOrigin.h"
#include "platform/gbk.h"

namespace qel2ex {

void pixelsToRgb565(const std::uint32_t* source, std::uint16_t* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = source[i];
        // Keeps the top 5, 6 and 5 bits of red, green and blue; 0x00FF8040 gives 0xF800 | 0x0400 |
        // 0x0008 = 0xFC08.
        destination[i] = static_cast<std::uint16_t>(((p >> 8) & 0xF800u) | ((p >> 5) & 0x07E0u) | ((p >> 3) & 0x001Fu));
    }
}

bool pageMayRunScript(const std::string& page, const std::string& ownAddress) {
    const std::string origin = script::originOf(page.c_str());
    // An empty origin is refused first, otherwise two addresses without one would match.
    if (origin.empty() || origin != script::originOf(ownAddress.c_str())) return false;
    return strncasecmp(page.c_str(), "file://", 7) == 0 || script::isTrustedScriptOrigin(page.c_str());
}

bool scriptOfLink(const std::string& address, std::string& gbkScript, bool* whole) {
    static const char kMarker[] = "#zml://";
    const std::size_t at = address.find(kMarker);
    if (at == std::string::npos) return false;
    std::string decoded;
    const std::string text = address.substr(at + sizeof kMarker - 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits are checked before stoi, which would throw on others; a malformed or
        // cut-off escape stays as literal text.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    const bool converted = platform::utf8ToGbkStrict(decoded, gbkScript);
    // Strict conversion failed, so the lossy one supplies the text and whole reports false.
    if (!converted) gbkScript = platform::utf8ToGbk(decoded);
    if (whole) *whole = converted;
    return true;
}

std::string engineAddress(const char* gbkAddress) {
    std::string address = gbkAddress ? gbkAddress : "";
    if (strncasecmp(address.c_str(), "file//", 6) == 0) address = "file://" + address.substr(6);
    return platform::gbkToUtf8(address);
}

}  // namespace qel2ex
