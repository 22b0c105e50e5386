// The member refresh of event 5 for a room of 1,000 members against 1,000 block-list entries, beside
// copying the same records into a vector (the least a refresh can do). One run each; the goal is under
// 5 ms a refresh.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChatColumn.h"

namespace {

constexpr int kMembers = 1000;

std::vector<room::RoomUser> users;
std::vector<const room::RoomUser*> list;

void makeRoom() {
    if (!users.empty()) return;
    users.resize(kMembers);
    for (int i = 0; i < kMembers; ++i) {
        room::RoomUser& u = users[static_cast<std::size_t>(i)];
        u.id = static_cast<std::uint32_t>(i + 1);
        u.accountHigh = static_cast<std::uint16_t>(100 + i % 900);
        u.accountLow = static_cast<std::uint32_t>(100000 + i);
        std::snprintf(u.name, sizeof u.name, "member %d", i);
        u.role = i == 0 ? 1 : 0;
    }
    for (const auto& u : users) list.push_back(&u);
    list.push_back(nullptr);
}

room::RoomControl control() {
    room::RoomControl c{};
    c.IsTeacher = [] { return 1; };
    c.GetUserList = []() -> const room::RoomUser* const* { return list.data(); };
    return c;
}

void Refresh(benchmark::State& state) {
    makeRoom();
    std::vector<std::string> blocks;
    // Half the entries name members of the room, half name no one.
    for (int i = 0; i < 1000; ++i) {
        blocks.push_back(i % 2 == 0 ? classroom::accountText(users[static_cast<std::size_t>(i)])
                                    : std::to_string(900000000 + i));
    }
    room::RoomControl table = control();
    classroom::ChatColumn column(table, blocks, {});
    for (auto _ : state) {
        column.refreshMembers();
        benchmark::DoNotOptimize(column.rows().data());
    }
}
BENCHMARK(Refresh)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void CopyRecords(benchmark::State& state) {
    makeRoom();
    std::vector<room::RoomUser> rows;
    for (auto _ : state) {
        rows.clear();
        for (const room::RoomUser* const* p = list.data(); *p != nullptr; ++p) rows.push_back(**p);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(CopyRecords)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
