// The caption text transfer on 127.0.0.1 in one process: a server element with a SendTextServe for
// each accepted client, the player's own caption client, and recording clients for what travels.
#include "PlayerFixture.h"
#include "TextTransfer.h"

#include <time.h>

#include <functional>
#include <map>

#include "net/connect/IocpEngine.h"
#include "net/connect/IocpServer.h"
#include "platform/paths.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

using namespace playertest;
using lessonplayer::ReceiveTextClient;
using lessonplayer::SendTextServe;

namespace {

// The deadlines below need this clock because the platform clock is moved by hand in pump. Seconds
// and nanoseconds join into milliseconds: 2 s and 345678901 ns give 2345.
long long realMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The caption client, recording the calls that reach it before handling them as it does.
class RecordingClient : public ReceiveTextClient {
public:
    // The record is made first, so a call counts even when the base class drops it. The data need
    // not end in a zero byte: strnlen stops at message.len at the latest, and null data is kept as
    // an empty string.
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override {
        calls.emplace_back(code, data ? std::string(data, strnlen(data, static_cast<std::size_t>(message.len)))
                                      : std::string());
        return ReceiveTextClient::netFun(code, data, message);
    }
    // Every call in order of arrival, whatever its code; pieces and times pick theirs out by
    // comparing the code with the hashed method name.
    std::vector<std::pair<int, std::string>> calls;
    std::vector<std::string> pieces() const {
        std::vector<std::string> out;
        for (const auto& [code, text] : calls) {
            if (code == System::hascord("ReceiveText")) out.push_back(text);
        }
        return out;
    }
    // The counts stay as the text that was sent, so a test sees "3" and not a parsed number; the
    // list is empty when a caption came without a count.
    std::vector<std::string> times() const {
        std::vector<std::string> out;
        for (const auto& [code, text] : calls) {
            if (code == System::hascord("ReceiveTime")) out.push_back(text);
        }
        return out;
    }
};

// Server and clients share one process and the test's own thread drives both, so nothing arrives
// unless a test pumps. The server hangs under root, apart from the player's window, and is
// therefore updated on its own.
class lesson_player_transfer : public PlayerPage {
protected:
    void SetUp() override {
        PlayerPage::SetUp();
        captions = folder.path() / "captions";
        std::filesystem::create_directories(captions);
        // The folder is set through the class, before the server opens, because the serving
        // objects are made later, one for each accepted client. The closing slash matters: the
        // name is put straight behind it, as the console line in the refusal test shows.
        SendTextServe::setTextFolder(captions.string() + "/");
        server = new Io();
        root.append(server);
        // Port 0 lets the system pick a free port, so the real number has to be read back from the
        // listening engine before the clients' address can be built.
        server->open("tcps:://127.0.0.1:0;class=SendTextServe");
        ASSERT_TRUE(server->isConnected());
        port = dynamic_cast<IOCP_tcpS*>(server->__getConnectDriver())->engine()->listenPort();
        address = "tcp:://127.0.0.1:" + std::to_string(port);
    }
    // The server element goes before the base fixture takes down the player page.
    void TearDown() override {
        root.delAllChild();
        root.__tidy();
        PlayerPage::TearDown();
    }
    void pump() {
        platform::advanceManualClock(50);  // the player's update works on its own tick
        server->update();
        window.update();
    }
    // Pumps until done says yes, for at most 5 s of real time.
    bool until(const std::function<bool()>& done) {
        // The limit is real time because each pass moves the manual clock by 50 ms: 5 s of that
        // clock would be used up after 100 passes, perhaps a tenth of a second.
        const long long end = realMs() + 5000;
        while (!done()) {
            if (realMs() > end) return false;
            pump();
            timespec wait{0, 1000000};
            nanosleep(&wait, nullptr);
        }
        return true;
    }
    // A few more passes, for what must not come.
    void settle() {
        // Together 50 passes move the manual clock by 2500 ms and leave at least 50 ms of real
        // time for the sockets.
        for (int i = 0; i < 50; ++i) {
            pump();
            timespec wait{0, 1000000};
            nanosleep(&wait, nullptr);
        }
    }
    // The client becomes a child of the player first, and the name is set before open so that it
    // is there once the connection stands. Without a name the test sends the requests itself. The
    // pointer must not be used after del.
    RecordingClient* client(const std::string& name = "") {
        auto* made = new RecordingClient();
        player->append(made);
        made->OnCreat();
        made->setRequestedName(name);
        made->open(address.c_str());
        return made;
    }
    std::string caption(const std::string& name, std::size_t length) {
        std::string text;
        // The alphabet repeats every 26 bytes, which does not divide 1024, so the pieces of a long
        // text start differently: with 'a', then 'k' (1024 % 26 = 10), then 'u' (2048 % 26 = 20).
        // Swapped or lost pieces thus change the joined text.
        for (std::size_t i = 0; text.size() < length; ++i) text += static_cast<char>('a' + i % 26);
        testsupport::writeFile(captions / name, text);
        return text;
    }

