// The room control as the classroom program uses it: "Roomlink.dll" loaded by full path (a fresh copy
// per test, so each test has its own static control), events delivered by callback and by window
// message, and the control's voice steps against a recording voice side.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ClassroomCtrl.h"
#include "RoomDoubles.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/window.h"
#include "testsupport/ClassroomServer.h"
#include "testsupport/TemporaryFolder.h"

using namespace room;
namespace ct = classroomtest;
namespace fs = std::filesystem;
using roomtest::RecordingVoiceSide;

namespace {

using Clock = std::chrono::steady_clock;

// Reads std::chrono::steady_clock and cuts to whole milliseconds. That clock is separate from the
// platform clock, so time limits here still run while a test drives the platform clock by hand.
long elapsedMs(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Linux lists one entry per thread of the process under /proc/self/task, so this counts every
// thread, the test server's included. A caller must take its baseline once its other helpers are
// running.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// One event as the receiver saw it, payload included.
struct Got {
    int code = 0;
    // Holds the event's plain value, such as a result code. For the two events that carry a
    // pointer it is set to 0, so that comparisons don't depend on addresses.
    std::intptr_t a = 0;
    std::int32_t kind = 0;
    std::uint32_t sender = 0;
    std::string text;
    bool operator==(const Got&) const = default;
};

// For RE_MESSAGE and RE_TEACHER_TEXT the argument a is a pointer into the event's payload, so the
// contents are copied into strings during the delivery and nothing points into the payload
// afterwards. The argument b is not recorded.
Got readEvent(int code, std::intptr_t a, std::intptr_t b) {
    Got got{code, a};
    if (code == RE_MESSAGE) {
        const auto* message = reinterpret_cast<const RoomMessage*>(a);
        got.a = 0;
        got.kind = message->kind;
        got.sender = message->senderId;
        got.text = message->text;
    } else if (code == RE_TEACHER_TEXT) {
        got.a = 0;
        got.text = reinterpret_cast<const char*>(a);
    }
    return got;
}

// Shared by the thread that delivers events and the test's thread, so the mutex guards both
// vectors. The entries of threads match the events in order of arrival until the first take().
struct Collected {
    std::mutex mutex;
    std::vector<Got> events;
    std::vector<std::thread::id> threads;
    std::vector<Got> take() {
        std::lock_guard guard(mutex);
        // Empties the events but leaves threads as they are, so a test can still check the
        // delivering threads after it has taken the events. From then on size() counts from zero
        // again.
        return std::exchange(events, {});
    }
    std::size_t size() {
        std::lock_guard guard(mutex);
        return events.size();
    }
};

// The user value given to SetNotifyCallback is the address of a Collected, which must therefore
// live until no more deliveries can come. The window procedure calls this too, passing the address
// itself.
void collect(int code, std::intptr_t a, std::intptr_t b, std::intptr_t user) {
    auto* into = reinterpret_cast<Collected*>(user);
    std::lock_guard guard(into->mutex);
    into->events.push_back(readEvent(code, a, b));
    into->threads.push_back(std::this_thread::get_id());
}

// Tests the condition before the deadline, so it runs at least once even with a timeout of 0. With
// pump set, the waiting thread also serves its window messages; a window receiver on this thread
// gets nothing without that. A condition that is constantly false turns the call into pumping for
// a fixed time.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 3000, bool pump = false) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        if (pump) {
            platform::waitMessage(5);
            // As in Win32, peeking runs messages sent from other threads before it looks at the
            // queue, so the window procedure is called from inside this line. PM_NOREMOVE leaves
            // posted messages in place.
            platform::peekMessage(nullptr, nullptr, platform::PM_NOREMOVE);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

// A copy of Roomlink.dll in a folder of its own, with the chosen Pellvid stand-in beside it.
class LoadedRoomlink {
public:
    // Passing nullptr leaves Pellvid.dll out of the folder. A constructor cannot use ASSERT_*,
    // which returns from its function, so a failed load is reported with EXPECT and control_ stays
    // null; a test that wants to end there checks control() or factory() itself.
    explicit LoadedRoomlink(const char* pellvid = PELLVID_STUB_FILE) {
        fs::copy_file(ROOMLINK_FILE, folder_.path() / "Roomlink.dll");
        if (pellvid != nullptr) fs::copy_file(pellvid, folder_.path() / "Pellvid.dll");
        std::string error;
        library_ = platform::loadLibrary(folder_.path() / "Roomlink.dll", &error);
        EXPECT_NE(library_, nullptr) << error;
        if (library_ != nullptr) {
            factory_ = reinterpret_cast<GetClassroomCtrlObjectFunction>(
                platform::findSymbol(library_, "GetClassroomCtrlObject"));
        }
        if (factory_ != nullptr) factory_(kRoomControlId, &control_);
    }
    // The body runs before the members are destroyed, so the library is unloaded while its folder
    // still exists. Receivers declared before the LoadedRoomlink are still alive at this point,
    // because locals are destroyed in reverse order.
    ~LoadedRoomlink() {
        if (library_ != nullptr) platform::freeLibrary(library_);  // its destructor stops the control
    }
    RoomControl* operator->() const { return control_; }
    RoomControl* control() const { return control_; }
    GetClassroomCtrlObjectFunction factory() const { return factory_; }

private:
    testsupport::TemporaryFolder folder_;
    void* library_ = nullptr;
    GetClassroomCtrlObjectFunction factory_ = nullptr;
    RoomControl* control_ = nullptr;
};

// Logs in as 42 and enters room 7; the server lists own, a teacher and a member.
void scriptRoom(ct::ClassroomServer& server, std::uint8_t role) {
    // The arguments are the login result, 0 for success, and the id that the client is given.
    server.answerLogin(0, 42);
    ct::EnterAnswer answer;
    // This is the client's own role in the room: with 1 the control reports IsTeacher() as 1. It
    // is independent of the roles in the member list below, where the trailing 1 marks "T" as a
    // teacher.
    answer.role = role;
    server.answerEnter(answer);
    server.answerMembers({{42, 0, 0, "own"}, {2, 0, 0, "T", 1}, {3, 0, 0, "M"}});
}

// Window-mode receiver on the test's thread.
Collected* g_windowEvents = nullptr;
std::intptr_t g_messagePayloadOffset = -1;  // where RE_MESSAGE's a points, from the record's start
// wParam carries the address of a RoomEvent, which is read here while the message is being
// handled. A window procedure has no user argument, so the receiver comes from g_windowEvents;
// while that is null, event messages go to the default procedure.
LRESULT roomWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRoomEventMessage && g_windowEvents != nullptr) {
        const auto* event = reinterpret_cast<const RoomEvent*>(wParam);
        // Both values are addresses, so their difference is the payload's distance from the start
        // of the record. It equals sizeof(RoomEvent) when the payload directly follows the header.
        if (event->code == RE_MESSAGE) g_messagePayloadOffset = event->a - static_cast<std::intptr_t>(wParam);
        collect(event->code, event->a, event->b, reinterpret_cast<std::intptr_t>(g_windowEvents));
        return 1;
    }
    return platform::defWindowProc(window, message, wParam, lParam);
}

