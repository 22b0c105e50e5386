#pragma once
// System::Print's channel: the print switch, the running line number and the queue of lines printed
// while the console is hidden.
#include <cstdarg>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class ConsoleModel;

class PrintChannel {
public:
    // markerName: the file whose presence at the first print switches printing on.
    PrintChannel(ConsoleModel& console, std::string markerName)
        : console_(console), markerName_(std::move(markerName)) {}

    void vprint(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool switchOn();
    // Sets the switch; from then on the marker file is not looked at.
    void setSwitch(bool on);
    bool toggleSwitch();
    int lineCount();
    std::vector<std::string> queuedLines();
    void clearQueue();

    // Bounds of the queue kept while the console is hidden. Printing never waits for the console: a
    // full queue drops its oldest lines, and the console, once shown, gets one line saying how many
    // went (unnumbered, since it is no printed line) before the lines that stayed.
    static constexpr std::size_t maxQueuedLines = 1000;
    static constexpr std::size_t droppedLines = 100;
    static constexpr const char* droppedNoteFormat = "%zu lines were dropped while the debug console was hidden\n";
    // The formatted text is cut to fit this buffer (NUL included).
    static constexpr std::size_t formatBufferSize = 10140;

private:
    void decideSwitchOnce();

    ConsoleModel& console_;
    std::string markerName_;
    std::mutex mutex_;  // guards everything below
    bool started_ = false;
    bool switchOn_ = false;
    int lineCounter_ = 0;
    std::deque<std::string> queue_;
    std::size_t droppedCount_ = 0;  // dropped from the queue since the console last took it
};

// The channel of System::Print: the process's console and the marker "c:/printf.txt".
PrintChannel& processPrintChannel();
