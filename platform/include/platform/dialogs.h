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

// --- The colour chooser ---
// Not modal: open gives a chooser id at once, the caller polls it from its update pass (which also
// runs GTK's events while the chooser is shown) until it is chosen or cancelled, and closes it when it
// no longer wants the answer (a closed or finished id answers Cancelled). Headless, each poll takes the
// first queued answer; with none queued the chooser stays open.
enum class ColourPoll { Open, Chosen, Cancelled };
PLATFORM_API int openColourChooser(HWND owner, COLORREF initial);
PLATFORM_API ColourPoll pollColourChooser(int id, COLORREF* chosen);
PLATFORM_API void closeColourChooser(int id);
// Headless answers: a colour chooses it, nullopt cancels.
PLATFORM_API void queueColourAnswer(std::optional<COLORREF> answer);
PLATFORM_API void clearColourAnswers();
// The owners and initial colours of the choosers opened, oldest first.
struct ColourRequestRecord {
    HWND owner = nullptr;
    COLORREF initial = 0;
};
PLATFORM_API std::vector<ColourRequestRecord> colourRequests();
PLATFORM_API int openColourChooserCount();

}  // namespace platform
