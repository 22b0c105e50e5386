// The host's callbacks may call the engine again: the lock is released before they run. Init and Uninit
// from inside one do nothing. Two host threads and the timer thread share the engine without harm.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/MediaPorts.h"
#include "engine/PhoneAgent.h"
#include "engine/tests/EngineHarness.h"

namespace sipphone {
namespace {

// Passed as the user pointer to the callbacks, so it must outlive the agent's run. The two results
// start at -1, a value the tests don't expect from the engine, so a callback that never ran is
// told apart from one that was refused with 0. The counter is atomic because sends may come from
// several threads at once.
struct Host {
    PhoneAgent* agent = nullptr;
    int initFromCallback = -1;
    int stopFromCallback = -1;
    std::atomic<int> sends{0};
    std::string lastSent;  // the first test's only
};

// StopCall comes after Uninit on purpose: a stopped engine answers it with 0, so the 1 expected by
// the first test also proves that Uninit did nothing.
void onEvent(std::uint32_t code, std::uintptr_t, std::uintptr_t, void* user) {
    auto* host = static_cast<Host*>(user);
    if (code == event::kBusy) {
        host->initFromCallback = host->agent->init(onEvent, nullptr, user, 2, nullptr);
        host->agent->uninit();
        host->stopFromCallback = host->agent->stopCall();
    }
}
void onSend(const char*, std::uint32_t, void* user) { ++static_cast<Host*>(user)->sends; }
// Copies by length into a plain string without a lock, so it suits only a test where one thread
// drives the engine.
void onSendKeeping(const char* text, std::uint32_t length, void* user) {
    static_cast<Host*>(user)->lastSent.assign(text, length);
}

// The whole exchange runs on the test's thread: startCall sends through the callback, the 486 is
// built from that last text, and receive raises the busy event before it returns. The results can
// therefore be read right after it without waiting.
TEST(EngineReentry, CallbacksMayCallTheEngineButNotRestartIt) {
    RecordingMedia media;
    PhoneAgent agent(media, true);
    Host host;
    host.agent = &agent;
    ASSERT_EQ(agent.init(onEvent, onSendKeeping, &host, 2, nullptr), 1);
    ASSERT_EQ(agent.updateDirection(1, "127.0.0.1"), 1);
    ASSERT_EQ(agent.setAccount(2, "T", "8001"), 1);
    const CallDevices devices{"", "", nullptr, nullptr};
    ASSERT_EQ(agent.startCall("B", "8002", &devices, 0), 1);
    std::string busy = testing::Harness::responseTo(host.lastSent, 486, "p");
    agent.receive(busy.data(), static_cast<int>(busy.size()), htonl(INADDR_LOOPBACK), 5060);
    // Inside the 1140 callback: Init refused, Uninit ignored, StopCall served.
    EXPECT_EQ(host.initFromCallback, 0);
    EXPECT_EQ(host.stopFromCallback, 1);
    EXPECT_TRUE(agent.running());
    // The call is over although the engine still runs, so a refusal from here on can only come
    // from the uninit below.
    EXPECT_EQ(agent.callState(), 0u);
    agent.uninit();
    EXPECT_FALSE(agent.running());
    EXPECT_EQ(agent.startCall("B", "8002", &devices, 0), 0) << "call exports refuse once stopped";
}

// Starts, stops and incoming requests overlap freely here, with the engine's own timer thread
// beside them. What counts is that the threads finish and the engine ends in a valid state.
TEST(EngineReentry, TwoHostThreadsAndTheTimerThread) {
    RecordingMedia media;
    PhoneAgent agent(media, false);  // the timer service's own thread
    Host host;
    host.agent = &agent;
    ASSERT_EQ(agent.init(onEvent, onSend, &host, 2, nullptr), 1);
    ASSERT_EQ(agent.updateDirection(1, "127.0.0.1"), 1);
    ASSERT_EQ(agent.setAccount(2, "T", "8001"), 1);
    const CallDevices devices{"", "", nullptr, nullptr};
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        // Results are ignored because the interleaving decides which starts succeed: one that
        // meets a call still in progress may be refused.
        for (int i = 0; i < 300 && !stop; ++i) agent.startCall("B", "8002", &devices, 0);
    });
    std::thread hanger([&] {
        for (int i = 0; i < 300 && !stop; ++i) agent.stopCall();
    });
    std::thread network([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            // Each request gets its own Call-ID, o0 to o299, so it stands as a new request and not
            // as a repeat of an earlier one.
            std::string text = "OPTIONS sip:8001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKx\r\n"
                               "From: <sip:a@127.0.0.1>;tag=a\r\nTo: <sip:8001@127.0.0.1>\r\nCall-ID: o" +
                               std::to_string(i) + "\r\nCSeq: 1 OPTIONS\r\n\r\n";
            agent.receive(text.data(), static_cast<int>(text.size()), htonl(INADDR_LOOPBACK), 5060);
        }
    });
    caller.join();
    hanger.join();
    network.join();
    // Read once into a local, since the timer thread is still running and two reads could differ.
    // Idle or an outgoing call are both right, depending on whether a start or a stop came last.
    const std::uint32_t state = agent.callState();
    EXPECT_TRUE(state == 0 || state == 0x10001u) << state;
    EXPECT_GE(host.sends.load(), 300);  // at least every OPTIONS answered
    // The run has to end here: host is declared after agent and so destroyed before it, while the
    // callbacks still hold its address.
    agent.uninit();
}

}  // namespace
}  // namespace sipphone

