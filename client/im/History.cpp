/*
 * Turns chat messages into text lines and back. historyLineText writes one line; parseHistory cuts
 * a file's text at line ends and hands each piece to parseHistoryLine, keeping those that parse,
 * in file order.
 */
#include "im/History.h"

namespace wobbin {

namespace {

int hexDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; }

// Twelve digits fit easily in 64 bits. Comparing with to_string refuses leading zeros, so 007
// fails and 7 passes.
bool parseNumber(std::string_view word, std::int64_t& value) {
    if (word.empty() || word.size() > 12) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return std::to_string(value) == word;
}

}  // namespace

// Time 5, direction 1 and markup "A" give "5 1 x41"; the x keeps the third word non-empty when the
// markup is empty.
std::string historyLineText(const HistoryLine& line) {
    static const char digits[] = "0123456789abcdef";
    std::string out = std::to_string(line.time) + " " + std::to_string(line.direction) + " x";
    for (unsigned char c : line.markup) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "\n";
}

std::optional<HistoryLine> parseHistoryLine(std::string_view line) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    HistoryLine out;
    std::int64_t direction = 0;
    if (!parseNumber(line.substr(0, first), out.time) || !parseNumber(line.substr(first + 1, second - first - 1), direction) ||
        direction > 1)
        return std::nullopt;
    out.direction = static_cast<std::uint8_t>(direction);
    const std::string_view hex = line.substr(second + 1);
    // An x plus whole pairs has odd length, so a line cut in the middle of a byte is refused.
    if (hex.empty() || hex[0] != 'x' || hex.size() % 2 != 1) return std::nullopt;
    for (std::size_t i = 1; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out.markup += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::vector<HistoryLine> parseHistory(std::string_view text) {
    std::vector<HistoryLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (auto line = parseHistoryLine(text.substr(0, end))) lines.push_back(std::move(*line));
        // npos + 1 wraps to 0, so without this break a last line lacking its '\n' would be parsed
        // forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace wobbin
