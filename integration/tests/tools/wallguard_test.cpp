// The firewall-control object over a temporary registry store.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Wallguard.h"
#include "platform/registry.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using platform::Hive;
using wallguard::FirewallControl;

namespace {

class Wallguard : public ::testing::Test {
protected:
    void SetUp() override {
        void* object = nullptr;
        ASSERT_EQ(GetClassObject_Wfw(wallguard::kFirewallControlId, &object), 0);
        firewall = static_cast<FirewallControl*>(object);
        testsupport::writeFile(program, "program");
    }
    void TearDown() override { firewall->Cleanup(); }

    std::string key(const char* below) const { return std::string(wallguard::profileKey()) + "\\" + below; }
    std::vector<std::string> applications() { return platform::regValueNames(Hive::LocalMachine, key("AuthorizedApplications\\List")); }
    std::vector<std::string> ports() { return platform::regValueNames(Hive::LocalMachine, key("GloballyOpenPorts\\List")); }

    testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    testsupport::ScopedSetting registry{"QEL_REGISTRY", (root / "registry").string()};
    const fs::path program = root / "Program Files" / "ClassRoom.exe";
    const std::string programName = program.string();
    FirewallControl* firewall = nullptr;
};

}  // namespace

TEST_F(Wallguard, OnlyItsOwnIdHandsOutTheObject) {
    integration::Guid other = wallguard::kFirewallControlId;
    other.data1 ^= 1;
    void* object = nullptr;
    EXPECT_EQ(GetClassObject_Wfw(other, &object), E_FAIL);
    EXPECT_EQ(object, nullptr);
}

TEST_F(Wallguard, EveryOperationFailsWithoutAProfile) {
    BOOL flag = 7;
    const std::function<HRESULT()> calls[] = {
        [&] { return firewall->IsFirewallOn(&flag); },
        [&] { return firewall->TurnOn(); },
        [&] { return firewall->TurnOff(); },
        [&] { return firewall->SetExceptionsAllowed(1); },
        [&] { return firewall->IsAppEnabled(programName.c_str(), &flag); },
        [&] { return firewall->AddApp(programName.c_str(), "name"); },
        [&] { return firewall->RemoveApp(programName.c_str()); },
        [&] { return firewall->IsPortEnabled(80, wallguard::kTcp, &flag); },
        [&] { return firewall->AddPort(80, wallguard::kTcp, "web"); },
        [&] { return firewall->RemovePort(80, wallguard::kTcp); },
        [&] { return firewall->ScanServices(); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](), E_FAIL);
    }
    EXPECT_TRUE(applications().empty());
    EXPECT_TRUE(ports().empty());
}

TEST_F(Wallguard, SecondInitializeKeepsTheProfile) {
    const int before = wallguard::profilesOpened();
    EXPECT_EQ(firewall->Initialize(), S_OK);
    EXPECT_EQ(firewall->Initialize(), S_OK);
    EXPECT_EQ(wallguard::profilesOpened(), before + 1);
    EXPECT_EQ(firewall->Cleanup(), S_OK);
    BOOL on = 0;
    EXPECT_EQ(firewall->IsFirewallOn(&on), E_FAIL);
}

