// Splitting script argument lists: pieces between separators, quoted pieces kept whole.
#include <string>
#include <string_view>
#include <vector>

#include "core/system/String.h"

namespace {

bool isQuote(char c) { return c == '\'' || c == '"'; }

// skipBlanks: blanks before a piece are dropped (the one-separator form).
template <typename IsSeparator>
void splitPieces(std::string_view text, IsSeparator isSeparator, bool skipBlanks, std::vector<std::string>& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (skipBlanks && c == ' ') {
            ++i;
            continue;
        }
        if (isSeparator(c)) {
            ++i;
            continue;
        }
        // An unquoted piece runs to the next separator; an opening quote on the way drops what was
        // read and starts a quoted piece.
        std::size_t end = i;
        while (end < n && !isSeparator(text[end]) && !isQuote(text[end])) {
            ++end;
        }
        if (end < n && isQuote(text[end])) {
            const std::size_t contentBegin = end + 1;
            std::size_t close = contentBegin;
            while (close < n && !isQuote(text[close])) {
                ++close;
            }
            out.emplace_back(text.substr(contentBegin, close - contentBegin));
            i = close < n ? close + 1 : n;  // what follows the closing quote starts a new piece
            continue;
        }
        if (end > i) {
            out.emplace_back(text.substr(i, end - i));
        }
        i = end;
    }
}

}  // namespace

int StringMethod::split(const char* text, char sep, std::vector<std::string>& out, unsigned char) {
    if (text != nullptr) {
        splitPieces(std::string_view(text), [sep](char c) { return c == sep; }, true, out);
    }
    return static_cast<int>(out.size());
}

int StringMethod::split(const char* text, const char* seps, std::vector<std::string>& out) {
    if (seps == nullptr) {
        return -1;
    }
    if (text != nullptr) {
        const std::string_view separators(seps);
        splitPieces(
            std::string_view(text),
            [separators](char c) { return separators.find(c) != std::string_view::npos; }, false, out);
    }
    return static_cast<int>(out.size());
}
