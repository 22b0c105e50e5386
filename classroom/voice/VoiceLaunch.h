#pragma once
// The voice program's launch text, "addr=%s&port=%u&token=%s&userid=%u": taken from the first
// argument when one is given (a start by hand), else from the first line of standard input (the room
// control writes it there, so the token is on no command line other users can read).
#include <cstdint>
#include <string>
#include <string_view>

namespace voice {

struct VoiceLaunch {
    char addr[64] = {};   // the voice server's dotted address, at most 63 characters
    std::uint16_t port = 0;  // 1..65534
    char token[66] = {};  // at most 63 characters are taken; the login uses at most 40
    std::uint32_t userid = 0;
};

// Parts separated by '&' (an empty remainder after a final '&' ends the list), each "name=value" with
// the name in any case. A part without '=', with another name or with a value out of bounds stops the
// parse and gives false; the values read before it stay.
bool parseVoiceLaunch(std::string_view text, VoiceLaunch& out);
// All four values set and the token fits the login: the voice thread may start.
bool launchReady(const VoiceLaunch& launch);
// The launch line from standard input: the first line, without its CR or LF, at most 1023 bytes.
std::string readLaunchLine(int fd);
// The text the room control writes for one voice port.
std::string formatVoiceLaunch(std::string_view addr, std::uint16_t port, std::string_view token,
                              std::uint32_t userid);

}  // namespace voice
