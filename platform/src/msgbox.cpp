#include "platform/msgbox.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <deque>
#include <optional>
#include <sstream>

#include "platform/gbk.h"
#include "platform/headless.h"
#include "platform/window.h"

namespace platform {

namespace {

std::mutex recordsMutex;
int headlessAnswer = 0;  // guarded by recordsMutex; 0: the default button
std::deque<int> queuedAnswers;  // guarded by recordsMutex
std::string answersSettingRead;  // guarded by recordsMutex: the setting's text last taken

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
    std::fprintf(stderr, "[%s] %s\n", captionUtf8.c_str(), textUtf8.c_str());
    std::fflush(stderr);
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
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        return std::nullopt;
    }
    // Closing the box without a button answers like Escape does.
    if (pressed < 0) {
        return buttons.count == 1 ? buttons.answers[0] : (type & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
    }
    return pressed;
}

}  // namespace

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
    const ButtonSet buttons = buttonsOf(type);
    const int defaultButton = defaultIndex(type, buttons);
    int answer = buttons.answers[defaultButton];
    {
        std::lock_guard lock(recordsMutex);
        records().push_back({std::string(caption), std::string(text), type, isWindow(owner) ? owner : nullptr});
        readAnswersSetting();
        int wanted = headlessAnswer;
        if (isHeadless() && !queuedAnswers.empty()) {
            wanted = queuedAnswers.front();
            queuedAnswers.pop_front();
        }
        for (int i = 0; i < buttons.count; ++i) {
            if (buttons.answers[i] == wanted) answer = wanted;
        }
    }
    const std::string captionUtf8 = gbkToUtf8(caption);
    const std::string textUtf8 = gbkToUtf8(text);
    if (!isHeadless()) {
        if (const std::optional<int> shown = showWithSdl(owner, captionUtf8, textUtf8, type, buttons, defaultButton)) {
            return *shown;
        }
    }
    return answerHeadless(captionUtf8, textUtf8, answer);
}

std::vector<MessageBoxRecord> recordedMessageBoxes() {
    std::lock_guard lock(recordsMutex);
    return records();
}

void clearRecordedMessageBoxes() {
    std::lock_guard lock(recordsMutex);
    records().clear();
}

void queueHeadlessMessageBoxAnswers(const std::vector<int>& answers) {
    std::lock_guard lock(recordsMutex);
    readAnswersSetting();
    queuedAnswers.insert(queuedAnswers.end(), answers.begin(), answers.end());
}

void setHeadlessMessageBoxAnswer(int answer) {
    std::lock_guard lock(recordsMutex);
    headlessAnswer = answer;
}

}  // namespace platform
