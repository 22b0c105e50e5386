// The developer-server override: the value works only on the machine it was made for, a missing value
// says "NO REG" once, a value without ':' prints its "lpip=NULL" line, and the permutation is the one
// the value's writer uses.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/system/ServerOverride.h"
#include "core/system/System.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

using platform::Hive;
constexpr const char* kKey = "Software\\mirrik\\";
constexpr const char* kValue = "mtzcqim_mlxmrw_qflwn";

class ServerOverride : public ::testing::Test {
protected:
    void SetUp() override {
        System::releaseSystemMem();  // a fresh process's cache
        testsupport::takePrintedLines();
    }
    void TearDown() override { System::releaseSystemMem(); }
    // What was printed since the last look, a line each.
    static std::string printed() {
        std::string all;
        for (const auto& line : testsupport::takePrintedLines()) all += line + "\n";
        return all;
    }
    void store(const std::string& text) {
        const std::string value = serveroverride::scramble(text, serveroverride::seedOf(serveroverride::machineFingerprint()));
        ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, kKey, kValue, value));
    }
    testsupport::TemporaryFolder folder_;
    testsupport::ScopedSetting registry_{"QEL_REGISTRY", folder_.path().string()};
};

TEST_F(ServerOverride, WithoutTheValueTheAnswerIsEmptyAndNoRegIsPrintedOnce) {
    EXPECT_EQ(System::getServerIpByDefine(), "");
    EXPECT_EQ(System::getServerIpByDefine(), "");
    const std::string lines = printed();
    EXPECT_NE(lines.find("NO REG"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("NO REG"), lines.rfind("NO REG")) << "the second call answers from the cache";
}

TEST_F(ServerOverride, AValueMadeForThisMachineNamesItsServerAndTheAnswerIsKept) {
    store("10.0.0.5:" + serveroverride::machineFingerprint());
    EXPECT_EQ(System::getServerIpByDefine(), "10.0.0.5");
    ASSERT_TRUE(platform::regDeleteValue(Hive::CurrentUser, kKey, kValue));
    EXPECT_EQ(System::getServerIpByDefine(), "10.0.0.5") << "kept for the rest of the process";
    EXPECT_EQ(printed().find("10.0.0.5"), std::string::npos) << "the server is never printed";
}

TEST_F(ServerOverride, AnotherMachinesValueOrOneWithoutAColonGivesNothing) {
    const struct {
        std::string text;
        const char* line;  // printed, or null
    } cases[] = {{"10.0.0.5:" + serveroverride::machineFingerprint() + "0", nullptr},
                 {"10.0.0.5:other-machine", nullptr},
                 {"no colon here", "lpip=NULL no colon here\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        System::releaseSystemMem();
        printed();
        store(c.text);
        EXPECT_EQ(System::getServerIpByDefine(), "");
        const std::string lines = printed();
        if (c.line) {
            EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        }
    }
}

TEST(OverridePermutation, FollowsTheSwapRuleAndUndoesItself) {
    // Worked by hand: n = 5, seed 2 gives the permutation 1 0 4 3 2.
    EXPECT_EQ(serveroverride::scramble("abcde", 2), "baedc");
    EXPECT_EQ(serveroverride::unscramble("baedc", 2), "abcde");
    for (std::uint32_t seed : {0u, 1u, 7u, 0x7FFFFFFFu, 0x80000000u}) {
        for (const std::string text : {"", "x", "ab", "192.168.1.20:ABCDEF1234567891"}) {
            EXPECT_EQ(serveroverride::unscramble(serveroverride::scramble(text, seed), seed), text) << seed;
        }
    }
    EXPECT_LE(serveroverride::seedOf(std::string(300, '\xFF')), 0x80000000u) << "an absolute value";
}

TEST(MachineFingerprint, IsSerialMemoryAndTheAdapterTwice) {
    const platform::MachineIdentity identity = platform::machineIdentity();
    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    std::uint64_t total = 0;
    meminfo >> label >> total;
    ASSERT_EQ(label, "MemTotal:");
    EXPECT_EQ(identity.memoryKb, total);
    if (!identity.adapterAddress.empty()) {
        EXPECT_EQ(identity.adapterAddress.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(identity.adapterAddress.size(), 12u);
    }
    const std::string fingerprint = serveroverride::machineFingerprint();
    EXPECT_EQ(fingerprint.find(' '), std::string::npos);
    const std::string tail = std::to_string(total) + identity.adapterAddress + identity.adapterAddress;
    ASSERT_GE(fingerprint.size(), tail.size());
    EXPECT_EQ(fingerprint.substr(fingerprint.size() - tail.size()), tail);
}

}  // namespace
