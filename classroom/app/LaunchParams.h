#pragma once
// The launch text of the classroom: what follows the first '?' of the "zqclassroom" link the browser
// starts the program with ("addr=...&port=...&token=...&room=..."). Values are taken as they stand:
// no URL decoding, no trimming.
#include <cstdint>
#include <optional>
#include <string_view>

namespace classroom {

struct LaunchParams {
    char addr[64] = {};   // server host name or dotted address, NUL-terminated
    std::uint16_t port = 0;  // 1..65534
    char token[64] = {};  // the class's access token; never stored by the program
    std::uint32_t room = 0;

    // All four values set: the frame connects only then.
    bool complete() const { return addr[0] != '\0' && token[0] != '\0' && port != 0 && room != 0; }
};

// One "name=value" pair into out; false for a pair without '=', an unknown name or a value out of range.
bool ParseLaunchPair(std::string_view pair, LaunchParams& out);
// The whole text, pair by pair (out is written as the pairs go, so a failed parse may leave values set).
// A '&' at the very end ends the text; an empty pair elsewhere fails. True only when complete.
bool ParseLaunchText(std::string_view text, LaunchParams& out);

// The launch text of a command-line argument: the part after its first '?', none without one.
std::optional<std::string_view> launchTextOf(std::string_view url);

// The same values for a hand-off: the token compares without regard to letter case, the rest exactly.
bool sameLaunch(const LaunchParams& a, const LaunchParams& b);

}  // namespace classroom
