#pragma once
// The state of a debug console: its line list, its status list (one line per "[tag]") and whether it
// exists and is shown. Lines that reach a console also go to its terminal (GBK converted to UTF-8).
#include <cstddef>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class ConsoleModel {
public:
    // terminal: where shown lines are written (standard error for the process's console), or null.
    explicit ConsoleModel(std::FILE* terminal) : terminal_(terminal) {}

    // Shows the console when hidden, hides it when shown; the first toggle creates it.
    void toggle();
    void hide();
    bool exists() const;
    bool isVisible() const;

    // A line that begins with '[' and contains ']' is a status line for the tag before the first ']':
    // it replaces the status line of that tag or is added with it. Other lines join the line list;
    // with scroll set, a list of more than 1000 lines first loses its 100 oldest.
    void addLine(const std::string& text, bool scroll);

    std::vector<std::string> lines() const;
    std::vector<std::string> statusLines() const;
    // Every line of the line list followed by CR LF (what "save" shows).
    std::string savedText() const;

private:
    mutable std::mutex mutex_;
    std::FILE* terminal_;
    bool exists_ = false;
    bool visible_ = false;
    std::deque<std::string> lines_;
    std::vector<std::string> statusLines_;
    std::map<std::string, std::size_t> statusTags_;
};

// The console of the process (terminal: standard error).
ConsoleModel& processConsole();
