// Wobbin against imserver on 127.0.0.1: login results, the records of the world byte for byte, pushes
// from the server (second login, presence, chat), a held answer timing out, lent records, and its
// settings file.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ImServerProcess.h"
#include "im/ImSession.h"
#include "im/Protocol.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "testsupport/FileContents.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/ProxyServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

using namespace wobbin;

// A u8 literal consists of char8_t. The cast views the same bytes as char and converts nothing, so
// the world file gets UTF-8 whatever encoding plain literals have.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// 小明 and 同学 as the GBK bytes the client sees.
const std::string kXiaoMing = "\xD0\xA1\xC3\xF7";
const std::string kClassmates = "\xCD\xAC\xD1\xA7";

// UTF-8 (u8: the build turns plain literals into GBK).
const std::string kWorld = utf8(
    u8"# two users who are friends of each other\n"
    u8"account 1 10 1234 pw 小明 260 1 13800000000\n"
    u8"account 2 20 5678 pw2 Bob 513 2\n"
    u8"group 1 6 同学\n"
    u8"friend 1 2 6\n"
    u8"friend 2 1 0\n"
    u8"# a third user, reached through the protocol directly, and a crowd to search\n"
    u8"account 3 10 777 pw3 Carol 300 2\n"
    u8"profile 2 23 北京 海淀\n"
    u8"balance 1 50\n"
    u8"dialed 1 13800000000\n" u8"dialed 2 555\n" u8"dialed 1 010*88#\n"
    u8"card 1111222233 cardpw 100\n"
    u8"songtype 1 生日\n" u8"song 1 101 Happy Birthday\n" u8"song 1 102 生日快乐\n" u8"sentence 1 201 祝你生日快乐\n"
    u8"account 10 30 10 x P10 257 1\n" u8"account 11 30 11 x P11 257 1\n" u8"account 12 30 12 x P12 257 1\n"
    u8"account 13 30 13 x P13 257 1\n" u8"account 14 30 14 x P14 257 1\n" u8"account 15 30 15 x P15 257 1\n"
    u8"account 16 30 16 x P16 257 1\n" u8"account 17 30 17 x P17 257 1\n" u8"account 18 30 18 x P18 257 1\n"
    u8"account 19 30 19 x P19 257 1\n" u8"account 20 30 20 x P20 257 1\n" u8"account 21 30 21 x P21 257 1\n");

// A copy of one event that outlives its callback. subCode and data keep the raw values, which
// tests may compare as numbers or with zero; where they were pointers, what they pointed at is in
// the fields below them.
struct SeenEvent {
    std::int32_t code;
    std::intptr_t subCode;
    std::intptr_t data;
    std::uint32_t userId = 0;  // what a pointer sub-code or data pointed at, copied during the callback
    std::string text;
    std::string bytes;  // a record the event lent
    std::uint32_t offset = 0;  // a song page's offset
};

// Events copied during the callback (their pointers are lent for the callback only).
class EventLog {
public:
    // The library hands back the owner given to SetEventCallback, here the test's log. The event
    // is copied first, chosen by its code because the code decides whether subCode and data are
    // numbers or pointers, and then queued for next().
    static std::intptr_t callback(const ImEvent* event, void* owner) {
        auto* log = static_cast<EventLog*>(owner);
        SeenEvent seen{event->code, event->subCode, event->data};
        // data points at a record whose first four bytes are the user id; subCode is the new
        // status as a plain number.
        if (event->code == kEventPresence) seen.userId = protocol::loadU32(reinterpret_cast<const std::uint8_t*>(event->data));
        if (event->code == kEventShortMessage) {
            seen.bytes = reinterpret_cast<const char*>(event->subCode);  // the sender's number
            seen.text = reinterpret_cast<const char*>(event->data);
        }
        // Here subCode is the pointer, to the sender's record, and data is the text.
        if (event->code == kEventChat) {
            seen.userId = protocol::loadU32(reinterpret_cast<const std::uint8_t*>(event->subCode));
            seen.text = reinterpret_cast<const char*>(event->data);
        }
        const auto* data = reinterpret_cast<const char*>(event->data);
        // subCode counts the records behind data, 37 bytes each: three hits copy 111 bytes. A null
        // data leaves bytes empty.
        if (event->code == kEventSearchResults && data) seen.bytes.assign(data, 37 * static_cast<std::size_t>(event->subCode));
        // Both values are pointers here: subCode to the asking user's 37-byte record and data to
        // the greeting.
        if (event->code == kEventFriendRequest) {
            seen.bytes.assign(reinterpret_cast<const char*>(event->subCode), 37);
            seen.text = data;
        }
        // Results up to 2 may carry the other user's record. For the higher ones, such as 3 for an
        // unknown user or 255 for a time-out, data is not read as a record.
        if (event->code == kEventFriendAnswer && event->subCode <= 2 && data) seen.bytes.assign(data, 37);
        // The size of a DetailRecord. An unknown user comes with a null data, and bytes then stays
        // empty.
        if (event->code == kEventProfile && data) seen.bytes.assign(data, 477);
        if (event->code == kEventSongPage && data) {
            // The page's offset, then its songs.
            seen.offset = protocol::loadU32(reinterpret_cast<const std::uint8_t*>(data));
            // Each song takes 68 bytes after the four of the offset, so a page of two songs copies
            // 136 bytes from data + 4.
            seen.bytes.assign(data + 4, 68 * static_cast<std::size_t>(event->subCode));
        }
        // A sentence entry is 132 bytes and subCode is their number.
        if (event->code == kEventSentences && data) seen.bytes.assign(data, 132 * static_cast<std::size_t>(event->subCode));
        // Taken only after the lent memory has been copied. The lock covers the queue alone, which
        // next() empties from the test's side.
        std::lock_guard lock(log->mutex_);
        log->events_.push_back(seen);
        log->arrived_.notify_all();
        return 0;
    }

    // The next event of that code within 5 s (others before it are dropped).
    std::optional<SeenEvent> next(std::int32_t code) {
        std::unique_lock lock(mutex_);
        // Fixed once, before the loop, so that a stream of other events cannot stretch the wait
        // beyond 5 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (true) {
            // Tests must ask for events in the order they arrive: waiting for a later code throws
            // away what came before it. Events behind the match stay queued for the next call.
            while (!events_.empty()) {
                SeenEvent e = events_.front();
                events_.pop_front();
                if (e.code == code) return e;
            }
            // The queue is looked at again even after a time-out, so an event that arrives just at
            // the deadline is still found. If only other codes were there, the loop drops them,
            // the next wait times out at once and the empty queue ends it.
            if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && events_.empty()) return std::nullopt;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<SeenEvent> events_;
};

// One server process is shared by the whole suite, while each test has its own settings folder,
// event log and session. Tests usually call start() and then loginAsOne(); those about settings
// write Config.ini themselves and call Initialize.
class wobbin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first: both the world file and the path of the request log lie in it,
        // and logPath() reads worldFolder_.
        worldFolder_ = new testsupport::TemporaryFolder;
        server_ = new imtest::ImServerProcess(worldFolder_->write("world.txt", kWorld), 0, logPath().string());
    }
    static void TearDownTestSuite() {
        // The server goes before the folder that holds its world file and its log.
        delete server_;
        delete worldFolder_;
    }

    void SetUp() override {
        ASSERT_TRUE(server_->started());
        // Tests change passwords, balances, friends and groups on the shared server. The fixture
        // counts on this to bring back the state of the world file; otherwise a test that changes
        // the password to "fresh" would break later logins with "pw".
        ASSERT_EQ(server_->control("reset"), "ok");
        ASSERT_EQ(_GetParleeClassObject(&kImSessionId, &im_), 0);
        ASSERT_NE(im_, nullptr);
    }
    void TearDown() override {
        // Tests that already shut the session down come through here too, which works because a
        // repeated Shutdown returns 0. It runs before the members go, so log_, which the callback
        // points at, still exists.
        if (im_) im_->Shutdown(im_);
    }

    void writeConfig(const std::string& extra = "") {
        // The server's port is chosen when it starts, so the file has to be written for each run.
        // Whatever extra holds follows the [Web] section and belongs to it unless it opens a
        // section of its own.
        folder_.write("Config.ini", "[Server]\nAddress=127.0.0.1\nPort=" + std::to_string(server_->port()) +
                                        "\n[Web]\nBase=http://127.0.0.1:1/\n" + extra);
    }

    // Initialised, connected, callback set.
    void start() {
        writeConfig();
        // The settings file must exist before this call, which reads the port from it. The
        // callback is set before the network starts, so no event can come without a receiver.
        ASSERT_EQ(im_->Initialize(im_), 0);
        ASSERT_EQ(im_->SetEventCallback(im_, &EventLog::callback, &log_), 0);
        ASSERT_EQ(im_->StartNetwork(im_), 0);
        ASSERT_EQ(im_->OpenChannel(im_, 1), 0);
        ASSERT_EQ(im_->OpenChannel(im_, 2), 0);
        ASSERT_EQ(im_->IsNetworkReady(im_), 1);
    }

    void loginAsOne() {
        // The account text is the zone followed by the number: zone 10 and number 1234 are user 1.
        // A return of 0 only says that the request went out; the outcome is the sub-code of the
        // event. Waiting for it also drops events queued earlier.
        ASSERT_EQ(im_->Login(im_, "101234", "pw", 1, 0), 0);
        const auto result = log_.next(kEventLoginResult);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->subCode, 0);
    }

    // Static, because SetUpTestSuite needs the path before a fixture object exists.
    static std::filesystem::path logPath() { return worldFolder_->path() / "requests.log"; }

    static testsupport::TemporaryFolder* worldFolder_;
    static imtest::ImServerProcess* server_;
    testsupport::TemporaryFolder folder_;
    // Declared after folder_, whose path it takes: members are initialised in the order of their
    // declaration. It points the library at this test's folder, where Config.ini and the users'
    // files are looked for.
    testsupport::ScopedSetting folderSetting_{"QEL_IM_FOLDER", folder_.path().string()};
    // Requests wait the library's own time for their answers: a loaded machine may take more than a
    // moment to answer a login. Tests of held answers shorten the wait for those requests only.
    static constexpr const char* kShortWaitMs = "300";
    // Stays null until the factory has filled it in. TearDown checks it because SetUp may stop
    // before that.
    ImSession* im_ = nullptr;
    EventLog log_;
};
testsupport::TemporaryFolder* wobbin::worldFolder_ = nullptr;
imtest::ImServerProcess* wobbin::server_ = nullptr;

TEST_F(wobbin, FactoryTakesOnlyItsInterface) {
    Guid other = kImSessionId;
    // Changes one bit in the last byte, so a comparison of only the first part of the id would
    // still accept it.
    other.data4[7] ^= 1;
    // Starts as a non-null value to show that the factory clears the pointer on refusal.
    ImSession* object = reinterpret_cast<ImSession*>(1);
    EXPECT_EQ(static_cast<std::uint32_t>(_GetParleeClassObject(&other, &object)), 0x80004005u);
    EXPECT_EQ(object, nullptr);
}

TEST_F(wobbin, LoginResultsFollowTheWorld) {
    start();
    struct Case {
        const char* account;
        const char* password;
        std::intptr_t result;
    };
    // Account 109999 is not in the world and gives 1, a wrong password gives 2. The good login
    // comes last, so the checks after the loop see 101234 as the remembered account.
    for (const Case& c : {Case{"109999", "pw", 1}, Case{"101234", "wrong", 2}, Case{"101234", "pw", 0}}) {
        SCOPED_TRACE(c.account + std::string(" ") + c.password);
        ASSERT_EQ(im_->Login(im_, c.account, c.password, 1, 0), 0);
        const auto result = log_.next(kEventLoginResult);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->subCode, c.result);
        // A refused login must leave the session offline; only result 0 makes it online.
        EXPECT_EQ(im_->IsOnline(im_), c.result == 0 ? 1 : 0);
    }
    // The account is remembered; no password reaches the settings file.
    char last[16] = {};
    ASSERT_EQ(im_->GetLastAccount(im_, last, sizeof last), 0);
    EXPECT_STREQ(last, "101234");
    const std::string config = testsupport::readFile(folder_.path() / "Config.ini");
    EXPECT_NE(config.find("LastAccount=101234"), std::string::npos);
    // The search is for the bare letters, so a setting whose name or value contained "pw" would
    // fail it as well. The refused password is looked for too, since a failed attempt must not be
    // stored either.
    EXPECT_EQ(config.find("pw"), std::string::npos);
    EXPECT_EQ(config.find("wrong"), std::string::npos);
}

