#include "platform/msgbox.h"

#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <deque>
#include <thread>
#include <optional>
#include <set>
#include <sstream>

#include "platform/gbk.h"
#include "platform/headless.h"
#include "platform/signals.h"
#include "platform/window.h"

namespace platform {

namespace {

// The box thread may still be answering boxes while the process ends, after its static objects have
// been destroyed: what that thread touches is made once and never destroyed.
std::mutex& recordsMutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}
int headlessAnswer = 0;  // guarded by recordsMutex; 0: the default button
std::deque<int> queuedAnswers;  // guarded by recordsMutex
std::string answersSettingRead;  // guarded by recordsMutex: the setting's text last taken
// Guarded by recordsMutex: caption and text of the last box printed.
std::string& lastPrinted() {
    static std::string* const text = new std::string;
    return *text;
}
thread_local bool answeredUnattended = false;

// The answers of QEL_MSGBOX_ANSWERS, taken into the queue each time the setting's text changes; a word
// that names no answer stands for the box's default.
void readAnswersSetting() {
    const char* setting = std::getenv("QEL_MSGBOX_ANSWERS");
    if (!setting || answersSettingRead == setting) return;
    answersSettingRead = setting;
    std::istringstream words(setting);
    for (std::string word; std::getline(words, word, ',');) {
        while (!word.empty() && word.front() == ' ') word.erase(0, 1);
        while (!word.empty() && word.back() == ' ') word.pop_back();
        for (char& c : word) c = asciiLower(c);
        queuedAnswers.push_back(word == "ok" ? IDOK : word == "cancel" ? IDCANCEL : word == "yes" ? IDYES : word == "no" ? IDNO : 0);
    }
}
std::vector<MessageBoxRecord>& records() {
    static std::vector<MessageBoxRecord> list;
    return list;
}

struct ButtonSet {
    int answers[3];
    const char* labels[3];
    int count;
};

ButtonSet buttonsOf(UINT type) {
    switch (type & 0x0F) {
        case MB_OKCANCEL:
            return {{IDOK, IDCANCEL, 0}, {"OK", "Cancel", nullptr}, 2};
        case MB_YESNOCANCEL:
            return {{IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}, 3};
        case MB_YESNO:
            return {{IDYES, IDNO, 0}, {"Yes", "No", nullptr}, 2};
        default:
            // Other button sets are not used by the system; they show a single OK.
            return {{IDOK, 0, 0}, {"OK", nullptr, nullptr}, 1};
    }
}

// What closing the box answers: Cancel, No in a Yes/No box, or the only button.
int cancelAnswer(UINT type, const ButtonSet& buttons) {
    for (int i = 0; i < buttons.count; ++i) {
        if (buttons.answers[i] == IDCANCEL) return IDCANCEL;
    }
    return (type & 0x0F) == MB_YESNO ? IDNO : buttons.answers[0];
}

// The processes whose parent is this one.
std::set<pid_t> childProcesses() {
    std::set<pid_t> children;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return children;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* stat = std::fopen(path, "re");
        if (stat == nullptr) continue;
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // "pid (name) state ppid ...": the name may hold blanks and parentheses, the last ')' ends it.
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        char state = 0;
        long parent = 0;
        if (close != nullptr && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
            children.insert(static_cast<pid_t>(pid));
        }
    }
    ::closedir(folder);
    return children;
}

// Whether a child process still runs this program's own code: forked and not replaced by another
// program, as the display library's box helper is.
bool runsOwnProgram(pid_t child) {
    char own[4096], theirs[4096];
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/exe", static_cast<long>(child));
    const ssize_t ownLength = ::readlink("/proc/self/exe", own, sizeof own);
    const ssize_t theirLength = ::readlink(path, theirs, sizeof theirs);
    return ownLength > 0 && ownLength == theirLength && std::memcmp(own, theirs, static_cast<std::size_t>(ownLength)) == 0;
}

