// The single-instance event between elements of this process and of child processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qel2ex/SingletonEvent.h"

namespace {

// Counts the callbacks of one element. The event's name is the element's source text, set here
// because the first update() already uses it.
class CountingEvent : public Qel2Ex_SingletonEvent {
public:
    explicit CountingEvent(const std::string& name) { setSrc(name.c_str()); }
    void OnEventNew() override { ++created; }
    void OnEventMore() override { ++more; }
    void OnEventNotify() override { ++notified; }
    int created = 0;
    int more = 0;
    int notified = 0;
};

// A name no other test process uses.
std::string uniqueName(const char* what) { return std::string("qel2ex-test-") + what + "-" + std::to_string(getpid()); }

TEST(SingletonEvent, SecondElementSignalsTheFirst) {
    const std::string name = uniqueName("same");
    CountingEvent first(name);
    first.update();  // the first pass creates the event
    EXPECT_EQ(first.created, 1);
    EXPECT_TRUE(first.ownsEvent());
    first.update();
    // Creating the event does not notify its own creator.
    EXPECT_EQ(first.notified, 0);

    CountingEvent second(name);
    // The name is taken, so this pass counts as "more", leaves the event with the first element
    // and signals it.
    second.update();
    EXPECT_EQ(second.more, 1);
    EXPECT_EQ(second.created, 0);
    EXPECT_FALSE(second.ownsEvent());
    // An automatic-reset event reports the signal once.
    first.update();
    first.update();
    EXPECT_EQ(first.notified, 1);
}

TEST(SingletonEvent, LongNamesThatShareTheirBeginningAreDifferentEvents) {
    // A Unix socket address has room for 108 bytes on Linux, so the differing endings lie beyond
    // it. A name simply cut to fit would turn both into one event.
    const std::string common = uniqueName("long") + std::string(200, 'x');
    CountingEvent first(common + "-one");
    first.update();
    CountingEvent second(common + "-two");
    second.update();
    EXPECT_EQ(second.created, 1) << "a long name took the event of another long name";
    EXPECT_EQ(second.more, 0);
    // The same long name is still the same event.
    CountingEvent again(common + "-one");
    again.update();
    EXPECT_EQ(again.more, 1);
    EXPECT_EQ(again.created, 0);
}

TEST(SingletonEvent, ManualResetStaysSignalled) {
    const std::string name = uniqueName("manual");
    CountingEvent first(name);
    // Set before the first update(), which creates the event.
    first.fun("manual", "true", nullptr);
    first.update();
    CountingEvent second(name);
    second.update();
    // Nothing resets the event, so the single signal is reported in each of the three passes.
    for (int pass = 0; pass < 3; ++pass) first.update();
    EXPECT_EQ(first.notified, 3);
}

TEST(SingletonEvent, WithoutDeleteMoreBothAreNew) {
    const std::string name = uniqueName("keep");
    CountingEvent first(name);
    first.update();
    CountingEvent second(name);
    // With this off, the second element counts as new although the name is in use, and the first
    // gets no signal.
    EXPECT_EQ(second.fun("del_more", "false", nullptr), 1);
    second.update();
    EXPECT_EQ(second.created, 1);
    EXPECT_EQ(second.more, 0);
    first.update();
    EXPECT_EQ(first.notified, 0);
}

TEST(SingletonEvent, SecondProcessIsTheMoreOne) {
    const std::string name = uniqueName("process");
    CountingEvent first(name);
    first.update();
    // Forked only after the first pass, so the event surely exists when the child looks for it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CountingEvent second(name);
        second.update();
        // The result travels as the exit code. _exit runs no destructors, so the child's copy of
        // first is not torn down and the test runner's own exit work is not repeated.
        _exit(second.more == 1 && second.created == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    first.update();
    EXPECT_EQ(first.notified, 1);
}

TEST(SingletonEvent, AKilledFirstInstanceLeavesNoEventBehind) {
    const std::string name = uniqueName("killed");
    // The pipe makes the parent wait until the child has created the event; otherwise the parent's
    // element could come first and be the new one.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CountingEvent first(name);
        first.update();
        const char byte = first.created == 1 ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        // Keeps the child alive, and with it the event, until it is killed.
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    {
        CountingEvent meanwhile(name);
        meanwhile.update();
        EXPECT_EQ(meanwhile.more, 1);
    }
    // SIGKILL leaves the child no chance to clean up, so the event has to vanish with the process
    // itself.
    kill(child, SIGKILL);
    // Waiting here makes sure the child is gone before the name is tried again.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    CountingEvent next(name);
    next.update();
    EXPECT_EQ(next.created, 1);
    EXPECT_TRUE(next.ownsEvent());
}

TEST(SingletonEvent, SignalsFromAnotherUserDoNotCount) {
    if (getuid() != 0) GTEST_SKIP() << "sending as another user needs root";
    const std::string name = uniqueName("stranger");
    CountingEvent first(name);
    first.update();
    ASSERT_TRUE(first.ownsEvent());
    // The child gives up its group before its user, because without root it could no longer change
    // the group.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another user sends one datagram to the first user's event address.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = "qel2-event-0-" + name;
        // The first byte of the path stays zero, which on Linux makes this an abstract name with
        // no file behind it.
        std::memcpy(address.sun_path + 1, text.data(), text.size());
        const char byte = 1;
        // Abstract names have no terminator: the length decides where the name ends, and trailing
        // zeros would make it another address.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
        _exit(sendto(fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&address), length) == 1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Without a datagram that was really sent, the zero count below would prove nothing. Exit code
    // 2 means the user could not be changed, 3 that sending failed.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stranger could not send";
    first.update();
    EXPECT_EQ(first.notified, 0);
}

}  // namespace