    std::filesystem::path captions;
    Item root;
    Io* server = nullptr;
    std::uint16_t port = 0;
    std::string address;
};

TEST_F(lesson_player_transfer, ShortAndLongTextsArriveWholeOrInPieces) {
    const struct {
        std::size_t length;
        std::vector<std::string> times;
        // Below 1024 bytes a text travels alone; from exactly 1024 on a count comes too, even if
        // it is "1". For 2500 bytes that is "3", with 1024 + 1024 + 452.
        std::vector<std::size_t> pieces;
    } cases[] = {{1023, {}, {1023}}, {1024, {"1"}, {1024}}, {2500, {"3"}, {1024, 1024, 452}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string name = "t" + std::to_string(c.length) + ".lrc";
        const std::string text = caption(name, c.length);
        RecordingClient* receiver = client(name);
        ASSERT_TRUE(until([&] { return player->receivedCaptionText() == text; }));
        EXPECT_EQ(receiver->times(), c.times);
        std::vector<std::size_t> sizes;
        for (const std::string& piece : receiver->pieces()) sizes.push_back(piece.size());
        EXPECT_EQ(sizes, c.pieces);
        receiver->del();
        player->setCaptionText("");
    }
}

// Only the pair of carriage return and line feed is shortened; the lone carriage return stays. The
// 32 bytes in the file become 29.
TEST_F(lesson_player_transfer, LineEndsArriveAsLineFeeds) {
    testsupport::writeFile(captions / "crlf.lrc", "[NAME:x]\r\n[00:01.00]a\r\nlone\rcr\r\n");
    client("crlf.lrc");
    ASSERT_TRUE(until([&] { return !player->receivedCaptionText().empty(); }));
    EXPECT_EQ(player->receivedCaptionText(), "[NAME:x]\n[00:01.00]a\nlone\rcr\n");
}

TEST_F(lesson_player_transfer, NamesOutsideTheFolderGetNoAnswer) {
    testsupport::writeFile(folder.path() / "x.lrc", "outside");
    testsupport::writeFile(captions / "x.txt", "not a caption");
    // The link has a permitted name and leads to a file that exists, so its refusal comes from its
    // being a link.
    std::filesystem::create_symlink(folder.path() / "x.lrc", captions / "link.lrc");
    for (const char* name : {"../x.lrc", "a/b.lrc", "c:x.lrc", "x.txt", "link.lrc", "missing.lrc"}) {
        SCOPED_TRACE(name);
        takeConsoleLines();
        RecordingClient* receiver = client(name);
        const std::string missing = captions.string() + "/" + name + "文件不存在!";
        std::vector<std::string> lines;
        ASSERT_TRUE(until([&] {
            const auto more = takeConsoleLines();
            // Lines are gathered over the passes, since the awaited one may come in any of them.
            lines.insert(lines.end(), more.begin(), more.end());
            return linesContain(lines, missing);
        }));
        // The console line shows that the server has dealt with the request; the further passes
        // give a wrongly sent answer time to arrive before the checks for emptiness.
        settle();
        EXPECT_TRUE(receiver->pieces().empty());
        EXPECT_TRUE(receiver->times().empty());
        EXPECT_TRUE(player->receivedCaptionText().empty());
        receiver->del();
    }
}

// If the server kept one name for all connections, "two.lrc" would replace "one.lrc" and both
// clients would get the second text.
TEST_F(lesson_player_transfer, EachConnectionAsksForItsOwnFile) {
    const std::string first = caption("one.lrc", 1500);
    const std::string second(300, 'Z');
    testsupport::writeFile(captions / "two.lrc", second);
    RecordingClient* a = client();
    RecordingClient* b = client();
    ASSERT_TRUE(until([&] { return a->isConnected() && b->isConnected(); }));
    // Both names reach the server before either asks for its text.
    a->tos("ReceiveTextPath", "one.lrc", -1);
    b->tos("ReceiveTextPath", "two.lrc", -1);
    settle();
    a->tos("SendText", "", -1);
    b->tos("SendText", "", -1);
    // The 1500 bytes come as 1024 + 476, the 300 in one piece. The recorded pieces are compared
    // because both clients belong to the same player.
    ASSERT_TRUE(until([&] { return a->pieces().size() == 2 && b->pieces().size() == 1; }));
    EXPECT_EQ(a->pieces()[0] + a->pieces()[1], first);
    EXPECT_EQ(b->pieces()[0], second);
}

TEST_F(lesson_player_transfer, ReadPakFetchesTheLessonsCaptions) {
    testsupport::writeFile(captions / "lesson.lrc", "[NAME:Lesson one]\n[00:00.00]hello\n");
    call("ip", address.c_str());
    call("ReadPak", "lesson");
    // The title from the NAME line appears in capitals on the page, and that line is no entry:
    // only the timed one is counted.
    ASSERT_TRUE(until([&] { return text("courseName") == "LESSON ONE"; }));
    EXPECT_EQ(player->entries().size(), 1u);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "ReceiveText"));
}

