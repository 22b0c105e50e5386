#pragma once
// The test server's world: accounts, their friend groups and friends, read from a UTF-8 text file
// (PROTOCOL.md), and the records the server sends built from it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace imserver {

struct Account {
    std::uint32_t userId = 0;
    std::uint16_t zone = 0;
    std::uint32_t number = 0;
    std::string password;  // the file's bytes
    std::string nickname;  // GBK
    std::uint16_t head = 257;
    std::uint8_t sex = 3;
    std::string phone;
    std::uint32_t balance = 0;
    std::uint8_t age = 0;
    std::string province;  // GBK
    std::string city;      // GBK
    std::uint32_t postalCode = 0;
    std::string email;     // ASCII
};

// Song greetings: categories, their songs and their greeting sentences.
struct SongCategory {
    std::uint32_t id = 0;
    std::string name;  // GBK
    std::vector<std::pair<std::uint32_t, std::string>> songs;      // media id, name
    std::vector<std::pair<std::uint32_t, std::string>> sentences;  // sentence id, text
};

// A top-up card: used once.
struct Card {
    std::string password;
    std::uint32_t value = 0;
    bool used = false;
};

struct Group {
    std::uint8_t id = 0;
    std::string name;  // GBK
};

struct Friend {
    std::uint32_t userId = 0;
    std::uint8_t group = 0;
};

struct World {
    std::map<std::uint32_t, Account> accounts;
    std::map<std::uint32_t, std::vector<Group>> groups;
    std::map<std::uint32_t, std::vector<Friend>> friends;
    std::map<std::string, Card> cards;  // by card number
    std::vector<SongCategory> songCategories;
    std::map<std::uint32_t, std::vector<std::string>> dialed;  // numbers an account dialled, in order

    const Account* findByAccountText(const std::string& text) const;
};

// The world of a file's text; none, with the line and reason in error, when a line is broken.
std::optional<World> parseWorld(const std::string& text, std::string& error);

// Records in the client's layouts. Statuses come from the caller (who is online, and how).
std::string ownUserRecord(const Account& account, std::uint8_t status);
std::string detailRecord(const Account& account);
std::string peerRecord(const Account& account, std::uint8_t group, std::uint8_t status);
std::string contactListRecord(const World& world, std::uint32_t owner,
                              const std::map<std::uint32_t, std::uint8_t>& statuses);

}  // namespace imserver
