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

}  // namespace script
