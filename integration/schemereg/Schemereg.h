#pragma once
// Schemereg: registers and removes a URL scheme so that a clicked link starts a program with the link
// as its argument, and hands a block of bytes to a window of another running instance.
//
// The scheme goes into the registry store (HKEY_CLASSES_ROOT) and, for the desktop, into a desktop
// entry under the user's XDG data folder ("applications/qel2-<scheme>.desktop") made the scheme's
// default handler with xdg-mime.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/localsocket.h"
#include "platform/wintypes.h"

extern "C" {
// 1 when every key, value and the desktop registration were written, else 0.
QEL_EXPORT int UP_SetUrlLink(const char* scheme, const char* programPath);
// Removes the scheme's keys and its desktop registration; always 1.
QEL_EXPORT int UP_RemoveUrlLink(const char* scheme);
// Hands a copy of the bytes to the window of another instance, which gets the message with a block it
// owns (free it with UP_FreeData) and the size. Fails silently.
QEL_EXPORT void UP_SendDataToWindow(HWND window, UINT message, const void* data, std::uint32_t size);
// The receiving side: from now on, hand-offs to this window with this message number are accepted on
// the user's hand-off socket. 1 when listening; 0 when another instance listens already.
QEL_EXPORT int UP_ReceiveDataForWindow(HWND window, UINT message);
QEL_EXPORT void UP_StopReceivingData();
QEL_EXPORT void UP_FreeData(void* block);
}

namespace schemereg {

// A scheme the library registers: letters, digits, '+', '-', '.', beginning with a letter, at most 239
// characters (the longest whose keys fit).
QEL_EXPORT bool validScheme(std::string_view scheme);

// A program path as one argument of a desktop entry's Exec line, quoted and escaped by the
// desktop-entry rules (the file's own string escapes included). Empty for a path that cannot be
// expressed (control characters).
QEL_EXPORT std::string desktopExecArgument(std::string_view utf8Path);

// The desktop entry file of a scheme.
QEL_EXPORT std::filesystem::path desktopFile(std::string_view scheme);

// Hands a copy of the bytes to whichever window listens on the user's hand-off socket (a second
// instance cannot know the first one's window number; the listener tells it). False when nobody of this
// user listens, the block is above kMaxHandOff or the transfer broke off.
QEL_EXPORT bool sendToListeningWindow(UINT message, const void* data, std::uint32_t size);
// Whether a block is one a hand-off gave this process and that is not freed yet: a receiver reads only
// such blocks (a message of the same number posted by anyone else carries no block of ours).
QEL_EXPORT bool isHandedBlock(const void* block);

// Largest hand-off block.
constexpr std::uint32_t kMaxHandOff = 64 * 1024;

// The user's hand-off socket "qel2-handoff-<uid>": a file in $XDG_RUNTIME_DIR when that is a folder of
// the user's own, else an abstract name (the rule of the single-instance sockets).
QEL_EXPORT platform::local::Address handOffAddress();

// The check the user id at the other end must pass, a sender's for the receiver and the listener's for a
// sender; the process's own user id by default. Tests that
// cannot switch users replace it.
using PeerCheck = bool (*)(unsigned uid);
QEL_EXPORT void setPeerCheck(PeerCheck check);

}  // namespace schemereg
