// HttpDownloader reading a 16 MB file from nginx on 127.0.0.1 in 10240-byte reads (as the source
// updater reads), next to one plain libcurl transfer of the same file. The figure that matters is the
// ratio of the two rates. nginx runs in a temporary prefix on a free port and is stopped by its process
// id at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/web/HttpDownloader.h"
#include "testsupport/NginxServer.h"

namespace {

constexpr std::size_t kFileSize = 16 * 1024 * 1024;

// nginx's prefix folder, removed at the end.
class TemporaryPrefix {
public:
    TemporaryPrefix() {
        char pattern[] = "/tmp/qel-bench-nginx-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TemporaryPrefix() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class Nginx {
public:
    Nginx() : server_(folder_.path()) {
        std::ofstream(server_.root() / "big.bin", std::ios::binary) << std::string(kFileSize, 'q');
    }
    std::string url() const { return server_.base() + "/big.bin"; }

private:
    TemporaryPrefix folder_;
    testsupport::NginxServer server_;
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
