#include "Launcher.h"

#include <cstdio>
#include <system_error>

#include "platform/dynlib.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace startgate {
namespace {

constexpr std::string_view kCaption = "Quillora";
constexpr std::string_view kRegistryKey = "Software\\Westrel\\Quillora";
constexpr std::string_view kVersion = "1, 0, 5, 8";
constexpr std::size_t kPathLimit = 259;
constexpr std::size_t kLineLimit = 1023;
constexpr std::size_t kSkinNameLimit = 32;

constexpr std::string_view kBroken = "程序安装不完整，请重新安装再运行";

void fail(const std::string& text) {
    platform::messageBox(nullptr, text, kCaption, MB_OK | MB_ICONERROR);
}

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A file of the folder, found without regard to letter case as the installation's names come from
// Windows. Empty when its path is longer than the installation's path limit: the step that needs it
// fails as it does for a missing file.
std::optional<std::filesystem::path> inFolder(const std::string& folderName, std::string_view name) {
    const std::string path = folderName + "/" + std::string(name);
    if (path.size() > kPathLimit) return std::nullopt;
    return platform::resolve(path);
}

void recordInstallation(const std::string& folderName) {
    // Failures are silent: the launch goes on without them.
    platform::regCreateKey(platform::Hive::LocalMachine, kRegistryKey);
    platform::regSetString(platform::Hive::LocalMachine, kRegistryKey, "InstallPath", folderName);
    platform::regSetString(platform::Hive::LocalMachine, kRegistryKey, "CurrentVersion", kVersion);
}

void runSetupTool(const std::string& folderName) {
    const auto tool = inFolder(folderName, "Linkprep.exe");
    if (!tool) return;
    auto setup = platform::Process::start(*tool, {"/i"});
    if (setup) {
        setup->wait();
    }
}

std::optional<std::string> readFirstLine(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string line;
    int c = 0;
    while (line.size() < kLineLimit && (c = std::fgetc(file)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    if (c == '\n') line.push_back('\n');
    std::fclose(file);
    return line;
}

std::optional<std::string> chooseSkin(const std::string& folderName) {
    const auto skinPath = inFolder(folderName, "CurSkin.dat");
    if (!skinPath) return std::nullopt;
    const std::filesystem::path& skinFile = *skinPath;
    if (!isFile(skinFile)) {
        std::FILE* file = std::fopen(skinFile.c_str(), "wb");
        if (file != nullptr) {
            std::fputs("Default", file);
            std::fclose(file);
        }
        return std::string("Default");
    }
    const auto line = readFirstLine(skinFile);
    if (!line) return std::nullopt;
    return skinNameFromLine(*line);
}

}  // namespace

std::optional<std::string> skinNameFromLine(std::string_view content) {
    std::size_t begin = 0;
    while (begin < content.size() && static_cast<unsigned char>(content[begin]) <= 32) ++begin;
    std::string_view name = content.substr(begin);
    // Only the first line counts.
    if (auto newline = name.find('\n'); newline != std::string_view::npos) name = name.substr(0, newline + 1);
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.remove_suffix(1);
    if (name.empty() || name.size() > kSkinNameLimit) return std::nullopt;
    // The name is a folder below "Skins": nothing that leaves it.
    if (name.find_first_of("/\\:") != std::string_view::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    // The start script's path travels to the runtime as its argument text, which splits at ';' and
    // '"' and ends at a NUL: such a name would have the runtime load another script than the one
    // checked here.
    constexpr std::string_view kArgumentBreaks(";\"\0", 3);
    if (name.find_first_of(kArgumentBreaks) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(name);
}

LaunchResult launch(const std::filesystem::path& folder, int show) {
    LaunchResult result;
    const std::string folderName = platform::toGbkName(folder);
    if (folder.empty() || !folder.is_absolute() || folderName.size() > kPathLimit) {
        fail("程序出现异常错误，请尝试重新安装应用程序解决此问题");
        return result;
    }

    const auto marker = inFolder(folderName, "fs.txt");
    if (marker && isFile(*marker)) {
        std::error_code error;
        std::filesystem::remove(*marker, error);
        recordInstallation(folderName);
        runSetupTool(folderName);
    }

    const auto runtimePath = inFolder(folderName, "qel2.dll");
    if (!runtimePath || !isFile(*runtimePath)) {
        const std::string shown = runtimePath ? platform::toGbkName(*runtimePath) : folderName + "/qel2.dll";
        fail("没有找到文件" + shown + "，程序安装不完整，请重新安装再运行");
        return result;
    }
    const std::filesystem::path& runtime = *runtimePath;

    const auto skin = chooseSkin(folderName);
    if (!skin) {
        fail(std::string(kBroken));
        return result;
    }
    const std::string script = folderName + "/Skins/" + *skin + "/Script/Main.gml";
    if (script.size() > kPathLimit || !isFile(platform::resolve(script))) {
        fail(std::string(kBroken));
        return result;
    }

    std::string loadError;
    void* library = platform::loadLibrary(runtime, &loadError);
    if (library == nullptr) {
        std::fprintf(stderr, "Startgate: %s\n", loadError.c_str());
        fail("加载文件" + platform::toGbkName(runtime) + "失败，程序安装不完整，请重新安装再运行");
        return result;
    }
    auto entry = reinterpret_cast<QelMainFunction>(platform::findSymbol(library, "QEL_MAIN"));
    if (entry == nullptr) {
        fail(std::string(kBroken));
        platform::freeLibrary(library);
        return result;
    }
    result.runtimeCalled = true;
    result.runtimeResult = entry(nullptr, 1, 0, nullptr, script.c_str(), show);
    platform::freeLibrary(library);
    return result;
}

}  // namespace startgate