// A window belongs to the thread that creates it. Tests call this on their own thread, so events
// sent to the window run when that thread pumps, as waitUntil does with pump set.
HWND makeWindow() {
    platform::registerWindowClass("RoomEventsTest", roomWindowProcedure, nullptr, 0);
    return platform::createWindow(0, "RoomEventsTest", "room", 0, 0, 0, 10, 10, nullptr);
}

}  // namespace

TEST(RoomControlLibrary, FactoryHandsOutOneInterfaceForItsIdOnly) {
    LoadedRoomlink roomlink;
    ASSERT_NE(roomlink.factory(), nullptr);
    RoomControl* first = nullptr;
    RoomControl* second = nullptr;
    ASSERT_EQ(roomlink.factory()(kRoomControlId, &first), S_OK);
    ASSERT_EQ(roomlink.factory()(kRoomControlId, &second), S_OK);
    EXPECT_EQ(first, second);
    RoomGuid other = kRoomControlId;
    // Flips one bit in the last byte. An id that differs so little is refused only if the factory
    // compares the id to its end.
    other.data4[7] ^= 1;
    // An arbitrary non-null value that is compared and not dereferenced. It shows that a refusal
    // leaves the caller's pointer alone instead of writing null.
    RoomControl* untouched = reinterpret_cast<RoomControl*>(0x1234);
    EXPECT_EQ(roomlink.factory()(other, &untouched), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<RoomControl*>(0x1234));
}