namespace sipphone {
namespace {

TEST(EngineStart, NullCallbacksRefuseAndEveryOpenedMediaIsClosed) {
    RecordingMedia media;
    PhoneAgent agent(media, true);
    Host host;
    host.agent = &agent;
    // Callbacks are checked before the media is touched, which is why the open count is still 0
    // after both refusals.
    EXPECT_EQ(agent.init(onEvent, nullptr, &host, 2, nullptr), 0);
    EXPECT_EQ(agent.init(nullptr, onSend, &host, 2, nullptr), 0);
    EXPECT_EQ(media.opens(), 0);
    media::SocksServer_t socks;
    ASSERT_EQ(agent.init(onEvent, onSend, &host, 2, &socks), 1);
    EXPECT_TRUE(media.proxied());
    // The running engine is closed before the new start, so the counts go to two opens and one
    // close.
    ASSERT_EQ(agent.init(onEvent, onSend, &host, 2, nullptr), 1) << "a second Init stops the first run";
    EXPECT_EQ(media.opens(), 2);
    EXPECT_EQ(media.closes(), 1);
    agent.uninit();
    // The second call finds nothing running and must not close the media again; otherwise the
    // count below would be 3.
    agent.uninit();
    EXPECT_EQ(media.closes(), 2);
    EXPECT_EQ(host.sends.load(), 0) << "Stop sends nothing";
}

// Media that cannot start (no media thread) fails the start with the media's error as the last error.
TEST(EngineStart, MediaThatCannotOpenGivesItsLastError) {
    RecordingMedia media;
    PhoneAgent agent(media, true);
    Host host;
    host.agent = &agent;
    media.failOpens(MediaPorts::kNoThread);
    EXPECT_EQ(agent.init(onEvent, onSend, &host, 2, nullptr), 0);
    EXPECT_EQ(agent.lastError(), 4100u);
    // A failed open is not counted, and the failed start leaves the agent able to start later.
    EXPECT_EQ(media.opens(), 0);
    media.failOpens(0);
    ASSERT_EQ(agent.init(onEvent, onSend, &host, 2, nullptr), 1);
    // A successful start clears the error left by the failed one.
    EXPECT_EQ(agent.lastError(), 0u);
    agent.uninit();
}

}  // namespace
}  // namespace sipphone