// The client's handling of the two calls, fed directly.
class lesson_player_receiving : public PlayerPage {
protected:
    void feed(const char* method, const std::string& text) {
        IOMSG message;
        message.data = text.c_str();
        // The length includes the closing zero byte, so "short" is passed with 6.
        message.len = static_cast<int>(text.size()) + 1;
        receiver()->netFun(System::hascord(method), text.c_str(), message);
    }
    ReceiveTextClient* receiver() { return dynamic_cast<ReceiveTextClient*>(player->captionClient()); }
};

TEST_F(lesson_player_receiving, ANewCountDropsAnUnfinishedText) {
    ASSERT_NE(receiver(), nullptr);
    feed("ReceiveTime", "3");
    feed("ReceiveText", "stale");
    // The second count starts afresh: "stale" is forgotten, and the player gets nothing until both
    // new pieces are in.
    feed("ReceiveTime", "2");
    feed("ReceiveText", "fresh ");
    EXPECT_EQ(player->receivedCaptionText(), "");
    feed("ReceiveText", "text");
    EXPECT_EQ(player->receivedCaptionText(), "fresh text");
    // The next short text needs no count.
    feed("ReceiveText", "short");
    EXPECT_EQ(player->receivedCaptionText(), "short");
}

TEST_F(lesson_player_receiving, TooManyPiecesOrTooLongATextIsRefused) {
    takeConsoleLines();
    feed("ReceiveTime", "1025");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "ReceiveTime: 1025 pieces refused"));
    feed("ReceiveText", "after");
    EXPECT_EQ(player->receivedCaptionText(), "after");

    // More than 1 MiB joined: the text is dropped, and so are its remaining pieces.
    feed("ReceiveTime", "1000");
    const std::string piece(1100, 'x');
    // The sum passes 1048576 at piece 954 (954 * 1100 = 1049400). The other 46 must be swallowed
    // too, or each would be taken for a short text and replace "after".
    for (int i = 0; i < 1000; ++i) feed("ReceiveText", piece);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "ReceiveText: caption text above 1048576 bytes refused"));
    EXPECT_EQ(player->receivedCaptionText(), "after");
    // Out of order and junk: no crash, and the next text still arrives.
    feed("ReceiveTime", "junk");
    feed("ReceiveTime", "-4");
    feed("ReceiveText", "");
    feed("ReceiveText", "last");
    EXPECT_EQ(player->receivedCaptionText(), "last");
}

