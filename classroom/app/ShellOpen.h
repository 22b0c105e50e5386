#pragma once
// Opening an address as the shell's open verb would: the desktop's handler, and when that fails the
// program registered for the extension under HKEY_CLASSES_ROOT (the extension's default value names
// the class, the class's "\shell\open\command" default value the command).
#include <functional>
#include <string_view>

namespace classroom {

// The registered command is cut at its first "%1" in double quotes, else at its first "%1", and the
// address is appended as one argument; the program is started directly, never through a shell. True
// when the handler or the command started. opener is the desktop's handler (tests give one that fails).
bool openWithShell(std::string_view address, std::string_view extension,
                   const std::function<bool(std::string_view)>& opener = nullptr);

}  // namespace classroom