// While a real box is up, SDL waits for the helper process that shows it and nothing else runs on this
// thread: a termination request ends the helper, so that the box answers as closed and the program
// can end. Children that were there before the box are left alone, and so are programs another thread
// started meanwhile (a box of the box thread may be up while the program starts others).
class BoxHelperWatch {
public:
    BoxHelperWatch()
        : before_(childProcesses()), done_(::eventfd(0, EFD_CLOEXEC)), ready_(::eventfd(0, EFD_CLOEXEC)) {
        if (done_ < 0 || ready_ < 0 || stopSignalDescriptor() < 0) return;
        thread_ = std::thread([this] { watch(); });
        // SDL forks the helper as soon as this returns. A thread still starting then (its allocations
        // hold the allocator's locks for a moment) would leave those locks taken in the helper, which
        // then never shows the box: the box waits until the watch sleeps in poll, holding nothing.
        std::uint64_t count = 0;
        while (::read(ready_, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    ~BoxHelperWatch() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(done_, &one, sizeof one);
            thread_.join();
        }
        if (done_ >= 0) ::close(done_);
        if (ready_ >= 0) ::close(ready_);
    }
    BoxHelperWatch(const BoxHelperWatch&) = delete;
    BoxHelperWatch& operator=(const BoxHelperWatch&) = delete;

private:
    void watch() {
        pollfd waits[2] = {{stopSignalDescriptor(), POLLIN, 0}, {done_, POLLIN, 0}};
        const std::uint64_t one = 1;
        (void)!::write(ready_, &one, sizeof one);
        for (;;) {
            const int ready = ::poll(waits, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || (waits[1].revents & POLLIN) != 0) return;
            if ((waits[0].revents & POLLIN) != 0) break;
        }
        for (const pid_t child : childProcesses()) {
            if (before_.count(child) == 0 && runsOwnProgram(child)) ::kill(child, SIGKILL);
        }
    }

    std::set<pid_t> before_;
    int done_;
    int ready_;
    std::thread thread_;
};

// The index of the default button; one beyond the buttons there are falls back to the first.
int defaultIndex(UINT type, const ButtonSet& buttons) {
    int index = 0;
    if ((type & 0xF00) == MB_DEFBUTTON2) {
        index = 1;
    } else if ((type & 0xF00) == MB_DEFBUTTON3) {
        index = 2;
    }
    return index < buttons.count ? index : 0;
}

// The log keeps one box a line: tabs, line ends and backslashes inside the texts are escaped.
std::string escapedForLog(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

void appendToLog(const std::string& line) {
    const char* logFile = std::getenv("QEL_MSGBOX_LOG");
    if (logFile == nullptr || *logFile == '\0') {
        return;
    }
    const int descriptor = ::open(logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return;
    }
    // One write per line: appends of several processes do not interleave within a line.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(descriptor, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(descriptor);
}

int answerHeadless(const std::string& captionUtf8, const std::string& textUtf8, int answer) {
    // The same box again and again (a question that nobody answers, asked in a loop) is printed once.
    bool repeated = false;
    {
        std::lock_guard lock(recordsMutex());
        std::string printed = captionUtf8 + '\t' + textUtf8;
        repeated = printed == lastPrinted();
        lastPrinted() = std::move(printed);
    }
    if (!repeated) {
        std::fprintf(stderr, "[%s] %s\n", captionUtf8.c_str(), textUtf8.c_str());
        std::fflush(stderr);
    }
    appendToLog(escapedForLog(captionUtf8) + "\t" + escapedForLog(textUtf8) + "\n");
    return answer;
}

// A real box; empty when SDL cannot show one (then the box is answered as without a display).
std::optional<int> showWithSdl(HWND owner, const std::string& captionUtf8, const std::string& textUtf8,
                               UINT type, const ButtonSet& buttons, int defaultButton) {
    SDL_MessageBoxButtonData data[3] = {};
    for (int i = 0; i < buttons.count; ++i) {
        data[i].buttonid = buttons.answers[i];
        data[i].text = buttons.labels[i];
        data[i].flags = 0;
        if (i == defaultButton) {
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        }
        // Escape answers like closing the box: Cancel, No in a Yes/No box, or the only button.
        if (buttons.answers[i] == IDCANCEL || buttons.count == 1 ||
            ((type & 0x0F) == MB_YESNO && buttons.answers[i] == IDNO)) {
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        }
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    switch (type & 0xF0) {
        case MB_ICONERROR:
            flags = SDL_MESSAGEBOX_ERROR;
            break;
        case MB_ICONWARNING:
            flags = SDL_MESSAGEBOX_WARNING;
            break;
        default:
            break;
    }
    SDL_MessageBoxData box{};
    // The buttons stand in the order of the Windows box.
    box.flags = flags | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = static_cast<SDL_Window*>(nativeDisplayWindow(owner));
    box.title = captionUtf8.c_str();
    box.message = textUtf8.c_str();
    box.numbuttons = buttons.count;
    box.buttons = data;
    int pressed = -1;
    int shown = 0;
    {
        BoxHelperWatch watch;
        shown = SDL_ShowMessageBox(&box, &pressed);
    }
    if (stopSignal() != 0) return cancelAnswer(type, buttons);
    if (shown != 0) {
        return std::nullopt;
    }
    // Closing the box without a button answers like Escape does.
    if (pressed < 0) {
        return buttons.count == 1 ? buttons.answers[0] : (type & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
    }
    return pressed;
}

// A box as it is recorded: what it shows and the answer it gives headless.
struct PendingBox {
    HWND owner = nullptr;
    std::string captionUtf8, textUtf8;
    UINT type = 0;
    int defaultButton = 0;
    int headlessAnswer = 0;
    bool chosen = false;  // an answer was queued or set for it (not only the box's default)
};

// The test hold of holdMessageBoxes.
struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;  // guarded by lock
};

Hold& hold() {
    static Hold* const state = new Hold;  // never destroyed, as the box thread may wait in it
    return *state;
}

void waitWhileHeld() {
    Hold& state = hold();
    std::unique_lock lock(state.lock);
    state.changed.wait(lock, [&] { return !state.held; });
}

PendingBox recordBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
    const ButtonSet buttons = buttonsOf(type);
    PendingBox box;
    box.owner = owner;
    box.type = type;
    box.defaultButton = defaultIndex(type, buttons);
    box.headlessAnswer = buttons.answers[box.defaultButton];
    {
        std::lock_guard lock(recordsMutex());
        records().push_back({std::string(caption), std::string(text), type, isWindow(owner) ? owner : nullptr});
        readAnswersSetting();
        int wanted = headlessAnswer;
        if (isHeadless() && !queuedAnswers.empty()) {
            wanted = queuedAnswers.front();
            queuedAnswers.pop_front();
        }
        for (int i = 0; i < buttons.count; ++i) {
            if (buttons.answers[i] == wanted) box.headlessAnswer = wanted;
        }
        box.chosen = wanted != 0;
    }
    box.captionUtf8 = gbkToUtf8(caption);
    box.textUtf8 = gbkToUtf8(text);
    return box;
}

int showBox(const PendingBox& box) {
    waitWhileHeld();
    // Once the program is asked to end, nobody is left to answer: every box answers as closed, which
    // ends whatever asked (a retry loop, a question before leaving).
    if (stopSignal() != 0) {
        answeredUnattended = true;
        return answerHeadless(box.captionUtf8, box.textUtf8, cancelAnswer(box.type, buttonsOf(box.type)));
    }
    if (!isHeadless()) {
        if (const std::optional<int> shown =
                showWithSdl(box.owner, box.captionUtf8, box.textUtf8, box.type, buttonsOf(box.type), box.defaultButton)) {
            answeredUnattended = stopSignal() != 0;
            return *shown;
        }
    }
    answeredUnattended = !box.chosen;
    return answerHeadless(box.captionUtf8, box.textUtf8, box.headlessAnswer);
}

// The box thread: started by the first box shown later, it lives as long as the process. Its state is
// never destroyed (the thread may still wait in it while the process exits), and the library pins
// itself in memory, since a host that unloads the library that showed a box must not pull the code
// from under the thread.
struct BoxThread {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<PendingBox> queue;
    bool started = false;
};

BoxThread& boxThread() {
    static BoxThread* const state = new BoxThread;
    return *state;
}

void pinLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&showMessageBoxLater), &info) != 0 && info.dli_fname != nullptr) {
        // A reference never given back; RTLD_NODELETE keeps the code even past a last dlclose.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

void runBoxThread() {
    BoxThread& state = boxThread();
    for (;;) {
        PendingBox box;
        {
            std::unique_lock lock(state.lock);
            state.wake.wait(lock, [&] { return !state.queue.empty(); });
            box = std::move(state.queue.front());
            state.queue.pop_front();
        }
        showBox(box);
    }
}

}  // namespace

