#pragma once
// One running instance per user and window title: the first instance listens on a socket of the
// user's own (in XDG_RUNTIME_DIR, else an abstract name) named from the window class and the title; a
// later start connects to it and may ask it to end (message 4358 to its window), handing the program
// over to itself. Only a peer of the same user is heard or trusted (SO_PEERCRED on both ends).
#include <string>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

namespace single_instance {

// Asks the earlier instance listening under title; with close it is asked to end. True when an earlier
// instance of this user answered.
QEL2_API bool askEarlier(const std::string& title, bool close);
// Listens under title for window (replacing an earlier listener of this process): a request to end
// posts 4358 to the window. False when another live instance already listens, or no socket could be
// made.
QEL2_API bool listen(const std::string& title, HWND window);
// Stops listening (and removes the socket file).
QEL2_API void stop();
// Which user ids count as our own (the default: this process's user); tests narrow it.
using PeerCheck = bool (*)(unsigned uid);
QEL2_API void setPeerCheck(PeerCheck check);

}  // namespace single_instance
