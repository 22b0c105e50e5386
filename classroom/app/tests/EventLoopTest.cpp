// The classroom's loop without a display: it sleeps until the platform's message queue, a mixer's
// change notice or a timer wakes it. And what runs on it: the class timer's one-second tick, the volume
// sliders following the mixer, and the slogan's open with its registered-command fallback.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "ChatColumn.h"
#include "EventLoop.h"
#include "MixerControl.h"
#include "ShellOpen.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "testsupport/TemporaryFolder.h"

using namespace classroom;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int> g_handled{0};
LRESULT countingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 25) {
        ++g_handled;
        return 25;
    }
    return platform::defWindowProc(window, message, wParam, lParam);
}

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One pass of the program's loop body: the queue's messages dispatched; the count of them.
int dispatchAll() {
    int count = 0;
    MSG message;
    while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) {
        platform::dispatchMessage(&message);
        ++count;
    }
    return count;
}

}  // namespace

// A message posted or sent from another thread wakes a loop that sleeps with no bound of its own; only
// the test's 10-second guard (against a hang) bounds it, and the wake comes long before it.
TEST(PollLoop, MessagesFromAnotherThreadWakeTheSleepingLoop) {
    platform::registerWindowClass("LoopTarget", countingProcedure, nullptr);
    HWND window = platform::createWindow(0, "LoopTarget", "", 0, 0, 0, 0, 0, platform::HWND_MESSAGE);
    ASSERT_NE(window, nullptr);
    platform::discardPostedMessages();
    auto loop = makePollLoop();
    int woke = 0;
    loop->watch(platform::messageQueueDescriptor(), POLLIN, [&] { ++woke; });

    loop->runOnce(0);
    EXPECT_EQ(woke, 0) << "an empty queue does not wake the loop";

    std::thread poster([&] { platform::postMessage(window, WM_USER + 25, 0, 0); });
    auto start = Clock::now();
    loop->runOnce(10000);
    poster.join();
    EXPECT_LT(millisecondsSince(start), 5000);
    EXPECT_EQ(woke, 1);
    EXPECT_EQ(dispatchAll(), 1);
    EXPECT_EQ(g_handled.load(), 1);

    // Roomlink's way: a send from its thread, answered at once by the loop's pass.
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] { answer = platform::sendMessage(window, WM_USER + 25, 0, 0); });
    start = Clock::now();
    loop->runOnce(10000);
    EXPECT_EQ(dispatchAll(), 0);  // the sent message runs inside peekMessage, nothing is posted
    if (answer == -1) platform::destroyWindow(window);  // the sender returns rather than hangs
    sender.join();
    EXPECT_LT(millisecondsSince(start), 5000);
    EXPECT_EQ(answer.load(), 25);
    EXPECT_EQ(g_handled.load(), 2);

    // Handled: the next pass sleeps again (here until its bound of 50 ms).
    woke = 0;
    loop->runOnce(50);
    EXPECT_EQ(woke, 0);
    platform::destroyWindow(window);
}

TEST(PollLoop, TimersTickInRhythmAndEndWhenRemovedEvenFromTheirOwnCallback) {
    auto loop = makePollLoop();
    int ticks = 0;
    int id = 0;
    id = loop->every(20, [&] {
        if (++ticks == 3) loop->remove(id);
    });
    const auto start = Clock::now();
    while (ticks < 3 && millisecondsSince(start) < 10000) loop->runOnce(-1);
    EXPECT_EQ(ticks, 3);
    EXPECT_GE(millisecondsSince(start), 60);
    loop->runOnce(100);  // removed: no fourth tick
    EXPECT_EQ(ticks, 3);
    loop->remove(12345);  // unknown: nothing
}

TEST(PollLoop, ClassTimerTicksOncePerSecondOnTheLoopAndStopsWithItsButton) {
    room::RoomControl control{};
    ChatColumn column(control, {}, FrameServices{});
    auto loop = makePollLoop();
    column.setLoop(loop.get());
    column.ClickTimer();
    const auto start = Clock::now();
    loop->runOnce(-1);  // sleeps until the first tick
    EXPECT_GE(millisecondsSince(start), 990);
    EXPECT_LT(millisecondsSince(start), 5000);
    EXPECT_EQ(column.timerText(), "00:00:01");
    column.ClickTimer();  // stopped: no timer is left, so a bounded pass sees nothing
    EXPECT_EQ(column.timerText(), "00:00:00");
    loop->runOnce(1200);
    EXPECT_EQ(column.timerText(), "00:00:00");
    column.setLoop(nullptr);
}