// Refused sinks must not use up the single setting: a null callback and a window handle that
// doesn't exist both return 0, and the first valid callback after them is still accepted. From
// then on a second callback and even a real window are refused.
TEST(RoomControlLibrary, SinkIsSetOnceAndStartNeedsIt) {
    Collected first, second;
    LoadedRoomlink roomlink;
    ASSERT_NE(roomlink.control(), nullptr);
    EXPECT_EQ(roomlink->Start(0), 0);  // no sink yet
    EXPECT_EQ(roomlink->SetNotifyCallback(nullptr, 0), 0);
    EXPECT_EQ(roomlink->SetNotifyWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(987654)), kRoomEventMessage), 0);
    ASSERT_EQ(roomlink->SetNotifyCallback(collect, reinterpret_cast<std::intptr_t>(&first)), 1);
    EXPECT_EQ(roomlink->SetNotifyCallback(collect, reinterpret_cast<std::intptr_t>(&second)), 0);
    HWND window = makeWindow();
    EXPECT_EQ(roomlink->SetNotifyWindow(window, kRoomEventMessage), 0);

    ct::ClassroomServer server;
    server.answerLogin(0, 42);
    // Taken after the server is built and before Start, so the later comparisons measure the
    // control's threads and not the server's existing ones.
    const std::size_t before = threadCount();
    ASSERT_EQ(roomlink->Start(0), 1);
    const std::size_t running = threadCount();
    EXPECT_GT(running, before);
    EXPECT_EQ(roomlink->Start(0), 1);
    EXPECT_EQ(threadCount(), running);  // no new threads

    ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
    // The one event is the login result. Its arrival at first, with second still empty, shows that
    // the refused call on the second receiver changed nothing.
    ASSERT_TRUE(waitUntil([&] { return first.size() == 1; }));
    EXPECT_EQ(second.size(), 0u);  // the first sink kept
    roomlink->Stop();
    // The control's threads are gone; the server's reader ends as it sees the close.
    EXPECT_TRUE(waitUntil([&] { return threadCount() == before; }));
    platform::destroyWindow(window);
}

