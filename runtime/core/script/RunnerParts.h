#pragma once
// Pieces of the runner shared by its files: argument texts, path walking, the step debugger.
#include <string>
#include <string_view>
#include <vector>

#include "core/script/WordList.h"

class Item;
class VARCLASS;

namespace script {

// Nested runs (procedure calls, class bodies) deeper than this are refused.
constexpr int kMaximumRunDepth = 128;

// The parameters of the running procedure: names and the values it was called with.
struct Parameters {
    WordList* names = nullptr;
    std::vector<VARCLASS*>* values = nullptr;

    // The value bound to name: the first matching name whose index has a value; null otherwise.
    VARCLASS* find(const std::string& name) const;
    bool running() const { return names && values; }
};

// An argument of two or more bytes that begins and ends with the same quote and holds exactly two of
// it loses its quotes.
bool stripQuotes(std::string& text);
// The argument text of a call or "var": quotes stripped, or the text of the text parameter it names.
std::string argumentText(const std::string& word, const Parameters& parameters);

// Splits a path at '.' and '['; ']' is dropped. Each part remembers whether it began with '"'.
struct PathPart {
    std::string text;
    bool quoted = false;
};
// False when the path holds more than maximumSeparators separators.
bool splitPath(const std::string& path, int maximumSeparators, std::vector<PathPart>& parts);

// The element a path names, every part an element ("set", conditions). Null when a part names
// nothing (printed) or the path is too deep (alerted).
Item* findObject(const std::string& path, Item* start, const std::string* file, const Parameters& parameters);
// Resolves a method path and calls __scriptfun on the element it reaches. A plain method name takes a
// shortcut to the element itself; callShortcut false (for the tests) sends every call through the walk.
extern bool callShortcut;
void runFun(std::string_view path, unsigned char kind, const std::string& argumentWord, Item* element,
            const std::string* file, int line, const Parameters& parameters);

// The step debugger's stop before word index of a run; lastShownLine belongs to the run.
class StepDebugger {
public:
    void beforeWord(const WordList& words, int index, const LineTable* lines, const std::string* file);

private:
    int lastShownLine_ = -1;
    std::vector<std::string> sourceLines_;
};
void waitForStepKey();

}  // namespace script
