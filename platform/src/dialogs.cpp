#include "platform/dialogs.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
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

struct DialogState {
    std::mutex mutex;
    std::deque<std::optional<std::string>> answers;
    std::vector<DialogRequestRecord> requests;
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
    remember(request);
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.answers.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(s.answers.front());
    s.answers.pop_front();
    return answer;
}

// GTK's choosers, from the module beside this library; null headless or when the module is missing
// or cannot start GTK (then the queue answers, which cancels when nobody filled it).
QelChooseFunction gtkChooser() {
    if (isHeadless()) return nullptr;
    static const QelChooseFunction chooser = []() -> QelChooseFunction {
        const auto folder = modulePath(reinterpret_cast<const void*>(&chooseFolder)).parent_path();
        void* module = loadLibrary(folder / "libqeldialogs.so");
        if (module == nullptr) {
            std::fprintf(stderr, "dialogs: libqeldialogs.so is not there; choosers answer cancel\n");
            return nullptr;
        }
        return reinterpret_cast<QelChooseFunction>(findSymbol(module, "qelChoose"));
    }();
    return chooser;
}

unsigned long x11WindowOf(HWND owner) {
    auto* window = static_cast<SDL_Window*>(owner ? nativeDisplayWindow(owner) : nullptr);
    if (window == nullptr) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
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