void showMessageBoxLater(HWND owner, std::string_view text, std::string_view caption, UINT type) {
    PendingBox box = recordBox(owner, text, caption, type);
    BoxThread& state = boxThread();
    std::lock_guard lock(state.lock);
    if (!state.started) {
        pinLibrary();
        std::thread(runBoxThread).detach();
        state.started = true;
    }
    state.queue.push_back(std::move(box));
    state.wake.notify_one();
}

void holdMessageBoxes(bool held) {
    Hold& state = hold();
    {
        std::lock_guard lock(state.lock);
        state.held = held;
    }
    state.changed.notify_all();
}

void noteCrashBox(const char* text, const char* caption) {
    // Async-signal-safe: a fixed buffer, write(2), no lock and no heap.
    static char line[8192];
    std::size_t length = 0;
    auto put = [&](char c) {
        if (length + 1 < sizeof line) line[length++] = c;
    };
    auto putEscaped = [&](const char* piece) {
        for (; piece && *piece; ++piece) {
            switch (*piece) {
                case '\\': put('\\'); put('\\'); break;
                case '\t': put('\\'); put('t'); break;
                case '\n': put('\\'); put('n'); break;
                case '\r': put('\\'); put('r'); break;
                default: put(*piece);
            }
        }
    };
    auto writeLine = [&](int descriptor) {
        std::size_t written = 0;
        while (written < length) {
            const ssize_t n = ::write(descriptor, line + written, length - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
    };
    put('[');
    for (const char* c = caption; c && *c; ++c) put(*c);
    put(']');
    put(' ');
    for (const char* c = text; c && *c; ++c) put(*c);
    put('\n');
    writeLine(2);
    const char* logFile = std::getenv("QEL_MSGBOX_LOG");
    if (logFile == nullptr || *logFile == '\0') {
        return;
    }
    length = 0;
    putEscaped(caption);
    put('\t');
    putEscaped(text);
    put('\n');
    const int descriptor = ::open(logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor >= 0) {
        writeLine(descriptor);
        ::close(descriptor);
    }
}

int messageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
    return showBox(recordBox(owner, text, caption, type));
}

bool messageBoxAnsweredUnattended() { return answeredUnattended; }

std::vector<MessageBoxRecord> recordedMessageBoxes() {
    std::lock_guard lock(recordsMutex());
    return records();
}

void clearRecordedMessageBoxes() {
    std::lock_guard lock(recordsMutex());
    records().clear();
}

void queueHeadlessMessageBoxAnswers(const std::vector<int>& answers) {
    std::lock_guard lock(recordsMutex());
    readAnswersSetting();
    queuedAnswers.insert(queuedAnswers.end(), answers.begin(), answers.end());
}

void setHeadlessMessageBoxAnswer(int answer) {
    std::lock_guard lock(recordsMutex());
    headlessAnswer = answer;
}

}  // namespace platform
