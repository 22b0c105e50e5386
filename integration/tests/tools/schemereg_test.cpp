// The URL scheme in a temporary registry store and temporary XDG folders, and the hand-off between
// two processes over a temporary runtime folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Schemereg.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/TemporaryHome.h"

namespace fs = std::filesystem;
using platform::Hive;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr UINT kHandOffMessage = 2024;

// The text a program prints on its standard output, read through a file.
std::string outputOf(const std::string& program, const std::vector<std::string>& args, const fs::path& file) {
    std::string command = program;
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " > '" + file.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::string text = readFile(file);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

class Schemereg : public ::testing::Test {
protected:
    std::optional<std::string> value(const std::string& key, const std::string& name = "") {
        return platform::regGetString(Hive::ClassesRoot, key, name);
    }
    std::string defaultHandler() {
        return outputOf("xdg-mime", {"query", "default", "x-scheme-handler/zqclassroom"}, root / "query.txt");
    }

    testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    testsupport::TemporaryHome home{root};
};

}  // namespace

TEST_F(Schemereg, SetWritesTheKeysAndTheDesktopHandlerAndRemoveTakesBoth) {
    const std::string program = "/opt/Program Files/ClassRoom.exe";
    ASSERT_EQ(UP_SetUrlLink("zqclassroom", program.c_str()), 1);
    EXPECT_EQ(value("zqclassroom"), "URL: zqclassroom Protocol");
    EXPECT_EQ(value("zqclassroom", "URL Protocol"), "");
    EXPECT_EQ(value("zqclassroom\\DefaultIcon"), program + ",1");
    EXPECT_EQ(value("zqclassroom\\shell\\open\\command"), "\"" + program + "\" \"%1\"");
    const fs::path desktop = home.dataHome() / "applications" / "qel2-zqclassroom.desktop";
    EXPECT_EQ(schemereg::desktopFile("zqclassroom"), desktop);
    const std::string entry = readFile(desktop);
    EXPECT_NE(entry.find("\nExec=\"/opt/Program Files/ClassRoom.exe\" %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/zqclassroom;\n"), std::string::npos) << entry;
    EXPECT_EQ(defaultHandler(), "qel2-zqclassroom.desktop");

    EXPECT_EQ(UP_RemoveUrlLink("zqclassroom"), 1);
    EXPECT_FALSE(platform::regKeyExists(Hive::ClassesRoot, "zqclassroom"));
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_EQ(defaultHandler(), "");
    EXPECT_EQ(UP_RemoveUrlLink("zqclassroom"), 1);
}

TEST_F(Schemereg, NamesThatDoNotFitAreRefusedWhole) {
    platform::regSetString(Hive::ClassesRoot, "other", "", "kept");
    struct Case {
        std::string scheme;
        std::string path;
        int expected;
    };
    const Case cases[] = {
        {"zq", "/p/" + std::string(245, 'x'), 1},  // 248 characters: the longest path that fits
        {"zq", "/p/" + std::string(246, 'x'), 0},
        {std::string(239, 'z'), "/p/a", 1},
        {std::string(240, 'z'), "/p/a", 0},
        {"", "/p/a", 0},
        {"a\\b", "/p/a", 0},
        {"9zq", "/p/a", 0},
        {"zq", "/p/a\nb", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme.substr(0, 8) + " " + std::to_string(c.path.size()));
        EXPECT_EQ(UP_SetUrlLink(c.scheme.c_str(), c.path.c_str()), c.expected);
        const auto command = value(c.scheme + "\\shell\\open\\command");
        if (c.expected == 1) {
            EXPECT_EQ(command, "\"" + c.path + "\" \"%1\"");
        } else {
            EXPECT_FALSE(command.has_value());
        }
        EXPECT_EQ(UP_RemoveUrlLink(c.scheme.c_str()), 1);
        EXPECT_FALSE(value(c.scheme + "\\shell\\open\\command").has_value());
    }
    EXPECT_EQ(value("other"), "kept");
}

