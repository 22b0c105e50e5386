#include "LaunchParams.h"

#include <cstring>
#include <strings.h>

namespace classroom {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The C library's decimal reading: leading white space, an optional sign, the digits up to the first
// non-digit; none give 0. Saturates instead of overflowing, so a long run of digits stays out of range.
long long readDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < 10'000'000'000LL) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

bool copyValue(std::string_view value, char (&into)[64]) {
    // A NUL inside the value ends it as the C text it was.
    value = value.substr(0, std::min(value.size(), value.find('\0')));
    if (value.size() >= sizeof into) return false;
    std::memcpy(into, value.data(), value.size());
    into[value.size()] = '\0';
    return true;
}

}  // namespace

bool ParseLaunchPair(std::string_view pair, LaunchParams& out) {
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    if (equalsNoCase(name, "addr")) return copyValue(value, out.addr);
    if (equalsNoCase(name, "token")) return copyValue(value, out.token);
    if (equalsNoCase(name, "port")) {
        const long long port = readDecimal(value);
        if (port < 1 || port > 65534) return false;
        out.port = static_cast<std::uint16_t>(port);
        return true;
    }
    if (equalsNoCase(name, "room")) {
        // Any number is kept as the unsigned field holds it; zero is refused at the end.
        out.room = static_cast<std::uint32_t>(static_cast<unsigned long long>(readDecimal(value)));
        return true;
    }
    return false;
}

bool ParseLaunchText(std::string_view text, LaunchParams& out) {
    // The text was a C string: it ends at its first NUL.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    if (text.empty()) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t amp = text.find('&', start);
        const std::size_t end = amp == std::string_view::npos ? text.size() : amp;
        if (end == start) return false;  // "&&", or a text that begins with '&'
        if (!ParseLaunchPair(text.substr(start, end - start), out)) return false;
        if (amp == std::string_view::npos) break;
        start = amp + 1;  // a final '&' leaves start at the end: the text ends there
    }
    return out.complete();
}

std::optional<std::string_view> launchTextOf(std::string_view url) {
    const std::size_t mark = url.find('?');
    if (mark == std::string_view::npos) return std::nullopt;
    return url.substr(mark + 1);
}

bool sameLaunch(const LaunchParams& a, const LaunchParams& b) {
    return a.port == b.port && a.room == b.room && std::strcmp(a.addr, b.addr) == 0 &&
           ::strcasecmp(a.token, b.token) == 0;
}

}  // namespace classroom
