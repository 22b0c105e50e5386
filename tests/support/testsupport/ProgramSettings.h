#pragma once
// The settings CTest gives a test program (its fixture folder, the program folder, its own settings),
// also for a run by hand from the build folder: the build writes them into each test program, which
// applies them before main. A path is taken relative to the program's own folder (the build tree
// moved whole still works), else as the build saw it. A setting the environment already has is kept,
// except the program's own (CTest puts those last as well).
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace testsupport {

struct ProgramSetting {
    const char* name;
    const char* fromProgram;  // the path relative to the program's folder; empty for a plain value
    const char* value;        // the path as the build saw it, or the plain value
    bool programsOwn;
};

inline std::filesystem::path programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

inline bool applyProgramSettings(std::initializer_list<ProgramSetting> settings) {
    const std::filesystem::path folder = programFolder();
    for (const ProgramSetting& setting : settings) {
        if (!setting.programsOwn && std::getenv(setting.name) != nullptr) continue;
        std::string value = setting.value;
        if (setting.fromProgram[0] != '\0' && !folder.empty()) {
            const std::filesystem::path beside = (folder / setting.fromProgram).lexically_normal();
            std::error_code error;
            if (std::filesystem::exists(beside, error)) value = beside.string();
        }
        ::setenv(setting.name, value.c_str(), 1);
    }
    return true;
}

}  // namespace testsupport
