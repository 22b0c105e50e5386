// The launcher with the real runtime, headless, on a copy of the program folder: a skin whose start
// script closes the main window by itself ends the program normally.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(StartgateWithRuntime, SkinThatClosesItselfEndsWithStateTwo) {
    const char* programFolder = PROGRAM_FOLDER;
    if (!fs::exists(fs::path(programFolder) / "qel2.dll")) {
        GTEST_SKIP() << "the runtime library is not in the program folder (it did not link in this build)";
    }
    const fs::path root = fs::temp_directory_path() / ("startgate-runtime-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(programFolder, root / "program", fs::copy_options::recursive);
    const fs::path folder = root / "program";
    fs::create_directories(folder / "Skins" / "Closing" / "Script");
    std::ofstream(folder / "Skins" / "Closing" / "Script" / "Main.gml") << "title(closing);\nclose();\n";
    std::ofstream(folder / "CurSkin.dat") << "Closing\r\n";
    ::setenv("QEL_REGISTRY", (root / "registry").c_str(), 1);

    const std::string command = "'" + (folder / "Startgate").string() + "' 2> '" + (root / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << readAll(root / "err.txt");
    EXPECT_NE(readAll(root / "err.txt").find("the runtime ended with state 2"), std::string::npos)
        << readAll(root / "err.txt");
    fs::remove_all(root);
}
