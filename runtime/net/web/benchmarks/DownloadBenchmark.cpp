// HttpDownloader reading a 16 MB file from nginx on 127.0.0.1 in 10240-byte reads (as the source
// updater reads), next to one plain libcurl transfer of the same file. The figure that matters is the
// ratio of the two rates. nginx runs in a temporary prefix on a free port and is stopped by its process
// id at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "net/web/HttpDownloader.h"
#include "testsupport/LoopbackPort.h"

extern char** environ;

namespace {

constexpr std::size_t kFileSize = 16 * 1024 * 1024;


// The shared test peer's configuration, on the given port: foreground, one worker, files from www/.
std::string nginxConf(int port) {
    return "daemon off; master_process off; worker_processes 1; pid nginx.pid; error_log stderr warn;\n"
           "events { worker_connections 64; }\n"
           "http { access_log off; client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;\n"
           "  uwsgi_temp_path tmp; scgi_temp_path tmp; types { application/octet-stream bin; }\n"
           "  server { listen 127.0.0.1:" +
           std::to_string(port) + "; root www; } }\n";
}

class Nginx {
public:
    Nginx() {
        char pattern[] = "/tmp/qel-bench-nginx-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        std::filesystem::create_directories(folder_ + "/www");
        std::filesystem::create_directories(folder_ + "/tmp");
        std::ofstream(folder_ + "/www/big.bin", std::ios::binary) << std::string(kFileSize, 'q');
        port_ = testsupport::unusedLoopbackPort();
        std::ofstream(folder_ + "/nginx.conf") << nginxConf(port_);
        const std::string prefix = folder_ + "/";
        const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", "nginx.conf", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "/usr/sbin/nginx", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.bin"; }

private:
    std::string folder_;
    pid_t pid_ = 0;
    int port_ = 0;
};

Nginx& server() {
    static Nginx nginx;
    return nginx;
}

void HttpDownloaderReads(benchmark::State& state) {
    char block[HttpDownloader::kMaxBlock];
    for (auto _ : state) {
        HttpDownloader downloader;
        if (downloader.openUrl(server().url().c_str(), nullptr) != 0) {
            state.SkipWithError("no server");
            return;
        }
        std::size_t total = 0;
        int n = 0;
        while ((n = downloader.read(block, sizeof block)) > 0) total += static_cast<std::size_t>(n);
        if (n != 0 || total != kFileSize) state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void PlainCurlTransfer(benchmark::State& state) {
    for (auto _ : state) {
        CURL* easy = curl_easy_init();
        std::size_t total = 0;
        curl_easy_setopt(easy, CURLOPT_URL, server().url().c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                         +[](char*, std::size_t size, std::size_t count, void* sum) -> std::size_t {
                             *static_cast<std::size_t*>(sum) += size * count;
                             return size * count;
                         });
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &total);
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (code != CURLE_OK || total != kFileSize) state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

}  // namespace

BENCHMARK(HttpDownloaderReads)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(PlainCurlTransfer)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
