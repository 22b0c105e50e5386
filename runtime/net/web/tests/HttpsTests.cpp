// HTTPS against "openssl s_server -WWW" on 127.0.0.1 with a certificate made for the test: verified
// against QEL_CA_FILE, refused when the certificate is not trusted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "WebTestSupport.h"
#include "net/web/HttpDownloader.h"
#include "net/web/HttpRequest.h"
#include "platform/http.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

extern char** environ;

namespace {

// Makes a single connection attempt to the loopback port and closes it again, so it reports only
// whether something is listening at this moment. Both the start-up wait and running() rely on it.
bool canConnect(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return ok;
}

// s_server serving the files of a temporary folder; stopped by its process id.
class TlsServer {
public:
    // Does not throw or assert when a step fails. If openssl cannot make the certificate or cannot
    // be started, pid_ stays 0 and running() returns false, so a test must check running() before
    // it uses base().
    TlsServer() {
        const std::string dir = folder_.path().string();
        const std::string make = "cd " + dir +
                                 " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2"
                                 " -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
                                 " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        folder_.write("hello.txt", "secure hello");
        port_ = webtest::closedPort();
        const std::string accept = "127.0.0.1:" + std::to_string(port_);
        const std::string cert = dir + "/cert.pem";
        const std::string key = dir + "/key.pem";
        const char* argv[] = {"openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", cert.c_str(),
                              "-key", key.c_str(), "-WWW", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With -WWW the server looks up requested paths in its working folder, so the child has to
        // start inside the temporary folder. Changing the folder as a spawn action leaves the test
        // process's own folder alone.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // After a failed spawn the content of pid_ is unspecified, so it is put back to 0, the
        // value the destructor and running() take as "no server".
        if (posix_spawnp(&pid_, "openssl", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // Polls for at most 500 * 10 ms = 5 s, because the process exists before it listens. A
        // failed spawn skips the wait.
        for (int i = 0; i < 500 && pid_ > 0 && !canConnect(port_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TlsServer() {
        // The guard matters: kill with process id 0 would signal the test's own process group.
        // waitpid reaps the child, and it runs before folder_ is destroyed, so the server has
        // ended when its files go.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0 && canConnect(port_); }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string caFile() const { return folder_ / "cert.pem"; }

private:
    testsupport::TemporaryFolder folder_;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace

TEST(net_httprequest, HttpsIsVerifiedAgainstTheTrustedCertificate) {
    TlsServer server;
    ASSERT_TRUE(server.running());
    {
        // The setting lasts only for this block. The request after it must run without it, or it
        // would be verified as well.
        testsupport::ScopedSetting trusted("QEL_CA_FILE", server.caFile());
        auto request = std::make_unique<HttpRequest>();
        ASSERT_EQ(request->sendRequest((server.base() + "/hello.txt").c_str(), 1, "a"), 1)
            << request->getLastError();
        EXPECT_STREQ(request->getResponseText(), "secure hello");
    }
    auto untrusted = std::make_unique<HttpRequest>();
    EXPECT_EQ(untrusted->sendRequest((server.base() + "/hello.txt").c_str(), 1, "a"), 0);
    EXPECT_EQ(untrusted->getLastError(), platform::http::kErrorInvalidCa);
    EXPECT_EQ(untrusted->getResponseLength(), 0);
}

TEST(net_download, HttpsDownloadNeedsATrustedCertificate) {
    TlsServer server;
    ASSERT_TRUE(server.running());
    // Here the refusal is tried first, before the setting exists; trusted then stays set until the
    // test ends, covering both openUrl and the reads.
    HttpDownloader untrusted;
    EXPECT_EQ(untrusted.openUrl((server.base() + "/hello.txt").c_str(), nullptr), HttpDownloader::kOpenFailed);
    testsupport::ScopedSetting trusted("QEL_CA_FILE", server.caFile());
    HttpDownloader downloader;
    ASSERT_EQ(downloader.openUrl((server.base() + "/hello.txt").c_str(), nullptr), 0);
    char block[64] = {};
    std::string got;
    int n = 0;
    while ((n = downloader.read(block, sizeof block)) > 0) got.append(block, static_cast<std::size_t>(n));
    // The loop also ends on a negative result, so this check tells a proper end of the body from a
    // read error.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, "secure hello");
}
