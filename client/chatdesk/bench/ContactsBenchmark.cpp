// 1000 friends in 10 groups and 1000 presence pushes through the friend tree (friend lookup, row
// redraw, sorting every group, laying the tree out), once straight into the tree and once as IM events
// into the main window's procedure, beside the same pushes on a bare array of the records with an
// unordered_map lookup, a stable partition per group and a sum of row heights, which is the floor.
// Goal: at most 1 ms per push (a 60 Hz frame is 16.7 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "chatdesk/Classes.h"
#include "chatdesk/ContactTreeBuild.h"
#include "chatdesk/ImEvents.h"
#include "chatdesk/Module.h"
#include "chatdesk/windows/MainWindow.h"
#include "core/items/Item.h"
#include "core/script/ClassLib.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "im/ImSession.h"
#include "render/pictures/PictureLoader.h"
#include "render/images/Images.h"
#include "render/textelements/Text.h"

namespace {

// Applies one fixed sequence of status changes by three routes, so that their times can be
// compared. contactList makes the same bytes for each benchmark, which reads them as a
// ContactListRecord and has to keep them alive while the tree or the module state refers to them.
// The first route calls applyPresenceEvent on a lone tree, the second sends events through a
// scripted main window that needs an icon on disk first, and the third does comparable work on
// plain vectors.
constexpr int kFriends = 1000;
constexpr int kGroups = 10;
constexpr int kPushes = 1000;

std::vector<std::uint8_t> contactList() {
    std::vector<std::uint8_t> bytes(wobbin::ContactListRecord::sizeFor(kFriends), 0);
    auto* list = reinterpret_cast<wobbin::ContactListRecord*>(bytes.data());
    // One less than kGroups, because group 0 gets friends below but no record of its own. The nine
    // stored groups have the ids 6 to 14.
    list->setGroupCount(kGroups - 1);
    for (int g = 1; g < kGroups; ++g) list->setGroup(g - 1, static_cast<std::uint8_t>(g + 5), "group");
    list->setFriendCount(kFriends);
    for (int i = 0; i < kFriends; ++i) {
        wobbin::PeerRecord& peer = list->friends()[i];
        peer.setUserId(static_cast<std::uint32_t>(100 + i));
        // Deals the friends out evenly, 100 to a group: friend 20 goes to group 0, friend 23 to 3
        // + 5 = 8.
        peer.setGroup(static_cast<std::uint8_t>(i % kGroups == 0 ? 0 : i % kGroups + 5));
        peer.setStatus(static_cast<std::uint8_t>(i % 3));
        peer.setNickname("friend");
    }
    return bytes;
}

void presencePushesThroughTheTree(benchmark::State& state) {
    // Added only when the name is still free, since the benchmark library may call this function
    // several times while it settles the iteration count.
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
            // 37 and 1000 have no common factor, so one round reaches each friend exactly once,
            // and neighbouring pushes fall in different groups: i = 1 gives id 137, i = 28 gives
            // 100 + 1036 % 1000 = 136.
            std::uint32_t id = static_cast<std::uint32_t>(100 + (i * 37) % kFriends);
            chatdesk::applyPresenceEvent(tree, list, {1229, i % 6, reinterpret_cast<std::intptr_t>(&id)});
        }
    }
    // The rate is pushes per second and kInvert turns it into seconds per push: 1000 pushes in 0.5
    // s give 0.0005, printed with a prefix as 500u.
    state.counters["per_push_us"] =
        benchmark::Counter(static_cast<double>(kPushes) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    chatdesk::moduleState().contacts = nullptr;
}
BENCHMARK(presencePushesThroughTheTree)->Unit(benchmark::kMillisecond);

