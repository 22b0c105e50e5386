#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it at
// the end, with helpers to name and write files inside it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "testsupport/FileContents.h"

namespace testsupport {

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "could not make a temporary folder from " << pattern;
            return;
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        // Opening a pack makes its folder the working folder: a process left working in a removed
        // folder could name no file relatively, so it goes back to the folder above.
        const std::filesystem::path working = std::filesystem::current_path(ignored);
        const std::string inside = path_.string() + "/";
        if (working == path_ || working.string().rfind(inside, 0) == 0) {
            std::filesystem::current_path(path_.parent_path(), ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The full name of a file inside the folder, as text for the APIs that take a name.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Writes bytes to a file inside the folder (making the folders on the way) and gives its full name.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path file = path_ / name;
        writeFile(file, bytes);
        return file.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
