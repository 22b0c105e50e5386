// Skins written to break the runtime. A skin is outside input: whatever its script does, the runtime
// answers with a message and goes on, or ends cleanly. Each test runs a whole start script headless in
// a process of its own; the sanitizers of the test build turn any memory or integer fault into a
// failure, so a test that only ends proves the runtime survived.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "entry/Exports.h"
#include "core/files/PackData.h"
#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/PrintedLines.h"

namespace fs = std::filesystem;

namespace {

class HostileSkin : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "registry");
        platform::clearRecordedMessageBoxes();
        processPrintChannel().setSwitch(true);
    }

    // Runs the start script and gives the runtime's state word at the end (2: closed cleanly).
    int run(const std::string& text) {
        const std::string start = temporary.write("Main.gml", text);
        return QEL_MAIN(nullptr, 1, 0, nullptr, start.c_str(), 1);
    }

    // Whether a printed line (queued or shown on the console) holds piece.
    static bool printed(const std::string& piece) { return testsupport::printedCount(piece) > 0; }

    testsupport::TemporaryFolder temporary;
    const fs::path folder = temporary.path();
    testsupport::ScopedSetting registry{"QEL_REGISTRY", (folder / "registry").string()};
};

// One hostile start script: what it must print (the message of a refusal, or a mark that the script ran
// on past the attack) and what it must never print.
struct Attack {
    const char* name;
    const char* script;
    std::vector<std::string> printed;
    std::vector<std::string> neverPrinted;
};

void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

class HostileScript : public HostileSkin, public ::testing::WithParamInterface<Attack> {};

TEST_P(HostileScript, AnsweredWithAMessageAndTheRuntimeEndsCleanly) {
    const Attack& attack = GetParam();
    EXPECT_EQ(run(attack.script), 2) << "the script's close() ended the runtime";
    for (const std::string& piece : attack.printed) EXPECT_TRUE(printed(piece)) << piece;
    for (const std::string& piece : attack.neverPrinted) EXPECT_FALSE(printed(piece)) << piece;
}