TEST(lesson_player_serving, OnlyBareCaptionNamesAreRead) {
    testsupport::TemporaryFolder folder;
    const std::string base = folder.path().string() + "/";
    testsupport::writeFile(folder.path() / "ok.lrc", "a\r\nb");
    // One byte above 1 MiB, the smallest size that is too long.
    testsupport::writeFile(folder.path() / "big.lrc", std::string((1 << 20) + 1, 'x'));
    std::filesystem::create_directories(folder.path() / "dir.lrc");
    // "ok.LRC" is refused although "ok.lrc" exists: the ending must be in small letters, while the
    // part before it matches in any case, as "ONE.lrc" does in the next test.
    const struct {
        const char* name;
        bool read;
    } cases[] = {{"ok.lrc", true}, {"big.lrc", false}, {"dir.lrc", false}, {"", false}, {".lrc", false},
                 {"..lrc.lrc", false}, {"a\\b.lrc", false}, {"x\x01.lrc", false}, {"ok.LRC", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(SendTextServe::readCaptionFile(base, c.name, &text), c.read);
        if (c.read) {
            EXPECT_EQ(text, "a\nb");
        }
    }
}

// The serving page's folder is a runtime name: a drive letter stands for its folder, names match in
// any case, and the text is GBK; the file itself must still be a regular file, not a link.
TEST(lesson_player_serving, TheFolderIsResolvedAsRuntimeNamesAre) {
    testsupport::TemporaryFolder drive;
    testsupport::TemporaryFolder otherDrive;
    const testsupport::ScopedSetting driveC("QEL_DRIVE_C", drive.path().string());
    // Drive d: gets an empty folder, so the same path under the other letter finds nothing.
    const testsupport::ScopedSetting driveD("QEL_DRIVE_D", otherDrive.path().string());
    // "课文" (lesson text) as the folder's UTF-8 name on disk.
    const std::filesystem::path lessons = drive.path() / "lrc" / "\xE8\xAF\xBE\xE6\x96\x87";
    std::filesystem::create_directories(lessons);
    testsupport::writeFile(lessons / "one.lrc", "[00:01.00]x\r\n");
    std::filesystem::create_symlink(lessons / "one.lrc", lessons / "link.lrc");
    // The same two characters in GBK, two bytes each where UTF-8 takes three; the lookup has to
    // convert them to find the folder.
    const std::string gbkLessons = "\xBF\xCE\xCE\xC4";
    const struct {
        std::string folder;
        const char* name;
        bool read;
    } cases[] = {
        {"c:/lrc/" + gbkLessons + "/", "one.lrc", true},
        {"C:\\LRC\\" + gbkLessons + "\\", "one.lrc", true},
        {platform::toGbkName(lessons) + "/", "one.lrc", true},
        {"c:/lrc/" + gbkLessons + "/", "ONE.lrc", true},
        {"c:/lrc/" + gbkLessons + "/", "link.lrc", false},
        {"c:/lrc/" + gbkLessons + "/", "two.lrc", false},
        {"d:/lrc/" + gbkLessons + "/", "one.lrc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + c.name);
        std::string text;
        EXPECT_EQ(SendTextServe::readCaptionFile(c.folder, c.name, &text), c.read);
        // A refused name must also leave the text empty.
        EXPECT_EQ(text, c.read ? "[00:01.00]x\n" : "");
    }
}

}  // namespace
