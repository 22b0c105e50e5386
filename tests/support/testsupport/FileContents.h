#pragma once
// Whole-file reads and writes for test set-up and checks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// The bytes of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Writes bytes to a file, making the folders on the way; false when the file cannot be written.
inline bool writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream stream(path, std::ios::binary);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return static_cast<bool>(stream);
}

}  // namespace testsupport
