#pragma once
// The header lines of an HTTP exchange as libcurl hands them over, one line per call: what is kept is
// the final response's status line and headers (an interim 1xx or a followed redirect starts them again).
#include <strings.h>

#include <cstdlib>
#include <string>

namespace platform::http {

struct HeaderCollector {
    // More than this of one response's headers is dropped (WinINet's answer buffer held as much).
    static constexpr std::size_t kMaxKept = 100000;
    std::string headers;
    long lineStatus = 0;
    bool hasLocation = false;
    bool finalSeen = false;

    void line(const char* data, std::size_t size) {
        std::string text(data, size);
        if (text.rfind("HTTP/", 0) == 0) {
            headers.clear();
            hasLocation = false;
            finalSeen = false;
            const std::size_t blank = text.find(' ');
            lineStatus = blank == std::string::npos ? 0 : std::strtol(text.c_str() + blank + 1, nullptr, 10);
        } else if (text.size() >= 9 && strncasecmp(text.c_str(), "location:", 9) == 0) {
            hasLocation = true;
        }
        if (headers.size() < kMaxKept) headers.append(text, 0, kMaxKept - headers.size());
        if (text == "\r\n" || text == "\n") {
            const bool interim = lineStatus >= 100 && lineStatus < 200;
            const bool redirect = lineStatus >= 300 && lineStatus < 400 && hasLocation;
            if (!interim && !redirect) {
                finalSeen = true;
            }
        }
    }
};

}  // namespace platform::http