TEST_F(wobbin, RecordsAreByteExactWithTheWorld) {
    start();
    loginAsOne();
    const OwnUserRecord* own = nullptr;
    ASSERT_EQ(im_->GetMyInfo(im_, &own), 0);
    // Numbers are stored lowest byte first: 1234 is 0x04D2 and appears as D2 04. The rest starts
    // as zero, so stray bytes behind a text or in an unused place make the comparison fail.
    std::uint8_t expectedOwn[65] = {1, 0, 0, 0, 10, 0, 0xD2, 0x04, 0, 0};  // id 1, zone 10, number 1234
    std::memcpy(expectedOwn + 10, kXiaoMing.data(), kXiaoMing.size());
    expectedOwn[31] = 1;                          // sex
    // 260 is 0x0104, so the two bytes are 4 and 1.
    expectedOwn[32] = 260 & 0xFF;                 // head 260
    expectedOwn[33] = 260 >> 8;
    expectedOwn[38] = 1;                          // status online
    std::memcpy(expectedOwn + 40, "13800000000", 11);
    EXPECT_EQ(std::memcmp(own->bytes, expectedOwn, sizeof expectedOwn), 0);
    EXPECT_EQ(own->nickname(), kXiaoMing);

    const ContactListRecord* list = nullptr;
    ASSERT_EQ(im_->GetContactList(im_, &list), 0);
    // The first friend's record starts 583 bytes into the list, behind the counts and the room for
    // the groups; each friend takes 37 bytes.
    std::vector<std::uint8_t> expected(583 + 37, 0);
    expected[4] = 1;  // one group
    expected[5] = 1;  // one friend
    std::memcpy(expected.data() + 7, kClassmates.data(), kClassmates.size());
    // A group's id follows its name field, 17 bytes after the start of the name, which puts the
    // first one at offset 24.
    expected[7 + 17] = 6;
    // In order: user id 2, group 6, zone 20, number 5678 (0x162E, so 2E 16), and the nickname from
    // offset 11. The head and gender are filled in below.
    const std::uint8_t bob[37] = {2, 0, 0, 0, 6, 20, 0, 0x2E, 0x16, 0, 0, 'B', 'o', 'b'};
    std::memcpy(expected.data() + 583, bob, sizeof bob);
    // 513 is 0x0201, so the low byte is 1 and the high byte 2.
    expected[583 + 32] = 513 & 0xFF;  // head
    expected[583 + 33] = 513 >> 8;
    expected[583 + 34] = 2;  // gender; no phone flag; offline
    // Compares the whole block, including the group places that are not in use, which must be
    // zero.
    EXPECT_EQ(std::vector<std::uint8_t>(list->bytes, list->bytes + expected.size()), expected);
}

TEST_F(wobbin, ASecondLoginElsewhereLogsTheFirstOut) {
    start();
    loginAsOne();
    // The same account from another program.
    const int other = imtest::connectLoopback(server_->port());
    ASSERT_GE(other, 0);
    // A login written by hand: type 1 with account, password and the status to appear with.
    const auto frame = protocol::encode(protocol::Message{0x0001, 1, {"101234", "pw", protocol::u8Field(1)}});
    ASSERT_EQ(::write(other, frame->data(), frame->size()), static_cast<ssize_t>(frame->size()));
    // The second connection stays open until the event has come, so the logout is caused by the
    // login and not by a closing socket.
    const auto out = log_.next(kEventLoggedOut);
    ::close(other);
    ASSERT_TRUE(out);
    // 1 tells the client that the account was used elsewhere; a kick by the server comes with 0,
    // as ServerEventsPassThrough shows.
    EXPECT_EQ(out->data, 1);
    EXPECT_EQ(im_->IsOnline(im_), 0);
}

// A pushed short message: the sender's number and the content as terminated texts; a number of 21
// bytes without a zero and a content near the frame's limit come whole, a zero inside the number cuts it.
TEST_F(wobbin, PushedShortMessagesBecomeEvents) {
    start();
    loginAsOne();
    // A control command is one line with words between spaces, so raw bytes travel as hex digits.
    // The loop variable is unsigned because 0xC4 as a negative char would index outside the
    // digits; as it is, it gives "c4".
    auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
        return out;
    };
    struct Case {
        std::string source, content, sourceSeen;
    };
    // The literal with the zero is split after \0 because the following 5 would otherwise belong
    // to the octal escape. Its length of 6 is given since a plain conversion would stop at the
    // zero.
    const Case cases[] = {
        {"13911112222", "\xc4\xe3\xba\xc3", "13911112222"},
        {std::string(21, '9'), std::string(65000, 'x'), std::string(21, '9')},
        {std::string("139\0" "55", 6), "cut", "139"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceSeen);
        ASSERT_EQ(server_->control("sms 1 " + hex(c.source) + " " + hex(c.content)), "ok");
        // Each message is awaited before the next is sent, so a lost or doubled event shows at its
        // own case.
        const auto message = log_.next(kEventShortMessage);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->bytes, c.sourceSeen);
        EXPECT_EQ(message->text, c.content);
    }
    // "zz" is no hex, so the server answers with the command's form and sends nothing. User 3
    // below exists in the world but has no connection here, which is a different error.
    EXPECT_EQ(server_->control("sms 1 zz 00"), "error sms <user id> <source hex> <content hex>");
    EXPECT_EQ(server_->control("sms 3 31 00"), "error user not connected");
}

TEST_F(wobbin, PresenceAndAFakeUsersChat) {
    start();
    loginAsOne();
    // The control port speaks for Bob, so he needs no connection of his own.
    ASSERT_EQ(server_->control("presence 2 3"), "ok");
    const auto presence = log_.next(kEventPresence);
    ASSERT_TRUE(presence);
    EXPECT_EQ(presence->subCode, 3);
    EXPECT_EQ(presence->userId, 2u);
    PeerRecord bob{};
    // Only the id is filled in: it is enough to find the friend's state, which the pushed presence
    // has just changed. state starts at -1 so that an unwritten result is noticed.
    bob.setUserId(2);
    std::int32_t state = -1;
    ASSERT_EQ(im_->GetPeerState(im_, &bob, &state), 0);
    EXPECT_EQ(state, 3);

    // What follows the two numbers is the message, spaces included. It goes in as UTF-8 and must
    // reach the client as GBK.
    ASSERT_EQ(server_->control(utf8(u8"chat 2 1 你好 there")), "ok");
    const auto chat = log_.next(kEventChat);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->userId, 2u);
    EXPECT_EQ(chat->text, "\xC4\xE3\xBA\xC3 there");
}

TEST_F(wobbin, AHeldAnswerTimesOut) {
    start();
    // Held in an optional so that it can end in the middle of the test: the last login is answered
    // and gets the library's normal wait again.
    std::optional<testsupport::ScopedSetting> shortWait(std::in_place, "QEL_IM_TIMEOUT_MS", kShortWaitMs);
    // Must be acknowledged before the request goes out, or the answer could come first. The number
    // is the type of the request to hold, here the registration.
    ASSERT_EQ(server_->control("hold 5"), "ok");
    OwnUserRecord record{};
    record.setZone(10);
    record.setNumber(4321);
    DetailRecord detail{};
    ASSERT_EQ(im_->RegisterAccount(im_, "secret", &record, &detail), 0);
    const auto timeOut = log_.next(kEventTimeOut);
    ASSERT_TRUE(timeOut);
    // The sub-code tells which request got no answer: 3 is the registration, while a held account
    // check gives 5 and a held proposal 6.
    EXPECT_EQ(timeOut->subCode, 3);
    // A held login ends as a server error.
    ASSERT_EQ(server_->control("hold 1"), "ok");
    ASSERT_EQ(im_->Login(im_, "101234", "pw", 1, 0), 0);
    const auto login = log_.next(kEventLoginResult);
    ASSERT_TRUE(login);
    // A login does not use the time-out event. It always ends with a login result, and 255 stands
    // for no answer, so a client waiting for that event is not left hanging.
    EXPECT_EQ(login->subCode, 255);
    // Set answers reach the client as they are.
    shortWait.reset();
    ASSERT_EQ(server_->control("answer 1 5"), "ok");
    // Account and password are right, yet the result must be the 5 the server was told to send.
    ASSERT_EQ(im_->Login(im_, "101234", "pw", 1, 0), 0);
    const auto forced = log_.next(kEventLoginResult);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->subCode, 5);
}

TEST_F(wobbin, ALentRecordLastsUntilTheNextGetter) {
    start();
    loginAsOne();
    const ContactListRecord* before = nullptr;
    ASSERT_EQ(im_->GetContactList(im_, &before), 0);
    // Bob starts offline, so the change to 5 below is visible.
    ASSERT_EQ(before->friends()[0].status(), 0);
    ASSERT_EQ(server_->control("presence 2 5"), "ok");
    // Waiting for the event makes sure the library has taken the new status in. Without it the
    // next check could pass only because the push had not arrived yet.
    ASSERT_TRUE(log_.next(kEventPresence));
    EXPECT_EQ(before->friends()[0].status(), 0);  // the lent copy is the caller's until the next call
    const ContactListRecord* after = nullptr;
    // From here on before must not be read: this call ends the loan it came from.
    ASSERT_EQ(im_->GetContactList(im_, &after), 0);
    EXPECT_EQ(after->friends()[0].status(), 5);
}

TEST_F(wobbin, ServerEventsPassThrough) {
    start();
    loginAsOne();
    // The words are the user, the event code, the sub-code and the data. The library passes on the
    // code and its values unchanged, here as a top-up event with 4.
    ASSERT_EQ(server_->control("event 1 1232 4 0"), "ok");
    const auto topUp = log_.next(kEventTopUp);
    ASSERT_TRUE(topUp);
    EXPECT_EQ(topUp->subCode, 4);
    ASSERT_EQ(server_->control("kick 1"), "ok");
    const auto kicked = log_.next(kEventLoggedOut);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->data, 0);
}

