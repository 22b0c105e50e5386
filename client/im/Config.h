#pragma once
// Wobbin's "Config.ini": INI text of sections and key=value lines, kept in order so that a rewrite
// changes only what was set. The server address must be a loopback address: the protocol has no TLS.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wobbin {

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

struct IniFile {
    std::vector<IniSection> sections;

    // The value of a key, none when the section or key is missing.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    void set(std::string_view section, std::string_view key, std::string_view value);
    std::string text() const;
};

// Blank lines and lines starting with ';' or '#' are skipped; every other line must be "[name]" or
// "key=value" inside a section. None, with the line number and reason in error, for anything else.
std::optional<IniFile> parseIni(std::string_view text, std::string& error);

struct Config {
    IniFile ini;
    std::string serverAddress = "127.0.0.1";
    std::uint16_t serverPort = 8000;
    std::string webBase = "http://127.0.0.1/";
    std::uint16_t zone = 10;    // [Server] Zone: the zone new accounts are made in
    std::string courseCode;     // [Web] Course: the course code of the web pages; none when missing
};

// The settings of a parsed file, defaults where keys are missing; none when the server is off
// loopback or the port is not a number from 1 to 65535.
std::optional<Config> configFromIni(IniFile ini, std::string& error);

// True for a dotted IPv4 address in 127.0.0.0/8.
bool isLoopbackAddress(std::string_view dotted);

}  // namespace wobbin
