#pragma once
// Keys and detached signatures for tests of signed content (libcrypto): a fresh key pair, its public
// key as PEM text, and a signature over some bytes (Ed25519 over the bytes, RSA as PKCS #1 v1.5 with
// SHA-256), the forms `openssl pkeyutl -sign -rawin` and `openssl dgst -sha256 -sign` produce.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

namespace testsupport {

class SigningKey {
public:
    // "ED25519", or "RSA" with its bits.
    explicit SigningKey(const char* type, std::size_t rsaBits = 2048)
        : key_(std::string(type) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", rsaBits)
                                          : EVP_PKEY_Q_keygen(nullptr, nullptr, type)) {}
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    bool valid() const { return key_ != nullptr; }

    std::string publicPem() const {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(out, key_.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        std::string pem(data, static_cast<std::size_t>(length));
        BIO_free(out);
        return pem;
    }

    std::string sign(const std::string& bytes) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        const EVP_MD* digest = EVP_PKEY_get_base_id(key_.get()) == EVP_PKEY_RSA ? EVP_sha256() : nullptr;
        std::size_t length = 0;
        std::string signature;
        if (EVP_DigestSignInit(context, nullptr, digest, nullptr, key_.get()) == 1 &&
            EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size()) == 1) {
            signature.resize(length);
            EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            signature.resize(length);
        }
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace testsupport
