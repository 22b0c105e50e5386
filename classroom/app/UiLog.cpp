/*
 * Appends each message as one line to the file QEL_UI_LOG names, and silently does nothing when it
 * is unset, empty or cannot be opened.
 */
#include "UiLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/gbk.h"

namespace classroom {

void uiLog(std::string_view utf8Line) {
    const char* name = std::getenv("QEL_UI_LOG");
    if (name == nullptr || *name == '\0') return;
    static std::mutex mutex;
    // Keeps lines from several threads whole; closing the file each time writes the line out
    // before the lock is released.
    std::lock_guard lock(mutex);
    if (std::FILE* file = std::fopen(name, "ab")) {
        std::string line(utf8Line);
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';  // one change, one line
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

void uiLogGbk(std::string_view utf8Prefix, std::string_view gbkText) {
    uiLog(std::string(utf8Prefix) + platform::gbkToUtf8(gbkText));
}

}  // namespace classroom
