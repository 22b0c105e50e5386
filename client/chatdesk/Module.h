#pragma once
// "Chatdesk.zll": the client plug-in's module state, the IM library's start and release, the network
// start shared by the login and registration dialogs, the client's message box and small helpers
// several dialogs use. Everything here runs on the user-interface thread, except ImEventCallback.
#include <cstdint>

#include <string>

#include "im/ImSession.h"
#include "platform/export.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif
#include "platform/registry.h"

class Item;

namespace chatdesk {

// The main window's message for an IM event: wParam points at the ImEvent, lent for the message.
inline constexpr unsigned kImEventMessage = 11525;

struct ModuleState {
    wobbin::ImSession* im = nullptr;
    char folder[260] = {};
    bool configMissing = false;
    bool callbackRegistered = false;
    bool networkStarted = false;
    Item* mainWindow = nullptr;
    const wobbin::ContactListRecord* contacts = nullptr;
    char soundFolder[260] = {};
};

CHATDESK_API ModuleState& moduleState();
// The library's object (null before it is bound), whether it is logged in, and its web base address.
CHATDESK_API wobbin::ImSession* im();
CHATDESK_API bool online();
CHATDESK_API std::string webBase();

// Gives 1 when the library is bound, initialised and set up; 0 otherwise (the classes stay).
CHATDESK_API int ImLibraryStart();
CHATDESK_API void ImLibraryRelease();
// 1 when the network is up. A failure after the callback was registered is resumed from the network
// start by the next call.
CHATDESK_API int ClientNetworkStart();
CHATDESK_API void ClientNetworkStop();
// Called by the IM library on its thread: sends the event to the owner's native window and waits.
CHATDESK_API std::intptr_t ImEventCallback(const wobbin::ImEvent* event, void* owner);

// A non-modal "V_MsgBox" child of owner with the caption and the text; 1 when all three are given.
CHATDESK_API int ShowClientMessage(Item* owner, const char* text, const char* caption);

CHATDESK_API const char* GetImFolder();
CHATDESK_API bool IsExistingFile(const char* path);
CHATDESK_API bool IsAllDigits(const char* text);
// A single-byte backslash, single or double quote; both bytes of a GBK character are skipped, and a
// lead byte at the very end is no character of its own.
CHATDESK_API bool HasQuoteOrBackslash(const char* text);
// The default value of a key into out (260 bytes); 0, or the Windows error code of the failed open.
CHATDESK_API int ReadRegistryDefault(platform::Hive root, const char* key, char* out);
// Opens a file or address with the desktop's handler; when that fails, with the command registered
// for the extension (HKEY_CLASSES_ROOT). The shell's result (above 32 is success), or the registry
// error. The fallback starts the program directly (no shell), the file as its one last argument.
CHATDESK_API int OpenDocument(const char* file, const char* extension, int showMode);

// The Windows Sockets start of this build succeeds with version 2.2; tests give another version.
CHATDESK_API void setWinsockVersionForTesting(std::uint16_t version);

}  // namespace chatdesk
