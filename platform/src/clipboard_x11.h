#pragma once
// The window system's CLIPBOARD selection served from a window of our own, so that the clipboard can
// carry the runtime's registered formats beside the text (SDL's clipboard holds text only). One thread
// owns the connection: it answers other programs' requests and carries out ours.
#include <map>
#include <string>

namespace platform::clipboard_x11 {

// True when the process has a display (not headless) and the connection opened.
bool available();
// Takes the CLIPBOARD with the UTF-8 text and the formats (name -> bytes); false when it cannot.
bool own(const std::string& utf8, const std::map<std::string, std::string, std::less<>>& formats);
// The clipboard's content in the format target ("UTF8_STRING", "TypesetItem"), from its owner, waiting
// at most timeoutMs; false when there is no owner, the owner does not have it, or it does not answer.
bool read(const std::string& target, std::string& out, int timeoutMs);

}  // namespace platform::clipboard_x11