// A 2 x 2 icon: the main window sets itself up (and finds its friend tree) once its offline icon loads.
std::string icon() {
    std::string bytes;
    // Both helpers write the low byte first, the byte order of the icon format.
    auto u16 = [&](unsigned v) { bytes += char(v & 0xFF), bytes += char(v >> 8 & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(0), u16(1), u16(1);
    bytes += char(2), bytes += char(2), bytes += char(0), bytes += char(0);
    // The image takes 40 bytes of header, 16 of pixels (four of 4 bytes) and 8 of mask (two rows
    // padded to 4 bytes). It starts at 22, after the 6-byte directory and its one 16-byte entry.
    u16(1), u16(32), u32(40 + 16 + 8), u32(22);
    // The height is given as 4 for a 2-pixel icon because it counts the colour rows and the mask
    // rows together.
    u32(40), u32(2), u32(4), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int i = 0; i < 4; ++i) u32(0xFF808080u);
    for (int i = 0; i < 8; ++i) bytes += char(0);
    return bytes;
}

void presencePushesThroughTheMainWindow(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("qel-contacts-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "Icon");
    // The unnamed stream is closed at the end of this statement, so the icon is complete on disk
    // before the window is created.
    std::ofstream(folder / "Icon" / "Offline.ico", std::ios::binary) << icon();
    const fs::path before = fs::current_path();
    // The icon lies under this folder, so the change has to come before the script creates the
    // window; the old folder is put back on both ways out.
    fs::current_path(folder);
    if (!Screen::screen) new Screen(nullptr, 800, 600, 0);
    ClassLib::registerClass();
    pictures::installPictureReaders();
    Zml::run("new CV_DlgParlee{name=nParlee;size(400,500);new CV_TreeContainer{name=nTC_ParleeFriend;size(200,300)}}",
             nullptr, Screen::screen);
    Screen::screen->update();
    auto* main = dynamic_cast<chatdesk::CV_DlgParlee*>(Screen::screen->find("nParlee", true));
    if (!main || !main->friendTree()) {
        state.SkipWithError("no main window with a friend tree");
        fs::current_path(before);
        return;
    }
    std::vector<std::uint8_t> bytes = contactList();
    auto* list = reinterpret_cast<wobbin::ContactListRecord*>(bytes.data());
    chatdesk::moduleState().contacts = list;
    chatdesk::buildFriendTree(main->friendTree(), list);
    for (chatdesk::CV_TreeCtrl* group : main->friendTree()->children()) group->setExpanded(true);
    const HWND window = main->getHWnd();
    for (auto _ : state) {
        for (int i = 0; i < kPushes; ++i) {
            std::uint32_t id = static_cast<std::uint32_t>(100 + (i * 37) % kFriends);
            wobbin::ImEvent event{1229, i % 6, reinterpret_cast<std::intptr_t>(&id)};
            // Calls the procedure directly, so no message queue or thread switch is in the figure.
            // The event and the id it points at are locals that outlive the call, as the message
            // only borrows them.
            main->WndProc(window, chatdesk::kImEventMessage, reinterpret_cast<WPARAM>(&event), 0);
        }
    }
    state.counters["per_push_us"] =
        benchmark::Counter(static_cast<double>(kPushes) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    // The window stays on the screen after this function while the records are a local, so the
    // rows and the module's pointer go before the bytes do.
    main->friendTree()->removeAllChildren();
    chatdesk::moduleState().contacts = nullptr;
    fs::current_path(before);
    std::error_code error;
    // Runs after the working folder is restored, so it doesn't remove the current one. The
    // error_code form reports a failed removal without throwing.
    fs::remove_all(folder, error);
}
BENCHMARK(presencePushesThroughTheMainWindow)->Unit(benchmark::kMillisecond);

void presencePushesOnABareArray(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = contactList();
    auto* list = reinterpret_cast<wobbin::ContactListRecord*>(bytes.data());
    std::unordered_map<std::uint32_t, int> index;
    std::vector<std::vector<int>> groups(32);
    for (int i = 0; i < kFriends; ++i) {
        index[list->friends()[i].userId()] = i;
        // The remainder keeps any group id inside the 32 buckets; the ids used here, 0 and 6 to
        // 14, each get their own.
        groups[list->friends()[i].group() % 32].push_back(i);
    }
    for (auto _ : state) {
        for (int i = 0; i < kPushes; ++i) {
            const auto found = index.find(static_cast<std::uint32_t>(100 + (i * 37) % kFriends));
            if (found == index.end()) continue;
            list->friends()[found->second].setStatus(static_cast<std::uint8_t>(i % 6));
            long long y = 0;
            for (auto& rows : groups) {
                // Moves rows whose status is neither 0 nor 4 to the front and keeps the order
                // within both parts.
                std::stable_partition(rows.begin(), rows.end(), [&](int r) {
                    const int s = list->friends()[r].status();
                    return s != 0 && s != 4;
                });
                // 26 for a row and 18 for a group: 100 rows give 2618. Empty buckets add their 18
                // too, so the sum is 1000 * 26 + 32 * 18 = 26576.
                y += static_cast<long long>(rows.size()) * 26 + 18;
            }
            // Without this the compiler could drop the sum, as nothing else reads it.
            benchmark::DoNotOptimize(y);
        }
    }
}
BENCHMARK(presencePushesOnABareArray)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
