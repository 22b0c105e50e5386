#pragma once
// A chat history file: one line per message, "<time> <direction> <markup in hex>", direction 1 for a
// message written by the friend and 0 for the user's own. Lines are only ever appended.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wobbin {

struct HistoryLine {
    std::int64_t time = 0;  // seconds since 1970
    std::uint8_t direction = 0;
    std::string markup;  // GBK, no zero byte
    bool operator==(const HistoryLine&) const = default;
};

std::string historyLineText(const HistoryLine& line);

// The lines of a file; a broken line (a crash while appending) is skipped, never the whole history.
std::vector<HistoryLine> parseHistory(std::string_view text);

// One line without its line end; none when it is broken.
std::optional<HistoryLine> parseHistoryLine(std::string_view line);

}  // namespace wobbin
