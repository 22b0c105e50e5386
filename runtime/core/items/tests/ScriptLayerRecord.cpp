// The script layer as the element tests see it: the runner lives in another library, so this test
// program installs a layer that records what the element layer asks of it.
#include <algorithm>

#include "ItemTestSupport.h"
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