// Each step waits for the events of the one before: login gives 1, entering adds the enter result
// and the member list to make 3. The pushed frames then go out without waiting in between, so the
// check covers events that pile up.
TEST(RoomControlLibrary, EventsArriveInOrderByCallback) {
    Collected got;  // outlives the control, which may deliver until it is stopped
    LoadedRoomlink roomlink;
    ASSERT_EQ(roomlink->SetNotifyCallback(collect, reinterpret_cast<std::intptr_t>(&got)), 1);
    ASSERT_EQ(roomlink->Start(0), 1);
    ct::ClassroomServer server;
    scriptRoom(server, 0);
    ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    ASSERT_EQ(roomlink->EnterRoom(7), 1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
    server.push(0, ct::chat(0, 9, "hi"));
    server.push(0, ct::teacherText("http://page"));
    server.push(0, ct::memberEntered({5, 0, 0, "Li", 1}));
    for (int i = 0; i < 20; ++i) server.push(0, ct::memberState(3, 1, static_cast<std::uint8_t>(i)));
    // Three events are already there. The three frames before the loop give four more, because a
    // teacher's entry raises both a message and a members change, and the loop's 20 state frames
    // give one each: 27 in all.
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3 + 4 + 20; }));
    std::vector<Got> expected = {{RE_LOGIN_RESULT, 0},
                                 {RE_ENTER_RESULT, 0},
                                 {RE_MEMBERS_CHANGED, 0},
                                 {RE_MESSAGE, 0, 0, 9, "hi"},
                                 {RE_TEACHER_TEXT, 0, 0, 0, "http://page"},
                                 {RE_MESSAGE, 0, 2, 0, "教师 Li 进入课堂"},
                                 {RE_MEMBERS_CHANGED, 0}};
    for (int i = 0; i < 20; ++i) expected.push_back({RE_MEMBERS_CHANGED, 0});
    EXPECT_EQ(got.take(), expected);
    std::lock_guard guard(got.mutex);
    // This reads the vector directly, so it needs the lock taken above; the control is still
    // running and could append to it.
    for (const auto& id : got.threads) EXPECT_EQ(id, got.threads.front());  // one notification thread
    EXPECT_NE(got.threads.front(), std::this_thread::get_id());
}

// The same login and entry as with the callback, but the waits pump, because the window belongs to
// this thread and its procedure runs during the pumping. The payload is checked for its place
// behind the event header as well as for its text.
TEST(RoomControlLibrary, EventsArriveInOrderByWindowMessage) {
    Collected got;  // outlives the control, which may deliver until it is stopped
    LoadedRoomlink roomlink;
    // Set before Start, so the window procedure has its receiver before the first event can be
    // sent. It is cleared at the end because got is a local and the pointer would outlive it.
    g_windowEvents = &got;
    HWND window = makeWindow();
    ASSERT_EQ(roomlink->SetNotifyWindow(window, kRoomEventMessage), 1);
    ASSERT_EQ(roomlink->Start(0), 1);
    ct::ClassroomServer server;
    scriptRoom(server, 1);
    ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }, 3000, true));
    ASSERT_EQ(roomlink->EnterRoom(7), 1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }, 3000, true));
    server.push(0, ct::chat(1, 2, "teacher says"));
    ASSERT_TRUE(waitUntil([&] { return got.size() == 4; }, 3000, true));
    const std::vector<Got> expected = {{RE_LOGIN_RESULT, 0}, {RE_ENTER_RESULT, 0}, {RE_MEMBERS_CHANGED, 0},
                                       {RE_MESSAGE, 0, 1, 2, "teacher says"}};
    EXPECT_EQ(got.take(), expected);
    EXPECT_EQ(g_messagePayloadOffset, static_cast<std::intptr_t>(sizeof(RoomEvent)));  // the copy follows the header
    {
        std::lock_guard guard(got.mutex);
        for (const auto& id : got.threads) EXPECT_EQ(id, std::this_thread::get_id());  // on the owner's thread
    }
    EXPECT_EQ(roomlink->IsTeacher(), 1);
    // The control stops before the window goes, so no delivery is still aimed at it.
    roomlink->Stop();
    g_windowEvents = nullptr;
    platform::destroyWindow(window);
}

