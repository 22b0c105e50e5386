/*
 * Turns outside text into values the rows can use: a download URL into a bare pack name or
 * nothing, and a page's digits into a number that is never negative.
 */
#include "FetchRules.h"

#include <charconv>

namespace lessonfetch {

std::optional<std::string> packFileName(std::string_view url) {
    // The query and the fragment are no part of the path (after the scheme's "//").
    const std::size_t scheme = url.find("://");
    const std::size_t pathFrom = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t cut = url.find_first_of("?#", pathFrom);
    const std::string_view path = url.substr(0, cut);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash < pathFrom) return std::nullopt;  // no path at all
    const std::string_view name = path.substr(slash + 1);
    if (name.size() <= 4 || name.find("..") != std::string_view::npos) return std::nullopt;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return std::nullopt;
    }
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension != ".zpk") return std::nullopt;
    return std::string(name);
}

std::int64_t pageNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "12x" gives 12, while "-5" parses and is turned
    // to 0 here.
    if (error != std::errc() || end == text.data() || value < 0) return 0;
    return value;
}

}  // namespace lessonfetch
