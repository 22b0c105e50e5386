// Any text as a values list, a name list, a set text and a quoted key: what is accepted has only plain
// names, and values that split again the same way once quoted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qel2ex/RecordText.h"

namespace {

std::string quoted(const std::string& value) {
    std::string text = "'";
    for (char c : value) text += c == '\'' ? std::string("''") : std::string(1, c);
    return text + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto values = recordtext::splitValues(text)) {
        std::string again;
        for (const std::string& value : *values) again += (again.empty() ? "" : ",") + quoted(value);
        const auto split = recordtext::splitValues(again);
        if (!split || *split != *values) std::abort();
    }
    if (const auto names = recordtext::splitNames(text)) {
        for (const std::string& name : *names) {
            if (!recordtext::isPlainName(name)) std::abort();
        }
    }
    if (const auto set = recordtext::splitSet(text)) {
        for (const auto& assignment : *set) {
            if (!recordtext::isPlainName(assignment.field)) std::abort();
        }
    }
    for (std::size_t at = text.find('\''); at != std::string_view::npos && at < 64; at = text.find('\'', at + 1)) {
        if (const auto key = recordtext::quotedValueAt(text, at)) {
            if (key->end > text.size() || text.substr(at, key->end - at) != key->quoted) std::abort();
        }
    }
    return 0;
}
