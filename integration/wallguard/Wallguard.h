#pragma once
// Wallguard: the firewall-control object the set-up program uses to let the classroom through. Linux
// has no per-application firewall exceptions, so the profile (firewall on, exceptions allowed,
// authorised applications, globally open ports) lives in the registry store under the keys the
// system keeps it in; the system's packet filter is never changed.
#include "integration/ComObject.h"
#include "platform/export.h"

namespace wallguard {

constexpr integration::Guid kFirewallControlId = {
    0x89B71136, 0xEE50, 0x402D, {0xA9, 0x49, 0xF0, 0xED, 0x1E, 0x4F, 0x96, 0xB7}};

// The error the profile gives for an application or port it does not list.
constexpr HRESULT kNotListed = static_cast<HRESULT>(0x80070002u);

// Protocol numbers of the port operations.
constexpr int kTcp = 0;
constexpr int kUdp = 1;

class FirewallControl {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Cleanup() = 0;
    virtual HRESULT IsFirewallOn(BOOL* on) = 0;
    virtual HRESULT TurnOn() = 0;
    virtual HRESULT TurnOff() = 0;
    virtual HRESULT SetExceptionsAllowed(BOOL allowed) = 0;
    virtual HRESULT IsAppEnabled(const char* path, BOOL* enabled) = 0;
    virtual HRESULT AddApp(const char* path, const char* name) = 0;
    virtual HRESULT RemoveApp(const char* path) = 0;
    virtual HRESULT IsPortEnabled(long port, int protocol, BOOL* enabled) = 0;
    virtual HRESULT AddPort(long port, int protocol, const char* name) = 0;
    virtual HRESULT RemovePort(long port, int protocol) = 0;
    virtual HRESULT ScanServices() = 0;

protected:
    ~FirewallControl() = default;
};

// How many times a profile was opened in this process (Initialize without a held profile).
QEL_EXPORT int profilesOpened();

// The registry key (under HKEY_LOCAL_MACHINE) that holds the profile.
QEL_EXPORT const char* profileKey();

}  // namespace wallguard

extern "C" QEL_EXPORT HRESULT GetClassObject_Wfw(const integration::Guid& id, void** object);