TEST(SchemeregExec, ProgramPathsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/a b/x", R"("/opt/a b/x")"},
        {"/opt/a\"b", R"("/opt/a\\"b")"},
        {"/opt/a\\b", R"("/opt/a\\\\b")"},
        {"/opt/$HOME`x`", R"("/opt/\\$HOME\\`x\\`")"},
        {"/opt/100%u", R"("/opt/100%%u")"},
        {"/opt/a;b'c", R"("/opt/a;b'c")"},
        {"/opt/a\nb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(schemereg::desktopExecArgument(c.path), c.expected);
    }
}

TEST_F(Schemereg, ClickedLinkStartsTheProgramWithTheLinkUnchanged) {
    if (std::system("command -v gio > /dev/null 2>&1") != 0) GTEST_SKIP() << "gio is not installed";
    const fs::path folder = root / "prog $dir \"q\"";
    const fs::path program = folder / "ClassRoom.exe";
    const fs::path record = root / "argument.txt";
    writeFile(program, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.string() + ".new'\nmv '" +
                           record.string() + ".new' '" + record.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_EQ(UP_SetUrlLink("zqclassroom", program.string().c_str()), 1);
    for (const std::string link : {"zqclassroom://room/1?a=b", "zqclassroom://x/a%20b?q=\"c\";d='e' f"}) {
        SCOPED_TRACE(link);
        fs::remove(record);
        auto opener = platform::Process::start("gio", {"open", link});
        ASSERT_TRUE(opener);
        ASSERT_EQ(opener->wait(), 0);
        for (int i = 0; i < 100 && !fs::exists(record); ++i) ::usleep(50 * 1000);
        EXPECT_EQ(readFile(record), "1|" + link);
    }
}

namespace {

class HandOff : public ::testing::Test {
protected:
    void SetUp() override {
        platform::registerWindowClass("HandOffTest", platform::defWindowProc, nullptr);
        window = platform::createWindow(0, "HandOffTest", "receiver", 0, 0, 0, 10, 10, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(UP_ReceiveDataForWindow(window, kHandOffMessage), 1);
    }
    void TearDown() override {
        UP_StopReceivingData();
        schemereg::setPeerCheck(nullptr);
        platform::destroyWindow(window);
        platform::discardPostedMessages();
    }
    std::vector<unsigned char> pattern(std::uint32_t size) {
        std::vector<unsigned char> bytes(size);
        for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        return bytes;
    }
    // A posted hand-off, waited for at most a few seconds; its block is copied out and freed.
    std::optional<std::vector<unsigned char>> nextHandOff(int waitMs) {
        for (int waited = 0;; waited += 50) {
            MSG message;
            while (platform::peekMessage(&message, nullptr, 1)) {
                if (message.message != kHandOffMessage) continue;
                EXPECT_EQ(message.hwnd, window);
                auto* block = reinterpret_cast<unsigned char*>(message.wParam);
                std::vector<unsigned char> bytes(block, block + message.lParam);
                UP_FreeData(block);
                return bytes;
            }
            if (waited >= waitMs) return std::nullopt;
            platform::waitMessage(50);
        }
    }
    int sendFromAnotherProcess(UINT message, std::uint32_t size, bool toListener = false) {
        auto sender = platform::Process::start(HANDOFF_SENDER, {std::to_string(toListener ? 0 : platform::windowNumber(window)),
                                                                std::to_string(message), std::to_string(size)});
        return sender ? sender->wait() : -1;
    }
    // Writes raw bytes to the receiver and waits until it has closed the connection.
    void sendRaw(const std::vector<unsigned char>& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, schemereg::handOffAddress().name().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // the receiver may close before it has read everything
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char ignored[256];
        while (::read(fd, ignored, sizeof ignored) > 0) {
        }
        ::close(fd);
    }
    std::vector<unsigned char> header(std::intptr_t number, UINT message, std::uint32_t size) {
        std::vector<unsigned char> bytes(16);
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(number) >> (8 * i));
        for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<unsigned char>(message >> (8 * i));
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<unsigned char>(size >> (8 * i));
        return bytes;
    }

    testsupport::TemporaryFolder temporary;
    testsupport::ScopedSetting runtime{"XDG_RUNTIME_DIR", temporary.path().string()};
    HWND window = nullptr;
};

bool refuseEveryone(unsigned) { return false; }

}  // namespace

TEST_F(HandOff, BytesFromAnotherProcessArriveAsTheMessage) {
    ASSERT_EQ(sendFromAnotherProcess(kHandOffMessage, 1000), 0);
    EXPECT_EQ(nextHandOff(5000), pattern(1000));
    ASSERT_EQ(sendFromAnotherProcess(kHandOffMessage, schemereg::kMaxHandOff), 0);
    EXPECT_EQ(nextHandOff(5000), pattern(schemereg::kMaxHandOff));
    // The sender returns only after the receiver is done, so nothing more can arrive later.
    ASSERT_EQ(sendFromAnotherProcess(kHandOffMessage, 70 * 1024), 0);
    ASSERT_EQ(sendFromAnotherProcess(kHandOffMessage + 1, 10), 0);
    EXPECT_EQ(nextHandOff(0), std::nullopt);
}

TEST_F(HandOff, ASenderThatKnowsNoWindowReachesTheListeningOne) {
    ASSERT_EQ(sendFromAnotherProcess(kHandOffMessage, 300, true), 0);
    EXPECT_EQ(nextHandOff(5000), pattern(300));
    EXPECT_EQ(sendFromAnotherProcess(kHandOffMessage, 70 * 1024, true), 1);  // above the limit: refused
    EXPECT_EQ(nextHandOff(0), std::nullopt);
    UP_StopReceivingData();
    EXPECT_EQ(sendFromAnotherProcess(kHandOffMessage, 10, true), 1);  // nobody listens
}

TEST_F(HandOff, OnlyHandedBlocksAreFreed) {
    ASSERT_EQ(sendFromAnotherProcess(kHandOffMessage, 10, true), 0);
    MSG message{};
    for (int i = 0; i < 100 && !platform::peekMessage(&message, nullptr, 1); ++i) platform::waitMessage(50);
    ASSERT_EQ(message.message, kHandOffMessage);
    void* block = reinterpret_cast<void*>(message.wParam);
    EXPECT_TRUE(schemereg::isHandedBlock(block));
    UP_FreeData(block);
    EXPECT_FALSE(schemereg::isHandedBlock(block));
    UP_FreeData(block);  // twice: left alone
    char local[16] = {};
    EXPECT_FALSE(schemereg::isHandedBlock(local));
    UP_FreeData(local);  // not ours to free (the sanitizer would see a bad free)
}

TEST_F(HandOff, OwnWindowGetsNothing) {
    const auto bytes = pattern(10);
    UP_SendDataToWindow(window, kHandOffMessage, bytes.data(), 10);
    EXPECT_EQ(nextHandOff(0), std::nullopt);
}

TEST_F(HandOff, ReceiverRefusesWhatItDidNotAskFor) {
    const std::intptr_t own = platform::windowNumber(window);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool refusePeer;
        bool arrives;
    };
    auto with = [&](std::vector<unsigned char> head, std::uint32_t size) {
        auto body = pattern(size);
        head.insert(head.end(), body.begin(), body.end());
        return head;
    };
    const Case cases[] = {
        {"well formed", with(header(own, kHandOffMessage, 100), 100), false, true},
        {"another user", with(header(own, kHandOffMessage, 100), 100), true, false},
        {"70 KiB", with(header(own, kHandOffMessage, 70 * 1024), 70 * 1024), false, false},
        {"other message", with(header(own, 16, 100), 100), false, false},
        {"other window", with(header(own + 1000, kHandOffMessage, 100), 100), false, false},
        {"fewer bytes than announced", with(header(own, kHandOffMessage, 100), 99), false, false},
        {"half a header", std::vector<unsigned char>(7, 0), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        schemereg::setPeerCheck(c.refusePeer ? refuseEveryone : nullptr);
        sendRaw(c.bytes);
        EXPECT_EQ(nextHandOff(0), c.arrives ? std::optional(pattern(100)) : std::nullopt);
    }
}

TEST_F(HandOff, OnlyOneInstanceListens) {
    UP_StopReceivingData();
    // Another instance's socket, listening: it keeps it.
    const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, schemereg::handOffAddress().name().c_str());
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    EXPECT_EQ(UP_ReceiveDataForWindow(window, kHandOffMessage), 0);
    // Once that instance has ended, its socket file is left over and taken.
    ::close(other);
    ASSERT_TRUE(fs::exists(schemereg::handOffAddress().name()));
    ASSERT_EQ(UP_ReceiveDataForWindow(window, kHandOffMessage), 1);
    ASSERT_EQ(sendFromAnotherProcess(kHandOffMessage, 10), 0);
    EXPECT_EQ(nextHandOff(5000), pattern(10));
}

TEST_F(HandOff, ARuntimeFolderOfAnotherUserIsNotUsed) {
    // Another user could have left a socket of theirs there under the hand-off's name.
    const fs::path others = temporary.path() / "others";
    fs::create_directory(others);
    if (::getuid() != 0 || ::chown(others.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder away";
    UP_StopReceivingData();
    const testsupport::ScopedSetting elsewhere{"XDG_RUNTIME_DIR", others.string()};
    ASSERT_EQ(UP_ReceiveDataForWindow(window, kHandOffMessage), 1);
    EXPECT_TRUE(fs::is_empty(others));
    ASSERT_EQ(sendFromAnotherProcess(kHandOffMessage, 10), 0);
    EXPECT_EQ(nextHandOff(5000), pattern(10));
}

TEST_F(HandOff, SenderTellsNothingToAListenerOfAnotherUser) {
    UP_StopReceivingData();
    const std::string path = schemereg::handOffAddress().name();
    fs::remove(path);
    // The socket another user put where ours would be, once told apart by the check of the listener.
    const int squatter = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(squatter, 1), 0);
    schemereg::setPeerCheck(refuseEveryone);
    const auto bytes = pattern(10);
    // A window number of no window of this process: a hand-off to another instance.
    UP_SendDataToWindow(platform::windowFromNumber(platform::windowNumber(window) + 1000), kHandOffMessage, bytes.data(), 10);
    const int peer = ::accept4(squatter, nullptr, nullptr, SOCK_NONBLOCK);
    ASSERT_GE(peer, 0) << "the sender connected";
    char received[64];
    EXPECT_LE(::read(peer, received, sizeof received), 0) << "but wrote nothing";
    ::close(peer);
    ::close(squatter);
}
