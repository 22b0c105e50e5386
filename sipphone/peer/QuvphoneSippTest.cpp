// Quvphone.dll in the test host against SIPp on 127.0.0.1: registration with a challenge and a
// password, a refusing registrar, a challenged INVITE, refusals acknowledged, calls coming in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peer/SippRunner.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone::peer {
namespace {

long long nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The test host as a child: commands to its stdin, its lines read back with a time limit.
class Host {
public:
    explicit Host(std::uint16_t serverPort) {
        const char* program = std::getenv("QEL_QUVPHONE_HOST");
        const char* folder = std::getenv("QEL_PROGRAM_DIR");
        if (!program || !folder) return;
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        std::vector<std::string> args = {program, std::string(folder) + "/Quvphone.dll", std::to_string(serverPort)};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toHost_ = in[1];
        fromHost_ = out[0];
        const std::string first = waitFor("port ", 5000);
        if (!first.empty()) port_ = static_cast<std::uint16_t>(std::stoi(first.substr(5)));
    }
    ~Host() {
        if (toHost_ >= 0) ::close(toHost_);
        if (pid_ > 0) {
            // Closing stdin ends it; a stalled host is killed after a second.
            for (int i = 0; i < 100; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                ::usleep(10000);
            }
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (fromHost_ >= 0) ::close(fromHost_);
    }
    std::uint16_t port() const { return port_; }

    // Sends a command and returns its result ("ok <command> <result>").
    int command(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(toHost_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -100;
        const std::string word = line.substr(0, line.find(' '));
        const std::string answer = waitFor("ok " + word + " ", 5000);
        return answer.empty() ? -100 : std::stoi(answer.substr(4 + word.size()));
    }
    // The first line beginning with prefix within the time, or "" (lines before it are kept).
    std::string waitFor(const std::string& prefix, int withinMs) {
        const long long end = nowMs() + withinMs;
        for (;;) {
            for (std::size_t at; (at = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                lines_.push_back(line);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const long long left = end - nowMs();
            if (left <= 0 || fromHost_ < 0) return {};
            pollfd entry{fromHost_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[1024];
            const ssize_t got = ::read(fromHost_, buffer, sizeof buffer);
            if (got <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    bool saw(const std::string& prefix) const {
        for (const std::string& line : lines_)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::string transcript() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

private:
    pid_t pid_ = -1;
    int toHost_ = -1, fromHost_ = -1;
    std::uint16_t port_ = 0;
    std::string pending_;
    std::vector<std::string> lines_;
};

class QuvphoneSipp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/sipp")) GTEST_SKIP() << "SIPp (sip-tester) is not installed";
        ASSERT_TRUE(std::getenv("QEL_TEST_DATA"));
        ASSERT_TRUE(std::getenv("QEL_QUVPHONE_HOST"));
        sippPort_ = unusedUdpPort();
        mediaPort_ = unusedUdpPort();
    }
    // The scenario copied into the folder as scenario.xml, a word replaced when asked.
    void scenario(const std::string& file, const std::string& word = {}, const std::string& by = {}) {
        std::string text = testsupport::readFile(std::string(std::getenv("QEL_TEST_DATA")) + "/" + file);
        if (!word.empty()) text.replace(text.find(word), word.size(), by);
        folder_.write("scenario.xml", text);
        folder_.write("tone.ul", std::string(1600, '\x7f'));
    }
    bool startUas(int calls, std::vector<std::string> extra = {}) {
        auto args = Sipp::uasArguments("scenario.xml", sippPort_, mediaPort_, calls);
        args.insert(args.end(), extra.begin(), extra.end());
        sipp_ = std::make_unique<Sipp>(folder_.path(), args);
        return sipp_->waitListening(sippPort_, mediaPort_);
    }
    bool startUac(std::uint16_t hostPort) {
        sipp_ = std::make_unique<Sipp>(folder_.path(), std::vector<std::string>{
            "-sf", "scenario.xml", "127.0.0.1:" + std::to_string(hostPort), "-i", "127.0.0.1", "-p",
            std::to_string(sippPort_), "-mi", "127.0.0.1", "-mp", std::to_string(mediaPort_), "-m", "1",
            "-nostdin", "-timeout", "30", "-timeout_error"});
        return true;
    }
    // Init, password, both server slots and the account alice: the first REGISTER leaves.
    static void setUpPhone(Host& host, int codecMode = 2) {
        ASSERT_NE(host.port(), 0) << "the test host did not start";
        ASSERT_EQ(host.command("init " + std::to_string(codecMode)), 1);
        ASSERT_EQ(host.command("password secret"), 1);
        ASSERT_EQ(host.command("direction 2 127.0.0.1"), 1);
        ASSERT_EQ(host.command("direction 1 127.0.0.1"), 1);
        ASSERT_EQ(host.command("account 2 Alice alice"), 1);
    }
    void expectSippSucceeded() {
        ASSERT_TRUE(sipp_->exited(5000)) << log();
        EXPECT_EQ(sipp_->status(), 0) << log();
    }
    std::string log() { return testsupport::readFile(folder_.path() / "sipp.log"); }

    testsupport::TemporaryFolder folder_;
    std::unique_ptr<Sipp> sipp_;
    std::uint16_t sippPort_ = 0, mediaPort_ = 0;
};

TEST_F(QuvphoneSipp, RegistersWithThePasswordCallsAndHangsUp) {
    scenario("sipp-uas-register-invite.xml");
    ASSERT_TRUE(startUas(2)) << log();
    Host host(sippPort_);
    setUpPhone(host);
    ASSERT_EQ(host.command("call Bob 8002"), 1);
    EXPECT_NE(host.waitFor("event 1129 200", 5000), "") << host.transcript() << log();
    ASSERT_EQ(host.command("stop"), 1);
    expectSippSucceeded();
    EXPECT_FALSE(host.saw("event 1124")) << "the challenge answered with the password\n" << host.transcript();
}

TEST_F(QuvphoneSipp, RefusingRegistrarRaises1124With403) {
    scenario("sipp-uas-register-403.xml");
    ASSERT_TRUE(startUas(1)) << log();
    Host host(sippPort_);
    setUpPhone(host);
    EXPECT_EQ(host.waitFor("event 1124", 5000), "event 1124 403 0") << host.transcript();
    expectSippSucceeded();
}

TEST_F(QuvphoneSipp, ChallengedInviteIsAnsweredAndTheCallEnded) {
    scenario("sipp-uas-challenge-invite.xml");
    ASSERT_TRUE(startUas(2)) << log();
    Host host(sippPort_);
    setUpPhone(host);
    ASSERT_EQ(host.command("call Bob 8002"), 1);
    EXPECT_NE(host.waitFor("event 1129 200", 5000), "") << host.transcript() << log();
    ASSERT_EQ(host.command("stop"), 1);
    expectSippSucceeded();
    EXPECT_FALSE(host.saw("event 1127")) << host.transcript();
}

TEST_F(QuvphoneSipp, RefusalsAreAcknowledgedWithTheInvitesBranch) {
    struct Case {
        const char* status;
        const char* event;
    } cases[] = {{"486", "event 1140 486 0"}, {"480", "event 1127 480 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        sippPort_ = unusedUdpPort();
        mediaPort_ = unusedUdpPort();
        scenario("sipp-uas-refuse.xml", "REFUSAL_STATUS", c.status);
        ASSERT_TRUE(startUas(2, {"-trace_msg", "-message_file", "messages.log"})) << log();
        Host host(sippPort_);
        setUpPhone(host);
        ASSERT_EQ(host.command("call Bob 8002"), 1);
        EXPECT_EQ(host.waitFor(std::string(c.event).substr(0, 10), 5000), c.event) << host.transcript();
        expectSippSucceeded();
        const std::string messages = testsupport::readFile(folder_.path() / "messages.log");
        const std::size_t invite = messages.find("INVITE sip:8002@127.0.0.1 SIP/2.0");
        const std::size_t ack = messages.find("ACK sip:8002@127.0.0.1 SIP/2.0");
        ASSERT_NE(invite, std::string::npos) << messages;
        ASSERT_NE(ack, std::string::npos) << messages;
        auto branchAfter = [&](std::size_t at) {
            const std::size_t start = messages.find("branch=", at);
            return messages.substr(start, messages.find_first_of("\r\n;", start) - start);
        };
        EXPECT_EQ(branchAfter(ack), branchAfter(invite));
        const std::size_t ackEnd = messages.find("\r\n\r\n", ack);
        EXPECT_NE(messages.substr(ack, ackEnd - ack).find("Max-Forwards: 0"), std::string::npos) << messages;
        sipp_.reset();
    }
}

TEST_F(QuvphoneSipp, IncomingCallIsAnsweredWithG729AndEndedByTheCaller) {
    scenario("sipp-uac-call-in.xml");
    Host host(sippPort_);
    setUpPhone(host);
    ASSERT_TRUE(startUac(host.port()));
    EXPECT_EQ(host.waitFor("event 1148", 5000), "event 1148 \"8003\" \"Carol\"") << host.transcript() << log();
    ASSERT_EQ(host.command("answer"), 1);
    EXPECT_EQ(host.waitFor("event 1130", 5000), "event 1130 0 0") << host.transcript() << log();
    expectSippSucceeded();
}

TEST_F(QuvphoneSipp, G729OnlyPhoneRefusesAPcmuOffer) {
    scenario("sipp-uac-pcmu-only.xml");
    Host host(sippPort_);
    setUpPhone(host, 0);
    ASSERT_TRUE(startUac(host.port()));
    expectSippSucceeded();
    EXPECT_FALSE(host.saw("event 1148")) << host.transcript();
}

}  // namespace
}  // namespace sipphone::peer
