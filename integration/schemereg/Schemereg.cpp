#include "Schemereg.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace schemereg {
namespace {

using platform::Hive;

// The registry's values are built in 256-byte buffers and its key names in 260-byte ones.
constexpr std::size_t kValueBuffer = 256;
constexpr std::size_t kLongestScheme = 239;

std::filesystem::path environmentFolder(const char* name, const char* fallbackBelowHome) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / fallbackBelowHome;
}

std::string desktopId(std::string_view scheme) { return "qel2-" + std::string(scheme) + ".desktop"; }
std::string mimeType(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

bool writeDesktopEntry(std::string_view scheme, const char* programPath) {
    const std::string exec = desktopExecArgument(platform::mapName(programPath).string());
    if (exec.empty()) return false;
    const std::filesystem::path file = desktopFile(scheme);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << scheme << "\nExec=" << exec
        << " %u\nNoDisplay=true\nTerminal=false\nMimeType=" << mimeType(scheme) << ";\n";
    return static_cast<bool>(out.flush());
}

bool runTool(const std::vector<std::string>& args) {
    auto process = platform::Process::start("xdg-mime", args);
    if (!process) return false;
    auto code = process->waitFor(20000);
    return code && *code == 0;
}

// Drops the scheme's desktop entry from the user's association lists (xdg-mime has no removal).
void removeAssociation(std::string_view scheme) {
    const std::filesystem::path list = environmentFolder("XDG_CONFIG_HOME", ".config") / "mimeapps.list";
    std::ifstream in(list, std::ios::binary);
    if (!in) return;
    const std::string prefix = mimeType(scheme) + "=";
    const std::string id = desktopId(scheme);
    std::ostringstream out;
    std::string line;
    bool changed = false;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            std::string kept;
            std::stringstream entries(line.substr(prefix.size()));
            std::string entry;
            while (std::getline(entries, entry, ';')) {
                if (!entry.empty() && entry != id) kept += entry + ";";
            }
            changed = true;
            if (kept.empty()) continue;
            line = prefix + kept;
        }
        out << line << '\n';
    }
    in.close();
    if (!changed) return;
    std::ofstream(list, std::ios::binary | std::ios::trunc) << out.str();
}

bool setString(std::string_view key, std::string_view name, const std::string& value) {
    return value.size() < kValueBuffer && platform::regSetString(Hive::ClassesRoot, key, name, value);
}

}  // namespace

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || scheme.size() > kLongestScheme) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(scheme[0])) return false;
    for (char c : scheme) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string desktopExecArgument(std::string_view path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The Exec value is itself a string value: its backslashes are escaped once more, and '%' starts a
    // field code unless doubled.
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

std::filesystem::path desktopFile(std::string_view scheme) {
    return environmentFolder("XDG_DATA_HOME", ".local/share") / "applications" / desktopId(scheme);
}

}  // namespace schemereg

extern "C" int UP_SetUrlLink(const char* scheme, const char* programPath) {
    using namespace schemereg;
    if (scheme == nullptr || programPath == nullptr || !validScheme(scheme)) return 0;
    const std::string key = scheme;
    const std::string path = programPath;
    // A path the desktop entry cannot carry is refused before anything is written.
    if (desktopExecArgument(platform::mapName(path).string()).empty()) return 0;
    // Each step needs the one before; the keys written so far stay when one fails.
    const bool written = setString(key, "", "URL: " + key + " Protocol") && setString(key, "URL Protocol", "") &&
                         setString(key + "\\DefaultIcon", "", path + ",1") &&
                         setString(key + "\\shell\\open\\command", "", "\"" + path + "\" \"%1\"");
    if (!written) return 0;
    if (!writeDesktopEntry(key, programPath)) return 0;
    return runTool({"default", desktopFile(key).filename().string(), "x-scheme-handler/" + key}) ? 1 : 0;
}

extern "C" int UP_RemoveUrlLink(const char* scheme) {
    using namespace schemereg;
    // A name that could not have been registered names no keys of ours (an empty one would name the
    // whole hive).
    if (scheme == nullptr || !validScheme(scheme)) return 1;
    const std::string key = scheme;
    for (const char* below : {"\\DefaultIcon", "\\shell\\open\\command", "\\shell\\open", "\\shell", ""}) {
        platform::regDeleteKey(platform::Hive::ClassesRoot, key + below);
    }
    std::error_code ignored;
    std::filesystem::remove(desktopFile(key), ignored);
    removeAssociation(key);
    return 1;
}
