#include "Seedmark.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace seedmark {
namespace {

constexpr const char* kValueName = "PLIdentityString";
constexpr const char* kSection = "InstallString";
constexpr const char* kRegistryKey = "Software\\InstallString";
constexpr const char* kWinIni = "C:\\Windows\\win.ini";
constexpr const char* kInstallIni = "C:\\Windows\\InstallString.ini";

bool isValid(const std::optional<std::string>& text) { return text && text->size() == kIdentityLength; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The section a line opens, when it is a section line.
std::optional<std::string_view> sectionOf(std::string_view line) {
    line = trimmed(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trimmed(line.substr(1, close - 1));
}

bool isEntry(std::string_view line, std::string_view key) {
    const auto equals = line.find('=');
    return equals != std::string_view::npos && platform::gbkCompareNoCase(trimmed(line.substr(0, equals)), key) == 0;
}

// A profile file's entry: names without regard to case, blanks around the value dropped. The whole value
// is kept, so a longer one counts as not valid rather than passing for its first 38 characters.
std::optional<std::string> readProfile(const char* name) {
    bool inSection = false;
    for (const std::string& line : readLines(platform::resolve(name))) {
        if (auto section = sectionOf(line)) {
            inSection = platform::gbkCompareNoCase(*section, kSection) == 0;
            continue;
        }
        if (inSection && isEntry(line, kValueName)) {
            return std::string(trimmed(std::string_view(line).substr(line.find('=') + 1)));
        }
    }
    return std::nullopt;
}

// Sets the entry, keeping every other line of the file; the section is added at the end when missing.
bool writeProfile(const char* name, const std::string& value) {
    const std::filesystem::path file = platform::resolve(name);
    std::vector<std::string> lines = readLines(file);
    const std::string entry = std::string(kValueName) + "=" + value + "\r";
    bool inSection = false;
    std::optional<std::size_t> sectionLine;
    bool written = false;
    for (std::size_t i = 0; i < lines.size() && !written; ++i) {
        if (auto section = sectionOf(lines[i])) {
            if (inSection) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), entry);
                written = true;
            }
            inSection = platform::gbkCompareNoCase(*section, kSection) == 0;
            if (inSection) sectionLine = i;
        } else if (inSection && isEntry(lines[i], kValueName)) {
            lines[i] = entry;
            written = true;
        }
    }
    if (!written && sectionLine) {
        lines.push_back(entry);
    } else if (!written) {
        lines.push_back(std::string("[") + kSection + "]\r");
        lines.push_back(entry);
    }
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << '\n';
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temporary, file, error);
    return !error;
}

std::optional<std::string> readRegistry() {
    for (const std::string& name : platform::regValueNames(platform::Hive::LocalMachine, kRegistryKey)) {
        if (platform::gbkCompareNoCase(name, kValueName) != 0) continue;
        auto value = platform::regGetString(platform::Hive::LocalMachine, kRegistryKey, name);
        // A value that does not fit the 39-byte buffer is skipped, as the walk over the values does.
        if (value && value->size() <= kIdentityLength) return value;
    }
    return std::nullopt;
}

class Tag final : public IdentityTag {
public:
    const char* GetIdentityString() override {
        try {
            // The buffer is filled once per process; a failure leaves the next call to try again.
            std::call_once(filled_, [this] {
                auto identity = settleIdentity();
                if (!identity) throw std::runtime_error("no identity");
                std::memcpy(buffer_, identity->c_str(), kIdentityLength + 1);
            });
        } catch (const std::exception&) {
            return nullptr;
        }
        return buffer_;
    }

private:
    std::once_flag filled_;
    char buffer_[kIdentityLength + 1] = {};
};

Tag tag;

}  // namespace

std::optional<std::string> newIdentity() {
    std::uint8_t bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // a random (version 4) GUID
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::uint32_t data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                                static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    const unsigned data2 = static_cast<unsigned>(bytes[4] << 8 | bytes[5]);
    const unsigned data3 = static_cast<unsigned>(bytes[6] << 8 | bytes[7]);
    char text[kIdentityLength + 1];
    std::snprintf(text, sizeof text, "{%08X_%04X_%04X_%02X%02X_%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text);
}

std::optional<std::string> settleIdentity() {
    const std::optional<std::string> stores[] = {readProfile(kWinIni), readProfile(kInstallIni), readRegistry()};
    std::optional<std::string> identity;
    for (const auto& store : stores) {
        if (isValid(store)) {
            identity = store;
            break;
        }
    }
    if (!identity) identity = newIdentity();
    if (!identity) return std::nullopt;
    // A store that cannot be written stays as it was; the string is handed out all the same.
    if (!isValid(stores[0])) writeProfile(kWinIni, *identity);
    if (!isValid(stores[1])) writeProfile(kInstallIni, *identity);
    if (!isValid(stores[2])) platform::regSetString(platform::Hive::LocalMachine, kRegistryKey, kValueName, *identity);
    return identity;
}

}  // namespace seedmark

extern "C" HRESULT GetSeedmarkClassObject(const integration::Guid& id, void** object) {
    return integration::handOutObject<seedmark::IdentityTag>(id, seedmark::kIdentityTagId, &seedmark::tag, object);
}
