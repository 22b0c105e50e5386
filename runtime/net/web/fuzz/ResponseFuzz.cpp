// Feeds arbitrary answer bytes the way libcurl hands them over: header lines one per call, then body
// pieces of a size the input chooses. Whatever arrives, the kept headers are those after the last
// status line and within their cap, and the request's body stays NUL-terminated within its buffer
// with its length counted exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "http_headers.h"
#include "net/web/HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t step = 1 + data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t headEnd = input.find("\r\n\r\n");
    const std::string head = headEnd == std::string::npos ? input : input.substr(0, headEnd + 4);
    const std::string body = headEnd == std::string::npos ? std::string() : input.substr(headEnd + 4);

    platform::http::HeaderCollector collector;
    std::size_t lastStatusLine = std::string::npos;
    for (std::size_t at = 0; at < head.size();) {
        std::size_t end = head.find('\n', at);
        end = end == std::string::npos ? head.size() : end + 1;
        if (head.compare(at, 5, "HTTP/") == 0) lastStatusLine = at;
        collector.line(head.data() + at, end - at);
        at = end;
    }
    if (collector.headers.size() > platform::http::HeaderCollector::kMaxKept) std::abort();
    if (lastStatusLine != std::string::npos) {
        const std::string expected = head.substr(lastStatusLine, platform::http::HeaderCollector::kMaxKept);
        if (collector.headers != expected) std::abort();
    }

    auto request = std::make_unique<HttpRequest>();
    std::size_t given = 0;
    for (std::size_t at = 0; at < body.size(); at += step) {
        const std::size_t piece = std::min(step, body.size() - at);
        request->appendResponseBytes(body.data() + at, piece);
        given += piece;
    }
    const std::size_t kept = std::min(given, static_cast<std::size_t>(HttpRequest::kBufferSize - 1));
    if (static_cast<std::size_t>(request->getResponseLength()) != kept) std::abort();
    if (request->getResponseText()[kept] != 0) std::abort();
    if (std::memcmp(request->getResponseText(), body.data(), kept) != 0) std::abort();
    return 0;
}
