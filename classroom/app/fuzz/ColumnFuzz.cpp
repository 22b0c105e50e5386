// What reaches the classroom column from outside: chat records from the room (kind, sender, text as
// the room event carries them), link texts clicked in the history, and the block list file. The
// input serves as all three.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ChatColumn.h"

namespace {

room::RoomUser member(std::uint32_t id, std::uint16_t high, std::uint32_t low, const char* name, std::size_t length,
                      std::uint8_t role) {
    room::RoomUser u;
    u.id = id;
    u.accountHigh = high;
    u.accountLow = low;
    std::memcpy(u.name, name, length);
    u.role = role;
    u.state = static_cast<std::uint8_t>(id & 1);
    return u;
}

// A room of a teacher, a member with a 24-byte name without NUL, one of invalid GBK, one whose
// account text is ambiguous.
const room::RoomUser kUsers[] = {
    member(1, 12, 5, "Wang", 4, 1),
    member(2, 101, 234567, "NNNNNNNNNNNNNNNNNNNNNNNN", 24, 0),
    member(3, 999, 4294967295u, "\xFF\x81", 2, 0),
    member(4, 10, 1234567, "\x81\x40\xFE", 3, 0),
};
const room::RoomUser* const kList[] = {&kUsers[0], &kUsers[1], &kUsers[2], &kUsers[3], nullptr};

room::RoomControl control() {
    room::RoomControl c{};
    c.IsTeacher = [] { return 1; };
    c.GetUser = [](std::uint32_t id, room::RoomUser* out) {
        for (const auto& u : kUsers) {
            if (u.id == id) {
                *out = u;
                return 1;
            }
        }
        return 0;
    };
    c.GetUserList = []() -> const room::RoomUser* const* { return kList; };
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    room::RoomControl table = control();

    // As a block list, one entry a line: no row is left of a blocked account.
    std::vector<std::string> blocks;
    for (std::size_t start = 0; start <= input.size();) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        blocks.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    classroom::ChatColumn column(table, blocks, {});
    column.refreshMembers();
    if (column.rows().size() > 3) __builtin_trap();
    for (const room::RoomUser& row : column.rows()) {
        for (const std::string& block : blocks) {
            if (block == classroom::accountText(row)) __builtin_trap();
        }
    }

    // As chat records: a line is one run, three runs or nothing.
    std::size_t at = 0;
    while (at + room::kRoomMessageHeader <= size) {
        std::int32_t kind;
        std::uint32_t sender;
        std::memcpy(&kind, data + at, 4);
        std::memcpy(&sender, data + at + 4, 4);
        at += room::kRoomMessageHeader;
        const std::size_t length = ::strnlen(reinterpret_cast<const char*>(data) + at, size - at);
        const std::size_t before = column.history().size();
        column.addChatLine(kind, sender & 7, input.substr(at, length));
        const std::size_t added = column.history().size() - before;
        if (added != 0 && added != 1 && added != 3) __builtin_trap();
        at += length + 1;
    }

    // As a link text: a found account is within its ranges, and a selected row has it.
    std::uint16_t high = 0;
    std::uint32_t low = 0;
    if (classroom::parseLinkAccount(input, high, low) && (high < 1 || high > 999 || low == 0)) __builtin_trap();
    if (column.SelectByLink(input)) {
        const room::RoomUser& row = column.rows()[static_cast<std::size_t>(column.selectedRow())];
        if (row.accountHigh != high || row.accountLow != low) __builtin_trap();
    }
    return 0;
}
