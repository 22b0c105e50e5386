#pragma once
// Choosers: open a file, choose a folder. With a display they are GTK 3's choosers in a dialog module
// of their own ("libqeldialogs.so" beside the platform library, loaded on first use), modal over the
// owner window. Headless (or without the module) each request is answered from a queue that tests
// fill: a path, or cancel when the queue holds a cancel or is empty. Every request is recorded.
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// One filter of an open-file chooser: its shown name ("Model files (*.zpk)") and pattern ("*.zpk").
struct FileFilter {
    std::string name;
    std::string pattern;
};

struct OpenFileRequest {
    HWND owner = nullptr;
    std::string title;
    std::vector<FileFilter> filters;
    std::string defaultExtension;  // "*.zpk", or empty
    std::string startFolder;
    bool mustExist = true;
};

// The chosen file's full path (GBK), or nothing when cancelled.
PLATFORM_API std::optional<std::string> chooseFileToOpen(const OpenFileRequest& request);

struct FolderRequest {
    HWND owner = nullptr;
    std::string title;
    std::string startFolder;
};

// The chosen folder's path (GBK), or nothing when cancelled.
PLATFORM_API std::optional<std::string> chooseFolder(const FolderRequest& request);

// --- Headless answers and the record of requests ---
// The next request takes the first queued answer; nullopt answers cancel.
PLATFORM_API void queueDialogAnswer(std::optional<std::string> answer);
PLATFORM_API void clearDialogAnswers();

// Every request of this process, oldest first, of either kind.
struct DialogRequestRecord {
    enum class Kind { OpenFile, Folder } kind = Kind::OpenFile;
    HWND owner = nullptr;
    std::string title;
    std::vector<FileFilter> filters;
    std::string defaultExtension;
    std::string startFolder;
};
PLATFORM_API std::vector<DialogRequestRecord> dialogRequests();
PLATFORM_API void clearDialogRequests();

}  // namespace platform
