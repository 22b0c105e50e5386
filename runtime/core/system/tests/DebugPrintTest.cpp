#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"
#include "core/system/ConsoleModel.h"
#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "platform/clock.h"

namespace {

using testsupport::TemporaryFolder;

// A channel with its own console, switched on by a marker in a temporary folder.
class PrintRules : public ::testing::Test {
protected:
    void SetUp() override { testsupport::writeFile(folder.path() / "printf.txt", ""); }
    std::string markerName() const { return (folder.path() / "printf.txt").string(); }

    TemporaryFolder folder;
    ConsoleModel console{nullptr};
    PrintChannel channel{console, markerName()};
};

TEST_F(PrintRules, WithoutTheMarkerNothingIsPrinted) {
    PrintChannel silent(console, (folder.path() / "missing.txt").string());
    silent.print("one\n");
    silent.print("two\n");
    EXPECT_FALSE(silent.switchOn());
    EXPECT_EQ(silent.lineCount(), 0);
    EXPECT_TRUE(silent.queuedLines().empty());
}

TEST_F(PrintRules, FirstLineIsDroppedAndNumbersArePaddedToEight) {
    for (int i = 1; i <= 120; ++i) {
        channel.print("line %d\n", i);
    }
    const std::vector<std::string> queued = channel.queuedLines();
    ASSERT_EQ(queued.size(), 119u);
    EXPECT_EQ(queued[0], "2       line 2\n");
    EXPECT_EQ(queued[8], "10      line 10\n");
    EXPECT_EQ(queued[98], "100     line 100\n");
}

TEST_F(PrintRules, HiddenConsoleQueueKeepsAtMostAThousandLines) {
    channel.print("dropped\n");
    for (int i = 0; i < 1000; ++i) {
        channel.print("x\n");
    }
    EXPECT_EQ(channel.queuedLines().size(), 1000u);
    channel.print("x\n");  // the 1001st queued line
    const std::vector<std::string> queued = channel.queuedLines();
    ASSERT_EQ(queued.size(), 901u);
    EXPECT_EQ(queued.front().substr(0, 8), "102     ");
    EXPECT_EQ(queued.back().substr(0, 8), "1002    ");
}

TEST_F(PrintRules, LinesDroppedFromAFullQueueAreCountedOnceTheConsoleShows) {
    channel.print("dropped\n");
    for (int i = 0; i < 1001; ++i) channel.print("x\n");  // one trim: 100 lines go
    for (int i = 0; i < 100; ++i) channel.print("y\n");   // a second trim: 100 more go
    channel.print("z\n");
    ASSERT_EQ(channel.queuedLines().size(), 902u) << "dropping goes on as before";
    console.toggle();
    channel.print("after\n");
    const std::vector<std::string> lines = console.lines();
    ASSERT_EQ(lines.size(), 904u);
    EXPECT_EQ(lines.front(), "200 lines were dropped while the debug console was hidden\n");
    EXPECT_EQ(lines[1].substr(0, 8), "202     ") << "then the oldest line kept";
    EXPECT_EQ(lines.back(), "1104    after\n");
    // Counted once: the next lines come alone.
    channel.print("more\n");
    EXPECT_EQ(console.lines().size(), 905u);
}

TEST_F(PrintRules, ShownConsoleReceivesTheQueueFirstThenTheNewLine) {
    channel.print("dropped\n");
    channel.print("a\n");
    channel.print("b\n");
    console.toggle();
    ASSERT_TRUE(console.isVisible());
    EXPECT_TRUE(console.lines().empty()) << "the queue moves only with the next print";
    channel.print("c\n");
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"2       a\n", "3       b\n", "4       c\n"}));
    EXPECT_TRUE(channel.queuedLines().empty());
}

TEST_F(PrintRules, FormattedTextIsBounded) {
    channel.print("dropped\n");
    const std::string longText(20000, 'q');
    channel.print("%s", longText.c_str());
    const std::string line = channel.queuedLines().back();
    EXPECT_EQ(line.size(), 8 + PrintChannel::formatBufferSize - 1);
}

