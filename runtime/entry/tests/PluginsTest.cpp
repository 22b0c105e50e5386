// Plug-in loading from a temporary program folder with two real plug-in libraries.
#include <gtest/gtest.h>

#include <memory>

#include "entry/Plugins.h"
#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "platform/dynlib.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::printedCount;

void* sharedPrototypeOf(HMODULE module) {
    auto function = reinterpret_cast<void* (*)()>(platform::findSymbol(module, "pluginSharedPrototype"));
    return function == nullptr ? nullptr : function();
}

// The loader's tables are process-wide, as they are in the runtime: one folder and one sequence of
// steps for the whole process.
class Plugins : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temporary = std::make_unique<testsupport::TemporaryFolder>();
        folder = temporary->path() / "program";
        fs::create_directories(folder);
        // Names chosen so that the folder order (a before b) differs from the order of creation.
        fs::copy_file(TEST_PLUGIN_B, folder / "b_second.zll");
        fs::copy_file(TEST_PLUGIN_A, folder / "a_first.ZLL");
        writeFile(folder / "notes.txt", "not a plug-in");
        plugins::setFolder(folder);
        processPrintChannel().setSwitch(true);
        System::Print("first line\n");  // the first line that passes the switch is never shown
    }
    static void TearDownTestSuite() { temporary.reset(); }
    static std::unique_ptr<testsupport::TemporaryFolder> temporary;
    static fs::path folder;
};
std::unique_ptr<testsupport::TemporaryFolder> Plugins::temporary;
fs::path Plugins::folder;

}  // namespace

TEST_F(Plugins, FolderOrderDecidesWhichClassWinsAndEachLoadsOnce) {
    plugins::loadAllPlugins("*.zll");
    const auto& modules = plugins::loadedModules();
    ASSERT_EQ(modules.size(), 2u);
    // Both registered the shared name; the later in folder order replaced the earlier.
    void* first = sharedPrototypeOf(modules[0]);
    void* second = sharedPrototypeOf(modules[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(System::getClassModl("sharedpluginclass"), second);
    EXPECT_NE(System::getClassModl("PluginAClass"), nullptr);
    EXPECT_NE(System::getClassModl("PluginBClass"), nullptr);

    // The same name again loads nothing and says so.
    const int before = printedCount("dll [b_second.zll] 已经载入");
    EXPECT_EQ(plugins::loadPlugin("b_second.zll"), nullptr);
    EXPECT_EQ(printedCount("dll [b_second.zll] 已经载入"), before + 1);
    plugins::loadAllPlugins("*.zll");
    EXPECT_EQ(plugins::loadedModules().size(), 2u);
}

TEST_F(Plugins, FailedNamesAreNotTriedAgain) {
    const int failures = printedCount("load dll err [missing.zll]");
    EXPECT_EQ(plugins::loadPlugin("missing.zll"), nullptr);
    EXPECT_EQ(printedCount("load dll err [missing.zll]"), failures + 1);
    // Now the file appears; the name was tried already, so it is still not loaded.
    fs::copy_file(TEST_PLUGIN_A, folder / "missing.zll");
    const int repeats = printedCount("dll [missing.zll] 已经载入");
    EXPECT_EQ(plugins::loadPlugin("missing.zll"), nullptr);
    EXPECT_EQ(printedCount("dll [missing.zll] 已经载入"), repeats + 1);
    EXPECT_EQ(printedCount("load dll err [missing.zll]"), failures + 1);
    fs::remove(folder / "missing.zll");
}

TEST_F(Plugins, NamesWithAFolderPartAreRefused) {
    const fs::path outside = folder.parent_path() / "outside.zll";
    fs::copy_file(TEST_PLUGIN_A, outside);
    const std::string escaping = "../" + outside.filename().string();
    for (const std::string& name : {escaping, outside.string(), std::string("..\\x.zll"), std::string("c:x.zll"),
                                    std::string("")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plugins::loadPlugin(name.c_str()), nullptr);
    }
    EXPECT_EQ(plugins::loadPlugin(nullptr), nullptr);
    fs::remove(outside);
}

TEST_F(Plugins, NewFileReplacesTheLibraryAndLoadsNothing) {
    writeFile(folder / "tool.zll", "old");
    writeFile(folder / "TOOL.ZLL.ZNEW", "new");
    const auto before = plugins::loadedModules().size();
    EXPECT_EQ(plugins::loadPlugin("tool.zll.znew"), nullptr);
    EXPECT_EQ(plugins::loadedModules().size(), before);
    EXPECT_FALSE(fs::exists(folder / "TOOL.ZLL.ZNEW"));
    // The new file took the place of the old one, which keeps its spelling.
    EXPECT_EQ(readFile(folder / "tool.zll"), "new");
    EXPECT_FALSE(fs::exists(folder / "TOOL.ZLL"));
    fs::remove(folder / "tool.zll");

    // With no library yet, the new file's own spelling names it.
    writeFile(folder / "Fresh.zll.znew", "fresh");
    EXPECT_EQ(plugins::loadPlugin("fresh.ZLL.znew"), nullptr);
    EXPECT_EQ(readFile(folder / "Fresh.zll"), "fresh");
    fs::remove(folder / "Fresh.zll");

    // An old library that cannot be replaced (here a folder in its place) stays, and so does the new file.
    fs::create_directories(folder / "blocked.zll" / "inside");
    writeFile(folder / "blocked.zll.znew", "new");
    testsupport::takePrintedLines();
    EXPECT_EQ(plugins::loadPlugin("blocked.zll.znew"), nullptr);
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "remove err [blocked.zll]\n"));
    EXPECT_EQ(readFile(folder / "blocked.zll.znew"), "new");
    EXPECT_TRUE(fs::is_directory(folder / "blocked.zll"));
    fs::remove_all(folder / "blocked.zll");
    fs::remove(folder / "blocked.zll.znew");

    // Without the new file the old library stays as it was.
    writeFile(folder / "keep.zll", "old");
    EXPECT_EQ(plugins::loadPlugin("keep.zll.znew"), nullptr);
    EXPECT_EQ(readFile(folder / "keep.zll"), "old");
    fs::remove(folder / "keep.zll");
}
