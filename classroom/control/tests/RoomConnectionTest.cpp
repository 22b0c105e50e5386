// The connection and its receive thread against the project's classroom test server on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "RoomDoubles.h"
#include "RoomSession.h"
#include "platform/clock.h"
#include "testsupport/ClassroomServer.h"
#include "testsupport/FileContents.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/TemporaryFolder.h"

using namespace room;
namespace ct = classroomtest;
using roomtest::RecordingEvents;
using roomtest::RecordingVoiceSide;
using roomtest::SeenEvent;

namespace {

using Clock = std::chrono::steady_clock;

long elapsedMs(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Short passes keep the tests quick; the limits they test are counted on the cached clock.
RoomSession::Timing quick() {
    RoomSession::Timing timing;
    timing.passWaitMs = 40;
    timing.idleWaitMs = 20;
    // The timing tests lean on this value: a refused port must fail in under 300 ms, and a connect
    // that gets no answer must take at least 350 ms.
    timing.connectTimeoutMs = 400;
    return timing;
}

// The session uses the two recorders, so it is declared after them and destroyed before them. The
// destructor stops the receive thread while all members still exist.
struct Link {
    RecordingEvents events;
    RecordingVoiceSide voice;
    RoomSession session{events, voice, quick()};
    std::vector<SeenEvent> seen;

    Link() { session.startReceiving(); }
    ~Link() { session.stopReceiving(); }

    // Collects events until one of this code has come (or 3 s passed).
    bool waitForEvent(int code, int timeoutMs = 3000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Taken events move into seen, which is not cleared, so an event that came before the
            // call also satisfies the wait.
            for (auto& e : events.take()) seen.push_back(std::move(e));
            for (const auto& e : seen) {
                if (e.code == code) return true;
            }
            // The deadline is tested after the scan, so the events are looked at once more after
            // the last sleep.
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Counts over the whole life of the link, not since the last call. Calling it with a code that
    // no event has just drains the recorder into seen.
    std::size_t count(int code) {
        for (auto& e : events.take()) seen.push_back(std::move(e));
        std::size_t n = 0;
        for (const auto& e : seen) n += e.code == code;
        return n;
    }
};

// Logs in as ownId and enters room 7 with the given role.
void enterRoom(ct::ClassroomServer& server, Link& link, std::uint8_t role, std::uint32_t ownId = 42) {
    // The answers are set before Connect, so the server has them when the requests arrive. A
    // failing ASSERT in here leaves only this helper, not the calling test.
    server.answerLogin(0, ownId);
    ct::EnterAnswer answer;
    answer.role = role;
    server.answerEnter(answer);
    ASSERT_EQ(link.session.Connect("127.0.0.1", server.port(), "token-1"), 1);
    ASSERT_TRUE(link.waitForEvent(RE_LOGIN_RESULT));
    ASSERT_EQ(link.session.EnterRoom(7), 1);
    ASSERT_TRUE(link.waitForEvent(RE_ENTER_RESULT));
    ASSERT_EQ(link.session.IsInRoom(), 1);
}

// Time stands still until a test advances it, in milliseconds. Tests declare it before the Link,
// so the receive thread has stopped by the time the real clock returns.
struct ManualClock {
    ManualClock() { platform::useManualClock(1'000'000'000); }
    ~ManualClock() { platform::useRealClock(); }
};

}  // namespace

TEST(RoomConnection, LoginEnterThenMemberRequest) {
    ct::ClassroomServer server;
    server.answerMembers({{1, 0, 0, "A"}, {2, 0, 0, "T", 1}, {42, 0, 0, "own"}, {4, 0, 0, "B", 0, 1}});
    Link link;
    enterRoom(server, link, 0);
    ASSERT_TRUE(link.waitForEvent(RE_MEMBERS_CHANGED));
    // The member request goes out before its reply can raise RE_MEMBERS_CHANGED, so login, enter
    // and member request have reached the server by now.
    const auto frames = server.frames(0);
    ASSERT_EQ(frames.size(), 3u);
    // The login frame is 6 header bytes and a 41-byte token field, whatever the token's length.
    EXPECT_EQ(frames[0].bytes.size(), 47u);
    EXPECT_EQ(frames[0].text(6), "token-1");
    EXPECT_EQ(frames[1].category, 2);
    EXPECT_EQ(frames[1].type, 1);
    EXPECT_EQ(ct::getLe(frames[1].bytes, 6, 4), 7u);
    // A frame of the header alone: category 2, type 3 and the length 6 in little-endian order,
    // which includes the header itself.
    EXPECT_EQ(frames[2].bytes, (ct::Bytes{2, 3, 6, 0, 0, 0}));
    std::vector<std::uint32_t> ids;
    for (const RoomUser* const* entry = link.session.GetUserList(); *entry; ++entry) ids.push_back((*entry)->id);
    // The own record 42 leads; teacher 2 and member 4 with its state set follow in reverse list
    // order, as 4, 2; the plain member 1 comes last.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{42, 4, 2, 1}));
    RoomUser self;
    ASSERT_EQ(link.session.GetSelf(&self), 1);
    EXPECT_EQ(userName(self), "own");
    ASSERT_NE(link.session.GetRoomInfo(), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(link.session.GetRoomInfo()) + kClassPageOffset,
                 "http://127.0.0.1/class/page.htm");
    // The comparison is exact: the token is handed over at Connect, then one process starts for
    // each of three ports, and no sending begins without a voice target.
    EXPECT_EQ(link.voice.calls(), (std::vector<std::string>{"token token-1", "process 127.0.0.1:7001 id 42",
                                                            "process 127.0.0.1:7002 id 42",
                                                            "process 127.0.0.1:7003 id 42"}));
}

TEST(RoomConnection, PingIsAnsweredWithExactlyAPong) {
    ct::ClassroomServer server;
    Link link;
    ASSERT_EQ(link.session.Connect("127.0.0.1", server.port(), "t"), 1);
    // The arguments are client, category, type and the number of frames. Waiting for the login
    // first fixes what comes before the pong in the raw bytes.
    ASSERT_TRUE(server.waitForFrames(0, 1, 1, 1));
    ASSERT_TRUE(server.push(0, ct::ping()));
    ASSERT_TRUE(server.waitForFrames(0, 0, 2, 1));
    const ct::Bytes raw = server.rawBytes(0);
    ASSERT_EQ(raw.size(), 47u + 6u);
    // Raw bytes are compared, not parsed frames, so a stray byte after the 47 of the login would
    // show as well.
    EXPECT_EQ(ct::Bytes(raw.begin() + 47, raw.end()), (ct::Bytes{0, 2, 6, 0, 0, 0}));
}

// The session counts silence on a cached clock, so each advance takes effect only after
// refreshClock. The short sleeps run in real time and let the receive thread make its 40 ms
// passes.
TEST(RoomConnection, SilencePingsThenDrops) {
    ManualClock clock;
    ct::ClassroomServer server;
    Link link;
    ASSERT_EQ(link.session.Connect("127.0.0.1", server.port(), "t"), 1);
    link.session.refreshClock();
    ASSERT_TRUE(server.waitForFrames(0, 1, 1, 1));
    platform::advanceManualClock(10'000);  // ten seconds is not yet silence
    link.session.refreshClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(server.countFrames(0, 0, 1), 0u);

    platform::advanceManualClock(1'000);
    link.session.refreshClock();
    // A ping on every pass while the silence lasts: several within a few passes.
    EXPECT_TRUE(server.waitForFrames(0, 0, 1, 3));
    EXPECT_EQ(link.count(RE_CONNECTION_LOST), 0u);

    platform::advanceManualClock(20'000);  // 31 s
    link.session.refreshClock();
    ASSERT_TRUE(link.waitForEvent(RE_CONNECTION_LOST));
    EXPECT_TRUE(server.waitFor([&] { return server.clientClosed(0); }));
    EXPECT_FALSE(link.session.connected());
    // The drop is reported once; later passes over the closed connection must not raise it again.
    EXPECT_EQ(link.count(RE_CONNECTION_LOST), 1u);
}

// The clock moves 36 s in total, more than the 31 s that drop a silent link, but only 25 s after
// the pong. The link survives only if the pong restarted the count.
TEST(RoomConnection, AnyByteResetsTheSilence) {
    ManualClock clock;
    ct::ClassroomServer server;
    server.answerPings(true);
    Link link;
    ASSERT_EQ(link.session.Connect("127.0.0.1", server.port(), "t"), 1);
    link.session.refreshClock();
    platform::advanceManualClock(11'000);
    link.session.refreshClock();
    ASSERT_TRUE(server.waitForFrames(0, 0, 1, 1));
    // The pong arrived at the new time: silence starts again from there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::advanceManualClock(25'000);
    link.session.refreshClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(link.count(RE_CONNECTION_LOST), 0u);
    EXPECT_TRUE(link.session.connected());
}

// Two frames in one push must give two events, and one frame cut at every possible place, inside
// the header too, must give one event per round.
TEST(RoomConnection, CoalescedAndSplitFramesAreHandledOnceEach) {
    ct::ClassroomServer server;
    Link link;
    ASSERT_EQ(link.session.Connect("127.0.0.1", server.port(), "t"), 1);
    ASSERT_TRUE(server.waitForFrames(0, 1, 1, 1));
    ct::Bytes two = ct::teacherText("one");
    const ct::Bytes second = ct::teacherText("two");
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(server.push(0, two));
    ASSERT_TRUE(link.waitForEvent(RE_TEACHER_TEXT));
    const ct::Bytes split = ct::chat(0, 5, "split");
    for (std::size_t cut = 1; cut < split.size(); ++cut) {
        server.push(0, ct::Bytes(split.begin(), split.begin() + cut));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));  // the first part is read alone
        server.push(0, ct::Bytes(split.begin() + cut, split.end()));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (link.count(RE_MESSAGE) < split.size() - 1 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The wait above ends at the expected number; this pause gives a frame handled twice time to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<SeenEvent> expected = {{RE_TEACHER_TEXT, 0, 0, 0, "one"}, {RE_TEACHER_TEXT, 0, 0, 0, "two"}};
    for (std::size_t cut = 1; cut < split.size(); ++cut) expected.push_back({RE_MESSAGE, 0, 0, 5, "split"});
    // Called only to move late events into seen, so that the comparison below covers them too.
    link.count(0);
    EXPECT_EQ(link.seen, expected);
}

// 5 is less than the 6-byte header and 1,000,000 is more than the receiver takes. Only the header
// is sent, so the drop must come from the length itself, not from waiting for the rest.
TEST(RoomConnection, ImpossibleLengthsDropTheLink) {
    for (std::uint32_t length : {5u, 1'000'000u}) {
        SCOPED_TRACE(length);
        ct::ClassroomServer server;
        Link link;
        ASSERT_EQ(link.session.Connect("127.0.0.1", server.port(), "t"), 1);
        ASSERT_TRUE(server.waitForFrames(0, 1, 1, 1));
        ct::Bytes header{2, 9};
        ct::putLe(header, length, 4);
        ASSERT_TRUE(server.push(0, header));
        ASSERT_TRUE(link.waitForEvent(RE_CONNECTION_LOST));
        EXPECT_TRUE(server.waitFor([&] { return server.clientClosed(0); }));
        EXPECT_EQ(link.count(RE_MICROPHONE_OFF), 0u);  // the bad frame itself is never dispatched
    }
}

// Failing in under 300 ms, below the 400 ms connect limit, shows that the refusal itself is
// noticed. The return value is the only report; no event may follow.
TEST(RoomConnection, RefusedPortFailsAtOnceWithoutEvent) {
    Link link;
    const auto start = Clock::now();
    EXPECT_EQ(link.session.Connect("127.0.0.1", static_cast<std::uint16_t>(testsupport::unusedLoopbackPort()), "t"), 0);
    EXPECT_LT(elapsedMs(start), 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(link.events.take().empty());
    EXPECT_FALSE(link.session.connected());
}

TEST(RoomConnection, FullListenQueueTimesOut) {
    ct::ClassroomServer server(0, false);  // nothing is accepted; the queue holds one connection
    std::vector<int> fillers;
    // The fillers take up the listen queue before the session tries. They stay open until Connect
    // has returned, since closing one could free a place.
    for (int i = 0; i < 2; ++i) {
        const int fd = platform::net::tcpSocket();
        platform::net::connectStart(fd, platform::net::swapAddress(0x7F000001), platform::net::swapPort(server.port()));
        platform::net::pollSocket(fd, false, true, 200);
        fillers.push_back(fd);
    }
    Link link;
    const auto start = Clock::now();
    EXPECT_EQ(link.session.Connect("127.0.0.1", server.port(), "t"), 0);
    const auto took = elapsedMs(start);
    // The lower bound leaves 50 ms of tolerance under the 400 ms limit; the upper one allows for a
    // slow machine.
    EXPECT_GE(took, 350);
    EXPECT_LT(took, 2000);
    EXPECT_TRUE(link.events.take().empty());
    for (int fd : fillers) platform::net::closeSocket(fd);
}

// 41 characters leave no room for the closing NUL in the 41-byte field. These calls must fail
// before a connection is made, so the server's client count stays 0; the .invalid domain is
// reserved and does not resolve.
TEST(RoomConnection, TokenTooLongNeverConnects) {
    ct::ClassroomServer server;
    Link link;
    EXPECT_EQ(link.session.Connect("127.0.0.1", server.port(), std::string(41, 'k').c_str()), 0);
    EXPECT_EQ(link.session.Connect("127.0.0.1", server.port(), nullptr), 0);
    EXPECT_EQ(link.session.Connect("no-such-host.invalid", server.port(), "t"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.clientCount(), 0u);
}

// Role 1 is needed for SendTeacherText. With the server not reading, the system's socket buffers
// fill first and then the session's backlog, until a send returns 0. Everything accepted with 1
// must still arrive.
TEST(RoomConnection, BacklogFillsWhileTheServerStopsReadingAndDrainsAfter) {
    ct::ClassroomServer server;
    Link link;
    enterRoom(server, link, 1);
    server.pauseReading(true);
    const std::string big(60000, 'x');
    std::size_t accepted = 0;
    // The cap of 2000 texts, about 120 MB, ends the loop if nothing is ever refused, and the
    // assertion on accepted then fails.
    for (int i = 0; i < 2000; ++i) {
        if (link.session.SendTeacherText(big.c_str()) == 0) break;
        ++accepted;
    }
    ASSERT_GT(accepted, 0u);
    ASSERT_LT(accepted, 2000u) << "the backlog never filled";
    // The backlog's last bytes still take short chats; once it is full a chat is refused, not lost
    // behind a 1.
    std::size_t chats = 0;
    for (int i = 0; i < 20000 && link.session.SendChat("fill") == 1; ++i) ++chats;
    EXPECT_EQ(link.session.SendChat("dropped"), 0);
    server.pauseReading(false);
    EXPECT_TRUE(server.waitForFrames(0, 4, 3, accepted, 10000));
    EXPECT_TRUE(server.waitForFrames(0, 3, 1, chats));
    // The chat is retried until the drained backlog takes it. Only the successful try sends a
    // frame, hence chats + 1 below.
    EXPECT_TRUE(server.waitFor([&] { return link.session.SendChat("after") == 1; }, 3000));
    EXPECT_TRUE(server.waitForFrames(0, 3, 1, chats + 1));
    EXPECT_EQ(server.frames(0).back().text(11), "after");
    for (const auto& frame : server.frames(0)) {
        if (frame.category == 4) {
            // 60007 bytes: 6 of header, 60000 of text and a closing NUL. A text only partly queued
            // would shift the frames behind it.
            ASSERT_EQ(frame.bytes.size(), big.size() + 7);  // none torn
        }
    }
}

TEST(RoomConnection, FailingWaitWritesErrlogAndEndsTheThread) {
    testsupport::TemporaryFolder folder;
    const auto previous = std::filesystem::current_path();
    // The log is written to the current folder, so the test moves into a temporary one and goes
    // back at the end.
    std::filesystem::current_path(folder.path());
    ct::ClassroomServer server;
    {
        Link link;
        ASSERT_EQ(link.session.Connect("127.0.0.1", server.port(), "t"), 1);
        ASSERT_TRUE(server.waitForFrames(0, 1, 1, 1));
        link.session.failNextWait(platform::net::kNotSocket);
        ASSERT_TRUE(link.waitForEvent(RE_RECEIVE_FAILED));
        // The thread has ended: a ping is no longer answered.
        server.push(0, ct::ping());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(server.countFrames(0, 0, 2), 0u);
        EXPECT_EQ(link.count(RE_RECEIVE_FAILED), 1u);
    }
    const std::string expected =
        std::string("错误[select]：") + platform::net::socketErrorDescription(platform::net::kNotSocket) + "\n";
    // The whole file is compared, so the failure must be logged exactly once.
    EXPECT_EQ(testsupport::readFile(folder.path() / "errlog.txt"), expected);
    std::filesystem::current_path(previous);
}

// Leaving a room (by LeaveRoom, or by entering another) ends the Voicelinks, which may take a second:
// meanwhile the receive thread goes on, so a ping the server sends then is answered then.
TEST(RoomConnection, VoicelinksEndOutsideTheConnection) {
    const std::vector<std::pair<const char*, std::function<void(RoomSession&)>>> leaving = {
        {"leave", [](RoomSession& s) { s.LeaveRoom(); }},
        {"enter another room", [](RoomSession& s) { s.EnterRoom(8); }}};
    for (const auto& [name, leave] : leaving) {
        SCOPED_TRACE(name);
        ct::ClassroomServer server;
        Link link;
        enterRoom(server, link, 0);
        int endings = 0;
        bool answeredMeanwhile = false;
        // Runs while the session is ending the voice processes. If the session held a lock there
        // that the receive thread needs, the pong would not come within the 2 s.
        link.voice.whileEnding = [&] {
            ++endings;
            ASSERT_TRUE(server.push(0, ct::ping()));
            answeredMeanwhile = server.waitForFrames(0, 0, 2, 1, 2000);
        };
        leave(link.session);
        // The callback refers to locals that are destroyed before the Link, so it must be gone
        // before the Link's own cleanup runs.
        link.voice.whileEnding = nullptr;
        EXPECT_EQ(endings, 1);
        EXPECT_TRUE(answeredMeanwhile);
    }
}

// With role 0 the teacher's calls return 0 and send nothing, while chat works. Leaving then closes
// off the room data, and a second leave still returns 1 without a frame.
TEST(RoomConnection, MemberOperationsAndLeaving) {
    ct::ClassroomServer server;
    Link link;
    enterRoom(server, link, 0);
    EXPECT_EQ(link.session.IsTeacher(), 0);
    EXPECT_EQ(link.session.SendTeacherText("x"), 0);
    EXPECT_EQ(link.session.OpenUserVoice(3), 0);
    EXPECT_EQ(link.session.CloseUserVoice(3), 0);
    EXPECT_EQ(link.session.SendChat(std::string(150, 'c').c_str()), 1);
    ASSERT_TRUE(server.waitForFrames(0, 3, 1, 1));
    // Frames arrive in the order sent, so once the chat is there, an earlier teacher's frame would
    // have been counted too.
    EXPECT_EQ(server.countFrames(0, 4, 1) + server.countFrames(0, 4, 2) + server.countFrames(0, 4, 3), 0u);
    const auto frames = server.frames(0);
    // The 150 characters are cut to 100: 6 header bytes, 1 byte, 4 for the sender id at offset 7,
    // 100 of text and a NUL make 112.
    EXPECT_EQ(frames.back().bytes.size(), 112u);
    EXPECT_EQ(ct::getLe(frames.back().bytes, 7, 4), 42u);
    // Drops the calls recorded while entering, so the check below sees only those made by leaving.
    link.voice.takeCalls();
    EXPECT_EQ(link.session.LeaveRoom(), 1);
    EXPECT_TRUE(server.waitForFrames(0, 2, 10, 1));
    // The processes end first, then the microphone graph stops but is kept, since leaving a room
    // does not release it.
    EXPECT_EQ(link.voice.calls(), (std::vector<std::string>{"end processes", "stop keep"}));
    EXPECT_EQ(link.session.IsInRoom(), 0);
    EXPECT_EQ(link.session.GetUserList(), nullptr);
    EXPECT_EQ(link.session.GetRoomInfo(), nullptr);
    EXPECT_EQ(link.session.SendChat("x"), 0);
    EXPECT_EQ(link.session.LeaveRoom(), 1);  // outside a room too, sending nothing
    link.session.Disconnect();
    EXPECT_TRUE(server.waitFor([&] { return server.clientClosed(0); }));
    EXPECT_EQ(link.session.EnterRoom(7), 0);
    EXPECT_EQ(server.countFrames(0, 2, 10), 1u);
    // Neither leaving nor the caller's own Disconnect raises an event; in particular it is not
    // reported as a lost connection.
    EXPECT_TRUE(link.events.take().empty());
}
