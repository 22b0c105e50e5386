#pragma once
// The debug console: where System::Print's lines appear. On this platform the console is the terminal
// (standard error, in UTF-8); its line list and status list are kept in memory so the console can save
// them and tests can read them. Lines printed while the console is hidden wait in System::Print's queue.
// Without a display the console is shown from the start, so every line goes to standard error.
#include <functional>
#include <string>
#include <vector>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

class QEL2_API DebugConsole {
public:
    // Shows the console when hidden, hides it when shown, creating it first when it does not exist.
    static void toggle(HWND owner);
    static void hide();
    static bool exists();
    static bool isVisible();

    // A line for the console: "[tag]..." lines replace the status line of their tag, others join the
    // line list (trimmed by 100 at more than 1000 lines when scroll is set).
    static void addLine(const std::string& text, bool scroll);
    static std::vector<std::string> lines();
    static std::vector<std::string> statusLines();

    // Menu and button commands by number: 32794 shows the element tree, 32800 saves the lines (shown
    // through System::openNotepad), 32801 hides the console; the others do nothing.
    static void command(int id);
    // The text of the element tree for command 32794; set by the screen.
    static void setTreeTextSource(std::function<std::string()> source);
};

// The debug keys' hooks (called by the window layer): F2 and "allocConsole" toggle the console;
// Ctrl+F6 toggles the print switch and returns its new value.
QEL2_API void toggleDebugConsole(HWND owner);
QEL2_API int toggleDebugPrint();
