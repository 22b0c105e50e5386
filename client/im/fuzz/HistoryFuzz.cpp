// Any bytes as a chat history file: the lines read write back to text that reads to the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "im/History.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = wobbin::parseHistory(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string text;
    for (const auto& line : lines) {
        if (line.markup.find('\0') != std::string::npos || line.direction > 1) std::abort();
        text += wobbin::historyLineText(line);
    }
    if (wobbin::parseHistory(text) != lines) std::abort();
    return 0;
}
