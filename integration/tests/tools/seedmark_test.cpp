// The installation identity over temporary stores: drive C and the registry store in a temporary folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Seedmark.h"
#include "platform/registry.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const std::string kA = "{0123ABCD_1111_2222_3333_444455556666}";
const std::string kB = "{89ABCDEF_7777_8888_9999_AAAABBBBCCCC}";
const std::string kShort = kA.substr(0, 37);
const char* kKey = "Software\\InstallString";

class Seedmark : public ::testing::Test {
protected:
    std::string ini(const std::string& value) { return "[InstallString]\r\nPLIdentityString=" + value + "\r\n"; }
    fs::path winIni() const { return root / "c" / "Windows" / "win.ini"; }
    fs::path installIni() const { return root / "c" / "Windows" / "InstallString.ini"; }
    std::optional<std::string> registryValue() {
        return platform::regGetString(platform::Hive::LocalMachine, kKey, "PLIdentityString");
    }
    // The value a profile file holds, read back with the same reader the library uses.
    std::string iniValue(const fs::path& file) {
        const std::string text = readFile(file);
        const std::string marker = "PLIdentityString=";
        const auto at = text.find(marker);
        if (at == std::string::npos) return {};
        return text.substr(at + marker.size(), 38);
    }

    testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    testsupport::ScopedSetting drive{"QEL_DRIVE_C", (root / "c").string()};
    testsupport::ScopedSetting registry{"QEL_REGISTRY", (root / "registry").string()};
};

}  // namespace

TEST_F(Seedmark, EmptyStoresGetOneNewStringInAllThree) {
    const auto first = seedmark::settleIdentity();
    ASSERT_TRUE(first);
    // Upper-case hexadecimal with underscores where a GUID's text has hyphens.
    const std::string shape = "{hhhhhhhh_hhhh_hhhh_hhhh_hhhhhhhhhhhh}";
    ASSERT_EQ(first->size(), shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = (*first)[i];
        if (shape[i] == 'h') {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << *first;
        } else {
            EXPECT_EQ(c, shape[i]) << *first;
        }
    }
    EXPECT_EQ(iniValue(winIni()), *first);
    EXPECT_EQ(iniValue(installIni()), *first);
    EXPECT_EQ(registryValue(), *first);
    EXPECT_EQ(seedmark::settleIdentity(), first);
    EXPECT_NE(seedmark::newIdentity(), seedmark::newIdentity());
}

TEST_F(Seedmark, FirstValidStoreWinsAndOnlyInvalidStoresAreWritten) {
    struct Case {
        const char* name;
        std::optional<std::string> win, install, registry;
        std::string expected;
    };
    const Case cases[] = {
        {"win.ini before the registry", kA, std::nullopt, kB, kA},
        {"InstallString.ini before the registry", std::nullopt, kB, kA, kB},
        {"37 characters are repaired", kShort, kA, std::nullopt, kA},
        {"39 characters are repaired", kB + "x", std::nullopt, kA, kA},
        {"registry alone", std::nullopt, "", kB, kB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "c");
        fs::remove_all(root / "registry");
        if (c.win) writeFile(winIni(), "[windows]\r\nload=\r\n" + ini(*c.win));
        if (c.install) writeFile(installIni(), ini(*c.install));
        if (c.registry) platform::regSetString(platform::Hive::LocalMachine, kKey, "plidentitystring", *c.registry);
        const std::string winBefore = c.win ? readFile(winIni()) : "";

        EXPECT_EQ(seedmark::settleIdentity(), c.expected);
        EXPECT_EQ(iniValue(winIni()), c.expected);
        EXPECT_EQ(iniValue(installIni()), c.expected);
        if (c.registry && c.registry->size() == 38) {
            EXPECT_EQ(platform::regGetString(platform::Hive::LocalMachine, kKey, "PLIdentityString"), *c.registry);
        } else {
            EXPECT_EQ(registryValue(), c.expected);
        }
        if (c.win && c.win->size() == 38) {
            EXPECT_EQ(readFile(winIni()), winBefore);
        }
        // Other entries of the system's profile file survive a repair.
        if (c.win) {
            EXPECT_NE(readFile(winIni()).find("[windows]\r\nload=\r\n"), std::string::npos);
        }
    }
}

TEST_F(Seedmark, ExportedObjectHandsOutOneStringPerProcess) {
    void* object = nullptr;
    integration::Guid other = seedmark::kIdentityTagId;
    other.data4[7] ^= 1;
    EXPECT_EQ(GetSeedmarkClassObject(other, &object), E_FAIL);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(GetSeedmarkClassObject(seedmark::kIdentityTagId, &object), 0);
    auto* tag = static_cast<seedmark::IdentityTag*>(object);
    const char* first = tag->GetIdentityString();
    ASSERT_NE(first, nullptr);
    const std::string text = first;
    EXPECT_EQ(text.size(), 38u);
    EXPECT_EQ(registryValue(), text);
    EXPECT_EQ(tag->GetIdentityString(), first);
    EXPECT_EQ(std::string(tag->GetIdentityString()), text);
}