TEST_F(Wallguard, ApplicationsAreAddedOnceAndOnlyWhenTheFileExists) {
    ASSERT_EQ(firewall->Initialize(), S_OK);
    const std::string missing = (root / "missing.exe").string();
    const std::string folder = root.string();
    EXPECT_EQ(firewall->AddApp(missing.c_str(), "name"), E_FAIL);
    EXPECT_EQ(firewall->AddApp(folder.c_str(), "name"), E_FAIL);
    EXPECT_EQ(firewall->AddApp(nullptr, "name"), E_FAIL);
    EXPECT_TRUE(applications().empty());

    BOOL enabled = 7;
    EXPECT_EQ(firewall->IsAppEnabled(programName.c_str(), &enabled), S_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(firewall->AddApp(programName.c_str(), "Classroom"), S_OK);
    EXPECT_EQ(firewall->AddApp(programName.c_str(), "Classroom again"), S_OK);
    EXPECT_EQ(applications(), std::vector<std::string>{programName});
    EXPECT_EQ(platform::regGetString(Hive::LocalMachine, key("AuthorizedApplications\\List"), programName),
              programName + ":*:Enabled:Classroom");
    EXPECT_EQ(firewall->IsAppEnabled(programName.c_str(), &enabled), S_OK);
    EXPECT_EQ(enabled, 1);

    EXPECT_EQ(firewall->RemoveApp(programName.c_str()), S_OK);
    EXPECT_EQ(firewall->RemoveApp(programName.c_str()), wallguard::kNotListed);
    EXPECT_EQ(firewall->IsAppEnabled(programName.c_str(), &enabled), S_OK);
    EXPECT_EQ(enabled, 0);

    // A listed but disabled application is not enabled, and adding it enables it.
    platform::regSetString(Hive::LocalMachine, key("AuthorizedApplications\\List"), programName,
                           programName + ":*:Disabled:Classroom");
    EXPECT_EQ(firewall->IsAppEnabled(programName.c_str(), &enabled), S_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(firewall->AddApp(programName.c_str(), "Classroom"), S_OK);
    EXPECT_EQ(firewall->IsAppEnabled(programName.c_str(), &enabled), S_OK);
    EXPECT_EQ(enabled, 1);
}

TEST_F(Wallguard, PortsByNumberAndProtocol) {
    ASSERT_EQ(firewall->Initialize(), S_OK);
    struct Case {
        long port;
        int protocol;
        HRESULT query;
    };
    const Case cases[] = {
        {80, wallguard::kTcp, S_OK}, {80, wallguard::kUdp, S_OK}, {80, 2, E_FAIL},
        {80, -1, E_FAIL},            {0, wallguard::kTcp, E_FAIL}, {65536, wallguard::kUdp, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.protocol));
        BOOL enabled = 7;
        EXPECT_EQ(firewall->IsPortEnabled(c.port, c.protocol, &enabled), c.query);
        if (c.query == S_OK) {
            EXPECT_EQ(enabled, 0);
        }
        EXPECT_EQ(firewall->AddPort(c.port, c.protocol, "voice"), c.query);
        EXPECT_EQ(firewall->AddPort(c.port, c.protocol, "voice"), c.query);
    }
    EXPECT_EQ(ports(), (std::vector<std::string>{"80:TCP", "80:UDP"}));
    EXPECT_EQ(platform::regGetString(Hive::LocalMachine, key("GloballyOpenPorts\\List"), "80:UDP"),
              "80:UDP:*:Enabled:voice");

    BOOL enabled = 0;
    EXPECT_EQ(firewall->RemovePort(80, wallguard::kTcp), S_OK);
    EXPECT_EQ(firewall->IsPortEnabled(80, wallguard::kTcp, &enabled), S_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(firewall->IsPortEnabled(80, wallguard::kUdp, &enabled), S_OK);
    EXPECT_EQ(enabled, 1);
    // A port that is not open is not reported as removed.
    EXPECT_EQ(firewall->RemovePort(80, wallguard::kTcp), wallguard::kNotListed);
    EXPECT_EQ(firewall->RemovePort(80, 2), E_FAIL);
}

TEST_F(Wallguard, FirewallAndExceptionSwitches) {
    ASSERT_EQ(firewall->Initialize(), S_OK);
    BOOL on = 0;
    EXPECT_EQ(firewall->IsFirewallOn(&on), S_OK);
    EXPECT_EQ(on, 1);  // a new profile has the firewall on, as the system ships it
    EXPECT_EQ(firewall->TurnOff(), S_OK);
    EXPECT_EQ(firewall->IsFirewallOn(&on), S_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(platform::regGetDword(Hive::LocalMachine, wallguard::profileKey(), "EnableFirewall"), 0u);
    EXPECT_EQ(firewall->TurnOff(), S_OK);
    EXPECT_EQ(firewall->TurnOn(), S_OK);
    EXPECT_EQ(platform::regGetDword(Hive::LocalMachine, wallguard::profileKey(), "EnableFirewall"), 1u);

    EXPECT_EQ(firewall->SetExceptionsAllowed(0), S_OK);
    EXPECT_EQ(platform::regGetDword(Hive::LocalMachine, wallguard::profileKey(), "DoNotAllowExceptions"), 1u);
    EXPECT_EQ(firewall->SetExceptionsAllowed(1), S_OK);
    EXPECT_EQ(platform::regGetDword(Hive::LocalMachine, wallguard::profileKey(), "DoNotAllowExceptions"), 0u);
    EXPECT_EQ(firewall->ScanServices(), S_OK);
    EXPECT_EQ(firewall->IsFirewallOn(nullptr), E_FAIL);
}
