/*
 * Splits record texts with small hand-written readers that share one position, at, and move it
 * forward. The split functions alternate a reader with separator until the text ends, so a list is
 * accepted as a whole or not at all. A comma always demands another item, which makes an empty
 * text or a trailing comma fail. Readers skip the blanks on both sides of an item, so separator
 * sees a comma, the end or something wrong.
 */
#include "qel2ex/RecordText.h"

namespace recordtext {
namespace {

// Plain ASCII ranges, independent of the locale: accented letters and UTF-8 bytes are refused.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Bare values: words and numbers, signed or with a decimal point.
bool isBareCharacter(char c) { return isNameCharacter(c) || c == '.' || c == '-' || c == '+'; }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

void skipSpaces(std::string_view text, std::size_t& at) {
    while (at < text.size() && isSpace(text[at])) ++at;
}

// One value at `at`; on success `at` is after it and its trailing spaces.
std::optional<std::string> readValue(std::string_view text, std::size_t& at) {
    skipSpaces(text, at);
    if (at >= text.size()) return std::nullopt;
    std::string value;
    if (text[at] == '\'') {
        ++at;
        for (;;) {
            // The text ended inside the quotes, so there is no value.
            if (at >= text.size()) return std::nullopt;
            if (text[at] == '\'') {
                // A doubled quote stands for one and does not close the value: 'it''s' gives it's.
                if (at + 1 < text.size() && text[at + 1] == '\'') {
                    value.push_back('\'');
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            value.push_back(text[at++]);
        }
    } else {
        while (at < text.size() && isBareCharacter(text[at])) value.push_back(text[at++]);
        // A bare value needs at least one character, so "1,,2" fails, while the quoted empty text
        // '' is a valid value.
        if (value.empty()) return std::nullopt;
    }
    skipSpaces(text, at);
    return value;
}

// Stops at the first character that cannot be in a name and leaves it to the caller, such as the
// '=' in a set text.
std::optional<std::string> readName(std::string_view text, std::size_t& at) {
    skipSpaces(text, at);
    std::string name;
    while (at < text.size() && isNameCharacter(text[at])) name.push_back(text[at++]);
    if (name.empty()) return std::nullopt;
    skipSpaces(text, at);
    return name;
}

// After an item: the end of the text, or a comma and more.
enum class After { End, Comma, Other };
After separator(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return After::End;
    if (text[at] == ',') {
        ++at;
        return After::Comma;
    }
    // Two items without a comma end here: in "a b" the position is already on b.
    return After::Other;
}

}  // namespace

// Unlike readName, this allows no blanks around the name.
bool isPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!isNameCharacter(c)) return false;
    }
    return true;
}

std::optional<std::vector<std::string>> splitNames(std::string_view text) {
    std::vector<std::string> names;
    std::size_t at = 0;
    for (;;) {
        auto name = readName(text, at);
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
        switch (separator(text, at)) {
            case After::End: return names;
            case After::Comma: break;
            case After::Other: return std::nullopt;
        }
    }
}

// Commas inside quotes belong to the value: "'a,b', 5" gives a,b and 5. The result no longer tells
// whether a value was quoted.
std::optional<std::vector<std::string>> splitValues(std::string_view text) {
    std::vector<std::string> values;
    std::size_t at = 0;
    for (;;) {
        auto value = readValue(text, at);
        if (!value) return std::nullopt;
        values.push_back(std::move(*value));
        switch (separator(text, at)) {
            case After::End: return values;
            case After::Comma: break;
            case After::Other: return std::nullopt;
        }
    }
}

std::optional<std::vector<Assignment>> splitSet(std::string_view text) {
    std::size_t at = 0;
    skipSpaces(text, at);
    // The three letters and the blank after them must exist before they are read below.
    if (text.size() < at + 4) return std::nullopt;
    const std::string_view word = text.substr(at, 3);
    // Setting bit 0x20 folds ASCII capitals to lower case, so SET, Set and set all match. The
    // blank is required: "SETa=1" is refused.
    if ((word[0] | 0x20) != 's' || (word[1] | 0x20) != 'e' || (word[2] | 0x20) != 't' || !isSpace(text[at + 3])) {
        return std::nullopt;
    }
    at += 3;
    std::vector<Assignment> assignments;
    for (;;) {
        auto field = readName(text, at);
        // readName has skipped the blanks before '=', and readValue skips those after it, so "a =
        // 1" works like "a=1".
        if (!field || at >= text.size() || text[at] != '=') return std::nullopt;
        ++at;
        auto value = readValue(text, at);
        if (!value) return std::nullopt;
        assignments.push_back({std::move(*field), std::move(*value)});
        switch (separator(text, at)) {
            case After::End: return assignments;
            case After::Comma: break;
            case After::Other: return std::nullopt;
        }
    }
}

// Finds the end of a value without decoding it. For "k'a''b'c" and start 1, the result is 'a''b'
// with its quotes still doubled, and end 7.
std::optional<QuotedValue> quotedValueAt(std::string_view text, std::size_t start) {
    if (start >= text.size() || text[start] != '\'') return std::nullopt;
    std::size_t at = start + 1;
    while (at < text.size()) {
        if (text[at] == '\'') {
            if (at + 1 < text.size() && text[at + 1] == '\'') {
                // Step over both quotes at once, or the second would be taken for the closing one.
                at += 2;
                continue;
            }
            return QuotedValue{std::string(text.substr(start, at + 1 - start)), at + 1};
        }
        ++at;
    }
    return std::nullopt;
}

}  // namespace recordtext
