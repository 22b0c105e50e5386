/*
 * Opens file, folder and colour choosers through GTK functions in a separately loaded module, or
 * answers them from queues filled in advance when the process is headless or the module is not
 * there. File and folder requests return the chosen GBK name directly; a colour chooser is opened
 * under an id and polled until it is decided or closed. Both routes record their requests in one
 * shared state guarded by a mutex.
 */
#include "platform/dialogs.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "../dialogs/DialogModule.h"
#include "platform/dynlib.h"
#include "platform/gbk.h"
#include "platform/headless.h"
#include "platform/paths.h"
#include "platform/window.h"

namespace platform {

namespace {

// Answers are consumed from the front in the order they were queued, and an empty optional stands
// for a cancel. The mutex is not recursive, so code that holds it must not call another function
// here that locks it.
struct DialogState {
    std::mutex mutex;
    std::deque<std::optional<std::string>> answers;
    std::vector<DialogRequestRecord> requests;
    std::deque<std::optional<COLORREF>> colourAnswers;
    std::vector<ColourRequestRecord> colourRequests;
    std::map<int, void*> openColours;  // id to the module's handle (null: the headless stand-in)
    int nextColourId = 1;
};

DialogState& state() {
    static DialogState* instance = new DialogState();  // requests may come while the process ends
    return *instance;
}

void remember(const DialogRequestRecord& request) {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.requests.push_back(request);
}

std::optional<std::string> answerFromQueue(const DialogRequestRecord& request) {
    // Done before locking, because remember() takes the same mutex.
    remember(request);
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    // An empty queue and a queued empty optional both reach the caller as a cancel.
    if (s.answers.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(s.answers.front());
    s.answers.pop_front();
    return answer;
}

// GTK's choosers, from the module beside this library; null headless or when the module is missing
// or cannot start GTK (then the queue answers, which cancels when nobody filled it).
void* dialogModule() {
    // Loaded once; a failure is remembered as null, so the message is printed a single time and
    // later choosers go straight to the queue.
    static void* const module = [] {
        // loadLibrary() refuses relative names, so the path is built from the folder of the binary
        // that contains chooseFolder.
        const auto folder = modulePath(reinterpret_cast<const void*>(&chooseFolder)).parent_path();
        void* loaded = loadLibrary(folder / "libqeldialogs.so");
        if (loaded == nullptr) std::fprintf(stderr, "dialogs: libqeldialogs.so is not there; choosers answer cancel\n");
        return loaded;
    }();
    return module;
}

QelChooseFunction gtkChooser() {
    // Asked first, so a headless process does not load the module.
    if (isHeadless()) return nullptr;
    void* module = dialogModule();
    return module ? reinterpret_cast<QelChooseFunction>(findSymbol(module, "qelChoose")) : nullptr;
}

struct ColourFunctions {
    QelColourOpenFunction open = nullptr;
    QelColourPollFunction poll = nullptr;
    QelColourCloseFunction close = nullptr;
};

// The module's colour chooser; nothing headless or without the module (the queue answers then).
const ColourFunctions* gtkColours() {
    if (isHeadless()) return nullptr;
    static const ColourFunctions functions = [] {
        ColourFunctions f;
        if (void* module = dialogModule()) {
            f.open = reinterpret_cast<QelColourOpenFunction>(findSymbol(module, "qelColourOpen"));
            f.poll = reinterpret_cast<QelColourPollFunction>(findSymbol(module, "qelColourPoll"));
            f.close = reinterpret_cast<QelColourCloseFunction>(findSymbol(module, "qelColourClose"));
        }
        return f;
    }();
    // A partly resolved set counts as no chooser at all, since opening, polling and closing are
    // all needed to finish one.
    return functions.open && functions.poll && functions.close ? &functions : nullptr;
}

unsigned long x11WindowOf(HWND owner) {
    auto* window = static_cast<SDL_Window*>(owner ? nativeDisplayWindow(owner) : nullptr);
    if (window == nullptr) return 0;
    SDL_SysWMinfo info;
    // SDL requires the caller's version in info before the call; without it the query fails.
    SDL_VERSION(&info.version);
    // On a subsystem other than X11, such as Wayland, there is no X11 id to give and 0 is
    // returned, as for a missing owner.
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

// Runs a GTK chooser for the recorded request: GBK names in, the chosen path back as a GBK name.
std::optional<std::string> answerFromGtk(QelChooseFunction chooser, const DialogRequestRecord& request,
                                         bool mustExist) {
    remember(request);
    const bool folder = request.kind == DialogRequestRecord::Kind::Folder;
    const std::string title = gbkToUtf8(request.title);
    std::vector<std::string> names;
    std::vector<std::string> patterns;
    for (const FileFilter& filter : request.filters) {
        names.push_back(gbkToUtf8(filter.name));
        patterns.push_back(gbkToUtf8(filter.pattern));
    }
    // Pointers are taken after both vectors are full: a push_back that reallocates moves the
    // strings, and a short one keeps its characters inside itself, so an earlier c_str() would
    // dangle.
    std::vector<const char*> namePointers;
    std::vector<const char*> patternPointers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        namePointers.push_back(names[i].c_str());
        patternPointers.push_back(patterns[i].c_str());
    }
    const std::string start = request.startFolder.empty() ? std::string() : resolve(request.startFolder).string();
    QelDialogRequest plain{};
    plain.chooseFolder = folder ? 1 : 0;
    plain.ownerX11Window = x11WindowOf(request.owner);
    plain.title = title.c_str();
    plain.filterNames = namePointers.data();
    plain.filterPatterns = patternPointers.data();
    plain.filterCount = static_cast<int>(names.size());
    plain.startFolder = start.c_str();
    plain.mustExist = mustExist ? 1 : 0;
    // The returned path is released with std::free, also when the conversion throws; null means
    // nothing was chosen.
    std::unique_ptr<char, decltype(&std::free)> chosen(chooser(&plain), &std::free);
    if (!chosen) return std::nullopt;
    return toGbkName(std::filesystem::path(chosen.get()));
}

}  // namespace

std::optional<std::string> chooseFileToOpen(const OpenFileRequest& request) {
    DialogRequestRecord record;
    record.kind = DialogRequestRecord::Kind::OpenFile;
    record.owner = request.owner;
    record.title = request.title;
    record.filters = request.filters;
    record.defaultExtension = request.defaultExtension;
    record.startFolder = request.startFolder;
    if (const QelChooseFunction chooser = gtkChooser()) return answerFromGtk(chooser, record, request.mustExist);
    return answerFromQueue(record);
}

std::optional<std::string> chooseFolder(const FolderRequest& request) {
    DialogRequestRecord record;
    record.kind = DialogRequestRecord::Kind::Folder;
    record.owner = request.owner;
    record.title = request.title;
    record.startFolder = request.startFolder;
    if (const QelChooseFunction chooser = gtkChooser()) return answerFromGtk(chooser, record, true);
    return answerFromQueue(record);
}

int openColourChooser(HWND owner, COLORREF initial) {
    void* handle = nullptr;
    // The module is called before the lock is taken, so a slow open does not hold up other users
    // of the state. A null handle, whether from the queue route or a failed open, makes
    // pollColourChooser() use colourAnswers.
    if (const ColourFunctions* gtk = gtkColours()) handle = gtk->open(x11WindowOf(owner), initial);
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.colourRequests.push_back(ColourRequestRecord{owner, initial});
    const int id = s.nextColourId++;
    s.openColours[id] = handle;
    return id;
}

ColourPoll pollColourChooser(int id, COLORREF* chosen) {
    DialogState& s = state();
    void* handle = nullptr;
    {
        std::lock_guard lock(s.mutex);
        const auto open = s.openColours.find(id);
        // Unknown ids and choosers already finished or closed count as cancelled.
        if (open == s.openColours.end()) return ColourPoll::Cancelled;
        handle = open->second;
        if (handle == nullptr) {
            // Unlike with the file choosers, an empty queue means still undecided: the chooser
            // stays open until an answer is queued or it is closed.
            if (s.colourAnswers.empty()) return ColourPoll::Open;
            const std::optional<COLORREF> answer = s.colourAnswers.front();
            s.colourAnswers.pop_front();
            s.openColours.erase(open);
            if (!answer) return ColourPoll::Cancelled;
            if (chosen) *chosen = *answer;
            return ColourPoll::Chosen;
        }
    }
    // The lock is released by now, since closeColourChooser() below locks the same mutex.
    const ColourFunctions* gtk = gtkColours();
    unsigned int colorref = 0;
    const int result = gtk ? gtk->poll(handle, &colorref) : -1;
    // Zero is still open, negative cancelled and positive chosen; the last two close the chooser,
    // so the next poll of that id gives Cancelled.
    if (result == 0) return ColourPoll::Open;
    closeColourChooser(id);
    if (result < 0) return ColourPoll::Cancelled;
    if (chosen) *chosen = colorref;
    return ColourPoll::Chosen;
}

void closeColourChooser(int id) {
    DialogState& s = state();
    void* handle = nullptr;
    {
        std::lock_guard lock(s.mutex);
        const auto open = s.openColours.find(id);
        if (open == s.openColours.end()) return;
        // The entry is removed under the lock before the handle is closed, so a second close of
        // the same id finds nothing and the handle is closed once.
        handle = open->second;
        s.openColours.erase(open);
    }
    if (handle != nullptr)
        if (const ColourFunctions* gtk = gtkColours()) gtk->close(handle);
}

void queueColourAnswer(std::optional<COLORREF> answer) {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.colourAnswers.push_back(answer);
}

// Drops unused answers; choosers waiting on the queue stay open until new ones come.
void clearColourAnswers() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.colourAnswers.clear();
}

std::vector<ColourRequestRecord> colourRequests() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.colourRequests;
}

// Counts both GTK choosers and those waiting on the queue.
int openColourChooserCount() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.openColours.size());
}

void queueDialogAnswer(std::optional<std::string> answer) {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.answers.push_back(std::move(answer));
}

void clearDialogAnswers() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.answers.clear();
}

// Returns a copy made under the lock, so later requests do not change it.
std::vector<DialogRequestRecord> dialogRequests() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.requests;
}

void clearDialogRequests() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.requests.clear();
}

}  // namespace platform