// No login answer is scripted, so the events to look for are the five pushed texts. This thread
// does not pump until the window is gone, so none of them can reach the window procedure before
// then.
TEST(RoomControlLibrary, DestroyedWindowGetsNoQueuedEvents) {
    Collected got;  // outlives the control, which may deliver until it is stopped
    LoadedRoomlink roomlink;
    g_windowEvents = &got;
    HWND window = makeWindow();
    ASSERT_EQ(roomlink->SetNotifyWindow(window, kRoomEventMessage), 1);
    ASSERT_EQ(roomlink->Start(0), 1);
    ct::ClassroomServer server;
    ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
    // Waits until the server has the login frame, category 1 and type 1. By then connection 0
    // exists and frames can be pushed to it.
    ASSERT_TRUE(server.waitForFrames(0, 1, 1, 1));
    for (int i = 0; i < 5; ++i) server.push(0, ct::teacherText("queued"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first delivery waits, the rest queue
    platform::destroyWindow(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waitUntil([] { return false; }, 100, true);  // pumping now must bring nothing
    EXPECT_EQ(got.size(), 0u);
    roomlink->Stop();
    g_windowEvents = nullptr;
}

// A delivery to the window needs this thread to pump, but this thread is inside Stop. Stop must
// therefore withdraw the pending delivery instead of waiting for it to be handled, or the two
// would wait for each other.
TEST(RoomControlLibrary, StopOnTheWindowThreadWhileADeliveryWaitsReturnsAndStartsAgain) {
    Collected got;  // outlives the control, which may deliver until it is stopped
    LoadedRoomlink roomlink;
    g_windowEvents = &got;
    HWND window = makeWindow();
    ASSERT_EQ(roomlink->SetNotifyWindow(window, kRoomEventMessage), 1);
    ASSERT_EQ(roomlink->Start(0), 1);
    {
        ct::ClassroomServer server;
        ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
        ASSERT_TRUE(server.waitForFrames(0, 1, 1, 1));
        server.push(0, ct::teacherText("waiting"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the delivery now waits for us
        const auto start = Clock::now();
        roomlink->Stop();
        // The bound tells a prompt withdrawal from a wait that merely runs into some long timeout.
        EXPECT_LT(elapsedMs(start), 500);
        waitUntil([] { return false; }, 60, true);
        EXPECT_EQ(got.size(), 0u);  // the withdrawn delivery never runs
    }
    // Started again, the control serves as before.
    ASSERT_EQ(roomlink->Start(0), 1);
    ct::ClassroomServer server;
    server.answerLogin(0, 7);
    ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }, 3000, true));
    // The list holds the new login result alone, so the text withdrawn from the first run does not
    // turn up after the restart either.
    EXPECT_EQ(got.take(), (std::vector<Got>{{RE_LOGIN_RESULT, 0}}));
    roomlink->Stop();
    g_windowEvents = nullptr;
    platform::destroyWindow(window);
}

// Walks one control through not connected, connected but outside a room, teacher in a room,
// outside again, and ordinary member. The pointers for room info and user list are null whenever
// it is outside, even though the connection stays up.
TEST(RoomControlLibrary, OutsideARoomAndAsAMember) {
    Collected got;  // outlives the control, which may deliver until it is stopped
    LoadedRoomlink roomlink;
    ASSERT_EQ(roomlink->SetNotifyCallback(collect, reinterpret_cast<std::intptr_t>(&got)), 1);
    EXPECT_EQ(roomlink->EnterRoom(7), 0);  // not connected
    ASSERT_EQ(roomlink->Start(0), 1);
    ct::ClassroomServer server;
    scriptRoom(server, 1);
    ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(roomlink->GetRoomInfo(), nullptr);
    EXPECT_EQ(roomlink->GetUserList(), nullptr);
    ASSERT_EQ(roomlink->EnterRoom(7), 1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(roomlink->IsTeacher(), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(roomlink->GetRoomInfo()) + kClassPageOffset,
                 "http://127.0.0.1/class/page.htm");
    RoomUser user;
    EXPECT_EQ(roomlink->GetUser(2, &user), 1);
    EXPECT_EQ(userName(user), "T");
    EXPECT_EQ(roomlink->GetUser(99, &user), 0);
    // Empty text is refused even for a teacher, so this 0 has nothing to do with the role.
    EXPECT_EQ(roomlink->SendTeacherText(""), 0);
    EXPECT_EQ(roomlink->SendTeacherText("http://next"), 1);
    EXPECT_EQ(roomlink->OpenUserVoice(3), 1);
    // Waits for the open-voice frame, category 4 and type 1. It was sent after the teacher text on
    // the same connection, so both have arrived before the room is left.
    ASSERT_TRUE(server.waitForFrames(0, 4, 1, 1));
    EXPECT_EQ(roomlink->LeaveRoom(), 1);
    EXPECT_EQ(roomlink->IsTeacher(), 0);  // role 1 is the last role, but outside a room
    EXPECT_EQ(roomlink->GetRoomInfo(), nullptr);
    EXPECT_EQ(roomlink->GetUserList(), nullptr);
    EXPECT_EQ(roomlink->GetUser(2, &user), 0);

    // Back in as a member: the teacher's operations are refused and send nothing.
    server.answerLogin(0, 42);
    ct::EnterAnswer member;
    server.answerEnter(member);
    ASSERT_EQ(roomlink->EnterRoom(7), 1);
    // Three events from the first entry, then the second entry's result and member list. Since the
    // list is the answer to the control's member request, the server already holds that request,
    // and the frame count taken next does not miss it.
    ASSERT_TRUE(waitUntil([&] { return got.size() == 5; }));
    const std::size_t framesBefore = server.frames(0).size();
    EXPECT_EQ(roomlink->SendTeacherText("x"), 0);
    EXPECT_EQ(roomlink->OpenUserVoice(3), 0);
    EXPECT_EQ(roomlink->CloseUserVoice(3), 0);
    // Chat is open to members, and the frame also serves as a marker: had one of the refused calls
    // sent something, it would have reached the server before the chat and raised the count by
    // more than one.
    EXPECT_EQ(roomlink->SendChat("hello"), 1);
    ASSERT_TRUE(server.waitForFrames(0, 3, 1, 1));
    const auto frames = server.frames(0);
    ASSERT_EQ(frames.size(), framesBefore + 1);  // only the chat
    EXPECT_EQ(frames.back().category, 3);
}

TEST(RoomControlLibrary, PellvidMissingOrRefusingFailsStart) {
    // The cast gives both elements of the braced list the type const char*; a bare nullptr would
    // leave the list's type impossible to deduce.
    for (const char* pellvid : {static_cast<const char*>(nullptr), PELLVID_REFUSING_FILE}) {
        SCOPED_TRACE(pellvid ? "refusing" : "missing");
        Collected got;
        LoadedRoomlink roomlink(pellvid);
        ASSERT_EQ(roomlink->SetNotifyCallback(collect, reinterpret_cast<std::intptr_t>(&got)), 1);
        EXPECT_EQ(roomlink->Start(0), 0);
        roomlink->Stop();  // cleans what the failed start made
    }
}

// The control's own class, with the recording voice side and the Pellvid stand-in beside it.
class RoomControlVoice : public ::testing::Test {
protected:
    RoomControlVoice() {
        fs::copy_file(PELLVID_STUB_FILE, folder.path() / "Pellvid.dll");
        RoomSession::Timing timing;
        timing.passWaitMs = 40;
        timing.idleWaitMs = 20;
        control = std::make_unique<ClassroomCtrl>(voice, folder.path(), timing);
        control->SetNotifyCallback(collect, reinterpret_cast<std::intptr_t>(&got));
    }
    // The control uses voice and holds the address of got, so it has to go first. As the last
    // member declared it would also be destroyed first; a member added after it would not change
    // that order, thanks to the explicit reset.
    ~RoomControlVoice() override { control.reset(); }

    // Waits for at least one new event rather than a fixed total, so it can be called repeatedly
    // in a test. These tests script no member list, so an entry adds just its enter result. A
    // failed ASSERT here returns from this helper, not from the calling test.
    void enter(std::uint8_t result = 0) {
        ct::EnterAnswer answer;
        answer.result = result;
        server.answerEnter(answer);
        const std::size_t before = got.size();
        ASSERT_EQ(control->session().EnterRoom(7), 1);
        ASSERT_TRUE(waitUntil([&] { return got.size() > before; }));
    }

    testsupport::TemporaryFolder folder;
    RecordingVoiceSide voice;
    Collected got;
    ct::ClassroomServer server;
    std::unique_ptr<ClassroomCtrl> control;
};

TEST_F(RoomControlVoice, CodecIsOpenedAtStartAndClosedAtStop) {
    ASSERT_EQ(control->Start(0), 1);
    void* stub = platform::loadLibrary(folder.path() / "Pellvid.dll");
    ASSERT_NE(stub, nullptr);
    auto state = reinterpret_cast<void (*)(int*, int*, int*, int*)>(platform::findSymbol(stub, "PellvidStubState"));
    int open = 0, format = 0, interval = 0, closes = 0;
    state(&open, &format, &interval, &closes);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(interval, 5);
    control->Stop();
    state(&open, &format, &interval, &closes);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(closes, 1);
    platform::freeLibrary(stub);
    // The voice side is closed before it is opened at Start, which gives the first "close"; the
    // last one belongs to Stop.
    EXPECT_EQ(voice.calls(), (std::vector<std::string>{"close", "open", "close"}));
}

TEST_F(RoomControlVoice, VoiceStepsFollowTheRoom) {
    ASSERT_EQ(control->Start(0), 1);
    server.answerLogin(0, 42);
    ASSERT_EQ(control->session().Connect("127.0.0.1", server.port(), "tok"), 1);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    // Drops the calls made by Start and Connect, so the lists below begin with the room steps.
    voice.takeCalls();

    enter(5);  // refused: no processes
    EXPECT_TRUE(voice.takeCalls().empty());
    voice.capable = false;
    enter();  // no audio devices: none either
    EXPECT_TRUE(voice.takeCalls().empty());
    voice.capable = true;
    enter();  // entering again leaves the room first
    // The control was in the room from the entry without audio devices, so this entry leaves
    // first: "end processes" and "stop keep". Leaving also resets the own id, which is why the
    // three processes get id 0 and not the 42 from the login.
    EXPECT_EQ(voice.takeCalls(), (std::vector<std::string>{"end processes", "stop keep", "process 127.0.0.1:7001 id 0",
                                                           "process 127.0.0.1:7002 id 0", "process 127.0.0.1:7003 id 0"}));

    voice.sendingWorks = false;
    server.push(0, ct::voiceTarget("127.0.0.1", 9000));
    ASSERT_TRUE(waitUntil([&] { return voice.calls().size() == 1; }));
    voice.sendingWorks = true;
    server.push(0, ct::voiceTarget("127.0.0.1", 9001));
    // Muting is called from this thread, while the sends come from incoming frames. Waiting for
    // the second send first fixes the order that is compared below.
    ASSERT_TRUE(waitUntil([&] { return voice.calls().size() == 2; }));
    control->MuteMicrophone();
    control->UnmuteMicrophone();
    server.push(0, ct::voiceStop());
    ASSERT_TRUE(waitUntil([&] { return voice.calls().size() == 5; }));
    EXPECT_EQ(voice.takeCalls(), (std::vector<std::string>{"send 127.0.0.1:9000", "send 127.0.0.1:9001", "mute", "unmute",
                                                           "stop release"}));
    // Six events: the login result, three enter results, and one each for the microphone going on
    // and off.
    ASSERT_TRUE(waitUntil([&] { return got.size() == 6; }));
    auto events = got.take();
    std::vector<int> codes;
    for (const auto& e : events) codes.push_back(e.code);
    // One RE_MICROPHONE_ON: the first target failed to start sending.
    EXPECT_EQ(codes, (std::vector<int>{RE_LOGIN_RESULT, RE_ENTER_RESULT, RE_ENTER_RESULT, RE_ENTER_RESULT,
                                       RE_MICROPHONE_ON, RE_MICROPHONE_OFF}));

    EXPECT_EQ(control->session().LeaveRoom(), 1);
    // Read without waiting, because the voice steps of leaving are done by the time LeaveRoom
    // returns. The same holds for Stop below, which adds just "close" as the room has already been
    // left.
    EXPECT_EQ(voice.takeCalls(), (std::vector<std::string>{"end processes", "stop keep"}));
    control->Stop();
    EXPECT_EQ(voice.takeCalls(), (std::vector<std::string>{"close"}));
}

// The server accepts the login frame but has no answer scripted, so the link stays silent while
// the manual clock moves on by 31 seconds. The loop itself takes little more than 620 ms of real
// time.
TEST_F(RoomControlVoice, TimerDrivenClockDropsASilentLink) {
    platform::useManualClock(1'000'000'000);
    ASSERT_EQ(control->Start(0), 1);
    ASSERT_EQ(control->session().Connect("127.0.0.1", server.port(), "t"), 1);
    ASSERT_TRUE(server.waitForFrames(0, 1, 1, 1));
    // Second by second, as the timer would see them; only the control's timer carries the time to its
    // cached clock.
    for (int second = 0; second < 31; ++second) {
        // Real time for the control's timer to run and pick up the current value before the next
        // step; without it the clock could jump many seconds between two looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::advanceManualClock(1'000);
    }
    // The result is kept instead of asserted on the spot, so that the real clock is restored even
    // on failure. A failed ASSERT returns at once and would leave the manual clock to the tests
    // that follow.
    const bool lost = waitUntil([&] { return got.size() == 1; });
    platform::useRealClock();
    ASSERT_TRUE(lost);
    EXPECT_EQ(got.take(), (std::vector<Got>{{RE_CONNECTION_LOST, 0}}));
    EXPECT_TRUE(server.waitFor([&] { return server.clientClosed(0); }));
}

namespace {
// The notification thread writes these while the test's thread polls them, hence the atomics.
// control is a plain pointer and must be set before Start.
struct StoppingReceiver {
    RoomControl* control = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> stopReturned{false};
};
void stopFromCallback(int, std::intptr_t, std::intptr_t, std::intptr_t user) {
    auto* receiver = reinterpret_cast<StoppingReceiver*>(user);
    // The first event alone triggers the Stop; later ones are merely counted, so the restarted
    // control keeps running.
    if (receiver->calls++ == 0) {
        // This runs on the thread that delivers the event. If Stop waited for that thread to end
        // it would wait for itself, and stopReturned would stay false.
        receiver->control->Stop();
        receiver->stopReturned = true;
    }
}
}  // namespace

TEST(RoomControlLibrary, CallbackMayStopTheControl) {
    StoppingReceiver receiver;
    LoadedRoomlink roomlink;
    receiver.control = roomlink.control();
    ASSERT_EQ(roomlink->SetNotifyCallback(stopFromCallback, reinterpret_cast<std::intptr_t>(&receiver)), 1);
    ASSERT_EQ(roomlink->Start(0), 1);
    ct::ClassroomServer server;
    server.answerLogin(0, 1);
    ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
    ASSERT_TRUE(waitUntil([&] { return receiver.stopReturned.load(); }));
    EXPECT_TRUE(server.waitFor([&] { return server.clientClosed(0); }));
    // From the caller's thread the control starts again once the stopped thread has ended.
    ASSERT_TRUE(waitUntil([&] { return roomlink->Start(0) == 1; }));
    ASSERT_EQ(roomlink->Connect("127.0.0.1", server.port(), "t"), 1);
    // The count goes to 2 with the login result of the second connection; the first came before
    // the Stop.
    EXPECT_TRUE(waitUntil([&] { return receiver.calls.load() == 2; }));
}
