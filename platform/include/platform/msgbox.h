#pragma once
// Message boxes. With a display, a real box (SDL2). Headless, caption and text are printed to standard
// error in UTF-8, recorded in memory (and appended to the file named by QEL_MSGBOX_LOG, one line
// "caption\ttext" in UTF-8 per box, for tests that run a program; a backslash, tab, CR or LF inside
// the texts is written as \\, \t, \r or \n), and the box answers with its default button (a default
// beyond the box's buttons means the first); a box printed just before with the same caption and text
// is not printed again. A box that SDL cannot show is answered as headless. After a termination request
// (platform/signals.h) every box answers as closed (Cancel, No in a Yes/No box, else OK), and a real box
// that is up then closes.
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// text and caption are GBK. type is a combination of MB_ flags. Returns IDOK, IDCANCEL, IDYES or IDNO.
// A box with an owner that is a shown window stands over it (its transient parent).
PLATFORM_API int messageBox(HWND owner, std::string_view text, std::string_view caption, UINT type);
// A box answered without a display, for a fault handler: the line on the standard error and in the box
// log as messageBox writes them headless, async-signal-safe (no heap, no lock); the texts are taken as
// they are. Nothing is recorded.
PLATFORM_API void noteCrashBox(const char* text, const char* caption);

// The same box without waiting for it: recorded (and, headless, answered) as messageBox does, then
// shown on the platform's own box thread, one box after another, while the caller goes on at once. For
// threads that must not stop while a person reads a box: audio threads, workers their owner joins.
PLATFORM_API void showMessageBoxLater(HWND owner, std::string_view text, std::string_view caption, UINT type);

// Tests: while held, every box, shown now or later, waits before it is answered or shown, as a box
// no one has closed yet does; releasing lets them all go on.
PLATFORM_API void holdMessageBoxes(bool hold);

// Whether the last box of this thread was answered without anyone choosing: headless with no queued
// or fixed answer (its default button), or as closed once a termination request came. A loop that asks
// again after such an answer pauses between its tries, since no person is there to slow it.
PLATFORM_API bool messageBoxAnsweredUnattended();

struct MessageBoxRecord {
    std::string caption;  // GBK
    std::string text;     // GBK
    UINT type;
    HWND owner = nullptr;  // the window the box stood over (its transient parent under a display)
};
PLATFORM_API std::vector<MessageBoxRecord> recordedMessageBoxes();
PLATFORM_API void clearRecordedMessageBoxes();
// Headless boxes that have this answer among their buttons answer with it instead of their default
// button (tests of what a No or a Cancel leads to); 0 goes back to the default button.
PLATFORM_API void setHeadlessMessageBoxAnswer(int answer);
// Answers for the next headless boxes, one answer a box, before the fixed answer above applies: a box
// takes the first queued answer (and uses it when it has that button, otherwise its default button).
// The setting QEL_MSGBOX_ANSWERS ("no,yes": ok, cancel, yes, no) adds its answers to the queue when a
// box is shown and the setting's text is not the one taken last, for tests that run a program.
PLATFORM_API void queueHeadlessMessageBoxAnswers(const std::vector<int>& answers);

}  // namespace platform
