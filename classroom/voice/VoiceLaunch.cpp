/*
 * Writes, reads and checks the one-line text that tells the voice program its server, port, token
 * and user. formatVoiceLaunch makes the line, readLaunchLine takes it from a descriptor and
 * parseVoiceLaunch fills the struct from it. Parsing accepts a text with parts left out, so
 * launchReady has to be asked before the values are used.
 */
#include "VoiceLaunch.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "VoiceProtocol.h"

namespace voice {

namespace {

bool nameIs(std::string_view name, const char* wanted) {
    // The lengths are compared first, as a view has no terminator and a mere prefix must not
    // match.
    return name.size() == std::strlen(wanted) && ::strncasecmp(name.data(), wanted, name.size()) == 0;
}

// A decimal number as the C library reads one: leading blanks, an optional sign, digits up to the
// first non-digit (none gives 0). Empty when it does not fit 32 bits.
std::optional<std::uint32_t> decimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Tested at each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // "-0" gives 0, while "-5" gives nothing.
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool copyText(std::string_view value, char* field, std::size_t limit) {
    // A text that is too long is refused, not cut. A zero byte is refused too, since the field
    // would then read as shorter than the value given.
    if (value.size() >= limit || value.find('\0') != std::string_view::npos) return false;
    std::memcpy(field, value.data(), value.size());
    field[value.size()] = '\0';
    return true;
}

bool parsePart(std::string_view part, VoiceLaunch& out) {
    // Split at the first '=', so "token=a=b" gives the token "a=b".
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = part.substr(0, equals);
    const std::string_view value = part.substr(equals + 1);
    if (nameIs(name, "addr")) return copyText(value, out.addr, 64);
    if (nameIs(name, "token")) return copyText(value, out.token, 64);
    if (nameIs(name, "port")) {
        const auto number = decimal(value);
        // An empty value reads as 0 and is refused here; an empty userid passes as 0 and is caught
        // by launchReady.
        if (!number || *number < 1 || *number > 65534) return false;
        out.port = static_cast<std::uint16_t>(*number);
        return true;
    }
    if (nameIs(name, "userid")) {
        const auto number = decimal(value);
        if (!number) return false;
        out.userid = *number;
        return true;
    }
    return false;
}

}  // namespace

// An empty text gives true and leaves out as it was. In "port=5000&&userid=7" the empty middle
// part gives false, with port already set to 5000. A name given twice keeps the later value.
bool parseVoiceLaunch(std::string_view text, VoiceLaunch& out) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view part = text.substr(0, amp);
        if (!parsePart(part, out)) return false;
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return true;
}

bool launchReady(const VoiceLaunch& launch) {
    return launch.addr[0] != '\0' && launch.token[0] != '\0' && launch.port != 0 && launch.userid != 0 &&
           std::strlen(launch.token) <= kTokenLimit;
}

// Reads byte by byte so that nothing after the newline is taken from fd. End of input or a read
// error also ends the line, with what came before it returned.
std::string readLaunchLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 1023) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line.push_back(c);
    }
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Values are written without escaping, so the token must hold no '&', at which parseVoiceLaunch
// would split it.
std::string formatVoiceLaunch(std::string_view addr, std::uint16_t port, std::string_view token,
                              std::uint32_t userid) {
    std::string text = "addr=";
    text.append(addr);
    text += "&port=" + std::to_string(port) + "&token=";
    text.append(token);
    text += "&userid=" + std::to_string(userid);
    return text;
}

}  // namespace voice
