#pragma once
// Shared helpers of the element-model tests: the script layer's record (the runner is another library;
// ScriptLayerRecord.cpp stands in for it), the debug print channel and the manual clock.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/items/Item.h"
#include "core/items/Param.h"
#include "testsupport/PrintedLines.h"

namespace itemtest {

// One procedure run or script text run, as the element layer asked the script layer for it.
struct ScriptRun {
    Item* element;
    std::string kind;  // "procedure" or "text"
    std::string text;
};

std::vector<ScriptRun>& scriptRuns();
// Procedures the script layer reports as present (scriptprc answers true for them).
std::map<std::string, bool>& knownProcedures();
// Variables that ItemScript::getVarClass answers ('&' lookups); owned by the map.
std::map<std::string, std::unique_ptr<VARCLASS>>& variables();
void resetScriptLayer();
// The procedure or text runs of one element, in order.
std::vector<std::string> runsOf(const Item* element);

// The lines System::Print produced since the last call (running numbers removed).
using testsupport::printedLineContains;
using testsupport::takePrintedLines;

// An element that records calls by name that reach __scriptfun, and lets tests count passes.
class RecordingItem : public Item {
public:
    std::intptr_t __scriptfun(const char* name, const char* args, unsigned char kind, Item* caller, std::string* file,
                              int line) override {
        calls.push_back(std::string(name ? name : "") + "(" + (args ? args : "") + ")");
        return Item::__scriptfun(name, args, kind, caller, file, line);
    }
    Item* clone() override { return new RecordingItem(); }
    std::vector<std::string> calls;
};

// Switches the manual clock on at a start time for one test and back off afterwards.
class ManualClock {
public:
    explicit ManualClock(long long startMs);
    ~ManualClock();
    void advance(long long ms);
};

}  // namespace itemtest
