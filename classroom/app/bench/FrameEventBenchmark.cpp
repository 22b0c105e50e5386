// Room events from Roomlink's notification thread to the frame's window procedure (the platform's
// cross-thread send, answered by the frame's loop), beside a bare cross-thread send to a window whose
// procedure only counts. One run each; the goal is at least 10,000 room events a second.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "EventLoop.h"
#include "MainFrame.h"
#include "Schemereg.h"
#include "platform/dynlib.h"
#include "platform/window.h"
#include "testsupport/ClassroomServer.h"
#include "testsupport/FileContents.h"

namespace {

namespace ct = classroomtest;
namespace fs = std::filesystem;
using namespace classroom;

// Both benchmarks use this as the number of events in a pass and as the figure behind
// events_per_s. A pass that takes 2 s gives 20000 / 2 = 10,000 events a second, exactly the goal.
constexpr int kEvents = 20000;

// A folder of its own for the copy of Roomlink (the test helper needs GoogleTest).
struct Folder {
    Folder() {
        // mkdtemp replaces the six X in place, so pattern holds the real folder name only after
        // the call succeeds; until then root stays empty.
        std::string pattern = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    const fs::path& path() const { return root; }
    std::string write(const std::string& name, const std::string& bytes) const {
        testsupport::writeFile(root / name, bytes);
        return (root / name).string();
    }
    fs::path root;
};

// Stands in for the real column so that the measurement holds the path of the event and not the
// work of a refresh. The count is a plain int because it is raised while pumpOnce dispatches and
// read by the same thread in loopUntil.
class CountingColumn final : public ClassroomColumn {
public:
    void setTeacherMode(int) override {}
    void refreshMembers() override { ++members; }
    void addNotice(std::string_view) override {}
    void addChatLine(std::int32_t, std::uint32_t, std::string_view) override {}
    void openTeacherPage(std::string_view) override {}
    WebBrowserHost* secondWebHost() override { return nullptr; }
    int members = 0;
};

// A pass of the program's loop: asleep on the queue's descriptor until a message waits (the bound
// only keeps loopUntil's deadline in reach).
void pumpOnce() {
    // Built on the first call and kept, so the descriptor is watched once. The callback is empty
    // because readiness only has to end the sleep; the messages themselves are taken by the peek
    // loop below.
    static const std::unique_ptr<EventLoop> loop = [] {
        auto made = makePollLoop();
        made->watch(platform::messageQueueDescriptor(), POLLIN, [] {});
        return made;
    }();
    loop->runOnce(100);
    MSG message;
    while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) platform::dispatchMessage(&message);
}

template <typename Condition>
bool loopUntil(Condition condition) {
    // The condition is tested before the first pass, so one that already holds costs no sleep.
    // After 60 s the result is false, and a lost event ends the run instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pumpOnce();
    }
    return true;
}

void RoomEventsToTheFrame(benchmark::State& state) {
    Folder folder;
    fs::copy_file(ROOMLINK_FILE, folder.path() / "Roomlink.dll");
    fs::copy_file(PELLVID_STUB_FILE, folder.path() / "Pellvid.dll");
    void* library = platform::loadLibrary(folder.path() / "Roomlink.dll");
    room::RoomControl* control = nullptr;
    auto factory = reinterpret_cast<room::GetClassroomCtrlObjectFunction>(
        platform::findSymbol(library, "GetClassroomCtrlObject"));
    factory(room::kRoomControlId, &control);

    ct::ClassroomServer server;
    // The login, member list and later state events all carry id 42, so the events concern a
    // member the room already has. The answers are set before the frame is created and asks for
    // them.
    server.answerLogin(0, 42);
    server.answerEnter({});
    server.answerMembers({{42, 0, 0, "own"}});
    ClassroomSettings settings;
    settings.Load(folder.write("Classroom.ini", "[options]\nTrustedServers=127.0.0.1\n"));
    LaunchParams params;
    ParseLaunchText("addr=127.0.0.1&port=" + std::to_string(server.port()) + "&token=t&room=1", params);
    CountingColumn column;
    // The message box answers IDOK at once, so no dialog can hold up the run.
    FrameServices services{[](HWND, std::string_view, std::string_view, UINT) { return IDOK; }, [](int) {}};
    {
        // The inner block destroys the frame before freeLibrary, because the frame holds a
        // reference to a control whose code lies in that library.
        MainFrame frame(*control, params, column, settings, services);
        frame.Create();
        // Waits for the refresh that follows entering the room, so it is not mistaken for one of
        // the timed events.
        if (!loopUntil([&] { return column.members == 1; })) state.SkipWithError("no room");
        ct::Bytes burst;
        for (int i = 0; i < kEvents; ++i) {
            // The last byte is i modulo 256 (255, then 0 again at i = 256), so neighbouring events
            // always differ. The burst is built outside the timed loop.
            const ct::Bytes one = ct::memberState(42, 1, static_cast<std::uint8_t>(i));
            burst.insert(burst.end(), one.begin(), one.end());
        }
        for (auto _ : state) {
            const int before = column.members;
            server.push(0, burst);
            // The target is relative to the count at the start: with one refresh behind it, the
            // pass ends at 1 + 20000 = 20001.
            if (!loopUntil([&] { return column.members == before + kEvents; })) state.SkipWithError("events lost");
        }
        state.counters["events_per_s"] = benchmark::Counter(kEvents, benchmark::Counter::kIsIterationInvariantRate);
        control->Stop();
    }
    platform::freeLibrary(library);
}
// Wall-clock time is used because part of the work happens in other threads, which this thread's
// processor time would not show.
BENCHMARK(RoomEventsToTheFrame)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

std::atomic<int> g_counted{0};
LRESULT countingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) return ++g_counted;
    return platform::defWindowProc(window, message, wParam, lParam);
}

// The window belongs to this thread, so its procedure runs only while this thread pumps. That is
// why the sends come from a second thread.
void BareCrossThreadSend(benchmark::State& state) {
    platform::registerWindowClass("BenchCounting", countingProcedure, nullptr);
    HWND window = platform::createWindow(0, "BenchCounting", "", 0, 0, 0, 1, 1, platform::HWND_MESSAGE);
    for (auto _ : state) {
        g_counted = 0;
        std::thread sender([window] {
            for (int i = 0; i < kEvents; ++i) platform::sendMessage(window, WM_USER + 1, 0, 0);
        });
        // Pumping has to come before the join: each send waits for its answer, and a join first
        // would leave both threads waiting for each other.
        loopUntil([] { return g_counted.load() == kEvents; });
        sender.join();
    }
    state.counters["events_per_s"] = benchmark::Counter(kEvents, benchmark::Counter::kIsIterationInvariantRate);
    platform::destroyWindow(window);
}
BENCHMARK(BareCrossThreadSend)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
