#include "Wallguard.h"

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "platform/registry.h"

namespace wallguard {
namespace {

using platform::Hive;

constexpr const char* kProfile =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile";
const std::string kApplications = std::string(kProfile) + "\\AuthorizedApplications\\List";
const std::string kPorts = std::string(kProfile) + "\\GloballyOpenPorts\\List";
const std::string kServices = std::string(kProfile) + "\\Services";

int opened = 0;

const char* protocolName(int protocol) { return protocol == kTcp ? "TCP" : "UDP"; }
bool validPort(long port, int protocol) {
    return port > 0 && port <= 65535 && (protocol == kTcp || protocol == kUdp);
}
std::string portName(long port, int protocol) { return std::to_string(port) + ":" + protocolName(protocol); }

// An entry reads "<what>:<scope>:<Enabled|Disabled>:<name>"; the part after "<what>:" is looked at.
bool entryEnabled(const std::string& data, const std::string& what) {
    if (data.compare(0, what.size() + 1, what + ":") != 0) return false;
    const auto scopeEnd = data.find(':', what.size() + 1);
    if (scopeEnd == std::string::npos) return false;
    return data.compare(scopeEnd + 1, 8, "Enabled:") == 0 || data.substr(scopeEnd + 1) == "Enabled";
}

// Reads a DWORD flag of the profile; a missing flag has the system's default.
bool flag(const char* name, bool missing) {
    auto value = platform::regGetDword(Hive::LocalMachine, kProfile, name);
    return value ? *value != 0 : missing;
}

class Control final : public FirewallControl {
public:
    HRESULT Initialize() override {
        if (held_) return S_OK;
        if (!platform::regCreateKey(Hive::LocalMachine, kProfile)) return E_FAIL;
        held_ = true;
        ++opened;
        return S_OK;
    }
    HRESULT Cleanup() override {
        held_ = false;
        return S_OK;
    }
    HRESULT IsFirewallOn(BOOL* on) override {
        if (!held_ || on == nullptr) return E_FAIL;
        *on = flag("EnableFirewall", true) ? 1 : 0;
        return S_OK;
    }
    HRESULT TurnOn() override { return switchTo(true); }
    HRESULT TurnOff() override { return switchTo(false); }
    HRESULT SetExceptionsAllowed(BOOL allowed) override {
        if (!held_) return E_FAIL;
        const bool notAllowed = allowed == 0;
        if (flag("DoNotAllowExceptions", false) == notAllowed) return S_OK;
        return platform::regSetDword(Hive::LocalMachine, kProfile, "DoNotAllowExceptions", notAllowed ? 1 : 0)
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT IsAppEnabled(const char* path, BOOL* enabled) override {
        if (!held_ || path == nullptr || enabled == nullptr) return E_FAIL;
        *enabled = 0;
        auto entry = platform::regGetString(Hive::LocalMachine, kApplications, path);
        if (entry) *enabled = entryEnabled(*entry, path) ? 1 : 0;
        return S_OK;
    }
    HRESULT AddApp(const char* path, const char* name) override {
        if (!held_ || path == nullptr || name == nullptr) return E_FAIL;
        std::error_code error;
        if (!std::filesystem::is_regular_file(platform::resolve(path), error)) return E_FAIL;
        BOOL enabled = 0;
        if (IsAppEnabled(path, &enabled) != S_OK) return E_FAIL;
        if (enabled) return S_OK;
        const std::string entry = std::string(path) + ":*:Enabled:" + name;
        return platform::regSetString(Hive::LocalMachine, kApplications, path, entry) ? S_OK : E_FAIL;
    }
    HRESULT RemoveApp(const char* path) override {
        if (!held_ || path == nullptr) return E_FAIL;
        return platform::regDeleteValue(Hive::LocalMachine, kApplications, path) ? S_OK : kNotListed;
    }
    HRESULT IsPortEnabled(long port, int protocol, BOOL* enabled) override {
        if (!held_ || enabled == nullptr || !validPort(port, protocol)) return E_FAIL;
        *enabled = 0;
        const std::string what = portName(port, protocol);
        auto entry = platform::regGetString(Hive::LocalMachine, kPorts, what);
        if (entry) *enabled = entryEnabled(*entry, what) ? 1 : 0;
        return S_OK;
    }
    HRESULT AddPort(long port, int protocol, const char* name) override {
        if (name == nullptr) return E_FAIL;
        BOOL enabled = 0;
        if (IsPortEnabled(port, protocol, &enabled) != S_OK) return E_FAIL;
        if (enabled) return S_OK;
        const std::string what = portName(port, protocol);
        return platform::regSetString(Hive::LocalMachine, kPorts, what, what + ":*:Enabled:" + name) ? S_OK : E_FAIL;
    }
    HRESULT RemovePort(long port, int protocol) override {
        if (!held_ || !validPort(port, protocol)) return E_FAIL;
        // The removal's own result is the answer: a port that was not open is not reported as removed.
        return platform::regDeleteValue(Hive::LocalMachine, kPorts, portName(port, protocol)) ? S_OK : kNotListed;
    }
    HRESULT ScanServices() override {
        if (!held_) return E_FAIL;
        // The services are only walked, as the caller expects; nothing is done with them.
        for (const std::string& service : platform::regSubKeys(Hive::LocalMachine, kServices)) (void)service;
        return S_OK;
    }

private:
    HRESULT switchTo(bool on) {
        BOOL current = 0;
        if (IsFirewallOn(&current) != S_OK) return E_FAIL;
        if ((current != 0) == on) return S_OK;
        return platform::regSetDword(Hive::LocalMachine, kProfile, "EnableFirewall", on ? 1 : 0) ? S_OK : E_FAIL;
    }

    bool held_ = false;
};

Control control;

}  // namespace

int profilesOpened() { return opened; }
const char* profileKey() { return kProfile; }

}  // namespace wallguard

extern "C" HRESULT GetClassObject_Wfw(const integration::Guid& id, void** object) {
    return integration::handOutObject<wallguard::FirewallControl>(id, wallguard::kFirewallControlId,
                                                                   &wallguard::control, object);
}
