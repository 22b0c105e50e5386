#include "text/TextRules.h"

#include <cstring>
#include <limits>

#include "platform/gbk.h"

namespace sipphone {

std::int32_t decimalValue(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (platform::asciiLower(a[i]) != platform::asciiLower(b[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && equalNoCase(text.substr(0, word.size()), word);
}

std::string_view skipBlanks(std::string_view text) {
    std::size_t at = text.find_first_not_of(" \t");
    return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}

std::vector<std::string_view> splitEvery(std::string_view text, std::string_view delimiters) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (delimiters.find(text[i]) != std::string_view::npos) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

bool takeLine(std::string_view& rest, std::string_view& line) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    rest.remove_prefix(end + 1);
    return true;
}

bool isSafeField(std::string_view text) {
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

bool isSafeQuotedField(std::string_view text) {
    return isSafeField(text) && text.find('"') == std::string_view::npos;
}

TextWriter::TextWriter(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity), ok_(capacity > 0) {
    if (ok_)
        buffer_[0] = 0;
}

bool TextWriter::text(std::string_view text) {
    if (!ok_ || text.size() + 1 > capacity_ - size_)
        return ok_ = false;
    if (!text.empty())
        std::memcpy(buffer_ + size_, text.data(), text.size());
    size_ += text.size();
    buffer_[size_] = 0;
    return true;
}

bool TextWriter::field(std::string_view value) {
    if (!isSafeField(value))
        return ok_ = false;
    return text(value);
}

bool TextWriter::quoted(std::string_view value) {
    if (!isSafeQuotedField(value))
        return ok_ = false;
    return text("\"") && text(value) && text("\"");
}

bool TextWriter::number(std::int64_t value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* at = end;
    bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--at = '-';
    return text({at, static_cast<std::size_t>(end - at)});
}

}  // namespace sipphone
