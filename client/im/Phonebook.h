#pragma once
// The phonebook file of a user ("Phonebook.txt" in the user's folder): groups and contacts, one a
// line, texts in hex so that any GBK byte survives:
//   group <id> <name>
//   entry <group id> <name> <mobile> <fixed line> <PHS>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wobbin {

struct PhonebookGroup {
    std::uint8_t id = 0;
    std::string name;  // at most 10 bytes
    bool operator==(const PhonebookGroup&) const = default;
};

struct PhonebookContact {
    std::uint8_t group = 0;
    std::string name, mobile, fixedLine, phs;  // at most 20 bytes each
    bool operator==(const PhonebookContact&) const = default;
};

struct Phonebook {
    std::vector<PhonebookGroup> groups;
    std::vector<PhonebookContact> contacts;
    bool operator==(const Phonebook&) const = default;

    std::string text() const;
};

// None for a broken line, a text over its length, an id used twice or a contact of no group.
std::optional<Phonebook> parsePhonebook(std::string_view text);

}  // namespace wobbin
