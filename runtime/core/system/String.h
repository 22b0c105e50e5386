#pragma once
// A byte string (GBK texts) with the appending operators the script engine uses, and StringMethod:
// the text and whole-file helpers shared by the runtime and the plug-ins.
#include <string>
#include <vector>

#include "core/Qel2Export.h"

// Holds exactly one std::string, so getString can hand it out. The operators change the left operand
// and return it; operator+ appends in place like operator+=.
class QEL2_API String {
public:
    String() = default;
    String(const char* text) : text_(text ? text : "") {}
    String(const std::string& text) : text_(text) {}
    String(const String& other) = default;
    String& operator=(const String& other) = default;

    const char* c_str() const { return text_.c_str(); }
    int length() const { return static_cast<int>(text_.size()); }
    void clear() { text_.clear(); }
    std::string& getString() { return text_; }
    const std::string& getString() const { return text_; }

    String& operator=(const std::string& text);
    String& operator=(const char* text);

    String& operator+(const std::string& text);
    String& operator+(const char* text);
    String& operator+(char c);
    String& operator+(int value);
    String& operator+(long value);
    String& operator+(double value);
    String& operator+=(const std::string& text);
    String& operator+=(const char* text);
    String& operator+=(char c);
    String& operator+=(int value);
    String& operator+=(long value);
    String& operator+=(double value);

private:
    std::string text_;
};

class StringMethod {
public:
    // The file's size bytes in a new buffer with one NUL byte after them (free with
    // System::deletebuf), or null with size < 1.
    QEL2_API static char* load(const char* name, int& size);
    // load, then toTxt.
    QEL2_API static char* loadTxt(const char* name, int& size);
    // In place: CR dropped, a backslash followed by 'n' becomes LF, every other byte kept, the last one
    // too; then a NUL. The buffer must hold size + 1 bytes (load's buffers do).
    QEL2_API static char* toTxt(char* buffer, int& size);
    QEL2_API static bool save(const char* path, const char* data, int size);
    // True exactly for "true", "TRUR" and "1".
    QEL2_API static bool toBoolean(const char* text);
    // A new NUL-terminated copy (free with System::deletebuf): *len bytes when len is given and
    // *len >= 1, else the whole text; *len receives the length used. Null for a null text.
    QEL2_API static char* copyString(const char* text, int* len);
    // out = text with its first from replaced by to; out unchanged when from does not occur.
    QEL2_API static void replaceString(const char* text, const char* from, const char* to, String& out);
    // The value after key up to the next ';' (from the value's second byte on) or the end.
    QEL2_API static bool getParam(const char* text, const char* key, std::string& value);
    // The text after the first start (or from the beginning when start does not come before the first
    // end) up to the first end (or the end of the text); false when it is empty.
    QEL2_API static bool getAWord(const char* text, char start, char end, String& word);
    QEL2_API static char* replace(char* text, char from, char to);
    // Splits a script argument list at sep, honouring quotes; appends to out; returns out's size.
    QEL2_API static int split(const char* text, char sep, std::vector<std::string>& out,
                              unsigned char unused = 0);
    // The same with a set of separators; blanks are ordinary bytes; -1 for null seps.
    QEL2_API static int split(const char* text, const char* seps, std::vector<std::string>& out);
    // Replaces the first occurrence of find by with, at most maxCount times, searching from the
    // beginning each time.
    static std::string replaceAllString(std::string text, const char* find, const char* with,
                                        int maxCount);
};
