#pragma once
// Authenticating what an update server publishes. A listing, and each program or library it names,
// may come with a detached signature (its address + ".sig" on the server): Ed25519 over the file's
// bytes, or RSA (PKCS #1 v1.5, SHA-256, at least 2048 bits) over them. The public key is a setting, QEL_UPDATE_KEY: the PEM text
// itself or the name of a PEM file. Without a key nothing is authenticated.
#include <cstddef>
#include <string>
#include <string_view>

namespace files {

enum class SignatureCheck {
    Valid,
    NoKey,     // no key given
    BadKey,    // the key text is no Ed25519 or RSA public key (or a too short RSA key)
    Invalid,   // the signature does not belong to these bytes under this key
};

SignatureCheck verifyDetachedSignature(const void* bytes, std::size_t size, const void* signature,
                                       std::size_t signatureSize, std::string_view publicKeyPem);

// The key of QEL_UPDATE_KEY (the PEM text, read from the file it names when it is no PEM text);
// empty when unset or unreadable. Read at each call, so a changed setting applies to the next run.
std::string updatePublicKey();

// What a signature check gives, for messages ("valid", "no key", ...).
const char* signatureCheckText(SignatureCheck check);

}  // namespace files