TEST_F(wobbin, SettingsFile) {
    // Missing: defaults, and the library starts.
    ASSERT_EQ(im_->Initialize(im_), 0);
    char base[64] = {};
    ASSERT_EQ(im_->GetWebBaseUrl(im_, base, sizeof base), 0);
    EXPECT_STREQ(base, "http://127.0.0.1/");
    // The same object is initialised again below; each round of this test shuts it down first so
    // that it reads the new file.
    im_->Shutdown(im_);
    struct Case {
        const char* text;
        bool starts;
    };
    // The accepted file shows that another loopback address, a comment and an empty line are
    // allowed. The others each break one rule: an address outside loopback, a host name, a port
    // above 65535, a line without a value, a key before its section and a section without its
    // bracket.
    const Case cases[] = {
        {"[Server]\nAddress=127.0.0.2\nPort=9\n; comment\n\n[Web]\nBase=http://x/\n", true},
        {"[Server]\nAddress=10.0.0.1\n", false},
        {"[Server]\nAddress=localhost.example\n", false},
        {"[Server]\nPort=70000\n", false},
        {"[Server]\nthis line is broken\n", false},
        {"Address=127.0.0.1\n", false},
        {"[Server\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        folder_.write("Config.ini", c.text);
        EXPECT_EQ(im_->Initialize(im_) >= 0, c.starts);
        // Called after a refused start as well, so that each case begins from the same state.
        im_->Shutdown(im_);
    }
}

TEST_F(wobbin, NoServerNoNetwork) {
    // A port on which nobody listens, so the connection is refused quickly instead of timing out.
    folder_.write("Config.ini", "[Server]\nPort=" + std::to_string(testsupport::unusedLoopbackPort()) + "\n");
    // Initialize succeeds without a server because it does not connect. The failure first shows in
    // StartNetwork, and the session must then not claim to be ready.
    ASSERT_EQ(im_->Initialize(im_), 0);
    EXPECT_LT(im_->StartNetwork(im_), 0);
    EXPECT_LT(im_->OpenChannel(im_, 1), 0);
    EXPECT_EQ(im_->IsNetworkReady(im_), 0);
}

TEST_F(wobbin, TheServerClosesABrokenStream) {
    const int fd = imtest::connectLoopback(server_->port());
    ASSERT_GE(fd, 0);
    // The length 7 is below the smallest body of 8. All 12 bytes of a smallest frame are sent, so
    // the server cannot simply be waiting for more.
    const std::uint8_t seven[12] = {7, 0, 0, 0};
    ASSERT_EQ(::write(fd, seven, sizeof seven), static_cast<ssize_t>(sizeof seven));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char byte;
    // A read of 0 is the end of the stream: the server closes without sending an answer.
    EXPECT_EQ(::read(fd, &byte, 1), 0);  // closed by the server
    ::close(fd);
    // ... and keeps serving others.
    EXPECT_EQ(server_->control("reset"), "ok");
}

TEST_F(wobbin, TheServerLogsEachRequestWithItsAnswerAndNoSecret) {
    using protocol::Message;
    using protocol::MessageType;
    // The log belongs to the whole suite and already holds other tests' requests. Its size now
    // marks where this test's part begins.
    const std::size_t before = testsupport::readFile(logPath()).size();
    const int fd = imtest::connectLoopback(server_->port());
    ASSERT_GE(fd, 0);
    // A lambda that returns nothing, because the ASSERT macros leave with a plain return. A
    // failure inside ends this request but not the test.
    auto request = [&](MessageType type, std::uint32_t id, std::vector<std::string> fields) {
        const auto frame = protocol::encode(Message{static_cast<std::uint16_t>(type), id, std::move(fields)});
        ASSERT_TRUE(frame);
        ASSERT_EQ(::write(fd, frame->data(), frame->size()), static_cast<ssize_t>(frame->size()));
    };
    request(MessageType::Login, 1, {"101234", "wrong", protocol::u8Field(3)});
    request(MessageType::Login, 2, {"101234", "pw", protocol::u8Field(3)});
    request(MessageType::SetStatus, 3, {protocol::u8Field(5)});
    // Sent over the control connection, which has no order relative to the requests on fd. Its
    // "ok" is therefore awaited before the request of type 7 is written.
    ASSERT_EQ(server_->control("hold 7"), "ok");
    request(MessageType::CheckAccount, 4, {protocol::u32Field(10), protocol::u32Field(5678)});
    // Malformed (no status field) with bytes that would break a line: logged, unanswered, escaped.
    request(MessageType::Login, 5, {"10\n12\\34\xB0", "pw"});
    // A type with no meaning in the protocol. The log shows it in decimal, 0x0777 being 1911, and
    // it gets no answer.
    request(static_cast<MessageType>(0x0777), 6, {});
    request(MessageType::HangUp, 7, {});
    request(MessageType::Balance, 8, {});
    // The balance's answer comes last: by then every line above is written.
    protocol::FrameReader reader;
    std::vector<Message> answers;
    bool answered = false;
    while (!answered) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1) << "no answer to the balance request";
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(reader.feed(buffer, static_cast<std::size_t>(n), answers));
        // An answer has the type of its request with the top bit set: Balance is 11, so 0x800B.
        // The flag stays set once found, since later messages of the same read must not clear it.
        for (const Message& m : answers) answered = answered || (m.requestId == 8 && m.type == 0x800B);
    }
    ::close(fd);

    const std::string log = testsupport::readFile(logPath()).substr(before);
    // The user is the one logged in when the request came: the successful login still shows 0, and
    // the request after it shows 1. The login entries name account and status but no password.
    // Bytes that are not plain text, and the backslash itself, appear as \x and two digits, so one
    // request cannot fill two lines.
    EXPECT_EQ(log,
              "Login type 1 id 1 user 0 account 101234 status 3 answer 2\n"
              "Login type 1 id 2 user 0 account 101234 status 3 answer 0\n"
              "SetStatus type 3 id 3 user 1 status 5 answer 0\n"
              "CheckAccount type 7 id 4 user 1 zone 10 number 5678 answer held\n"
              "Login type 1 id 5 user 1 account 10\\x0a12\\x5c34\\xb0 answer none\n"
              "Unknown type 1911 id 6 user 1 answer none\n"
              "HangUp type 50 id 7 user 1 answer 0\n"
              "Balance type 11 id 8 user 1 answer 0\n");
    // Neither the refused nor the accepted password may appear. These checks also hold the rule
    // when someone changes the expected text above.
    EXPECT_EQ(log.find("wrong"), std::string::npos);
    EXPECT_EQ(log.find("pw"), std::string::npos);
}

TEST_F(wobbin, ASecondShutdownDoesNothing) {
    start();
    // The fixture's TearDown adds a third call. After the first one the object must still answer:
    // it reports no network and refuses a login.
    EXPECT_EQ(im_->Shutdown(im_), 0);
    EXPECT_EQ(im_->Shutdown(im_), 0);
    EXPECT_EQ(im_->IsNetworkReady(im_), 0);
    EXPECT_LT(im_->Login(im_, "101234", "pw", 1, 0), 0);
}

}  // namespace

