// The script layer as the element tests see it: the runner lives in another library, so this test
// program installs a layer that records what the element layer asks of it.
#include <algorithm>

#include "ItemTestSupport.h"
#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "platform/clock.h"

namespace itemtest {

std::vector<ScriptRun>& scriptRuns() {
    static std::vector<ScriptRun> runs;
    return runs;
}

std::map<std::string, bool>& knownProcedures() {
    static std::map<std::string, bool> procedures;
    return procedures;
}

std::map<std::string, std::unique_ptr<VARCLASS>>& variables() {
    static std::map<std::string, std::unique_ptr<VARCLASS>> values;
    return values;
}

void resetScriptLayer() {
    scriptRuns().clear();
    knownProcedures().clear();
    variables().clear();
}

std::vector<std::string> runsOf(const Item* element) {
    std::vector<std::string> runs;
    for (const ScriptRun& run : scriptRuns()) {
        if (run.element == element) {
            runs.push_back(run.kind + ":" + run.text);
        }
    }
    return runs;
}

std::vector<std::string> takePrintedLines() {
    PrintChannel& channel = processPrintChannel();
    static bool started = false;
    if (!started) {
        channel.setSwitch(true);
        // The first line that passes the switch is never shown.
        channel.print("start");
        started = true;
    }
    // Lines wait in the queue while the console is hidden and reach the console while it is shown
    // (headless, it is shown from the start): take the new ones from both.
    std::vector<std::string> lines = channel.queuedLines();
    channel.clearQueue();
    static std::size_t consoleLinesSeen = 0;
    const std::vector<std::string> consoleLines = DebugConsole::lines();
    if (consoleLinesSeen > consoleLines.size()) {
        consoleLinesSeen = 0;  // the console dropped its oldest lines
    }
    lines.insert(lines.end(), consoleLines.begin() + static_cast<std::ptrdiff_t>(consoleLinesSeen), consoleLines.end());
    consoleLinesSeen = consoleLines.size();
    for (std::string& line : lines) {
        // Each line starts with its running number padded to 8 characters.
        line = line.size() > 8 ? line.substr(8) : std::string();
    }
    return lines;
}

bool printedLineContains(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(),
                       [&piece](const std::string& line) { return line.find(piece) != std::string::npos; });
}

ManualClock::ManualClock(long long startMs) { platform::useManualClock(startMs); }
ManualClock::~ManualClock() { platform::useRealClock(); }
void ManualClock::advance(long long ms) { platform::advanceManualClock(ms); }

}  // namespace itemtest

namespace {

// Installed for the whole test program, as the script library installs its own.
const bool recordingLayerInstalled = [] {
    ScriptLayer layer;
    layer.scriptprc = [](Item* element, const char* name, std::vector<VARCLASS*>*, Item*) {
        const std::string procedure = name ? name : "";
        itemtest::scriptRuns().push_back({element, "procedure", procedure});
        return itemtest::knownProcedures().count(procedure) > 0;
    };
    layer.zml = [](Item* element, const char* text, const char*) {
        itemtest::scriptRuns().push_back({element, "text", text ? text : ""});
    };
    layer.getVarClass = [](Item*, const char* name) -> VARCLASS* {
        auto found = itemtest::variables().find(name ? name : "");
        return found == itemtest::variables().end() ? nullptr : found->second.get();
    };
    setScriptLayer(layer);
    return true;
}();

}  // namespace
