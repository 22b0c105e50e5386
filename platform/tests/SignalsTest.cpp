// Termination requests, in a child process each: the handlers are process-wide.
#include <gtest/gtest.h>
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals.h"

namespace {

// Runs body in a child and gives its wait status.
template <typename Body>
int inChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(StopSignals, TheFirstRequestIsRecordedTheSecondEndsTheProcess) {
    struct Case {
        int first;
        int second;
    };
    for (const Case c : {Case{SIGTERM, SIGINT}, Case{SIGINT, SIGINT}, Case{SIGHUP, SIGTERM}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        const int status = inChild([c] {
            if (platform::stopSignal() != 0) return 10;
            platform::watchStopSignals();
            ::raise(c.first);
            if (platform::stopSignal() != c.first) return 11;
            ::raise(c.second);
            return 12;  // not reached: the second request ends the process
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.second);
    }
}

TEST(StopSignals, TheDescriptorTurnsReadableWithTheFirstRequestOnly) {
    const int status = inChild([] {
        if (platform::stopSignalDescriptor() != -1) return 10;
        platform::watchStopSignals();
        pollfd wake{platform::stopSignalDescriptor(), POLLIN, 0};
        if (wake.fd < 0) return 11;
        if (::poll(&wake, 1, 0) != 0) return 12;  // nothing asked yet
        // The request comes from another process, whether before or during the poll.
        const pid_t self = ::getpid();
        const pid_t sender = ::fork();
        if (sender == 0) {
            ::kill(self, SIGTERM);
            ::_exit(0);
        }
        int ready = 0;
        do {
            ready = ::poll(&wake, 1, 10000);
        } while (ready < 0 && errno == EINTR);
        ::waitpid(sender, nullptr, 0);
        if (ready != 1 || (wake.revents & POLLIN) == 0) return 13;
        return platform::stopSignal() == SIGTERM ? 0 : 14;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