namespace {

TEST_F(wobbin, TheSavedLoginLivesInAPrivateSecretsFileOnly) {
    testsupport::TemporaryFolder config;
    // Set before start(), so that the library uses this folder and not the secrets of whoever runs
    // the test.
    testsupport::ScopedSetting configHome("XDG_CONFIG_HOME", config.path().string());
    start();
    EXPECT_EQ(im_->GetAutoLogin(im_), 0);
    char account[16], password[41];
    EXPECT_LT(im_->GetSavedLogin(im_, account, sizeof account, password, sizeof password), 0);
    // Has to be on before the login, because that is when the account and password are stored.
    // Before it, GetSavedLogin fails.
    ASSERT_EQ(im_->SetAutoLogin(im_, 1), 0);
    EXPECT_EQ(im_->GetAutoLogin(im_), 1);
    loginAsOne();
    ASSERT_EQ(im_->GetSavedLogin(im_, account, sizeof account, password, sizeof password), 0);
    EXPECT_STREQ(account, "101234");
    EXPECT_STREQ(password, "pw");
    const auto secrets = config.path() / "qel2" / "wobbin-secrets";
    ASSERT_TRUE(std::filesystem::exists(secrets));
    // The mask leaves just the permission bits. Reading and writing for the owner must be the only
    // ones set, so other users of the machine cannot open the file.
    EXPECT_EQ(std::filesystem::status(secrets).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string configText = testsupport::readFile(folder_.path() / "Config.ini");
    EXPECT_NE(configText.find("AutoLogin=1"), std::string::npos);
    EXPECT_EQ(configText.find("pw"), std::string::npos);
    EXPECT_EQ(configText.find("7077"), std::string::npos);  // nor in hex
    // Switching automatic login off erases it.
    ASSERT_EQ(im_->SetAutoLogin(im_, 0), 0);
    EXPECT_LT(im_->GetSavedLogin(im_, account, sizeof account, password, sizeof password), 0);
    // The file may remain; what must be gone is its login entry.
    EXPECT_EQ(testsupport::readFile(secrets).find("login"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(wobbin, ProfileCodeTables) {
    struct Case {
        // ImSession is a table of function pointers, so this is a pointer to one of its members.
        // im_->*c.get picks the function, which then takes the session as its first argument.
        std::int32_t (*ImSession::*get)(ImSession*, std::int32_t, char*, std::int32_t);
        std::int32_t code;
        const char* text;
    };
    // Codes from 1 up name an entry. 0, a negative code or one past the end gives an empty text,
    // and the call still returns 0.
    const Case cases[] = {
        {&ImSession::GetBloodTypeText, 0, ""},        {&ImSession::GetBloodTypeText, 4, "AB型"},
        {&ImSession::GetBloodTypeText, 5, ""},        {&ImSession::GetConstellationText, 1, "水平座"},
        {&ImSession::GetConstellationText, 12, "魔羯座"}, {&ImSession::GetConstellationText, 13, ""},
        {&ImSession::GetZodiacText, 1, "鼠"},          {&ImSession::GetZodiacText, 12, "猪"},
        {&ImSession::GetZodiacText, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Starts as "x" so that a call which writes nothing is noticed. Eight bytes hold three
        // characters of two bytes and the terminator.
        char text[8] = "x";
        ASSERT_EQ((im_->*c.get)(im_, c.code, text, sizeof text), 0);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(wobbin, AutoRunIsAnAutostartEntry) {
    testsupport::TemporaryFolder config;
    testsupport::ScopedSetting configHome("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(im_->GetAutoRun(im_), 0);
    ASSERT_EQ(im_->SetAutoRun(im_, 1), 0);
    EXPECT_EQ(im_->GetAutoRun(im_), 1);
    // The desktop's autostart folder lies below XDG_CONFIG_HOME, which is why the setting above
    // comes before the first call.
    const std::string entry = testsupport::readFile(config.path() / "autostart" / "qel2-client.desktop");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    // The entry must start the program that is running, here the test itself. The path stands in
    // quotes so that spaces in it do not split the command, and the newlines on both sides make
    // sure the whole line is compared.
    EXPECT_NE(entry.find("\nExec=\"" + platform::programPath().string() + "\"\n"), std::string::npos) << entry;
    ASSERT_EQ(im_->SetAutoRun(im_, 0), 0);
    EXPECT_EQ(im_->GetAutoRun(im_), 0);
}

}  // namespace

namespace {

TEST_F(wobbin, TheMainWindowFirstAppearsAtTheScreensTopRight) {
    const int screenWidth = platform::getSystemMetrics(platform::SM_CXSCREEN);
    // Leaves room for the window of 256, so that the expected position lies on the screen.
    ASSERT_GT(screenWidth, 300);
    ImPoint point{-1, -1};
    ASSERT_EQ(im_->GetDefaultWindowPos(im_, 4, 256, 510, &point), 0);
    // The window's right edge meets the screen's: on a screen 1280 wide, x is 1280 - 256 = 1024.
    // point starts at -1, -1 so that a result that was not written is seen.
    EXPECT_EQ(point.x, screenWidth - 256);
    EXPECT_EQ(point.y, 0);
    EXPECT_LT(im_->GetDefaultWindowPos(im_, 4, 256, 510, nullptr), 0);
}

}  // namespace

namespace {

// Gives the groups as "id:name" so that tests can compare them in one go. The texts are copied out
// before release(), which ends the loan. "failed" tells a refused call apart from an empty
// phonebook.
std::vector<std::string> groupNames(ImSession* im) {
    ImList list{};
    std::vector<std::string> names;
    if (im->GetPhonebookGroups(im, &list) < 0) return {"failed"};
    for (ImListNode* node = list.first; node; node = node->next) {
        const auto* group = static_cast<const PhonebookGroupRecord*>(node->payload);
        names.push_back(std::to_string(group->id()) + ":" + group->name());
    }
    list.release(&list);
    return names;
}

// One text per contact: name, mobile, fixed line and PHS number with slashes between.
// "Ann/13900000002//" thus has neither of the last two. As in groupNames, the copies are made
// before the list is released.
std::vector<std::string> contactsOf(ImSession* im, std::uint8_t group) {
    ImList list{};
    std::vector<std::string> rows;
    if (im->GetPhonebookContacts(im, group, &list) < 0) return {"failed"};
    for (ImListNode* node = list.first; node; node = node->next) {
        const auto* entry = static_cast<const PhonebookEntry*>(node->payload);
        rows.push_back(std::string(entry->name()) + "/" + entry->mobile() + "/" + entry->fixedLine() + "/" + entry->phs());
    }
    list.release(&list);
    return rows;
}

// Builds a record by offset: the group at 0, the name at 1 and the mobile number at 22, each text
// with room for 20 bytes and a terminator. The fixed line at 43 and the PHS number at 64 stay
// empty.
PhonebookEntry entry(std::uint8_t group, const char* name, const char* mobile) {
    PhonebookEntry e{};
    e.bytes[0] = group;
    detail::putText(e.bytes + 1, 21, name);
    detail::putText(e.bytes + 22, 21, mobile);
    return e;
}

TEST_F(wobbin, ThePhonebookIsAFileInTheUsersFolder) {
    start();
    ImList list{};
    // The phonebook's folder carries the account's name, so before a login there is no file to
    // read.
    EXPECT_LT(im_->GetPhonebookGroups(im_, &list), 0) << "offline: no user folder";
    loginAsOne();
    EXPECT_EQ(groupNames(im_), std::vector<std::string>{});
    PhonebookGroupRecord made{};
    // The caller learns the new group's id through made; the first group gets 1.
    ASSERT_EQ(im_->AddPhonebookGroup(im_, "同学", &made), 0);
    EXPECT_EQ(made.id(), 1);
    // Cut at 10 bytes, never inside a two-byte character.
    ASSERT_EQ(im_->AddPhonebookGroup(im_, "一二三四五六", &made), 0);
    EXPECT_EQ(made.id(), 2);
    // Six characters are 12 bytes in GBK. Five of them fill the 10 bytes exactly, so the sixth
    // goes as a whole.
    EXPECT_STREQ(made.name(), "一二三四五");
    const PhonebookEntry ann = entry(1, "Ann", "13800000001");
    ASSERT_EQ(im_->SavePhonebookContact(im_, &ann), 0);
    const PhonebookEntry annAgain = entry(1, "Ann", "13900000002");
    ASSERT_EQ(im_->SavePhonebookContact(im_, &annAgain), 0);  // same group and name: replaced
    // Group 9 was never made. The contact is refused and no group is created for it.
    const PhonebookEntry lost = entry(9, "Bob", "1");
    EXPECT_LT(im_->SavePhonebookContact(im_, &lost), 0);  // no such group
    EXPECT_EQ(contactsOf(im_, 1), std::vector<std::string>{"Ann/13900000002//"});
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "101234" / "Phonebook.txt"));

    // A new session reads it back.
    im_->Shutdown(im_);
    // start() works again on the same object after Shutdown. What is read now can only come from
    // the file.
    start();
    loginAsOne();
    EXPECT_EQ(groupNames(im_), (std::vector<std::string>{"1:同学", "2:一二三四五"}));
    // Contacts go with their group: the list of group 1 is empty afterwards, and a second deletion
    // fails because the group is gone.
    ASSERT_EQ(im_->DeletePhonebookGroup(im_, 1), 0);
    EXPECT_EQ(groupNames(im_), std::vector<std::string>{"2:一二三四五"});
    EXPECT_EQ(contactsOf(im_, 1), std::vector<std::string>{});
    EXPECT_LT(im_->DeletePhonebookGroup(im_, 1), 0);

    // A damaged file is neither read nor written over.
    folder_.write("101234/Phonebook.txt", "group one two\n");
    EXPECT_LT(im_->AddPhonebookGroup(im_, "x", &made), 0);
    // A refusal alone would not be enough: the file must still hold the same bytes, so that a user
    // can repair it instead of losing it.
    EXPECT_EQ(testsupport::readFile(folder_.path() / "101234" / "Phonebook.txt"), "group one two\n");
}

// A process that ends with a phonebook list still lent and no Shutdown (a crash of the window layer, an
// exit from a script) keeps what the client wrote into the lent records: the library writes them as it
// ends. The child ends through exit(), as such a process does.
TEST_F(wobbin, AnEditInALentRecordIsKeptWhenTheProcessEndsWithoutShutdown) {
    // The fork comes before start(): a fork copies only the calling thread and shares open
    // sockets, so the child makes its own connection. The server pointer is a raw one, so the
    // child's exit does not stop the server.
    const pid_t child = ::fork();
    if (child == 0) {
        start();
        loginAsOne();
        PhonebookGroupRecord made{};
        const PhonebookEntry ann = entry(1, "Ann", "13800000001");
        ImList held{};
        // Exit code 3 is kept for a setup that went wrong. _exit skips the handlers that run at
        // exit, so nothing is written in that case and the parent can tell it from a lost edit.
        if (im_->AddPhonebookGroup(im_, "Friends", &made) != 0 || im_->SavePhonebookContact(im_, &ann) != 0 ||
            im_->GetPhonebookContacts(im_, 1, &held) != 0 || !held.first)
            ::_exit(3);
        auto* record = static_cast<PhonebookEntry*>(held.first->payload);
        // Overwrites the mobile number in the lent record. Neither the list's release nor a
        // library call follows.
        detail::putText(record->bytes + 22, 21, "13911112222");
        // exit() runs the exit handlers but does not unwind the stack, so TearDown and its
        // Shutdown never run in the child.
        std::exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Other exit codes pass here: what counts is the file, which the parent reads below.
    ASSERT_NE(WEXITSTATUS(status), 3) << "the child could not lend its record";
    // The parent begins its own session only now. It shares the child's settings folder and logs
    // in to the same account, so it reads the file the child left.
    start();
    loginAsOne();
    EXPECT_EQ(contactsOf(im_, 1), std::vector<std::string>{"Ann/13911112222//"});
}

// The client renames a group and edits an entry by writing into the records it was lent, with no call
// after it: the records are the library's own, and the file is written from them.
TEST_F(wobbin, WhatTheClientWritesIntoLentPhonebookRecordsIsKept) {
    start();
    loginAsOne();
    PhonebookGroupRecord made{};
    // The groups get the ids 1 and 2, on which the entries below rely.
    ASSERT_EQ(im_->AddPhonebookGroup(im_, "Old", &made), 0);
    ASSERT_EQ(im_->AddPhonebookGroup(im_, "Other", &made), 0);
    const PhonebookEntry ann = entry(1, "Ann", "13800000001");
    const PhonebookEntry bob = entry(1, "Bob", "13800000002");
    ASSERT_EQ(im_->SavePhonebookContact(im_, &ann), 0);
    ASSERT_EQ(im_->SavePhonebookContact(im_, &bob), 0);
    const auto file = folder_.path() / "101234" / "Phonebook.txt";

    // A group rename: written into the lent record, the file changes when the list is released.
    ImList groups{};
    ASSERT_EQ(im_->GetPhonebookGroups(im_, &groups), 0);
    auto* first = static_cast<PhonebookGroupRecord*>(groups.first->payload);
    ASSERT_EQ(first->id(), 1);
    // The name field starts behind the id and has 11 bytes: five characters of two bytes and the
    // terminator.
    detail::putText(first->bytes + 1, 11, "一二三四五");
    // Read after the record was changed but before the release, so the difference below must come
    // from the release.
    const std::string before = testsupport::readFile(file);
    groups.release(&groups);
    EXPECT_NE(testsupport::readFile(file), before);

    // An entry edit while the rows hold the list; another list lends the same records.
    ImList held{};
    ASSERT_EQ(im_->GetPhonebookContacts(im_, 1, &held), 0);
    // Contacts come in the order they were saved, Ann before Bob. Both pointers stay in use until
    // the end of the test, long after other calls.
    auto* annRecord = static_cast<PhonebookEntry*>(held.first->payload);
    auto* bobRecord = static_cast<PhonebookEntry*>(held.first->next->payload);
    ImList again{};
    ASSERT_EQ(im_->GetPhonebookContacts(im_, 1, &again), 0);
    // Both lists point at one record, not at copies; otherwise two rows could overwrite each
    // other's edits.
    EXPECT_EQ(again.first->payload, annRecord);
    // The name is part of what identifies a contact for SavePhonebookContact. Changing it in place
    // renames the entry and does not add a second one.
    detail::putText(annRecord->bytes + 1, 21, "Anna");
    detail::putText(annRecord->bytes + 43, 21, "0101234567");
    again.release(&again);
    // A saved entry of the same group and name replaces the lent record in place.
    const PhonebookEntry bobAgain = entry(1, "Bob", "13900000009");
    ASSERT_EQ(im_->SavePhonebookContact(im_, &bobAgain), 0);
    // The pointer was lent before the save and shows the new number, so the library wrote into the
    // old record and did not replace it.
    EXPECT_STREQ(bobRecord->mobile(), "13900000009");
    // An edit made after that, with the list still held, is written at Shutdown.
    detail::putText(bobRecord->bytes + 64, 21, "0107654321");
    // A deleted entry's record stays readable for rows that still point at it.
    const PhonebookEntry gone = entry(2, "Cy", "1");
    ASSERT_EQ(im_->SavePhonebookContact(im_, &gone), 0);
    ImList other{};
    ASSERT_EQ(im_->GetPhonebookContacts(im_, 2, &other), 0);
    auto* cyRecord = static_cast<PhonebookEntry*>(other.first->payload);
    // The lent record itself names the contact to delete. It stays allocated because the list
    // other still refers to it.
    ASSERT_EQ(im_->DeletePhonebookContact(im_, cyRecord), 0);
    EXPECT_STREQ(cyRecord->name(), "Cy");
    other.release(&other);

    im_->Shutdown(im_);
    held.release(&held);  // after the library has let its book go: frees the nodes only
    start();
    loginAsOne();
    EXPECT_EQ(groupNames(im_), (std::vector<std::string>{"1:一二三四五", "2:Other"}));
    // Ann has her new name and fixed line with the old mobile number. Bob has the number that was
    // saved over him and the PHS number written afterwards with no call following.
    EXPECT_EQ(contactsOf(im_, 1), (std::vector<std::string>{"Anna/13800000001/0101234567/", "Bob/13900000009//0107654321"}));
    EXPECT_EQ(contactsOf(im_, 2), std::vector<std::string>{});

    // Raw bytes from the client never make the file unreadable: an over-long unterminated name is cut.
    ImList lent{};
    ASSERT_EQ(im_->GetPhonebookGroups(im_, &lent), 0);
    // Fills the whole name field and leaves no terminator, so a plain text read would run on into
    // the bytes behind it.
    std::memset(static_cast<PhonebookGroupRecord*>(lent.first->payload)->bytes + 1, 'x', 11);
    lent.release(&lent);
    im_->Shutdown(im_);
    start();
    loginAsOne();
    // The unterminated name comes back empty, and the group keeps its id. The rest of the file is
    // still readable.
    EXPECT_EQ(groupNames(im_), (std::vector<std::string>{"1:", "2:Other"}));
}

}  // namespace

namespace {

// Turns a history into texts such as "0:hello". The number at offset 8 is 0 for messages sent and
// 1 for those received, and the text starts at 12. A count of -1 asks for all messages and a
// positive one for the latest.
std::vector<std::string> historyOf(ImSession* im, const char* account, std::int32_t count) {
    ImList list{};
    std::vector<std::string> lines;
    if (im->GetChatHistory(im, account, 2, count, &list) < 0) return {"failed"};
    for (ImListNode* node = list.first; node; node = node->next) {
        const auto* bytes = static_cast<const std::uint8_t*>(node->payload);
        lines.push_back(std::to_string(protocol::loadU32(bytes + 8)) + ":" + reinterpret_cast<const char*>(bytes + 12));
    }
    list.release(&list);
    return lines;
}

TEST_F(wobbin, ChatHistoryIsKeptPerFriendWhenSwitchedOn) {
    start();
    loginAsOne();
    PeerRecord bob{};
    bob.setUserId(2);
    // Sent while saving is still off, so it must be missing from the history below.
    ASSERT_EQ(im_->SendChatMessage(im_, &bob, "not kept", 0), 0);
    ASSERT_EQ(im_->SetSaveChatHistory(im_, 1), 0);
    ASSERT_EQ(im_->SendChatMessage(im_, &bob, "hello", 0), 0);
    ASSERT_EQ(server_->control(utf8(u8"chat 2 1 你好")), "ok");
    // Waits for Bob's message to be taken in before the next is sent. Otherwise "bye" could be
    // recorded first and the expected order would not hold.
    ASSERT_TRUE(log_.next(kEventChat));
    ASSERT_EQ(im_->SendChatMessage(im_, &bob, "bye", 0), 0);
    EXPECT_EQ(historyOf(im_, "205678", -1), (std::vector<std::string>{"0:hello", "1:\xC4\xE3\xBA\xC3", "0:bye"}));
    // Two messages means the last two, still with the older one first.
    EXPECT_EQ(historyOf(im_, "205678", 2), (std::vector<std::string>{"1:\xC4\xE3\xBA\xC3", "0:bye"}));
    // A friend without a history gives an empty list and not an error.
    EXPECT_EQ(historyOf(im_, "999", -1), std::vector<std::string>{});
    // The account names a file: only digits.
    EXPECT_EQ(historyOf(im_, "../205678", -1), std::vector<std::string>{"failed"});
    // The file lies in the folder of the logged-in account and carries the friend's account as its
    // name, so two users of one machine have separate histories.
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "101234" / "History" / "205678.txt"));
}

}  // namespace

namespace {

// Another user of the service, speaking the protocol directly (the library is one per process).
class RawClient {
public:
    // If the connection fails, fd_ is -1; send() then returns false, and the test stops at its
    // assertion on login().
    explicit RawClient(int port) : fd_(imtest::connectLoopback(port)) {}
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Each request takes the next id, starting at 1. It returns false when the message cannot be
    // framed or was not written whole.
    bool send(std::uint16_t type, std::vector<std::string> fields) {
        const auto frame = protocol::encode(protocol::Message{type, nextId_++, std::move(fields)});
        return frame && ::write(fd_, frame->data(), frame->size()) == static_cast<ssize_t>(frame->size());
    }
    // The next message of that type within 5 s.
    std::optional<protocol::Message> next(std::uint16_t type) {
        // Only idle polls of 50 ms are counted, so 100 of them in a row or spread out end the
        // wait. Messages of other types before the wanted one are dropped, as in EventLog::next.
        for (int waited = 0; waited < 5000;) {
            while (!messages_.empty()) {
                protocol::Message m = messages_.front();
                messages_.erase(messages_.begin());
                if (m.type == type) return m;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                waited += 50;
                continue;
            }
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // The reader keeps an incomplete frame between reads and appends whole messages to
            // messages_. A closed connection or a broken stream ends the wait at once.
            if (n <= 0 || !reader_.feed(buffer, static_cast<std::size_t>(n), messages_)) return std::nullopt;
        }
        return std::nullopt;
    }
    bool login(const char* account, const char* password) {
        // Waits for the answer's arrival and does not look at its result code. Waiting also makes
        // sure the server has handled the login before the test goes on.
        return send(0x0001, {account, password, protocol::u8Field(1)}) && next(0x8001).has_value();
    }

private:
    int fd_;
    std::uint32_t nextId_ = 1;
    protocol::FrameReader reader_;
    std::vector<protocol::Message> messages_;
};

// Each request is answered by its event; a held one by its time-out event.
TEST_F(wobbin, RequestsAreAnsweredByTheirEvents) {
    start();
    loginAsOne();
    // Taken out of the queue first; the library then has the value, and GetBalance returns it
    // without a new request.
    const auto balance = log_.next(kEventBalance);  // asked for at login
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->data, 50);
    EXPECT_EQ(im_->GetBalance(im_), 50);
    // A held request is still carried out by the server; only its answer is lost.
    struct Case {
        const char* what;
        const char* control;  // before the request, or null
        std::function<std::int32_t(ImSession*)> request;
        std::int32_t code;
        std::intptr_t subCode;
    };
    // The order matters, because the cases share one server. The held card uses a wrong password,
    // since a held request is still carried out and the right one would use the card up before the
    // case that needs it. The wrong passwords keep "pw" valid for the change after the loop. Only
    // the case "card" adds money: 50 + 100 = 150.
    const Case cases[] = {
        {"taken account", nullptr, [](ImSession* im) { return im->CheckAccount(im, 10, 1234); }, kEventAccountCheck, 1},
        {"free account", nullptr, [](ImSession* im) { return im->CheckAccount(im, 10, 4321); }, kEventAccountFree, 0},
        {"held check", "hold 7", [](ImSession* im) { return im->CheckAccount(im, 10, 4321); }, kEventTimeOut, 5},
        {"proposal", nullptr, [](ImSession* im) { return im->RequestSystemAccount(im, 10); }, kEventProposedAccount, 10},
        {"held proposal", "hold 6", [](ImSession* im) { return im->RequestSystemAccount(im, 10); }, kEventTimeOut, 6},
        {"wrong password", nullptr, [](ImSession* im) { return im->ChangePassword(im, "bad", "next"); }, kEventPassword, 1},
        {"held password", "hold 8", [](ImSession* im) { return im->ChangePassword(im, "bad", "next"); }, kEventPassword, 255},
        {"unknown card", nullptr, [](ImSession* im) { return im->ChargeCard(im, "999999", "cardpw"); }, kEventTopUp, 2},
        {"card password", nullptr, [](ImSession* im) { return im->ChargeCard(im, "1111222233", "wrong1"); }, kEventTopUp, 1},
        {"held card", "hold 10", [](ImSession* im) { return im->ChargeCard(im, "1111222233", "wrong1"); }, kEventTopUp, 255},
        {"card", nullptr, [](ImSession* im) { return im->ChargeCard(im, "1111222233", "cardpw"); }, kEventTopUp, 0},
        {"used card", nullptr, [](ImSession* im) { return im->ChargeCard(im, "1111222233", "cardpw"); }, kEventTopUp, 4},
        {"friend not there", nullptr, [](ImSession* im) { return im->ApplyFriend(im, 99, "hi"); }, kEventFriendAnswer, 3},
        {"held friend request", "hold 13", [](ImSession* im) { return im->ApplyFriend(im, 2, "hi"); }, kEventFriendAnswer, 255},
        {"held profile", "hold 9", [](ImSession* im) {
             // Sends the user's own records back unchanged, since the case is about the missing
             // answer and not about the content.
             const OwnUserRecord* own = nullptr;
             const DetailRecord* detail = nullptr;
             im->GetMyInfo(im, &own);
             im->GetMyDetail(im, &detail);
             return im->UpdateMyProfile(im, 1, own, detail);
         }, kEventProfileChange, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<testsupport::ScopedSetting> shortWait;
        // A hold lasts for one request: the case after "held card" is answered normally. The short
        // wait lives in the loop's body and ends with its round.
        if (c.control) {
            ASSERT_EQ(server_->control(c.control), "ok");
            shortWait.emplace("QEL_IM_TIMEOUT_MS", kShortWaitMs);
        }
        ASSERT_EQ(c.request(im_), 0);
        // The request has been accepted with 0; its outcome is the event, which may have another
        // code for another result, as with taken and free accounts.
        const auto event = log_.next(c.code);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->subCode, c.subCode);
        // Here the sub-code repeats the zone asked for, and data carries the proposed account.
        if (c.code == kEventProposedAccount) {
            EXPECT_EQ(event->data, 100000);
        }
    }
    // The top-up raised the balance.
    EXPECT_EQ(im_->GetBalance(im_), 150);
    // A changed password holds for the next login.
    ASSERT_EQ(im_->ChangePassword(im_, "pw", "fresh"), 0);
    const auto changed = log_.next(kEventPassword);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->subCode, 0);
    // A new login is allowed while the session is logged in. The old password must fail first,
    // which shows that the change has reached the server.
    ASSERT_EQ(im_->Login(im_, "101234", "pw", 1, 0), 0);
    EXPECT_EQ(log_.next(kEventLoginResult)->subCode, 2);
    ASSERT_EQ(im_->Login(im_, "101234", "fresh", 1, 0), 0);
    EXPECT_EQ(log_.next(kEventLoginResult)->subCode, 0);
}

TEST_F(wobbin, RequestsNeedALogin) {
    start();
    std::uint8_t id = 6;
    const std::uint8_t criteria[104] = {};
    // Connected but not logged in: each call is refused through its own result, so no event has to
    // be awaited.
    EXPECT_LT(im_->ChangePassword(im_, "pw", "x"), 0);
    EXPECT_LT(im_->ChargeCard(im_, "1111222233", "cardpw"), 0);
    EXPECT_LT(im_->GetBalance(im_), 0);
    EXPECT_LT(im_->RequestPeerInfo(im_, 2), 0);
    EXPECT_LT(im_->ApplyFriend(im_, 2, "hi"), 0);
    EXPECT_LT(im_->SearchPeers(im_, criteria), 0);
    EXPECT_LT(im_->ModifyFriendGroup(im_, 0, "x", &id), 0);
    EXPECT_LT(im_->SendSms(im_, "13800000000", "hi"), 0);
    // Registration's requests need only the connection.
    EXPECT_EQ(im_->CheckAccount(im_, 10, 1234), 0);
    EXPECT_TRUE(log_.next(kEventAccountCheck));
}

TEST_F(wobbin, ProfileChangeAndPeerInformation) {
    start();
    loginAsOne();
    const OwnUserRecord* own = nullptr;
    const DetailRecord* detail = nullptr;
    ASSERT_EQ(im_->GetMyInfo(im_, &own), 0);
    ASSERT_EQ(im_->GetMyDetail(im_, &detail), 0);
    // The lent record is const and belongs to the library, so the changes are made in a copy.
    OwnUserRecord changed = *own;
    changed.setPhone("12a");
    ASSERT_EQ(im_->UpdateMyProfile(im_, 1, &changed, detail), 0);
    // The server checks the phone number and refuses the letter in "12a". The result 1 comes as an
    // event, while the call itself has succeeded.
    EXPECT_EQ(log_.next(kEventProfileChange)->subCode, 1);  // the server refuses the phone
    changed.setPhone("139");
    changed.setNickname("Ming");
    changed.setUserId(77);  // identity and status are not the caller's to change
    changed.setStatus(4);
    ASSERT_EQ(im_->UpdateMyProfile(im_, 1, &changed, detail), 0);
    EXPECT_EQ(log_.next(kEventProfileChange)->subCode, 0);
    // The record is fetched again because own still shows the state before the change.
    ASSERT_EQ(im_->GetMyInfo(im_, &own), 0);
    EXPECT_STREQ(own->nickname(), "Ming");
    EXPECT_STREQ(own->phone(), "139");
    // The copy sent had the id 77 and the status 4; the library's record keeps its own values for
    // both.
    EXPECT_EQ(own->userId(), 1u);
    EXPECT_EQ(own->status(), 1);

    ASSERT_EQ(im_->RequestPeerInfo(im_, 2), 0);
    const auto profile = log_.next(kEventProfile);
    ASSERT_TRUE(profile);
    // The sub-code names the user the answer is about, so a client with several open requests can
    // tell them apart.
    EXPECT_EQ(profile->subCode, 2);
    ASSERT_EQ(profile->bytes.size(), 477u);
    DetailRecord bob{};
    // The age, province and city come from Bob's "profile" entry in the world.
    std::memcpy(bob.bytes, profile->bytes.data(), 477);
    EXPECT_EQ(bob.age(), 23);
    EXPECT_STREQ(bob.province(), "北京");
    EXPECT_STREQ(bob.city(), "海淀");
    // User 99 does not exist. The request is accepted all the same, and the answer is an event
    // with a null data.
    ASSERT_EQ(im_->RequestPeerInfo(im_, 99), 0);
    const auto unknown = log_.next(kEventProfile);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->data, 0);  // no profile: the client ignores it
}

// The friend-request handshake with a user who speaks the protocol directly.
TEST_F(wobbin, FriendRequestsBothWays) {
    start();
    loginAsOne();
    RawClient carol(server_->port());
    // Carol has to be connected, because the request and its answer are pushed to her as messages.
    ASSERT_TRUE(carol.login("10777", "pw3"));

    // Carol asks; we accept and both lists gain the other.
    ASSERT_TRUE(carol.send(0x000D, {protocol::u32Field(1), "hello"}));
    // The event must carry enough to show a request from a stranger: a full 37-byte record and the
    // greeting.
    const auto request = log_.next(kEventFriendRequest);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->bytes.size(), 37u);
    EXPECT_EQ(protocol::loadU32(reinterpret_cast<const std::uint8_t*>(request->bytes.data())), 3u);
    // The nickname starts at offset 11 of the record and ends at its first zero byte.
    EXPECT_STREQ(request->bytes.c_str() + 11, "Carol");
    EXPECT_EQ(request->text, "hello");
    ASSERT_EQ(im_->AnswerFriendRequest(im_, 3, 1), 0);
    // The lists change on the server, and the library learns of it by a push. Reading the contact
    // list before this event could still show only Bob.
    ASSERT_TRUE(log_.next(kEventContacts));
    const ContactListRecord* list = nullptr;
    ASSERT_EQ(im_->GetContactList(im_, &list), 0);
    // Bob from the world file and Carol, who is added behind him.
    ASSERT_EQ(list->friendCount(), 2);
    EXPECT_EQ(list->friends()[1].userId(), 3u);
    // Type 0xC006 tells Carol that her request was answered; its first field is 1 for yes.
    const auto answer = carol.next(0xC006);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->fields[0], protocol::u8Field(1));
    // An answer without a request is refused by the server: no second friend entry.
    ASSERT_EQ(im_->AnswerFriendRequest(im_, 3, 1), 0);

    // We ask; Carol refuses, then accepts a second request.
    for (const std::uint8_t accept : {0, 1}) {
        ASSERT_EQ(im_->ApplyFriend(im_, 3, "again"), 0);
        // Type 0xC005 brings the request to the other user, with the greeting as its second field.
        const auto asked = carol.next(0xC005);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->fields[1], "again");
        ASSERT_TRUE(carol.send(0x000E, {protocol::u32Field(1), protocol::u8Field(accept)}));
        const auto reply = log_.next(kEventFriendAnswer);
        ASSERT_TRUE(reply);
        // For the side that asked, 1 means accepted and 2 refused. With acceptance comes the
        // record of the other user, whose id is checked below.
        EXPECT_EQ(reply->subCode, accept ? 1 : 2);
        if (accept) {
            EXPECT_EQ(protocol::loadU32(reinterpret_cast<const std::uint8_t*>(reply->bytes.data())), 3u);
        }
    }
}

