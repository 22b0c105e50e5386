// Termination requests, in a child process each: the handlers are process-wide.
#include <gtest/gtest.h>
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
