#pragma once
// Where an element's script came from: the installation (local files, packs, resources) or a network
// address. Links that run script ("script:", "javascript:") work only for script of the installation.
#include <string>

#include "core/Qel2Export.h"

class ItemScript;

namespace script {

// Marks an interned file name as script that came from a network address.
QEL2_API void markRemoteScript(const std::string* internedFile);
// True when the element's creating file (its own or its nearest ancestor's) is a network address or
// a file that was loaded for one.
QEL2_API bool isRemoteScript(ItemScript* element);
// True for names beginning with "http://" or "https://" (any case).
QEL2_API bool isNetworkAddress(const char* name);
// "scheme://host:port" of an address, lower-cased, with the scheme's default port; empty when it has
// no scheme or carries a user part.
QEL2_API std::string originOf(const char* address);
// True when the address's origin is listed in the setting QEL_SCRIPT_ORIGINS ("scheme://host[:port]"
// entries separated by commas, blanks or ';'; empty by default, so no network script runs).
QEL2_API bool isTrustedScriptOrigin(const char* address);

}  // namespace script
