#include <gtest/gtest.h>

#include <string>

#include "core/files/UpdateListing.h"
#include "core/files/UpdateSignature.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/Signing.h"
#include "testsupport/TemporaryFolder.h"

using files::SignatureCheck;
using files::verifyDetachedSignature;

namespace {

SignatureCheck check(const std::string& bytes, const std::string& signature, const std::string& key) {
    return verifyDetachedSignature(bytes.data(), bytes.size(), signature.data(), signature.size(), key);
}

using namespace std::string_literals;
const std::string kListing = "QELDIR2:\r\n\0\x03\0\0\0\x4c\x01\0\0a.dll\0\0"s;

}  // namespace

TEST(UpdateSignature, AcceptsOnlyTheSignerOfTheseBytes) {
    testsupport::SigningKey ed("ED25519");
    testsupport::SigningKey otherEd("ED25519");
    testsupport::SigningKey rsa("RSA", 2048);
    ASSERT_TRUE(ed.valid() && otherEd.valid() && rsa.valid());
    std::string changed = kListing;
    changed[12] ^= 1;
    struct Case {
        const char* what;
        std::string bytes;
        std::string signature;
        std::string key;
        SignatureCheck expected;
    } cases[] = {
        {"Ed25519", kListing, ed.sign(kListing), ed.publicPem(), SignatureCheck::Valid},
        {"RSA with SHA-256", kListing, rsa.sign(kListing), rsa.publicPem(), SignatureCheck::Valid},
        {"a changed byte", changed, ed.sign(kListing), ed.publicPem(), SignatureCheck::Invalid},
        {"another signer", kListing, otherEd.sign(kListing), ed.publicPem(), SignatureCheck::Invalid},
        {"an RSA signature under an Ed25519 key", kListing, rsa.sign(kListing), ed.publicPem(), SignatureCheck::Invalid},
        {"a cut signature", kListing, ed.sign(kListing).substr(0, 63), ed.publicPem(), SignatureCheck::Invalid},
        {"no signature", kListing, "", ed.publicPem(), SignatureCheck::Invalid},
        {"no key", kListing, ed.sign(kListing), "", SignatureCheck::NoKey},
        {"key text that is no key", kListing, ed.sign(kListing), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         SignatureCheck::BadKey},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, check(c.bytes, c.signature, c.key)) << c.what;
    }
}

TEST(UpdateSignature, RefusesShortRsaKeys) {
    testsupport::SigningKey small("RSA", 1024);
    ASSERT_TRUE(small.valid());
    EXPECT_EQ(SignatureCheck::BadKey, check(kListing, small.sign(kListing), small.publicPem()));
}

TEST(UpdateSignature, KeyComesFromTheSettingAsTextOrFile) {
    testsupport::SigningKey ed("ED25519");
    const std::string pem = ed.publicPem();
    testsupport::TemporaryFolder folder;
    const std::string file = folder.write("update.pub", pem);
    {
        testsupport::ScopedSetting setting("QEL_UPDATE_KEY", pem);
        EXPECT_EQ(pem, files::updatePublicKey());
    }
    {
        testsupport::ScopedSetting setting("QEL_UPDATE_KEY", file);
        EXPECT_EQ(pem, files::updatePublicKey());
    }
    {
        testsupport::ScopedSetting setting("QEL_UPDATE_KEY", folder / "missing.pub");
        EXPECT_EQ("", files::updatePublicKey());
    }
    {
        testsupport::ScopedSetting setting("QEL_UPDATE_KEY", "");
        EXPECT_EQ("", files::updatePublicKey());
    }
}

TEST(UpdateListing, NamesLeavingTheFolderAreReportedNotListed) {
    auto record = [](std::uint32_t size, const std::string& name) {
        std::string bytes(8, '\0');
        bytes[0] = static_cast<char>(size);
        return bytes + name + std::string(2, '\0');
    };
    const std::string listing = std::string("QELDIR2:\r\n", 10) + std::string(1, '\0') + record(3, "A.txt") +
                                record(3, "..\\up.dll") + record(3, "/etc/x") + record(3, "c:x.dll") +
                                record(0, "../zero") + record(3, "b/../../c");
    std::string error;
    std::vector<std::string> outside;
    auto records = files::parseUpdateListing(reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size(),
                                             &error, &outside);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(1u, records->size());
    EXPECT_EQ("a.txt", (*records)[0].name);
    EXPECT_EQ((std::vector<std::string>{"../up.dll", "/etc/x", "c:x.dll", "b/../../c"}), outside);
}
