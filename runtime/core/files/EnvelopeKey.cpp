#include "core/files/EnvelopeKey.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/files/Envelope.h"
#include "core/system/System.h"

namespace files {
namespace {

struct KeyState {
    std::mutex mutex;
    bool loaded = false;
    bool present = false;
    std::uint64_t fixedHalf = 0;
    std::uint64_t replaceableHalf = 0;
};

KeyState& state() {
    static KeyState key;
    return key;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void loadSetting(KeyState& key) {
    key.loaded = true;
    key.present = false;
    key.fixedHalf = 0;
    key.replaceableHalf = 0;
    const char* text = std::getenv("QEL_ENVELOPE_KEY");
    if (!text || !*text) {
        return;
    }
    std::uint8_t bytes[16];
    bool valid = std::strlen(text) == 32;
    for (int i = 0; valid && i < 16; ++i) {
        int high = hexValue(text[2 * i]);
        int low = hexValue(text[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (!valid) {
        System::Print("QEL_ENVELOPE_KEY is not 32 hex digits; enciphered files cannot be opened\n");
        return;
    }
    key.fixedHalf = envelopeKeyFromBytes(bytes);
    key.replaceableHalf = envelopeKeyFromBytes(bytes + 8);
    key.present = true;
    std::memset(bytes, 0, sizeof bytes);
}

}  // namespace

std::optional<std::uint64_t> envelopeKey() {
    KeyState& key = state();
    std::lock_guard lock(key.mutex);
    if (!key.loaded) {
        loadSetting(key);
    }
    if (!key.present) {
        return std::nullopt;
    }
    return key.fixedHalf ^ key.replaceableHalf;
}

void setReplaceableKeyHalf(const std::uint8_t half[8]) {
    KeyState& key = state();
    std::lock_guard lock(key.mutex);
    if (!key.loaded) {
        loadSetting(key);
    }
    key.replaceableHalf = envelopeKeyFromBytes(half);
    key.present = true;
}

void reloadEnvelopeKeySetting() {
    KeyState& key = state();
    std::lock_guard lock(key.mutex);
    loadSetting(key);
}

}  // namespace files