const Attack kAttacks[] = {
    // The screen's procedure deletes an element and forces frames (which tidy the tree) while the
    // element's own statement list is still running: the element stays in memory until that list ends,
    // and the frame after it frees the element.
    {"DeletesItsElementThenForcesFrames",
     "void kill(){a.del();UPDATE();UPDATE();}"
     "new item{name=a;screen.kill();pos(1,1);size(3,3);print(after-self)}UPDATE();UPDATE();close();",
     {"after-self"}, {}},
    {"DeletesAnAncestorThenForcesFrames",
     "void kill(){p.del();UPDATE();UPDATE();}"
     "new item{name=p;new item{name=c;screen.kill();pos(2,2);print(after-ancestor)}}UPDATE();close();",
     {"after-ancestor"}, {}},
    {"ProcedureOfTheDeletedElementForcesFrames",
     "void kill(){q.del();UPDATE();UPDATE();}"
     "new item{name=q;void gone(){screen.kill();pos(3,3);print(after-procedure)} gone();size(4,4)}UPDATE();close();",
     {"after-procedure"}, {}},
    // A timer's script deletes the timer (or the timer's element) and forces frames: the timer stays in
    // memory until its script has returned, whether it runs script text or a procedure. The speed gear
    // makes the forced frames reach the tidy pass, which runs once per three seconds of runtime clock.
    {"TimerScriptKillsItsTimerThenForcesFrames",
     "screen.timespeed(100000);new item{name=a;settimer(0,\"killtimer(t);screen.UPDATE();screen.UPDATE();screen.UPDATE();screen.UPDATE();print(after-timer-text)\",t,1)}"
     "UPDATE();UPDATE();UPDATE();close();",
     {"after-timer-text"}, {}},
    {"TimerProcedureKillsItsTimerThenForcesFrames",
     "screen.timespeed(100000);new item{name=b;void tick(){killtimer(u);screen.UPDATE();screen.UPDATE();screen.UPDATE();screen.UPDATE();print(after-timer-procedure)} settimer(0,tick,u,0)}"
     "UPDATE();UPDATE();UPDATE();close();",
     {"after-timer-procedure"}, {}},
    {"TimerScriptDeletesItsElementThenForcesFrames",
     "screen.timespeed(100000);new item{name=c;settimer(0,\"del();screen.UPDATE();screen.UPDATE();screen.UPDATE();screen.UPDATE();print(after-timer-element)\",t,1)}"
     "UPDATE();UPDATE();UPDATE();close();",
     {"after-timer-element"}, {}},
    // Making an element its own parent, or the parent of one of its ancestors, is refused with a
    // message; the tree stays as it was.
    {"ParentCycles",
     "new item{name=a;new item{name=b;new item{name=c}}}"
     "a.parent(a);a.parent(c);a.b.parent(b);a.b.c.print(tree-unchanged);screen.UPDATE();close();",
     {"tree-unchanged", "ser parent err loop [a]", "ser parent err loop [c]", "ser parent err loop [b]"}, {}},
    // Creating under a deleted element is refused, so neither the element nor the child stays alive
    // (the leak check at the end of the process would report both).
    {"ProcedureDeletesItsElementThenCreatesAChild",
     "new item{name=a;void p(){del();new item{name=z;print(zombie-made)}} p();}UPDATE();close();",
     {"NEW:deleted element"}, {"zombie-made"}},
    {"BlockDeletesItsElementThenCreatesAChild",
     "new item{name=b;del();new item{name=y;print(zombie-made)}}UPDATE();close();",
     {"NEW:deleted element"}, {"zombie-made"}},
    // Values near the int limits in every number a script writes into geometry: the sanitizers stay
    // silent and the frames still run.
    {"GeometryNearTheIntLimits",
     "new item{name=a;pos(2147483647,2147483647);size(2147483647,2147483647);bgcolor(#FF0000);"
     "move(2147483647,2147483647);offset(2147483647,-2147483648);moveview(2147483647,2147483647);"
     "moveviewto(-2147483648,2147483647);border(2147483647);new item{pos(2147483647,-2147483648);size(5,5);"
     "bgcolor(#00FF00)}}"
     "new item{pos(-2147483648,-2147483648);size(-2147483648,2147483647);move(-2147483648,-2147483648);"
     "moveview(-2147483648,-2147483648);bgcolor(#0000FF);zoom(2147483647,2147483647)}"
     "new item{pos(-2147483647,0);size(2147483647,10);bgcolor(#0000FF);halign(2147483647,2147483647);"
     "valign(-2147483648,2147483647)}"
     "UPDATE();UPDATE();print(limits-survived);close();",
     {"limits-survived"}, {}},
    {"FlightsNearTheIntLimits",
     "new item{pos(10,10);size(5,5);bgcolor(#FF0000);fly(2147483647,2147483647,-2147483648,2147483647,1)}"
     "new item{pos(-2147483648,2147483647);size(5,5);bgcolor(#FF0000);flyto(2147483647,-2147483648,2147483647,1,1)}"
     "new item{pos(2147483647,2147483647);size(5,5);bgcolor(#FF0000);"
     "fly2(2147483647,-2147483648,2147483647,-2147483648,2147483647,1,1)}"
     "UPDATE();UPDATE();UPDATE();print(flights-survived);close();",
     {"flights-survived"}, {}},
    {"WindowGeometryAndFontSizesNearTheIntLimits",
     "new window{name=w;pos(2147483647,-2147483648);size(2147483647,2147483647);moveview(2147483647,2147483647);"
     "size(2147483647);new item{size(-2147483648);pos(-2147483648,2147483647)}}"
     "moveview(-2147483648,2147483647);size(-2147483648);"
     "UPDATE();UPDATE();print(window-survived);close();",
     {"window-survived"}, {}},
    // Surfaces a script asks for: one of 800 MB is refused, and so is the ninth of 128 MB (past the
    // total of 1 GiB); the runtime goes on without them.
    {"HugeSurface",
     "new item{name=big;size(20000,20000);creategraph(1);print(big-made)}close();",
     {"big-made", "creategraph err [20000x20000] over the surface limit"}, {}},
    {"SurfacesPastTheTotal",
     "new item{size(8000,8000);creategraph(1)}new item{size(8000,8000);creategraph(1)}"
     "new item{size(8000,8000);creategraph(1)}new item{size(8000,8000);creategraph(1)}"
     "new item{size(8000,8000);creategraph(1)}new item{size(8000,8000);creategraph(1)}"
     "new item{size(8000,8000);creategraph(1)}new item{size(8000,8000);creategraph(1)}"
     "new item{size(8000,8000);creategraph(1)}print(surfaces-made);close();",
     {"surfaces-made", "creategraph err [8000x8000] over the surface limit"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Attacks, HostileScript, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

// Repeats text count times.
std::string repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

// 50,000 nested elements: nesting past the depth limit is refused with a message, so every walk over
// the tree (painting, events, tidying, freeing) stays within the stack.
TEST_F(HostileSkin, NestingPastTheDepthLimitIsRefused) {
    EXPECT_EQ(run("{new item{size(10,10);bgcolor(#FF0000)}" + repeated("new item ", 50000) +
                  "size(1,1);bgcolor(#00FF00)}repaint();UPDATE();UPDATE();print(deep-survived);close();"),
              2);
    EXPECT_TRUE(printed("deep-survived"));
    EXPECT_TRUE(printed("too deep"));
}

// 10,000 children with z indexes, repainted for 30 frames: the z order is sorted in O(n log n) per
// frame (a quadratic sort takes minutes here under the sanitizers).
TEST_F(HostileSkin, TenThousandChildrenWithZIndexesPaintInTime) {
    std::string script;
    for (int i = 0; i < 10000; ++i) {
        script += "new item{pos(" + std::to_string(i % 700) + ",5);size(3,3);bgcolor(#FF00FF);zindex(" +
                  std::to_string(10000 - i) + ")}";
    }
    script += repeated("repaint();UPDATE();", 30) + "print(z-survived);close();";
    const std::int64_t started = platform::monotonicMs();
    EXPECT_EQ(run(script), 2);
    EXPECT_LT(platform::monotonicMs() - started, 60000);
    EXPECT_TRUE(printed("z-survived"));
}

// Pack entries are outside input too. An entry run as script must match the checksum its pack records
// whatever its name; an entry past the load limit is refused rather than held in memory twice.
TEST_F(HostileSkin, PackEntriesRunAsScriptAreCheckedAndHugeOnesRefused) {
    const std::string pack = (folder / "skin.zpk").string();
    {
        files::PackData data(pack);
        ASSERT_EQ(files::kPackAdded, data.addFile(temporary.write("ok", "print(intact-ran);"), std::string_view("ok.txt")));
        ASSERT_EQ(files::kPackAdded,
                  data.addFile(temporary.write("notes", "print(payload-ran);"), std::string_view("notes.txt")));
        std::string big(files::kPackEntryLoadLimit + 1, ' ');
        big += "print(big-ran);";
        ASSERT_EQ(files::kPackAdded, data.addFile(temporary.write("big", big), std::string_view("big.txt")));
    }
    // The stored text of notes.txt changes after it was packed: its recorded checksum no longer fits.
    {
        std::fstream file(pack, std::ios::in | std::ios::out | std::ios::binary);
        std::string head(4096, '\0');
        file.read(head.data(), static_cast<std::streamsize>(head.size()));
        const std::size_t at = head.find("payload-ran");
        ASSERT_NE(at, std::string::npos) << "small entries come first in the pack";
        file.clear();
        file.seekp(static_cast<std::streamoff>(at));
        file.write("PAYLOAD", 7);
    }
    files::closeAllPacks();

    const std::string prefix = "import(zpack<" + pack + ">://";
    EXPECT_EQ(run(prefix + "ok.txt);" + prefix + "notes.txt);" + prefix + "big.txt);print(went-on);close();"), 2);
    EXPECT_TRUE(printed("intact-ran"));
    EXPECT_TRUE(printed("script entry notes.txt does not match its checksum"));
    EXPECT_FALSE(printed("payload-ran"));
    EXPECT_FALSE(printed("PAYLOAD-ran"));
    EXPECT_TRUE(printed("over the load limit"));
    EXPECT_FALSE(printed("big-ran"));
    EXPECT_TRUE(printed("went-on"));
}

}  // namespace