TEST_F(wobbin, FriendsAndGroupsChangeThroughTheServer) {
    start();
    loginAsOne();
    // Group 6 exists: the library picks 7, tells the caller through the id and a negative result.
    std::uint8_t id = 6;
    EXPECT_LT(im_->ModifyFriendGroup(im_, 0, "新朋友", &id), 0);
    EXPECT_EQ(id, 7);
    // Each change is made by the server and comes back as a contacts event. The test waits for it
    // each time before it reads the list or makes the next change.
    ASSERT_TRUE(log_.next(kEventContacts));
    // 9 is not in use, so the library takes the id as it is and returns 0.
    id = 9;
    EXPECT_EQ(im_->ModifyFriendGroup(im_, 0, "老朋友", &id), 0);
    EXPECT_EQ(id, 9);
    ASSERT_TRUE(log_.next(kEventContacts));
    // The second argument selects the action: 0 adds, 1 deletes and 2 moves. Here the third is the
    // user id and the last the new group.
    ASSERT_EQ(im_->ModifyFriend(im_, 2, 2, 7), 0);  // move Bob
    ASSERT_TRUE(log_.next(kEventContacts));
    const ContactListRecord* list = nullptr;
    ASSERT_EQ(im_->GetContactList(im_, &list), 0);
    // Group 6 from the world file, then 7 and 9 in the order they were made, which puts 7 at index
    // 1.
    ASSERT_EQ(list->groupCount(), 3);
    EXPECT_EQ(list->groupId(1), 7);
    EXPECT_STREQ(list->groupName(1), "新朋友");
    EXPECT_EQ(list->friends()[0].group(), 7);
    // Deleting the group sends its friends back to the default group.
    id = 7;
    ASSERT_EQ(im_->ModifyFriendGroup(im_, 1, "新朋友", &id), 0);
    ASSERT_TRUE(log_.next(kEventContacts));
    ASSERT_EQ(im_->GetContactList(im_, &list), 0);
    EXPECT_EQ(list->groupCount(), 2);
    EXPECT_EQ(list->friends()[0].group(), 0);
    id = 7;
    EXPECT_LT(im_->ModifyFriendGroup(im_, 1, "", &id), 0);  // no longer there
    // Deleting Bob; adding him again from a record.
    ASSERT_EQ(im_->ModifyFriend(im_, 1, 2, 0), 0);
    ASSERT_TRUE(log_.next(kEventContacts));
    ASSERT_EQ(im_->GetContactList(im_, &list), 0);
    EXPECT_EQ(list->friendCount(), 0);
    PeerRecord bob{};
    bob.setUserId(2);
    // For adding, the third argument is not an id but the address of the friend's record, passed
    // as an integer. Only the user id in it is set, and Bob lands in group 9.
    ASSERT_EQ(im_->ModifyFriend(im_, 0, reinterpret_cast<std::intptr_t>(&bob), 9), 0);
    ASSERT_TRUE(log_.next(kEventContacts));
    ASSERT_EQ(im_->GetContactList(im_, &list), 0);
    ASSERT_EQ(list->friendCount(), 1);
    EXPECT_EQ(list->friends()[0].group(), 9);
    // 0 as an address means there is no record, which must be refused and not read.
    EXPECT_LT(im_->ModifyFriend(im_, 0, 0, 0), 0);  // no record
}