TEST_F(PrintRules, NothingIsPrintedOnceShutDownBegan) {
    channel.print("dropped\n");
    System::WILLEXIT();
    channel.print("after exit\n");
    System::SYSTEMWILLEXIT = 0;  // the flag is process-wide; later tests print again
    EXPECT_EQ(channel.lineCount(), 1);
    EXPECT_TRUE(channel.queuedLines().empty());
}

TEST_F(PrintRules, SwitchSetByTheKeyBeforeTheFirstPrintStays) {
    PrintChannel noMarker(console, (folder.path() / "missing.txt").string());
    EXPECT_TRUE(noMarker.toggleSwitch());
    noMarker.print("dropped\n");
    noMarker.print("shown\n");
    EXPECT_EQ(noMarker.queuedLines(), std::vector<std::string>{"2       shown\n"});
    EXPECT_FALSE(noMarker.toggleSwitch());
    noMarker.print("hidden\n");
    EXPECT_EQ(noMarker.queuedLines().size(), 1u);
}

TEST(Console, StatusLinesAreKeptOncePerTag) {
    ConsoleModel console(nullptr);
    console.addLine("[net] connecting", true);
    console.addLine("plain line", true);
    console.addLine("[disk] 10%", true);
    console.addLine("[net] connected", true);
    console.addLine("[no closing bracket", true);
    EXPECT_EQ(console.statusLines(), (std::vector<std::string>{"[net] connected", "[disk] 10%"}));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"plain line", "[no closing bracket"}));
}

TEST(Console, LineListIsTrimmedByAHundredOnlyWhenScrolling) {
    ConsoleModel console(nullptr);
    for (int i = 0; i < 1001; ++i) {
        console.addLine("queued " + std::to_string(i), false);
    }
    EXPECT_EQ(console.lines().size(), 1001u);
    console.addLine("scrolled", true);
    const std::vector<std::string> lines = console.lines();
    ASSERT_EQ(lines.size(), 902u);
    EXPECT_EQ(lines.front(), "queued 100");
    EXPECT_EQ(lines.back(), "scrolled");
}

TEST(Console, ToggleCreatesThenShowsAndHides) {
    ConsoleModel console(nullptr);
    EXPECT_FALSE(console.exists());
    console.toggle();
    EXPECT_TRUE(console.exists());
    EXPECT_TRUE(console.isVisible());
    console.toggle();
    EXPECT_TRUE(console.exists());
    EXPECT_FALSE(console.isVisible());
    console.toggle();
    console.hide();
    EXPECT_FALSE(console.isVisible());
}

TEST(Console, TerminalShowsGbkLinesAsUtf8) {
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    ConsoleModel console(terminal);
    console.addLine("2       中文\n", true);
    std::rewind(terminal);
    char text[64] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, terminal);
    std::fclose(terminal);
    EXPECT_EQ(std::string(text, got), std::string("2       ") + reinterpret_cast<const char*>(u8"中文") + "\n");
}

TEST(Console, SaveCommandShowsTheLinesWithLineEnds) {
    TemporaryFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    platform::useManualClock(0);
    DebugConsole::addLine("first", true);
    DebugConsole::addLine("second", true);
    std::string saved;
    for (const std::string& line : DebugConsole::lines()) {
        saved += line + "\r\n";
    }
    ::testing::internal::CaptureStderr();
    DebugConsole::command(32800);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    platform::useRealClock();
    std::filesystem::current_path(previous);
    EXPECT_NE(shown.find("QELTMP2.TXT: " + std::to_string(saved.size()) + " bytes"), std::string::npos) << shown;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "QELTMP2.TXT"));
}

TEST(Console, DebugKeysReachTheProcessConsoleAndSwitch) {
    const bool wasVisible = DebugConsole::isVisible();
    toggleDebugConsole(nullptr);
    EXPECT_TRUE(DebugConsole::exists());
    EXPECT_NE(DebugConsole::isVisible(), wasVisible);
    DebugConsole::command(32801);
    EXPECT_FALSE(DebugConsole::isVisible());

    const bool wasOn = processPrintChannel().switchOn();
    EXPECT_EQ(toggleDebugPrint(), wasOn ? 0 : 1);
    EXPECT_EQ(processPrintChannel().switchOn(), !wasOn);
    toggleDebugPrint();
}

}  // namespace
