/*
 * Checks a signature over a block of bytes against a public key given as PEM text, using OpenSSL.
 * The caller gets the key text from updatePublicKey and passes it to verifyDetachedSignature,
 * which parses it anew on each call, so no key is kept between calls. The key's own type selects
 * the algorithm.
 */
#include "core/files/UpdateSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace files {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A PEM key file is small; anything larger is not one.
constexpr long kKeyFileLimit = 64 * 1024;
constexpr int kMinimumRsaBits = 2048;

std::unique_ptr<EVP_PKEY, KeyFree> readPublicKey(std::string_view pem) {
    // The size limit also keeps the cast to int below from losing anything.
    if (pem.empty() || pem.size() > static_cast<std::size_t>(kKeyFileLimit)) return nullptr;
    // The BIO reads the caller's memory without copying it, so pem must stay alive until the parse
    // is done.
    BIO* source = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!source) return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(source, nullptr, nullptr, nullptr));
    BIO_free(source);
    return key;
}

}  // namespace

SignatureCheck verifyDetachedSignature(const void* bytes, std::size_t size, const void* signature,
                                       std::size_t signatureSize, std::string_view publicKeyPem) {
    // The key is judged before the signature: a missing signature gives NoKey or BadKey when the
    // key is at fault, and Invalid only under a usable key.
    if (publicKeyPem.empty()) return SignatureCheck::NoKey;
    auto key = readPublicKey(publicKeyPem);
    if (!key) return SignatureCheck::BadKey;
    // Stays null for Ed25519, where OpenSSL's one-shot verify takes no separate digest.
    const EVP_MD* digest = nullptr;
    switch (EVP_PKEY_get_base_id(key.get())) {
        case EVP_PKEY_ED25519:
            break;  // Ed25519 signs the message itself
        case EVP_PKEY_RSA:
            if (EVP_PKEY_get_bits(key.get()) < kMinimumRsaBits) return SignatureCheck::BadKey;
            digest = EVP_sha256();
            break;
        default:
            return SignatureCheck::BadKey;
    }
    // Null bytes are accepted only together with size 0, an empty message.
    if (!signature || signatureSize == 0 || (!bytes && size != 0)) return SignatureCheck::Invalid;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) != 1) {
        return SignatureCheck::BadKey;
    }
    // Gives an empty message a non-null address to pass on.
    static const unsigned char empty = 0;
    const int verdict =
        EVP_DigestVerify(context.get(), static_cast<const unsigned char*>(signature), signatureSize,
                         size ? static_cast<const unsigned char*>(bytes) : &empty, size);
    // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so a
    // plain truth test would count such errors as valid.
    return verdict == 1 ? SignatureCheck::Valid : SignatureCheck::Invalid;
}

std::string updatePublicKey() {
    const char* setting = std::getenv("QEL_UPDATE_KEY");
    if (!setting || !*setting) return {};
    const std::string_view text(setting);
    if (text.find("-----BEGIN") != std::string_view::npos) return std::string(text);
    // The setting is a path of this system, not a runtime name.
    std::FILE* file = std::fopen(setting, "rb");
    if (!file) return {};
    // The extra byte reveals an oversized file: 65536 bytes are accepted, while a read that fills
    // all 65537 gives an empty key.
    std::string pem(static_cast<std::size_t>(kKeyFileLimit) + 1, '\0');
    pem.resize(std::fread(pem.data(), 1, pem.size(), file));
    std::fclose(file);
    if (pem.size() > static_cast<std::size_t>(kKeyFileLimit)) return {};
    return pem;
}

const char* signatureCheckText(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::Valid:
            return "valid";
        case SignatureCheck::NoKey:
            return "no key";
        case SignatureCheck::BadKey:
            return "unusable key";
        case SignatureCheck::Invalid:
            return "bad signature";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

}  // namespace files
