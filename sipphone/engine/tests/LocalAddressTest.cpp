// The address the engine writes into Via, Contact, Call-ID and the SDP when nothing is configured: the
// one facing its SIP server, so that a peer on another machine can answer and send its audio there.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <optional>

#include "engine/tests/EngineHarness.h"
#include "testsupport/ScopedSetting.h"

namespace sipphone::testing {
namespace {

const CallDevices kAddressTestDevices{"", "", nullptr, nullptr};

// An IPv4 address of this machine that is not loopback, on an interface that is up (none on a machine
// with loopback only). Traffic to it stays on this machine.
std::optional<std::string> ownAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address, text, sizeof text)) found = text;
    }
    freeifaddrs(list);
    return found;
}

std::string callIdHost(const std::string& text) {
    const std::string value = Harness::header(text, "Call-ID");
    return value.substr(value.find('@') + 1);
}

// The REGISTER and then the INVITE of an engine with no address settings, its server named after start.
struct AddressSent {
    std::string registerText, invite, local;
};

AddressSent registerAndCall(const std::string& server) {
    testsupport::ScopedSetting noLocal("QEL_SIP_LOCAL_ADDRESS", "");
    testsupport::ScopedSetting noGateway("QEL_SIP_GATEWAY", "");
    Harness h;
    AddressSent out;
    EXPECT_TRUE(h.init());
    EXPECT_EQ(h.agent().updateDirection(2, server.c_str()), 1);
    EXPECT_EQ(h.agent().updateDirection(1, server.c_str()), 1);
    EXPECT_EQ(h.agent().setAccount(2, "Tester", "8001"), 1);
    EXPECT_EQ(h.agent().startCall("Bob", "8002", &kAddressTestDevices, 0), 1);
    if (h.sent().size() == 2) {
        out.registerText = h.sent()[0];
        out.invite = h.sent()[1];
    }
    out.local = h.agent().localAddress();
    return out;
}

void expectNamed(const AddressSent& sent, const std::string& address) {
    for (const std::string* text : {&sent.registerText, &sent.invite}) {
        SCOPED_TRACE(Harness::startLine(*text));
        EXPECT_EQ(Harness::header(*text, "Via").find("SIP/2.0/UDP " + address + ":5060;"), 0u) << *text;
        EXPECT_EQ(Harness::header(*text, "Contact"), "<sip:8001@" + address + ":5060>");
        EXPECT_EQ(callIdHost(*text), address);
    }
    EXPECT_NE(sent.invite.find("\r\nc=IN IP4 " + address + "\r\n"), std::string::npos) << sent.invite;
    EXPECT_NE(sent.invite.find("\r\no=8001 "), std::string::npos);
    EXPECT_NE(sent.invite.find(" IN IP4 " + address + "\r\ns="), std::string::npos) << "the origin's address";
}

TEST(LocalAddress, FacesAServerAtThisMachinesOwnAddress) {
    const std::optional<std::string> own = ownAddress();
    if (!own) GTEST_SKIP() << "this machine has no IPv4 address but loopback";
    const AddressSent sent = registerAndCall(*own);
    EXPECT_EQ(sent.local, *own);
    expectNamed(sent, *own);
}

TEST(LocalAddress, LoopbackOnlyForAServerOnLoopback) {
    struct Case {
        const char* server;
        bool loopback;
    } cases[] = {{"127.0.0.1", true}, {"127.0.0.2", true}, {"", false}, {"localhost", false}};
    const std::optional<std::string> own = ownAddress();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        if (!c.loopback && !own) continue;  // nothing but loopback to fall back to
        testsupport::ScopedSetting noLocal("QEL_SIP_LOCAL_ADDRESS", "");
        testsupport::ScopedSetting noGateway("QEL_SIP_GATEWAY", "");
        Harness h;
        ASSERT_TRUE(h.init());
        ASSERT_EQ(h.agent().updateDirection(1, c.server), 1);
        const std::string local = h.agent().localAddress();
        // A name is never looked up: it leaves an interface's address, as no server at all does.
        EXPECT_EQ(local.rfind("127.", 0) == 0, c.loopback) << local;
    }
}

TEST(LocalAddress, FoundAgainWhenTheServerChangesWhileIdleOnly) {
    const std::optional<std::string> own = ownAddress();
    if (!own) GTEST_SKIP() << "this machine has no IPv4 address but loopback";
    testsupport::ScopedSetting noLocal("QEL_SIP_LOCAL_ADDRESS", "");
    testsupport::ScopedSetting noGateway("QEL_SIP_GATEWAY", "");
    Harness h;
    ASSERT_TRUE(h.init());
    ASSERT_EQ(h.agent().updateDirection(1, "127.0.0.1"), 1);
    ASSERT_EQ(h.agent().setAccount(2, "Tester", "8001"), 1);
    ASSERT_EQ(h.agent().updateDirection(1, own->c_str()), 1);
    ASSERT_EQ(h.agent().startCall("Bob", "8002", &kAddressTestDevices, 0), 1);
    const std::string invite = h.sent().back();
    EXPECT_EQ(Harness::header(invite, "Contact"), "<sip:8001@" + *own + ":5060>");
    // A server named during the call leaves the call's own address as it is: its CANCEL says the same.
    ASSERT_EQ(h.agent().updateDirection(1, "127.0.0.1"), 1);
    EXPECT_EQ(h.agent().localAddress(), *own);
    ASSERT_EQ(h.agent().stopCall(), 1);
    const std::string cancel = h.sent().back();
    EXPECT_EQ(Harness::startLine(cancel), "CANCEL sip:8002@127.0.0.1 SIP/2.0");
    EXPECT_EQ(Harness::header(cancel, "Via"), Harness::header(invite, "Via"));
    EXPECT_EQ(callIdHost(cancel), *own);
    // Idle again: the next server change finds the address anew.
    ASSERT_EQ(h.agent().updateDirection(1, "127.0.0.1"), 1);
    EXPECT_EQ(h.agent().localAddress(), "127.0.0.1");
}

}  // namespace
}  // namespace sipphone::testing
