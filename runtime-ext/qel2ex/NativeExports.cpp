/*
 * Offers C-linkage functions for listing network adapter addresses, reading and writing registry
 * strings, and DES. The adapter functions query the system afresh on each call, and the registry
 * functions first translate the root key into a platform hive. The DES functions are thin forwards
 * to the crypto namespace that keep no state here: the caller owns the schedule buffer and passes
 * it to each call.
 */
#include "qel2ex/NativeExports.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/Des.h"
#include "platform/registry.h"

namespace {

using Mac = std::array<std::uint8_t, 6>;

// Hardware addresses of the adapters, in the order the system lists them; one entry per adapter
// (the address list repeats no AF_PACKET entry).
std::optional<std::vector<Mac>> adapterAddresses() {
    // A failed query gives nullopt, whereas a machine with no matching adapter gives an empty
    // vector; GetEthernetCount turns these into -1 and 0.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<Mac> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        // The entry is copied into a real sockaddr_ll instead of being read through a cast
        // pointer, which avoids aliasing and alignment trouble.
        sockaddr_ll link;
        std::memcpy(&link, entry->ifa_addr, sizeof link);
        // Link layers with another address length would not fit Mac, so they are left out and take
        // no index.
        if (link.sll_halen != 6) continue;
        Mac mac;
        std::memcpy(mac.data(), link.sll_addr, mac.size());
        addresses.push_back(mac);
    }
    // The addresses were copied into the vector, so the system's list can be released before
    // returning.
    freeifaddrs(list);
    return addresses;
}

// Accepts just these three predefined roots. Any other value, including the handle of an opened
// subkey, gives nullopt, and the registry functions then return false.
std::optional<platform::Hive> hiveOf(HKEY root) {
    const auto value = reinterpret_cast<std::uintptr_t>(root);
    switch (value) {
        case 0x80000000u: return platform::Hive::ClassesRoot;
        case 0x80000001u: return platform::Hive::CurrentUser;
        case 0x80000002u: return platform::Hive::LocalMachine;
        default: return std::nullopt;
    }
}

}  // namespace

extern "C" {

int GetEthernetCount() {
    const auto addresses = adapterAddresses();
    return addresses ? static_cast<int>(addresses->size()) : -1;
}

// The index refers to the list as it is during this call, so it can name a different adapter if
// one appeared or vanished since the count was taken. The full text needs 18 bytes: 17 characters
// and the terminator. A smaller buffer gets a shortened, still terminated text and the result is
// true; size 9 keeps the first three pairs.
bool GetEthernetMac(char* text, int size, int index) {
    const auto addresses = adapterAddresses();
    if (!addresses || index < 0 || index >= static_cast<int>(addresses->size())) return false;
    if (text == nullptr || size <= 0) return false;
    const Mac& mac = (*addresses)[static_cast<std::size_t>(index)];
    std::snprintf(text, static_cast<std::size_t>(size), "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return true;
}

bool RegCreateItem(HKEY root, const char* subKey) {
    const auto hive = hiveOf(root);
    if (!hive || subKey == nullptr) return false;
    return platform::regCreateKey(*hive, subKey);
}

// The size counts bytes including the terminator: with size 4, "abc" fits and "abcd" is refused.
// Nothing is cut short, and the buffer is left untouched whenever the result is false. A null
// value name is treated as an empty one.
bool RegReadString(HKEY root, const char* subKey, const char* valueName, const char* buffer, std::uint32_t size) {
    const auto hive = hiveOf(root);
    if (!hive || subKey == nullptr || buffer == nullptr || size == 0) return false;
    const auto value = platform::regGetString(*hive, subKey, valueName ? valueName : "");
    if (!value) return false;
    // The stored text may carry its terminating zero; the text ends at the first one.
    const std::size_t length = std::strlen(value->c_str());
    if (length + 1 > size) return false;
    // The buffer is declared constant by the published signature, yet it is the output.
    char* out = const_cast<char*>(buffer);
    std::memcpy(out, value->data(), length);
    out[length] = '\0';
    return true;
}

bool RegWriteString(HKEY root, const char* subKey, const char* valueName, const char* data, std::uint32_t size) {
    const auto hive = hiveOf(root);
    if (!hive || subKey == nullptr || data == nullptr) return false;
    // Only an existing key is written: the value setter would create a missing one.
    if (!platform::regKeyExists(*hive, subKey)) return false;
    // The size is an upper bound, so data needs no terminator within it: "abcdef" with size 3
    // stores "abc", while "abc" with size 4 stops at its zero and stores the same.
    const std::size_t length = strnlen(data, size);
    return platform::regSetString(*hive, subKey, valueName ? valueName : "", std::string_view(data, length));
}

// The cast of mode keeps its 16 bits, so -1 arrives as 65535; des2key and des3key convert it the
// same way.
void deskey(std::uint32_t* schedule, const std::uint8_t* key, std::int16_t mode) {
    crypto::deskey(schedule, key, static_cast<std::uint16_t>(mode));
}
void des(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) { crypto::des(schedule, in, out); }
// The length and pointers are handed on unchecked, here and in the other forwards, so the caller
// must supply valid buffers large enough for the call.
void deslen(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) {
    crypto::deslen(schedule, in, out, length);
}
void des2key(std::uint32_t* schedule, const std::uint8_t* key, std::int16_t mode) {
    crypto::des2key(schedule, key, static_cast<std::uint16_t>(mode));
}
void des3key(std::uint32_t* schedule, const std::uint8_t* key, std::int16_t mode) {
    crypto::des3key(schedule, key, static_cast<std::uint16_t>(mode));
}
void Ddes(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) { crypto::Ddes(schedule, in, out); }
void Ddeslen(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) {
    crypto::Ddeslen(schedule, in, out, length);
}
void D2des(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) { crypto::D2des(schedule, in, out); }
void D2deslen(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) {
    crypto::D2deslen(schedule, in, out, length);
}
void D3des(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) { crypto::D3des(schedule, in, out); }
void D3deslen(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) {
    crypto::D3deslen(schedule, in, out, length);
}
// The text is passed as a writable pointer and not copied here, so the callee works directly on
// the caller's buffer.
void makekey(std::uint32_t* schedule, char* text, std::uint8_t* key) { crypto::makekey(schedule, text, key); }
void make2key(std::uint32_t* schedule, char* text, std::uint8_t* key) { crypto::make2key(schedule, text, key); }
void make3key(std::uint32_t* schedule, char* text, std::uint8_t* key) { crypto::make3key(schedule, text, key); }

}  // extern "C"