// The search form as raw bytes: the kind at 0, a set of flags at 4 and the values behind them,
// which the test writes by offset. A value counts only when its flag is set. Kind 1 searches by
// account number; kind 0 with no flags lists who is online.
std::array<std::uint8_t, 104> criteria(std::uint32_t kind, std::uint32_t flags) {
    std::array<std::uint8_t, 104> c{};
    protocol::storeU32(c.data(), kind);
    protocol::storeU32(c.data() + 4, flags);
    return c;
}

std::vector<std::uint32_t> userIds(const SeenEvent& results) {
    std::vector<std::uint32_t> ids;
    // Steps from record to record, 37 bytes each, and reads the id at the start of each. The bound
    // leaves out an incomplete record at the end, and an empty result gives an empty list.
    for (std::size_t i = 0; i + 37 <= results.bytes.size(); i += 37)
        ids.push_back(protocol::loadU32(reinterpret_cast<const std::uint8_t*>(results.bytes.data() + i)));
    return ids;
}

TEST_F(wobbin, SearchByCriteriaAndPages) {
    start();
    loginAsOne();
    // Carol's connection makes her the one user found as online. The searching user is online too
    // but does not appear in the results.
    RawClient carol(server_->port());
    ASSERT_TRUE(carol.login("10777", "pw3"));
    auto byNumber = criteria(1, 0);
    detail::putText(byNumber.data() + 53, 16, "205678");
    // The flag 0x80 switches on the nickname at offset 69. Part of a name is enough: "aro" finds
    // Carol.
    auto byNickname = criteria(0, 0x80);
    detail::putText(byNickname.data() + 69, 21, "aro");
    // The flag 0x10 switches on the sex at offset 52. Bob and Carol both have 2 in the world file.
    auto women = criteria(0, 0x10);
    women[52] = 2;
    // Province and city share the text at offset 10. With 0x60 it is compared with the city, with
    // 0x20 alone with the province, so the same text finds Bob in one case and nobody in the
    // other.
    auto city = criteria(0, 0x60);
    detail::putText(city.data() + 10, 21, "海淀");
    auto province = criteria(0, 0x20);
    detail::putText(province.data() + 10, 21, "海淀");  // Bob's city, not his province
    // The flag 0x100 switches on the age range at 90 and 91. Bob is 23 and lies within 20 to 25;
    // Carol has no profile, so her age is 0.
    auto ages = criteria(0, 0x100);
    ages[90] = 20;
    ages[91] = 25;
    struct Case {
        const char* what;
        std::array<std::uint8_t, 104> criteria;
        std::vector<std::uint32_t> found;
    };
    const Case cases[] = {
        {"online now", criteria(0, 0), {3}},
        {"by number", byNumber, {2}},
        {"by nickname", byNickname, {3}},
        {"women", women, {2, 3}},
        {"city", city, {2}},
        {"province", province, {}},
        {"ages", ages, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(im_->SearchPeers(im_, c.criteria.data()), 0);
        const auto results = log_.next(kEventSearchResults);
        ASSERT_TRUE(results);
        // The sub-code is the number of records on the page. A search without hits still sends its
        // event, with 0.
        EXPECT_EQ(results->subCode, static_cast<std::intptr_t>(c.found.size()));
        EXPECT_EQ(userIds(*results), c.found);
    }
    // Twelve men after Bob and Carol: pages of ten.
    auto men = criteria(0, 0x10);
    men[52] = 1;
    // The earlier searches each left the session on a first page, so there is nothing to go back
    // to.
    EXPECT_LT(im_->SearchPrevPage(im_), 0) << "nothing before the first page";
    ASSERT_EQ(im_->SearchPeers(im_, men.data()), 0);
    EXPECT_EQ(log_.next(kEventSearchResults)->subCode, 10);
    ASSERT_EQ(im_->SearchNextPage(im_), 0);
    const auto second = log_.next(kEventSearchResults);
    ASSERT_TRUE(second);
    // The twelve are users 10 to 21, so the first page ends with 19. User 1 is a man as well but
    // is left out as the one who searches; with him the second page would hold three.
    EXPECT_EQ(userIds(*second), (std::vector<std::uint32_t>{20, 21}));
    ASSERT_EQ(im_->SearchPrevPage(im_), 0);
    EXPECT_EQ(log_.next(kEventSearchResults)->subCode, 10);
    // Back on the first page, so the refusal of the beginning must return.
    EXPECT_LT(im_->SearchPrevPage(im_), 0);
}

TEST_F(wobbin, LocalSettingsPersistInTheSettingsFile) {
    folder_.write("Config.ini", "[Server]\nZone=21\n[Web]\nCourse=C42\n");
    // These settings are local, so the test needs neither the network nor a login.
    ASSERT_EQ(im_->Initialize(im_), 0);
    std::uint16_t zone = 0;
    ASSERT_EQ(im_->GetZoneCode(im_, &zone), 0);
    EXPECT_EQ(zone, 21);
    char course[8] = {};
    ASSERT_EQ(im_->GetCourseCode(im_, course, sizeof course), 0);
    EXPECT_STREQ(course, "C42");

    ClientSettingsRecord settings{};
    ASSERT_EQ(im_->GetClientSettings(im_, &settings), 0);
    EXPECT_EQ(detail::get32(settings.bytes + 16), 1u);  // the dial tip shows until switched off
    EXPECT_EQ(detail::get32(settings.bytes + 8), 0u);
    // 65535 is what the position reads as long as none has been saved.
    EXPECT_EQ(detail::get16(settings.bytes + 20), 65535);
    detail::put32(settings.bytes + 8, 1);   // top-most
    detail::put32(settings.bytes + 4, 1);   // silent, but its mask bit is not given
    detail::put16(settings.bytes + 20, 100);
    detail::put16(settings.bytes + 26, 480);
    // The mask decides which fields are taken: 4 the top-most setting and 64 the position at 20
    // and 26. The silent flag was set in the record but would need bit 2, so it must still be 0
    // after the restart.
    ASSERT_EQ(im_->SetClientSettings(im_, 4 | 64, &settings), 0);
    ASSERT_EQ(im_->SetLastChannel(im_, 3), 0);
    // 5 is outside the channels that may be stored, and the refused call must leave the 3 in
    // place, which is checked after the restart.
    EXPECT_LT(im_->SetLastChannel(im_, 5), 0);
    ASSERT_EQ(im_->SetVolume(im_, 1, 35), 0);
    // There are volume controls 0 and 1, with levels from 0 to 100. A wrong control and a level of
    // 101 are both refused.
    EXPECT_LT(im_->SetVolume(im_, 2, 35), 0);
    EXPECT_LT(im_->SetVolume(im_, 0, 101), 0);
    im_->Shutdown(im_);

    // The second start reads the file again, so the values checked below have passed through it
    // and are not left from the first session.
    ASSERT_EQ(im_->Initialize(im_), 0);
    ClientSettingsRecord again{};
    ASSERT_EQ(im_->GetClientSettings(im_, &again), 0);
    EXPECT_EQ(detail::get32(again.bytes + 8), 1u);
    EXPECT_EQ(detail::get32(again.bytes + 4), 0u);
    EXPECT_EQ(detail::get16(again.bytes + 20), 100);
    EXPECT_EQ(detail::get16(again.bytes + 26), 480);
    EXPECT_EQ(im_->GetLastChannel(im_), 3);
    std::int32_t low = -1, high = -1, value = -1;
    ASSERT_EQ(im_->GetVolumeRange(im_, 1, &low, &high), 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    ASSERT_EQ(im_->GetVolume(im_, 1, &value), 0);
    EXPECT_EQ(value, 35);
    char status[16];
    ASSERT_EQ(im_->GetStatusText(im_, 1, status, sizeof status), 0);
    EXPECT_STREQ(status, "在线");
    // A status without a name gives an empty text and success, as the profile tables do.
    ASSERT_EQ(im_->GetStatusText(im_, 9, status, sizeof status), 0);
    EXPECT_STREQ(status, "");
    // A zone that is no number breaks the file.
    im_->Shutdown(im_);
    folder_.write("Config.ini", "[Server]\nZone=ten\n");
    EXPECT_LT(im_->Initialize(im_), 0);
}

// The numbers the world file gives the account, in its order; the record's number is read within it.
TEST_F(wobbin, DialedNumbersComeFromTheServer) {
    start();
    ImList list{};
    EXPECT_LT(im_->GetDialedNumbers(im_, 0, &list), 0) << "offline";
    loginAsOne();
    // The numbers come after the login; wait at most 2 s for them.
    std::int32_t got = -1;
    for (int i = 0; i < 100 && got < 0; ++i) {
        // Negative while the numbers have not arrived yet. The list is filled only by the call
        // that returns 0, so just that one needs a release.
        got = im_->GetDialedNumbers(im_, 0, &list);
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(got, 0);
    std::vector<std::string> numbers;
    for (ImListNode* node = list.first; node; node = node->next)
        numbers.push_back(static_cast<const DialedNumberRecord*>(node->payload)->number());
    list.release(&list);
    // User 2's number stands between these two in the world file and must not appear. The star and
    // the hash sign are kept.
    EXPECT_EQ(numbers, (std::vector<std::string>{"13800000000", "010*88#"}));
}

// Key tones and hang-ups reach the server, which takes them down; codes outside 1..12 and offline
// calls are refused before they leave.
TEST_F(wobbin, KeyTonesAndHangUpReachTheServer) {
    start();
    EXPECT_LT(im_->SendDtmf(im_, 1), 0) << "offline";
    EXPECT_LT(im_->HangUp(im_), 0) << "offline";
    loginAsOne();
    // Refused by the library itself. That these codes never reach the server shows in the list of
    // tones below.
    for (std::uint16_t bad : {0, 13, 0xFFFF}) EXPECT_LT(im_->SendDtmf(im_, bad), 0) << bad;
    EXPECT_EQ(im_->SendDtmf(im_, 1), 0);
    EXPECT_EQ(im_->SendDtmf(im_, 11), 0);
    EXPECT_EQ(im_->SendDtmf(im_, 12), 0);
    EXPECT_EQ(im_->HangUp(im_), 0);
    // The server's record for user 1 in the order the keys were sent; a refused code would appear
    // here as an extra number.
    const std::string expected = "ok tones=1,11,12 hangups=1";
    std::string seen;
    for (int i = 0; i < 100 && seen != expected; ++i) {
        // A tone has no answer event to wait for, so the server is asked again until it has taken
        // everything down, at most 100 times with 20 ms between.
        seen = server_->control("phone 1");
        if (seen != expected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen, expected);
    // User 2 has sent nothing, which shows that the tones are kept per user.
    EXPECT_EQ(server_->control("phone 2"), "ok tones= hangups=0");
}

}  // namespace

namespace {

ProxyRecord proxyRecord(int port, const char* user, const char* password, const char* address = "127.0.0.1") {
    ProxyRecord record{};
    record.setAddress(address);
    record.setPort(static_cast<std::uint16_t>(port));
    record.setUser(user);
    record.setPassword(password);
    // One second is the shortest wait in whole seconds and keeps the cases in which a proxy does
    // not answer properly from slowing the tests.
    record.setTimeoutSeconds(1);
    return record;
}

TEST_F(wobbin, TheProxyPasswordLivesInTheSecretsFileOnly) {
    testsupport::TemporaryFolder config;
    testsupport::ScopedSetting configHome("XDG_CONFIG_HOME", config.path().string());
    // The session is only initialised: storing a proxy needs no connection.
    writeConfig();
    ASSERT_EQ(im_->Initialize(im_), 0);
    const ProxyRecord record = proxyRecord(1080, "alice", "s3cret");
    ASSERT_EQ(im_->SetProxy(im_, 1, &record), 0);
    const ProxyRecord remote = proxyRecord(1080, "alice", "s3cret", "10.0.0.1");
    EXPECT_LT(im_->SetProxy(im_, 1, &remote), 0) << "the protocol has no TLS: loopback proxies only";
    // Types 1 for SOCKS5 and 2 for HTTP are used in these tests; 4 is out of range.
    EXPECT_LT(im_->SetProxy(im_, 4, &record), 0);
    std::int32_t type = -1;
    ProxyRecord back{};
    ASSERT_EQ(im_->GetProxy(im_, &type, &back), 0);
    EXPECT_EQ(type, 1);
    // Compares whole records, password included, although the password is kept in another file. It
    // also shows that the two refused calls left the stored proxy as it was.
    EXPECT_EQ(std::memcmp(back.bytes, record.bytes, sizeof back.bytes), 0);
    const std::string configText = testsupport::readFile(folder_.path() / "Config.ini");
    EXPECT_NE(configText.find("User=alice"), std::string::npos);
    EXPECT_EQ(configText.find("s3cret"), std::string::npos);
    EXPECT_EQ(configText.find("733363726574"), std::string::npos);  // nor in hex
    const auto secrets = config.path() / "qel2" / "wobbin-secrets";
    EXPECT_EQ(std::filesystem::status(secrets).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Without a password the secret goes.
    const ProxyRecord open = proxyRecord(1080, "", "");
    ASSERT_EQ(im_->SetProxy(im_, 1, &open), 0);
    // An empty password must remove the old entry and not leave it behind for a proxy that no
    // longer uses it.
    EXPECT_EQ(testsupport::readFile(secrets).find("proxy"), std::string::npos);
}

TEST_F(wobbin, TestProxyReachesTheServerOrSaysWhy) {
    writeConfig();
    ASSERT_EQ(im_->Initialize(im_), 0);
    testsupport::ProxyServer socks(testsupport::ProxyServer::Kind::Socks5, "alice", "s3cret");
    testsupport::ProxyServer http(testsupport::ProxyServer::Kind::Http, "", "", "YWxpY2U6czNjcmV0");
    // Picked after both proxies hold their ports, so it is neither of theirs.
    const int nobody = testsupport::unusedLoopbackPort();
    struct Case {
        const char* what;
        std::int32_t type;
        int port;
        const char* password;
        const char* error;  // null: reached
    };
    const Case cases[] = {
        {"socks5", 1, socks.port(), "s3cret", nullptr},
        {"socks5, wrong password", 1, socks.port(), "guess", "代理服务器用户名或密码错误"},
        {"http", 2, http.port(), "s3cret", nullptr},
        {"http, wrong password", 2, http.port(), "guess", "代理服务器用户名或密码错误"},
        {"nobody there", 1, nobody, "s3cret", "无法连接到代理服务器"},
        {"socks5 spoken to an http proxy", 1, http.port(), "s3cret", "代理服务器没有正确应答"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProxyRecord record = proxyRecord(c.port, "alice", c.password);
        // Has content from the start, so an error text that was never written cannot pass for the
        // expected one.
        char error[64] = "untouched";
        const std::int32_t result = im_->TestProxy(im_, c.type, &record, error, sizeof error);
        if (c.error) {
            EXPECT_LT(result, 0);
            // Each kind of failure has its own text: refused credentials, no connection, and a
            // proxy that answers in another protocol.
            EXPECT_STREQ(error, c.error);
        } else {
            EXPECT_EQ(result, 0);
        }
    }
    // Only the case with the right password gets as far as a tunnel. The refused attempts must not
    // have opened one.
    EXPECT_EQ(socks.tunnels(), 1);
    EXPECT_EQ(http.tunnels(), 1);
}

// A stored proxy carries the library's connection: login through SOCKS5 and through HTTP.
TEST_F(wobbin, TheConnectionGoesThroughTheStoredProxy) {
    testsupport::TemporaryFolder config;
    testsupport::ScopedSetting configHome("XDG_CONFIG_HOME", config.path().string());
    testsupport::ProxyServer socks(testsupport::ProxyServer::Kind::Socks5, "alice", "s3cret");
    testsupport::ProxyServer http(testsupport::ProxyServer::Kind::Http, "", "", "YWxpY2U6czNjcmV0");
    for (auto [type, proxy] : {std::pair{1, &socks}, std::pair{2, &http}}) {
        SCOPED_TRACE(type);
        // Writes the file anew in each round, so the proxy of the round before is no longer in it.
        writeConfig();
        ASSERT_EQ(im_->Initialize(im_), 0);
        const ProxyRecord record = proxyRecord(proxy->port(), "alice", "s3cret");
        ASSERT_EQ(im_->SetProxy(im_, type, &record), 0);
        im_->Shutdown(im_);
        // The proxy is stored by one session and used by the next, so its settings and its
        // password must both survive on disk.
        ASSERT_EQ(im_->Initialize(im_), 0);  // reads the proxy back
        ASSERT_EQ(im_->SetEventCallback(im_, &EventLog::callback, &log_), 0);
        ASSERT_EQ(im_->StartNetwork(im_), 0);
        loginAsOne();
        // Without this a library that ignored the proxy and connected directly would pass, since
        // the server is reachable both ways.
        EXPECT_EQ(proxy->tunnels(), 1);
        im_->Shutdown(im_);
    }
}

// Dante, Debian's SOCKS server, as the proxy of the library's connection.
TEST_F(wobbin, LoginThroughDante) {
    const std::filesystem::path danted = "/usr/sbin/danted";
    if (!std::filesystem::exists(danted)) GTEST_SKIP() << "dante-server is not installed";
    if (::geteuid() != 0) GTEST_SKIP() << "danted changes user and needs to start as root";
    testsupport::TemporaryFolder config;
    testsupport::ScopedSetting configHome("XDG_CONFIG_HOME", config.path().string());
    testsupport::TemporaryFolder folder;
    const int port = testsupport::unusedLoopbackPort();
    // The rules let in clients from loopback only and allow connections to loopback only. No login
    // method is set, which matches the empty user and password in the record below.
    const std::string configFile = folder.write(
        "danted.conf", "logoutput: " + (folder.path() / "danted.log").string() + "\n"
                       "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
                       "external: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                       "user.privileged: root\nuser.unprivileged: nobody\n"
                       "client pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                       "socks pass {\n    from: 127.0.0.0/8 to: 127.0.0.0/8\n    command: connect\n}\n");
    auto server = platform::Process::start(danted, {"-f", configFile, "-N", "1", "-p", (folder.path() / "danted.pid").string()});
    ASSERT_TRUE(server);
    // Ends danted on each way out of the test, a failed ASSERT included. It is declared after
    // server and so destroyed before it, while the process object still exists.
    struct Stop {
        platform::Process& process;
        ~Stop() {
            ::kill(process.pid(), SIGTERM);
            // danted gets 5 s to end after SIGTERM. If it does not, it is killed and then waited
            // for, so no process stays behind.
            if (!process.waitFor(5000)) {
                ::kill(process.pid(), SIGKILL);
                process.wait();
            }
        }
    } stop{*server};
    writeConfig();
    ASSERT_EQ(im_->Initialize(im_), 0);
    const ProxyRecord record = proxyRecord(port, "", "");
    ASSERT_EQ(im_->SetProxy(im_, 1, &record), 0);
    char error[64] = {};
    std::int32_t reached = -1;
    for (int attempt = 0; attempt < 50 && reached < 0; ++attempt) {  // until danted listens (at most 5 s)
        // A failed attempt is normal while danted is still starting, so it is repeated with 0.1 s
        // between attempts.
        reached = im_->TestProxy(im_, 1, &record, error, sizeof error);
        if (reached < 0) ::usleep(100000);
    }
    ASSERT_EQ(reached, 0) << error << "\n" << testsupport::readFile(folder.path() / "danted.log");
    ASSERT_EQ(im_->SetEventCallback(im_, &EventLog::callback, &log_), 0);
    ASSERT_EQ(im_->StartNetwork(im_), 0);
    loginAsOne();
}

}  // namespace

namespace {

// A mono 16-bit WAVE of frames samples of one value.
std::string waveFile(std::int16_t value, int frames) {
    std::string data;
    // WAVE samples are stored with the low byte first: 8000 is 0x1F40 and becomes 40 1F.
    for (int i = 0; i < frames; ++i) {
        data += static_cast<char>(value & 0xFF);
        data += static_cast<char>((value >> 8) & 0xFF);
    }
    auto u32 = [](std::uint32_t v) { return protocol::u32Field(v); };
    auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    // The fields in order: PCM, one channel, 22050 samples per second, 44100 bytes per second, 2
    // bytes per frame and 16 bits per sample. The byte rate must be the sample rate times the
    // frame size.
    const std::string format = u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16);
    // The outer size counts everything behind itself: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 plus the data. With 22050 frames that is 36 + 44100 = 44136.
    return "RIFF" + u32(static_cast<std::uint32_t>(4 + 8 + format.size() + 8 + data.size())) + "WAVE" + "fmt " +
           u32(static_cast<std::uint32_t>(format.size())) + format + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
}

// The loudest sample of the next frames the output plays.
int loudest(int frames = 256) {
    // Two samples per frame, because the output is stereo even when the sound file is mono.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
    // Pulling moves the playback on, so each call hears the part after the one before. Only the
    // frames really delivered are looked at; with none the peak is 0.
    const int got = platform::pullManualAudio(samples.data(), frames);
    int peak = 0;
    // Widened to int before abs, since 32768 does not fit in 16 bits.
    for (int i = 0; i < got * 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[static_cast<std::size_t>(i)])));
    return peak;
}

TEST_F(wobbin, SoundsPlayThroughTheProcesssMixer) {
    // Sound is now produced only when loudest() pulls it. The test needs no sound device and does
    // not depend on timing.
    platform::useManualAudioOutput(true);
    writeConfig();
    // The file's name is the number given to PlaySound. It lasts one second, far longer than the
    // 256 frames a check pulls, so silence cannot come from its having ended.
    folder_.write("Sounds/14.wav", waveFile(8000, 22050));
    folder_.write("Sounds/3.wav", "RIFF....WAVEdata");  // damaged
    ASSERT_EQ(im_->Initialize(im_), 0);
    EXPECT_LT(im_->PlaySound(im_, 15, 0), 0) << "no such file";
    EXPECT_LT(im_->PlaySound(im_, 3, 0), 0) << "not a wave";
    // The runtime's mixer is on the output: the sound plays there, and the output stays its.
    auto runtimeMixer = platform::SoundMixer::create();
    ASSERT_NE(runtimeMixer, nullptr);
    ASSERT_EQ(im_->PlaySound(im_, 14, 0), 0);
    // The samples are 8000; the low threshold leaves room for scaling in the mixer and still tells
    // the sound from silence.
    EXPECT_GT(loudest(), 1000);
    // With a mixer already attached the library must play into it and not put its own in its
    // place.
    EXPECT_EQ(platform::attachedSoundMixer(), runtimeMixer.get());
    ASSERT_EQ(im_->PlaySound(im_, 0, 2), 0);  // stops
    EXPECT_EQ(loudest(), 0);
    // The volume of control 0; silent mode plays nothing.
    ASSERT_EQ(im_->SetVolume(im_, 0, 0), 0);
    // Playing at volume 0 is not an error: the call succeeds and only the output is silent.
    ASSERT_EQ(im_->PlaySound(im_, 14, 0), 0);
    EXPECT_EQ(loudest(), 0);
    // Stopped before the volume comes back; otherwise the rest of this sound could be heard in the
    // check of silent mode.
    ASSERT_EQ(im_->PlaySound(im_, 0, 2), 0);
    ASSERT_EQ(im_->SetVolume(im_, 0, 100), 0);
    ClientSettingsRecord settings{};
    detail::put32(settings.bytes + 4, 1);
    // The mask 2 takes over the silent flag alone, so the other fields of this empty record change
    // nothing.
    ASSERT_EQ(im_->SetClientSettings(im_, 2, &settings), 0);
    ASSERT_EQ(im_->PlaySound(im_, 14, 0), 0);
    EXPECT_EQ(loudest(), 0);
    detail::put32(settings.bytes + 4, 0);
    ASSERT_EQ(im_->SetClientSettings(im_, 2, &settings), 0);
    // The runtime's mixer goes; the library makes its own and plays on.
    runtimeMixer.reset();
    ASSERT_EQ(im_->PlaySound(im_, 14, 0), 0);
    // The sound must play again with no new start of the session, although the mixer it used
    // before is gone.
    EXPECT_GT(loudest(), 1000);
    EXPECT_NE(platform::attachedSoundMixer(), nullptr);
    im_->Shutdown(im_);
    EXPECT_EQ(platform::attachedSoundMixer(), nullptr) << "the library's own mixer goes with it";
}

}  // namespace

namespace {

// Every one of the 76 operations is there.
TEST_F(wobbin, NoOperationIsLeftEmpty) {
    std::uintptr_t operations[76];
    // Holds only if the session consists of exactly 76 pointers and nothing else, which the copy
    // below relies on. Adding an operation breaks the build here until the number is changed.
    static_assert(sizeof operations == sizeof(ImSession));
    std::memcpy(operations, im_, sizeof operations);
    for (int i = 0; i < 76; ++i) EXPECT_NE(operations[i], 0u) << "operation " << i;
}

std::vector<std::string> songNames(const SeenEvent& page) {
    std::vector<std::string> names;
    // Steps through the page by the size of an entry. EventLog copied 68 bytes per song, so the
    // two sizes must agree. An empty page gives an empty list.
    for (std::size_t at = 0; at + sizeof(SongEntry) <= page.bytes.size(); at += sizeof(SongEntry)) {
        SongEntry entry{};
        // Copied into a record of its own, so the accessors work on a SongEntry and not on a place
        // inside a string.
        std::memcpy(entry.bytes, page.bytes.data() + at, sizeof entry.bytes);
        names.push_back(std::to_string(entry.mediaId()) + ":" + entry.name());
    }
    return names;
}

TEST_F(wobbin, SongGreetings) {
    start();
    ImList types{};
    std::int32_t count = -1;
    EXPECT_LT(im_->GetSongTypes(im_, &types, &count), 0) << "offline";
    loginAsOne();
    // The categories come after the login; wait at most 2 s for them.
    std::int32_t got = -1;
    for (int i = 0; i < 100 && got < 0; ++i) {
        // Fails until the categories have arrived, and fills types and count only when it
        // succeeds.
        got = im_->GetSongTypes(im_, &types, &count);
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(got, 0);
    ASSERT_EQ(count, 1);
    ASSERT_NE(types.first, nullptr);
    // Lent with the list, so both checks have to come before types.release().
    const auto* type = static_cast<const SongTypeRecord*>(types.first->payload);
    EXPECT_STREQ(type->name(), "生日");
    EXPECT_EQ(type->id(), 1u);
    types.release(&types);

    struct Case {
        const char* keyword;
        std::int32_t offset;
        std::vector<std::string> songs;
    };
    // The keyword may match part of a name, and an empty one matches all songs. The offset skips
    // songs: with 1 only the second is left. No match gives an empty page and not an error.
    const Case cases[] = {
        {"", 0, {"101:Happy Birthday", "102:生日快乐"}},
        {"Birth", 0, {"101:Happy Birthday"}},
        {"", 1, {"102:生日快乐"}},
        {"none", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword + std::string(" ") + std::to_string(c.offset));
        ASSERT_EQ(im_->GetSongPage(im_, 1, c.keyword, 20, c.offset, 2), 0);
        const auto page = log_.next(kEventSongPage);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->subCode, static_cast<std::intptr_t>(c.songs.size()));
        EXPECT_EQ(songNames(*page), c.songs);
        // The page repeats the offset that was asked for, so the client can place it without
        // remembering the request.
        EXPECT_EQ(page->offset, static_cast<std::uint32_t>(c.offset));
    }
    EXPECT_LT(im_->GetSongPage(im_, 1, std::string(41, 'k').c_str(), 20, 0, 2), 0) << "keyword over 40 bytes";
    ASSERT_EQ(im_->GetSongSentences(im_, 1, 0, 20, 0, 2), 0);
    const auto sentences = log_.next(kEventSentences);
    ASSERT_TRUE(sentences);
    ASSERT_EQ(sentences->subCode, 1);
    SentenceEntry sentence{};
    std::memcpy(sentence.bytes, sentences->bytes.data(), sizeof sentence.bytes);
    EXPECT_EQ(sentence.sentenceId(), 201u);
    EXPECT_STREQ(sentence.text(), "祝你生日快乐");

    std::int32_t request = -1;
    // The ids are those of the world file: song 101 and sentence 201. request receives a positive
    // number for the order; it starts at -1 so that an unwritten one is noticed.
    EXPECT_EQ(im_->SendSongToAccount(im_, "小明", 1, 2, 0, 0, 101, 201, &request, 0), 0);
    EXPECT_GT(request, 0);
    // The number is taken from the entry's mobile field. One with a leading zero is accepted,
    // letters are refused, and so is a missing entry.
    PhonebookEntry phone = entry(1, "Ann", "013800000000");
    EXPECT_EQ(im_->SendSongToPhone(im_, "小明", 1, &phone, 0, 0, 101, 201, &request, 0), 0);
    phone = entry(1, "Ann", "12a");
    EXPECT_LT(im_->SendSongToPhone(im_, "小明", 1, &phone, 0, 0, 101, 201, &request, 0), 0);
    EXPECT_LT(im_->SendSongToPhone(im_, "小明", 1, nullptr, 0, 0, 101, 201, &request, 0), 0);
}

// A test program that dies must not leave its server running: the server would keep the test runner's
// output open and the runner would wait for it until its time limit.
TEST_F(wobbin, TheServerEndsWithTheProgramThatStartedIt) {
    // Carries the server's process id from the starter to the test, which could not learn it
    // otherwise: the server is its grandchild.
    int pids[2];
    ASSERT_EQ(::pipe2(pids, O_CLOEXEC), 0);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        // A second server, apart from the suite's, because this one is meant to die.
        imtest::ImServerProcess server(worldFolder_->path() / "world.txt");
        const pid_t pid = server.started() ? server.pid() : -1;
        (void)!::write(pids[1], &pid, sizeof pid);
        // Stays here so that the destructor, which would stop the server, never runs. SIGKILL then
        // leaves the starter no chance to clean up, and the server must notice by itself.
        for (;;) ::pause();
    }
    ::close(pids[1]);
    pid_t serverPid = -1;
    // The test's own writing end is closed before this. If the starter died early, the read would
    // return 0 and fail instead of waiting for ever.
    ASSERT_EQ(::read(pids[0], &serverPid, sizeof serverPid), static_cast<ssize_t>(sizeof serverPid));
    ::close(pids[0]);
    ASSERT_GT(serverPid, 0);
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    // Gone, or a zombie waiting for whoever adopted it.
    const auto ended = [serverPid] {
        // The file vanishes with the process, so a failed read means it has ended. Its third word
        // is the state, and Z marks a process that has ended but has not been waited for yet.
        std::ifstream stat("/proc/" + std::to_string(serverPid) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    // The server needs a moment to notice the death of its parent, so it is asked repeatedly for
    // up to 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended());
    // Even when the test fails, the server must not stay behind and hold the runner's output open.
    if (!ended()) ::kill(serverPid, SIGKILL);
}

}  // namespace
