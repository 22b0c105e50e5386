// Sockets between processes of one user: where they live, who may stay listening, who is trusted, and
// that no wait for a peer is longer than asked.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>  // brings std::chrono; <chrono> itself has a literal GBK cannot hold

#include "platform/localsocket.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

using namespace platform::local;
using testsupport::ScopedSetting;
using testsupport::TemporaryFolder;

namespace {

std::string uniqueName(const char* what) { return std::string("qel-test-") + what + "-" + std::to_string(::getpid()); }

bool refuseEveryone(unsigned) { return false; }

// A socket file as a listener that was killed leaves it: bound, then closed without removing it.
void leaveStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Connects, sends one byte and takes the one-byte answer; '?' when none came.
char ask(const Address& address, char request) {
    const int fd = connectStream(address);
    if (fd < 0) return '?';
    char answer = '?';
    if (!writeAll(fd, &request, 1) || !readAll(fd, &answer, 1, 2000)) answer = '?';
    ::close(fd);
    return answer;
}

// Answers each request with its byte plus one, and 'U' for a peer the users check refuses.
struct EchoListener {
    TrustedUsers users;
    Listener listener;
    bool start(const Address& address) {
        return listener.start(address, [this](int peer) {
            char request = 0;
            if (!readAll(peer, &request, 1, 2000)) return;
            const char answer = users.trustsPeer(peer) ? static_cast<char>(request + 1) : 'U';
            writeAll(peer, &answer, 1);
        });
    }
};

}  // namespace

