// 1000 friends in 10 groups and 1000 presence pushes through the friend tree (friend lookup, row
// redraw, sorting every group, laying the tree out), beside the same pushes on a bare array of the
// records with an unordered_map lookup, a stable partition per group and a sum of row heights, which is
// the floor. Goal: at most 1 ms per push (a 60 Hz frame is 16.7 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "chatdesk/Classes.h"
#include "chatdesk/ContactTreeBuild.h"
#include "chatdesk/ImEvents.h"
#include "chatdesk/Module.h"
#include "core/items/Item.h"
#include "core/system/System.h"
#include "im/ImSession.h"
#include "render/images/Images.h"
#include "render/textelements/Text.h"

namespace {

constexpr int kFriends = 1000;
constexpr int kGroups = 10;
constexpr int kPushes = 1000;

std::vector<std::uint8_t> contactList() {
    std::vector<std::uint8_t> bytes(wobbin::ContactListRecord::sizeFor(kFriends), 0);
    auto* list = reinterpret_cast<wobbin::ContactListRecord*>(bytes.data());
    list->setGroupCount(kGroups - 1);
    for (int g = 1; g < kGroups; ++g) list->setGroup(g - 1, static_cast<std::uint8_t>(g + 5), "group");
    list->setFriendCount(kFriends);
    for (int i = 0; i < kFriends; ++i) {
        wobbin::PeerRecord& peer = list->friends()[i];
        peer.setUserId(static_cast<std::uint32_t>(100 + i));
        peer.setGroup(static_cast<std::uint8_t>(i % kGroups == 0 ? 0 : i % kGroups + 5));
        peer.setStatus(static_cast<std::uint8_t>(i % 3));
        peer.setNickname("friend");
    }
    return bytes;
}

void presencePushesThroughTheTree(benchmark::State& state) {
    if (!System::getClassModl("item")) System::addClass("item", new Item());
    if (!System::getClassModl("img")) System::addClass("img", new Images());
    registerTextClasses();
    std::vector<std::uint8_t> bytes = contactList();
    auto* list = reinterpret_cast<wobbin::ContactListRecord*>(bytes.data());
    chatdesk::moduleState().contacts = list;
    Item root;
    auto* tree = dynamic_cast<chatdesk::CV_TreeContainer*>(root.NEW("CV_TreeContainer", nullptr, true));
    tree->setName(chatdesk::kFriendTreeName);
    chatdesk::buildFriendTree(tree, list);
    for (chatdesk::CV_TreeCtrl* group : tree->children()) group->setExpanded(true);
    for (auto _ : state) {
        for (int i = 0; i < kPushes; ++i) {
            std::uint32_t id = static_cast<std::uint32_t>(100 + (i * 37) % kFriends);
            chatdesk::applyPresenceEvent(tree, list, {1229, i % 6, reinterpret_cast<std::intptr_t>(&id)});
        }
    }
    state.counters["per_push_us"] =
        benchmark::Counter(static_cast<double>(kPushes) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    chatdesk::moduleState().contacts = nullptr;
}
BENCHMARK(presencePushesThroughTheTree)->Unit(benchmark::kMillisecond);

void presencePushesOnABareArray(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = contactList();
    auto* list = reinterpret_cast<wobbin::ContactListRecord*>(bytes.data());
    std::unordered_map<std::uint32_t, int> index;
    std::vector<std::vector<int>> groups(32);
    for (int i = 0; i < kFriends; ++i) {
        index[list->friends()[i].userId()] = i;
        groups[list->friends()[i].group() % 32].push_back(i);
    }
    for (auto _ : state) {
        for (int i = 0; i < kPushes; ++i) {
            const auto found = index.find(static_cast<std::uint32_t>(100 + (i * 37) % kFriends));
            if (found == index.end()) continue;
            list->friends()[found->second].setStatus(static_cast<std::uint8_t>(i % 6));
            long long y = 0;
            for (auto& rows : groups) {
                std::stable_partition(rows.begin(), rows.end(), [&](int r) {
                    const int s = list->friends()[r].status();
                    return s != 0 && s != 4;
                });
                y += static_cast<long long>(rows.size()) * 26 + 18;
            }
            benchmark::DoNotOptimize(y);
        }
    }
}
BENCHMARK(presencePushesOnABareArray)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