namespace {

// A mixer whose outside changes come with a notice on an eventfd, as ALSA's poll descriptors do.
class NotifyingMixer final : public MixerDevice {
public:
    explicit NotifyingMixer(long* value) : value_(value), notice_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~NotifyingMixer() override { ::close(notice_); }
    bool open() override { return true; }
    void close() override {}
    int find(std::string_view name, bool capture) override { return name == "Master" && !capture ? 0 : -1; }
    int channels(int) override { return 1; }
    bool range(int, long& minimum, long& maximum) override {
        minimum = 0;
        maximum = 120;
        return true;
    }
    bool get(int, int, long& value) override {
        value = *value_;
        return true;
    }
    bool set(int, int, long value) override {
        *value_ = value;
        return true;
    }
    std::vector<pollfd> changeDescriptors() override { return {pollfd{notice_, POLLIN, 0}}; }
    void takeChanges() override {
        std::uint64_t count = 0;
        (void)!::read(notice_, &count, sizeof count);
        ++taken;
    }
    // Another program changed the volume.
    void changeOutside(long value) {
        *value_ = value;
        const std::uint64_t one = 1;
        (void)!::write(notice_, &one, sizeof one);
    }
    int taken = 0;

private:
    long* value_;
    int notice_;
};

}  // namespace

TEST(PollLoop, VolumeSliderFollowsOutsideMixerChangesThroughTheLoop) {
    long value = 30;
    auto device = std::make_unique<NotifyingMixer>(&value);
    NotifyingMixer* mixer = device.get();
    auto loop = makePollLoop();
    {
        VolumeSlider volume(130, 10, 120, std::move(device), kDestinationSpeakers, kSourceWaveOut);
        ASSERT_TRUE(volume.bound());
        volume.watch(*loop);
        EXPECT_EQ(volume.slider().position(), 30);
        loop->runOnce(0);
        EXPECT_EQ(mixer->taken, 0) << "no notice, nothing taken";

        mixer->changeOutside(90);
        loop->runOnce(10000);
        EXPECT_EQ(mixer->taken, 1);
        EXPECT_EQ(volume.slider().position(), 90);

        volume.slider().mouseDown(95);  // on the thumb: dragging; a notice now leaves the thumb
        mixer->changeOutside(40);
        loop->runOnce(10000);
        EXPECT_EQ(volume.slider().position(), 90);
        volume.slider().mouseUp();
        loop->runOnce(0);
        EXPECT_EQ(mixer->taken, 2) << "the notice was taken once, the descriptor quiet again";
    }
    // The slider is gone and so is its watch: the loop never calls into it.
    value = 10;
    loop->runOnce(0);
}

TEST(ShellOpen, RegisteredCommandWhenTheDesktopHandlerFails) {
    testsupport::TemporaryFolder folder;
    ::setenv("QEL_REGISTRY", (folder.path() / "registry").c_str(), 1);
    const auto refuse = [](std::string_view) { return false; };
    const std::string address = "https://www.example.com/a b?x=\"1\";touch y";
    // Nothing registered for the extension: false, nothing started.
    EXPECT_FALSE(openWithShell(address, ".qhtm", refuse));
    EXPECT_TRUE(openWithShell(address, ".qhtm", [](std::string_view) { return true; }));

    // The recorder writes its arguments, one a line, beside itself.
    const std::string recorder = folder.write("record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out.tmp\"\n"
                                                           "mv \"$0.out.tmp\" \"$0.out\"\n");
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    ASSERT_TRUE(platform::regSetString(platform::Hive::ClassesRoot, ".qhtm", "", "QTest.Page"));
    struct Case {
        std::string command;
        std::string arguments;
    };
    const Case cases[] = {
        {"\"" + recorder + "\" -new \"%1\" -after", "-new\n" + address + "\n"},  // cut at the quoted %1
        {recorder + " -plain %1", "-plain\n" + address + "\n"},                   // at the bare %1
        {recorder, address + "\n"},                                               // no %1: appended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove(recorder + ".out");
        ASSERT_TRUE(platform::regSetString(platform::Hive::ClassesRoot, "QTest.Page\\shell\\open\\command", "", c.command));
        ASSERT_TRUE(openWithShell(address, ".qhtm", refuse));
        // The program is started detached: its file appears when it has run (bounded against a hang).
        const auto start = Clock::now();
        while (!std::filesystem::exists(recorder + ".out") && millisecondsSince(start) < 10000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(testsupport::readFile(recorder + ".out"), c.arguments);
    }
    // An unclosed quote makes no command.
    ASSERT_TRUE(platform::regSetString(platform::Hive::ClassesRoot, "QTest.Page\\shell\\open\\command", "", "\"" + recorder));
    EXPECT_FALSE(openWithShell(address, ".qhtm", refuse));
    ::unsetenv("QEL_REGISTRY");
}