TEST(LocalAddress, PerUserNamesAFileOnlyInAFolderOfThisUser) {
    TemporaryFolder folder;
    const std::string name = uniqueName("where");
    const std::string plainFile = folder.write("plain", "");
    const std::string othersFolder = folder / "others";
    std::filesystem::create_directory(othersFolder);
    const bool canGiveAway = ::getuid() == 0 && ::chown(othersFolder.c_str(), 65534, 65534) == 0;
    const std::string deepFolder = folder / std::string(100, 'd');
    std::filesystem::create_directory(deepFolder);
    struct Case {
        const char* what;
        std::optional<std::string> runtime;
        std::optional<std::string> file;  // nothing: the abstract name
    } cases[] = {
        {"own folder", folder.path().string(), folder / name},
        {"no setting", std::nullopt, std::nullopt},
        {"relative path", std::string("relative"), std::nullopt},
        {"missing folder", folder / "missing", std::nullopt},
        {"a file, not a folder", plainFile, std::nullopt},
        {"path longer than an address", deepFolder, std::nullopt},
        {"another user's folder", othersFolder, canGiveAway ? std::nullopt : std::optional(othersFolder + "/" + name)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedSetting setting("XDG_RUNTIME_DIR", c.runtime.value_or(""));
        if (!c.runtime) ::unsetenv("XDG_RUNTIME_DIR");
        const Address address = Address::perUser(name);
        EXPECT_EQ(address.isFile(), c.file.has_value());
        EXPECT_EQ(address.name(), c.file.value_or(name));
    }
}

TEST(LocalAddress, FileAndAbstractNamesKeepToWhatAnAddressHolds) {
    EXPECT_FALSE(Address::file(""));
    EXPECT_FALSE(Address::file("/" + std::string(107, 'a')));
    ASSERT_TRUE(Address::file("/" + std::string(106, 'a')));
    EXPECT_TRUE(Address::file("/" + std::string(106, 'a'))->isFile());
    const Address cut = Address::abstract(std::string(200, 'n'));
    EXPECT_FALSE(cut.isFile());
    EXPECT_EQ(cut.name(), std::string(107, 'n'));
}

TEST(LocalListener, OneLiveListenerAnAddressAndNothingLeftAfterIt) {
    TemporaryFolder folder;
    const std::string path = folder / "listen";
    struct Case {
        const char* what;
        Address address;
    } cases[] = {{"socket file", *Address::file(path)}, {"abstract name", Address::abstract(uniqueName("listen"))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EchoListener first;
        ASSERT_TRUE(first.start(c.address));
        if (c.address.isFile()) {
            struct stat status{};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(ask(c.address, 'a'), 'b');
        EXPECT_EQ(ask(c.address, 'x'), 'y');
        EchoListener second;
        EXPECT_FALSE(second.start(c.address));
        EXPECT_EQ(ask(c.address, 'a'), 'b');  // the first still answers
        first.listener.stop();
        EXPECT_EQ(connectStream(c.address), -1);
        EXPECT_FALSE(std::filesystem::exists(path));
        // Once the first is gone the name is free again.
        EXPECT_TRUE(second.start(c.address));
        EXPECT_EQ(ask(c.address, 'a'), 'b');
    }
}

TEST(LocalListener, AFileLeftByAListenerThatEndedIsReplaced) {
    TemporaryFolder folder;
    const std::string path = folder / "stale";
    leaveStaleSocket(path);
    ASSERT_TRUE(std::filesystem::exists(path));
    EchoListener listener;
    ASSERT_TRUE(listener.start(*Address::file(path)));
    EXPECT_EQ(ask(*Address::file(path), 'p'), 'q');
}

TEST(LocalPeers, OnlyTheUsersTheCheckAllowsAreTrusted) {
    const Address address = Address::abstract(uniqueName("peers"));
    EchoListener listener;
    ASSERT_TRUE(listener.start(address));
    EXPECT_EQ(ask(address, 'a'), 'b');
    listener.users.set(refuseEveryone);
    EXPECT_EQ(ask(address, 'a'), 'U');
    listener.users.set(nullptr);
    EXPECT_EQ(ask(address, 'a'), 'b');

    const int fd = connectStream(address);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(peerUser(fd), ::getuid());
    EXPECT_TRUE(TrustedUsers().trustsPeer(fd));
    ::close(fd);
    EXPECT_FALSE(peerUser(-1));
    EXPECT_FALSE(TrustedUsers().trustsPeer(-1));
}

TEST(LocalPeers, AProcessOfAnotherUserIsNotTrusted) {
    if (::getuid() != 0) GTEST_SKIP() << "a process of another user needs root to start";
    const Address address = Address::abstract(uniqueName("other-user"));
    EchoListener listener;
    ASSERT_TRUE(listener.start(address));
    // The child becomes the user "nobody", asks, and exits with the answer it got.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        ::_exit(ask(address, 'a'));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 'U');
}

TEST(LocalWaits, ReadsWaitNoLongerThanAskedAndWritesNeverRaiseASignal) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    char bytes[4] = {};
    // Nothing comes: false once the wait is over, not before and not much later.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(readAll(pair[0], bytes, 1, 100));
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(95));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    // Bytes in two parts, the second a moment later: all four arrive.
    ASSERT_TRUE(writeAll(pair[1], "ab", 2));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeAll(pair[1], "cd", 2);
    });
    EXPECT_TRUE(readAll(pair[0], bytes, 4, 2000));
    later.join();
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    // The peer ends after two of four bytes: false at once, without waiting out the timeout.
    ASSERT_TRUE(writeAll(pair[1], "ef", 2));
    ::close(pair[1]);
    const auto cut = std::chrono::steady_clock::now();
    EXPECT_FALSE(readAll(pair[0], bytes, 4, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - cut, std::chrono::milliseconds(1000));
    // Writing to a peer that has gone is an error, not SIGPIPE.
    EXPECT_FALSE(writeAll(pair[0], "gh", 2));
    ::close(pair[0]);
}

TEST(LocalDatagrams, ANameHasOneOwnerAndEachDatagramItsSender) {
    const Address address = Address::abstract(uniqueName("event"));
    int error = -1;
    const int owner = bindDatagram(address, error);
    ASSERT_GE(owner, 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(bindDatagram(address, error), -1);
    EXPECT_EQ(error, EADDRINUSE);

    char byte = 0;
    EXPECT_FALSE(receiveDatagram(owner, &byte, 1));  // none waits: no wait either
    sendDatagram(address, "\x01", 1);
    sendDatagram(address, "xyz", 3);
    std::optional<Datagram> got = receiveDatagram(owner, &byte, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size, 1u);
    EXPECT_EQ(byte, '\x01');
    EXPECT_EQ(got->sender, ::getuid());
    got = receiveDatagram(owner, &byte, 1);  // longer than the room: cut
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size, 1u);
    EXPECT_EQ(byte, 'x');
    EXPECT_FALSE(receiveDatagram(owner, &byte, 1));

    // The name goes with its socket.
    ::close(owner);
    const int next = bindDatagram(address, error);
    EXPECT_GE(next, 0);
    if (next >= 0) ::close(next);
}
