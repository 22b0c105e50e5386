/*
 * Splits INI text into ordered sections and entries, looks up or changes values in them, writes
 * them back as text, and turns them into checked client settings. Text passes through parseIni
 * into an IniFile, which configFromIni reads key by key and then keeps inside the Config. Both
 * steps stop at the first bad line or value, give no result and put the reason in error, which
 * stays untouched on success.
 */
#include "im/Config.h"

namespace wobbin {

namespace {

// Stripping '\r' as well lets files with CRLF line ends parse, since parseIni splits at '\n' only.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Five digits at most keep the sum within 99999, so it cannot overflow before the limit is
// checked. Signs, blanks and empty text are refused, and value may have changed even when the
// result is false.
bool parseNumber(std::string_view text, std::uint32_t limit, std::uint32_t& value) {
    if (text.empty() || text.size() > 5) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value <= limit;
}

}  // namespace

// Sections that share a name are searched in file order, and the first match for the key wins.
std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
    for (const IniSection& s : sections) {
        if (s.name != section) continue;
        for (const auto& [k, v] : s.entries)
            if (k == key) return v;
    }
    return std::nullopt;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
    IniSection* target = nullptr;
    for (IniSection& s : sections)
        if (s.name == section) target = &s;
    if (!target) {
        sections.push_back(IniSection{std::string(section), {}});
        // Taken only after push_back, which may move the sections and invalidate earlier pointers.
        target = &sections.back();
    }
    for (auto& [k, v] : target->entries) {
        if (k == key) {
            v = value;
            return;
        }
    }
    target->entries.emplace_back(std::string(key), std::string(value));
}

std::string IniFile::text() const {
    std::string out;
    for (const IniSection& s : sections) {
        out += "[" + s.name + "]\n";
        for (const auto& [k, v] : s.entries) out += k + "=" + v + "\n";
    }
    return out;
}

std::optional<IniFile> parseIni(std::string_view text, std::string& error) {
    IniFile ini;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        // Without a '\n', end is npos: substr takes the whole rest, and text is then emptied,
        // which ends the loop.
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.find('\0') != std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + ": a zero byte";
            return std::nullopt;
        }
        if (line.front() == '[') {
            const std::string_view name = line.back() == ']' ? trim(line.substr(1, line.size() - 2)) : "";
            if (name.empty()) {
                error = "line " + std::to_string(lineNumber) + ": a section without a name or its ']'";
                return std::nullopt;
            }
            ini.sections.push_back(IniSection{std::string(name), {}});
            continue;
        }
        // The first '=' splits, so a=b=c gives key a and value b=c. An empty value is allowed, an
        // empty key is not.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trim(line.substr(0, equals)).empty() || ini.sections.empty()) {
            error = "line " + std::to_string(lineNumber) + ": neither a section nor key=value in a section";
            return std::nullopt;
        }
        ini.sections.back().entries.emplace_back(std::string(trim(line.substr(0, equals))),
                                                 std::string(trim(line.substr(equals + 1))));
    }
    return ini;
}

bool isLoopbackAddress(std::string_view dotted) {
    std::uint32_t parts[4];
    for (int i = 0; i < 4; ++i) {
        // The fourth part takes all that is left, so a fifth part fails in parseNumber on the
        // extra dot, and fewer than four parts fail for want of one.
        const std::size_t dot = i < 3 ? dotted.find('.') : dotted.size();
        if (dot == std::string_view::npos || !parseNumber(dotted.substr(0, dot), 255, parts[i])) return false;
        dotted = i < 3 ? dotted.substr(dot + 1) : std::string_view{};
    }
    return parts[0] == 127;
}

std::optional<Config> configFromIni(IniFile ini, std::string& error) {
    Config config;
    if (auto address = ini.get("Server", "Address")) {
        if (!isLoopbackAddress(*address)) {
            error = "the server address " + *address + " is not a loopback address";
            return std::nullopt;
        }
        config.serverAddress = *address;
    }
    if (auto port = ini.get("Server", "Port")) {
        std::uint32_t value = 0;
        // Zero passes parseNumber and needs its own test here; the zone below accepts it.
        if (!parseNumber(*port, 65535, value) || value == 0) {
            error = "the server port " + *port + " is not from 1 to 65535";
            return std::nullopt;
        }
        config.serverPort = static_cast<std::uint16_t>(value);
    }
    if (auto zone = ini.get("Server", "Zone")) {
        std::uint32_t value = 0;
        if (!parseNumber(*zone, 65535, value)) {
            error = "the zone " + *zone + " is not from 0 to 65535";
            return std::nullopt;
        }
        config.zone = static_cast<std::uint16_t>(value);
    }
    if (auto base = ini.get("Web", "Base")) config.webBase = *base;
    if (auto course = ini.get("Web", "Course")) config.courseCode = *course;
    // Moved last, because the lookups above still read ini.
    config.ini = std::move(ini);
    return config;
}

}  // namespace wobbin
