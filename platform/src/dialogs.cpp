#include "platform/dialogs.h"

#include <deque>
#include <mutex>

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

std::optional<std::string> answerFromQueue(DialogRequestRecord record) {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.requests.push_back(std::move(record));
    if (s.answers.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(s.answers.front());
    s.answers.pop_front();
    return answer;
}

}  // namespace

// The dialog module with GTK's choosers is not built yet: every request is answered as headless.
std::optional<std::string> chooseFileToOpen(const OpenFileRequest& request) {
    DialogRequestRecord record;
    record.kind = DialogRequestRecord::Kind::OpenFile;
    record.owner = request.owner;
    record.title = request.title;
    record.filters = request.filters;
    record.defaultExtension = request.defaultExtension;
    record.startFolder = request.startFolder;
    return answerFromQueue(std::move(record));
}

std::optional<std::string> chooseFolder(const FolderRequest& request) {
    DialogRequestRecord record;
    record.kind = DialogRequestRecord::Kind::Folder;
    record.owner = request.owner;
    record.title = request.title;
    record.startFolder = request.startFolder;
    return answerFromQueue(std::move(record));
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
