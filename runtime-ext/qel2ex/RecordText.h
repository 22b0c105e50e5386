#pragma once
// The record texts that code and scripts hand to the database elements, split into names and values so
// that every value reaches the database as a bound parameter and never as part of a statement.
//
// A values text is a comma-separated list of values, each a text in single quotes (a quote inside
// written twice) or a bare word or number. A set text is the word SET followed by a comma-separated
// list of assignments field=value. Names (tables, fields) are plain: letters, digits and '_'.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recordtext {

bool isPlainName(std::string_view name);

// A comma-separated list of plain names; nothing when a name is not plain or the list is empty.
std::optional<std::vector<std::string>> splitNames(std::string_view text);

// The values of a values text, quotes removed; nothing when the text cannot be split.
std::optional<std::vector<std::string>> splitValues(std::string_view text);

struct Assignment {
    std::string field;
    std::string value;
};
// The assignments of a set text; nothing when the text cannot be split.
std::optional<std::vector<Assignment>> splitSet(std::string_view text);

// The quoted value that starts at text[start] (a single quote), in its quoted form, and the position
// after its closing quote; nothing when it does not end.
struct QuotedValue {
    std::string quoted;
    std::size_t end;
};
std::optional<QuotedValue> quotedValueAt(std::string_view text, std::size_t start);

}  // namespace recordtext
