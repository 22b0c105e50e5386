// Method codes: a 31-bit hash of a name that every library of the process computes alike, and the
// optional register that reports two names sharing one code.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/system/System.h"
#include "platform/gbk.h"

namespace {

// Constant tables: hashing works during static initialisation, before anything else has run.
constexpr std::array<std::uint32_t, 256> makeMixTable() {
    // The usual reflected CRC-32 table. hashName combines it with a left shift, so its codes are
    // not standard CRC-32 values.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        table[n] = c;
    }
    return table;
}

// Folds only ASCII capitals, 'A' (65) to 'a' (97), whatever the locale.
constexpr std::array<std::uint8_t, 256> makeFoldTable() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<std::uint8_t>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
    return table;
}

constexpr auto mixTable = makeMixTable();
constexpr auto foldTable = makeFoldTable();
static_assert(mixTable[0] == 0 && mixTable[1] == 0x77073096u);

std::atomic<bool> collisionRegisterOn{false};

struct CollisionRegister {
    std::mutex mutex;
    std::map<int, std::string> firstNames;
};

CollisionRegister& collisionRegister() {
    // Never destroyed: names may be hashed from static destructors of other libraries.
    static auto* instance = new CollisionRegister;
    return *instance;
}

// The first name of a code stays registered, and each different later name is reported against it.
// Printing happens after the lock is released, so other threads hashing names don't wait for the
// output.
void noteCode(int code, std::string name) {
    CollisionRegister& reg = collisionRegister();
    std::string first;
    {
        std::lock_guard lock(reg.mutex);
        auto [it, inserted] = reg.firstNames.emplace(code, name);
        if (inserted || it->second == name) {
            return;
        }
        first = it->second;
    }
    System::Print("%s 与 %s 的hash值冲突\n", first.c_str(), name.c_str());
}

// A negative len means that name is NUL-terminated; otherwise exactly len bytes are read.
template <bool Fold>
int hashName(const char* name, int len) {
    if (len < 0) {
        len = static_cast<int>(std::strlen(name));
    }
    std::uint32_t h = 0;
    for (int i = 0; i < len; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(name[i]);
        if constexpr (Fold) {
            b = foldTable[b];
        }
        // The table is indexed by the byte about to be shifted out. Entry 0 is 0, so up to four
        // bytes are simply packed: "ab" gives 0x6162. Mixing starts with the fifth byte.
        h = ((h << 8) | b) ^ mixTable[h >> 24];
    }
    // Clearing the top bit keeps the code from being negative.
    const int code = static_cast<int>(h & 0x7FFFFFFFu);
    if (collisionRegisterOn.load(std::memory_order_relaxed)) {
        std::string text(name, static_cast<std::size_t>(len));
        // The register gets the folded spelling; otherwise "Abc" and "abc" would be reported as a
        // collision.
        if constexpr (Fold) {
            for (char& c : text) {
                c = static_cast<char>(foldTable[static_cast<std::uint8_t>(c)]);
            }
        }
        noteCode(code, std::move(text));
    }
    return code;
}

}  // namespace

// Ignores ASCII case; hascord2 keeps it, so the two agree on names without capitals.
int System::hascord(const char* name, int len) { return hashName<true>(name, len); }

int System::hascord2(const char* name, int len) { return hashName<false>(name, len); }

// Names hashed while this is off are not registered, so collisions with them go unreported until
// they are hashed again.
void System::setDetectHash(bool on) { collisionRegisterOn.store(on, std::memory_order_relaxed); }

bool System::isDetectHash() { return collisionRegisterOn.load(std::memory_order_relaxed); }
