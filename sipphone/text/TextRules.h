#pragma once
// Rules shared by the SIP and SDP parsers and builders: decimal numbers, word comparison, splitting,
// line reading, and a writer that never passes its capacity.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sipphone {

// Optional blanks and sign, then digits up to the first non-digit; saturates at the 32-bit range.
// Text that is not a number gives 0.
std::int32_t decimalValue(std::string_view text);

// ASCII case-insensitive equality.
bool equalNoCase(std::string_view a, std::string_view b);
// text begins with word, compared without case over the word's length.
bool startsWithNoCase(std::string_view text, std::string_view word);

std::string_view skipBlanks(std::string_view text);  // spaces and tabs
// Splits at every byte of delimiters; two delimiters in a row give an empty piece.
std::vector<std::string_view> splitEvery(std::string_view text, std::string_view delimiters);

// One line of text that starts at the front of rest: it ends at a line feed, and a carriage return
// directly before the line feed is not part of it. Without a line feed there is no line and rest stays.
bool takeLine(std::string_view& rest, std::string_view& line);

// A field may be written into a message only when it cannot start a line of its own: no control byte
// but tab. A quoted field also holds no double quote.
bool isSafeField(std::string_view text);
bool isSafeQuotedField(std::string_view text);

// Appends to a caller's buffer; every append fails (and the writer stays failed) when the text with the
// terminating zero does not fit. The text written so far is always zero-terminated.
class TextWriter {
public:
    TextWriter(char* buffer, std::size_t capacity);

    bool text(std::string_view text);         // written as it is
    bool field(std::string_view text);        // a value from a record: refused when unsafe
    bool quoted(std::string_view text);       // a value written between double quotes
    bool number(std::int64_t value);

    bool ok() const { return ok_; }
    std::size_t size() const { return size_; }
    std::size_t remaining() const { return capacity_ - size_; }
    std::string_view written() const { return {buffer_, size_}; }
    // Marks the writer failed, for a rule of the caller that the text breaks.
    bool fail() { return ok_ = false; }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool ok_;
};

}  // namespace sipphone
