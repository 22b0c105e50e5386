#pragma once
// The classroom's record of what it shows, one line per observable change (navigation, title, window
// presented, column calls, exit code), appended to the file named by QEL_UI_LOG; tests that run the
// program read it. Lines are UTF-8; GBK texts are converted on the way.
#include <string_view>

namespace classroom {

// Appends "line\n" when QEL_UI_LOG names a file; otherwise nothing.
void uiLog(std::string_view utf8Line);
// The same with a GBK text after a UTF-8 prefix.
void uiLogGbk(std::string_view utf8Prefix, std::string_view gbkText);

}  // namespace classroom
