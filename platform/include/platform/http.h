#pragma once
// HTTP(S) client transfers in place of WinINet. Errors are reported as WinINet's numbers, which the
// runtime hands to scripts (getLastError). TLS is verified against the system's authorities plus the
// file named by QEL_CA_FILE. Loopback addresses never go through a proxy.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform::http {

// WinINet error numbers.
inline constexpr int kErrorTimeout = 12002;
inline constexpr int kErrorInternal = 12004;
inline constexpr int kErrorInvalidUrl = 12005;
inline constexpr int kErrorUnrecognizedScheme = 12006;
inline constexpr int kErrorNameNotResolved = 12007;
inline constexpr int kErrorCancelled = 12017;
inline constexpr int kErrorCannotConnect = 12029;
inline constexpr int kErrorConnectionAborted = 12030;
inline constexpr int kErrorInvalidCa = 12045;
inline constexpr int kErrorSecurityChannel = 12157;
inline constexpr int kErrorRedirectFailed = 12156;

// A server that does not accept within the connect time, or sends nothing for the stall time, fails
// the transfer with kErrorTimeout (libcurl would wait for ever). Tests shorten both.
inline constexpr long kDefaultConnectMs = 30000;
inline constexpr long kDefaultStallMs = 60000;
PLATFORM_API void setTimeouts(long connectMs, long stallMs);
PLATFORM_API void resetTimeouts();

// Asked between waits (at least every 100 ms); true ends the transfer with kErrorCancelled.
using StopCheck = std::function<bool()>;
// Asked with the whole address of every redirect before it is followed; false ends the transfer with
// kErrorRedirectFailed.
using RedirectCheck = std::function<bool(const std::string& url)>;

struct Exchange {
    std::string url;
    std::string method = "GET";  // "GET" or "POST"
    std::string agent;
    std::vector<std::string> headers;  // "Name: value" lines without CR LF
    std::string body;                  // sent with POST
    bool http10 = true;
    StopCheck stop;
    RedirectCheck redirect;  // empty: every http(s) redirect is followed
    // Every piece of the final response's body, as it arrives.
    std::function<void(const char* data, std::size_t size)> onBody;
};

struct ExchangeResult {
    int error = 0;           // 0, or a WinINet error number
    long status = 0;         // of the final response (after redirects)
    std::string headers;     // the final response's status line and headers, CR LF lines, blank line last
};

// One blocking request; redirects are followed and chunked bodies decoded.
PLATFORM_API ExchangeResult perform(const Exchange& exchange);

// A GET whose body is read piece by piece by the caller: open waits for the final response's headers,
// read hands out the body. No thread of its own: the transfer advances inside open and read.
class PLATFORM_API Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // 0 once the final headers are in, else a WinINet error number.
    int open(const std::string& url, const std::string& agent, const std::vector<std::string>& headers,
             StopCheck stop, RedirectCheck redirect = {});
    // The redirect address the check refused, empty when none was.
    std::string refusedRedirect() const;
    long status() const;
    // The announced body length, -1 when the response has none.
    std::int64_t contentLength() const;
    // Bytes (> 0) up to max, 0 at the end of a complete body, or minus a WinINet error number
    // (a body shorter than announced is kErrorConnectionAborted).
    int read(char* buffer, int max);
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::http
