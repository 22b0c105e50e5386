#include "core/system/ServerOverride.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/system/System.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace serveroverride {
namespace {

std::string* cached = nullptr;  // set by the first call, for the rest of the process

std::vector<std::size_t> permutation(std::size_t n, std::uint32_t seed) {
    std::vector<std::size_t> perm(n);
    for (std::size_t i = 0; i < n; ++i) perm[i] = i;
    for (std::size_t i = 0; i < n; ++i) std::swap(perm[i], perm[((i + seed) % n + i) % n]);
    return perm;
}

}  // namespace

std::string machineFingerprint() {
    const platform::MachineIdentity identity = platform::machineIdentity();
    std::string serial;
    for (char c : identity.diskSerial) {
        if (c != ' ' && c != '\t') serial += c;
    }
    return serial + std::to_string(identity.memoryKb) + identity.adapterAddress + identity.adapterAddress;
}

std::uint32_t seedOf(const std::string& fingerprint) {
    // Unsigned throughout: the same value on every compiler, and no overflow to go undefined.
    std::uint32_t running = 0x2F6B1D37u;
    for (std::size_t i = 0; i < fingerprint.size(); ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(fingerprint[i]);
        running = (running ^ (byte << (running & 15u))) * static_cast<std::uint32_t>(i % 7 + 3) + byte;
    }
    const std::int64_t value = static_cast<std::int32_t>(running);
    return static_cast<std::uint32_t>(value < 0 ? -value : value);
}

std::string unscramble(const std::string& value, std::uint32_t seed) {
    const std::vector<std::size_t> perm = permutation(value.size(), seed);
    std::string text(value.size(), '\0');
    for (std::size_t i = 0; i < value.size(); ++i) text[perm[i]] = value[i];
    return text;
}

std::string scramble(const std::string& text, std::uint32_t seed) {
    const std::vector<std::size_t> perm = permutation(text.size(), seed);
    std::string value(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) value[i] = text[perm[i]];
    return value;
}

void releaseCache() {
    delete cached;
    cached = nullptr;
}

}  // namespace serveroverride

std::string System::getServerIpByDefine() {
    using namespace serveroverride;
    if (cached) return *cached;
    cached = new std::string();
    std::optional<std::string> value =
        platform::regGetString(platform::Hive::CurrentUser, "Software\\mirrik\\", "mtzcqim_mlxmrw_qflwn");
    if (!value || value->empty()) {
        Print("NO REG");
        return *cached;
    }
    if (value->size() > 259) value->resize(259);
    const std::string fingerprint = machineFingerprint();
    const std::string text = unscramble(*value, seedOf(fingerprint));
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        Print("lpip=NULL %s\r\n", text.c_str());
        return *cached;
    }
    if (text.compare(colon + 1, std::string::npos, fingerprint) == 0) *cached = text.substr(0, colon);
    return *cached;
}
