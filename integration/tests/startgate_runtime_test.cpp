// The launcher with the real runtime, headless, on a copy of the program folder: a skin whose start
// script closes the main window by itself ends the program normally.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using testsupport::readFile;

TEST(StartgateWithRuntime, SkinThatClosesItselfEndsWithStateTwo) {
    const char* programFolder = PROGRAM_FOLDER;
    if (!fs::exists(fs::path(programFolder) / "qel2.dll")) {
        GTEST_SKIP() << "the runtime library is not in the program folder (it did not link in this build)";
    }
    const testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    fs::copy(programFolder, root / "program", fs::copy_options::recursive);
    const fs::path folder = root / "program";
    ASSERT_TRUE(testsupport::writeFile(folder / "Skins" / "Closing" / "Script" / "Main.gml",
                                       "title(closing);\nclose();\n"));
    ASSERT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", "Closing\r\n"));
    const testsupport::ScopedSetting registry("QEL_REGISTRY", (root / "registry").string());

    const std::string command = "'" + (folder / "Startgate").string() + "' 2> '" + (root / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(root / "err.txt");
    EXPECT_NE(readFile(root / "err.txt").find("the runtime ended with state 2"), std::string::npos)
        << readFile(root / "err.txt");
}
