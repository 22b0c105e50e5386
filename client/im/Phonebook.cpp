/*
 * Turns a Phonebook into lines of text and back. text() writes all groups first and then the
 * contacts, and parsePhonebook relies on that order, since a contact may name only a group read
 * before it. Each text travels as one hex word, so splitting a line at blanks cannot break it.
 * Reading is all or nothing: the first bad line discards the book, while blank lines are skipped.
 */
#include "im/Phonebook.h"

#include "im/HexText.h"

#include <sstream>

namespace wobbin {

namespace {

// "x" and the hex, never empty, so every field is one word.
std::string toHex(const std::string& bytes) { return "x" + hexText(bytes); }

// The records hold terminated texts: a zero byte is refused.
bool fromHex(const std::string& word, std::size_t limit, std::string& out) {
    // A valid word is "x" and two digits for each byte, so its length is odd: "x4142" has 5
    // characters and gives 2 bytes. The limit is tested before decoding.
    if (word.empty() || word[0] != 'x' || word.size() % 2 != 1 || (word.size() - 1) / 2 > limit) return false;
    return fromHexText(std::string_view(word).substr(1), out) && out.find('\0') == std::string::npos;
}

bool parseId(const std::string& word, std::uint8_t& id) {
    if (word.empty() || word.size() > 3) return false;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Comparing with the number written out again refuses other spellings such as "07", so each id
    // has one form.
    if (value > 255 || std::to_string(value) != word) return false;
    id = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

std::string Phonebook::text() const {
    std::string out;
    for (const PhonebookGroup& g : groups) out += "group " + std::to_string(g.id) + " " + toHex(g.name) + "\n";
    for (const PhonebookContact& c : contacts)
        out += "entry " + std::to_string(c.group) + " " + toHex(c.name) + " " + toHex(c.mobile) + " " +
               toHex(c.fixedLine) + " " + toHex(c.phs) + "\n";
    return out;
}

std::optional<Phonebook> parsePhonebook(std::string_view text) {
    Phonebook book;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        if (words.empty()) continue;
        // The word count is part of the match, so a line with too many or too few words ends in
        // the last branch.
        if (words[0] == "group" && words.size() == 3) {
            PhonebookGroup group;
            if (!parseId(words[1], group.id) || !fromHex(words[2], 10, group.name)) return std::nullopt;
            for (const PhonebookGroup& other : book.groups)
                if (other.id == group.id) return std::nullopt;
            book.groups.push_back(group);
        } else if (words[0] == "entry" && words.size() == 6) {
            PhonebookContact contact;
            if (!parseId(words[1], contact.group) || !fromHex(words[2], 20, contact.name) ||
                !fromHex(words[3], 20, contact.mobile) || !fromHex(words[4], 20, contact.fixedLine) ||
                !fromHex(words[5], 20, contact.phs))
                return std::nullopt;
            bool known = false;
            for (const PhonebookGroup& g : book.groups) known = known || g.id == contact.group;
            if (!known) return std::nullopt;
            book.contacts.push_back(contact);
        } else {
            return std::nullopt;
        }
    }
    return book;
}

}  // namespace wobbin
