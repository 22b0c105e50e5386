#pragma once
// Seedmark: the computer's installation identity, a GUID in a fixed text form kept in three stores
// ("win.ini" and "InstallString.ini" in the Windows folder of drive C, and the registry) so that it
// survives the loss of any two.
#include <optional>
#include <string>

#include "integration/ComObject.h"
#include "platform/export.h"

namespace seedmark {

constexpr integration::Guid kIdentityTagId = {
    0x53F1AE29, 0x935A, 0x43D4, {0xB3, 0x6A, 0x34, 0xBC, 0x70, 0xCE, 0x33, 0x87}};
constexpr std::size_t kIdentityLength = 38;

class IdentityTag {
public:
    // The identity string (38 characters), or null when none was stored and no GUID could be made.
    virtual const char* GetIdentityString() = 0;

protected:
    ~IdentityTag() = default;
};

// One pass over the stores: the first valid store's string, or a new one when none is valid; every
// store that was not valid is written with it. Empty when a new string was needed and could not be made.
QEL_EXPORT std::optional<std::string> settleIdentity();

// A new identity string from a random GUID; empty when the system gives no random bytes.
QEL_EXPORT std::optional<std::string> newIdentity();

}  // namespace seedmark

extern "C" QEL_EXPORT HRESULT GetSeedmarkClassObject(const integration::Guid& id, void** object);
