// Reads arbitrary bytes as a signed update listing: one byte choosing the key (0: a fixed Ed25519 key,
// 1: a fixed RSA key, otherwise key text taken from the input), a 16-bit signature length, the
// signature and the listing. A signature that verifies must stop verifying once any byte of the
// listing changes, and the listing is parsed as the updater parses it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/NameRules.h"
#include "core/files/UpdateListing.h"
#include "core/files/UpdateSignature.h"

namespace {

constexpr std::string_view kEd25519Key =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAK/s42OhJrz2sxSXd5ny+xt1sKlmfry0hxifx0cYgBbo=\n"
    "-----END PUBLIC KEY-----\n";
constexpr std::string_view kRsaKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA0PISAdxEqs7sMgU5xFcb\n"
    "X3BH3XR4v5AeTQCxHcgjCFjddThXiazVsE8qBswYQNzf2prvA/HF2v7Njg81TZgf\n"
    "EVXn4Cg8GhZmtexEWvYmbE3ih/lv8mKLoM+syBqlkilVlyPjHAbLo0zAqtG2tYRu\n"
    "MsIugbGdkA2EuNgRxtaV/De1Ao75BHTzHS1p3xrPFLPmBA8Csv86ri5FKCHjud65\n"
    "rczeGk9+UqzTl7SvrdbE5SIQDWicakmDj904VEY/DKaHZYImW624upT9Wj9nnKsG\n"
    "p2/MFAPOCJVJX4slu0QqMNZrKCrfSomNSm5GuUAjWC7n6rovyXvRPALuvoRVhkx1\n"
    "DQIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    std::size_t signatureSize = data[1] | (static_cast<std::size_t>(data[2]) << 8);
    data += 3;
    size -= 3;
    std::string_view key = mode == 0 ? kEd25519Key : mode == 1 ? kRsaKey : std::string_view();
    if (mode > 1) {
        // Key text of the input's choosing: the first byte after the header gives its length.
        if (size < 1) {
            return 0;
        }
        std::size_t keySize = data[0] < size - 1 ? data[0] : size - 1;
        key = std::string_view(reinterpret_cast<const char*>(data + 1), keySize);
        data += 1 + keySize;
        size -= 1 + keySize;
    }
    if (signatureSize > size) {
        signatureSize = size;
    }
    const std::uint8_t* signature = data;
    std::vector<std::uint8_t> listing(data + signatureSize, data + size);
    const auto check = files::verifyDetachedSignature(listing.data(), listing.size(), signature, signatureSize, key);
    if (check == files::SignatureCheck::Valid) {
        for (std::size_t i = 0; i < listing.size(); i += 1 + listing.size() / 8) {
            listing[i] ^= 0x01;
            if (files::verifyDetachedSignature(listing.data(), listing.size(), signature, signatureSize, key) ==
                files::SignatureCheck::Valid) {
                std::abort();
            }
            listing[i] ^= 0x01;
        }
    }
    std::string error;
    std::vector<std::string> outside;
    auto records = files::parseUpdateListing(listing.data(), listing.size(), &error, &outside);
    if (records) {
        for (const auto& record : *records) {
            if (record.size == 0 || record.name.empty() || !files::isConfinedName(record.name)) {
                std::abort();
            }
        }
    }
    return 0;
}
