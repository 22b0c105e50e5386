/*
 * Answers a digest challenge with nested hashes: digestResponse joins the hex text of the two
 * inner hashes, not their raw bytes, around the nonce and hashes the result again. Both helpers
 * keep no state, so equal inputs give equal answers.
 */
#include "engine/Digest.h"

#include <openssl/evp.h>

namespace sipphone {

namespace {

std::string md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so byte 0x3A becomes "3a"; the 16 bytes of an MD5 give 32 digits.
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return hex;
}

std::string joined(std::string_view a, std::string_view b, std::string_view c) {
    std::string text(a);
    text += ':';
    text += b;
    text += ':';
    text += c;
    return text;
}

}  // namespace

std::string digestResponse(std::string_view user, std::string_view password, std::string_view nonce,
                           std::string_view method, std::string_view realm, std::string_view uri) {
    std::string second(method);
    second += ':';
    second += uri;
    return md5Hex(joined(md5Hex(joined(user, realm, password)), nonce, md5Hex(second)));
}

}  // namespace sipphone
