#include "core/files/FileUtilities.h"

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/paths.h"

namespace files {
namespace {

namespace fs = std::filesystem;

// Tries open until it gives a file or waitMs have passed.
template <typename Open>
std::FILE* retryOpen(int waitMs, const char* what, std::string_view name, Open&& open) {
    int waited = 0;
    while (true) {
        if (std::FILE* file = open()) {
            return file;
        }
        if (waited >= waitMs) {
            return nullptr;
        }
        System::Print("%s %.*s\n", what, static_cast<int>(name.size()), name.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(kFileRetryMs));
        waited += kFileRetryMs;
    }
}

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

}  // namespace

std::int64_t getDiskFileSize(std::string_view name) {
    std::error_code code;
    auto size = fs::file_size(platform::resolve(name), code);
    return code ? -1 : static_cast<std::int64_t>(size);
}

std::FILE* waitOpenForRead(std::string_view name, int waitMs) {
    if (!platform::exists(name)) {
        return nullptr;
    }
    return retryOpen(waitMs, "waitOpenForRead", name, [&] { return platform::openFile(name, "rb"); });
}

std::FILE* openForAppend(std::string_view name, int waitMs) {
    if (std::FILE* file = platform::openFile(name, "r+b")) {
        return file;
    }
    if (!platform::exists(name)) {
        createFolders(name);
        std::FILE* file = platform::openFile(name, "wb");
        if (!file) {
            fileMessage("create file %.*s err", static_cast<int>(name.size()), name.data());
        }
        return file;
    }
    std::FILE* file = retryOpen(waitMs, "openForAppent", name, [&] { return platform::openFile(name, "r+b"); });
    if (!file) {
        fileMessage("open file %.*s err", static_cast<int>(name.size()), name.data());
    }
    return file;
}

std::int64_t appendAFileToFile(std::string_view source, std::string_view target, std::int64_t sourceOffset,
                               std::int64_t count, std::int64_t targetOffset, std::string* error) {
    std::int64_t sourceSize = getDiskFileSize(source);
    std::FILE* in = waitOpenForRead(source);
    if (!in || sourceSize < 0) {
        if (in) {
            std::fclose(in);
        }
        setError(error, "cannot open " + std::string(source));
        return -1;
    }
    std::FILE* out = openForAppend(target);
    if (!out) {
        std::fclose(in);
        fileMessage("appendAFileToFile err src=%.*s dec=%.*s\n", static_cast<int>(source.size()), source.data(),
                    static_cast<int>(target.size()), target.data());
        setError(error, "cannot open " + std::string(target));
        return -1;
    }
    auto finish = [&](std::int64_t result, std::string reason) {
        bool closed = std::fclose(out) == 0;
        std::fclose(in);
        if (!closed && result >= 0) {
            result = -1;
            reason = "cannot finish writing " + std::string(target);
        }
        if (result < 0) {
            setError(error, std::move(reason));
        }
        return result;
    };
    if (sourceOffset < 0 || sourceOffset > sourceSize || std::fseek(in, static_cast<long>(sourceOffset), SEEK_SET) != 0) {
        return finish(-1, "cannot reach offset " + std::to_string(sourceOffset) + " of " + std::string(source));
    }
    std::int64_t available = sourceSize - sourceOffset;
    if (count < 2 || count > available) {
        count = available;
    }
    int seek = targetOffset >= 0 ? std::fseek(out, static_cast<long>(targetOffset), SEEK_SET) : std::fseek(out, 0, SEEK_END);
    if (seek != 0) {
        System::Print("appendAFileToFile::fseek err %.*s %lld %ld\n", static_cast<int>(target.size()), target.data(),
                      static_cast<long long>(targetOffset), std::ftell(out));
        return finish(-1, "cannot reach offset " + std::to_string(targetOffset) + " of " + std::string(target));
    }
    std::vector<char> block(10240);
    std::int64_t written = 0;
    while (written < count) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(count - written, static_cast<std::int64_t>(block.size())));
        std::size_t got = std::fread(block.data(), 1, want, in);
        if (got == 0) {
            return finish(-1, "read of " + std::string(source) + " fell short");
        }
        if (std::fwrite(block.data(), 1, got, out) != got) {
            return finish(-1, "write to " + std::string(target) + " failed");
        }
        written += static_cast<std::int64_t>(got);
    }
    if (std::fflush(out) != 0) {
        return finish(-1, "write to " + std::string(target) + " failed");
    }
    return finish(written, {});
}

std::optional<std::vector<char>> readPartOfFile(std::string_view name, std::int64_t offset, std::int64_t count) {
    std::int64_t size = getDiskFileSize(name);
    std::FILE* file = waitOpenForRead(name);
    if (!file) {
        return std::nullopt;
    }
    std::optional<std::vector<char>> result;
    if (size >= 0 && offset >= 0 && offset <= size && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0) {
        if (count <= 0 || count > size - offset) {
            count = size - offset;
        }
        std::vector<char> bytes(static_cast<std::size_t>(count));
        if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
            result = std::move(bytes);
        }
    }
    std::fclose(file);
    return result;
}

void createFolders(std::string_view name) {
    fs::path path = platform::resolve(name);
    std::error_code code;
    fs::create_directories(path.parent_path(), code);
}

void walkFolder(std::string_view folder, const std::function<void(const std::string& path)>& callback) {
    fs::path root = platform::resolve(folder);
    std::error_code code;
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(root, code), end; !code && it != end; it.increment(code)) {
        std::string leaf = platform::toGbkName(it->path().filename());
        if (leaf.find("Thumbs.db") != std::string::npos) {
            continue;
        }
        std::string path = std::string(folder) + "/" + leaf;
        if (it->is_directory(code)) {
            walkFolder(path, callback);
        } else {
            callback(path);
        }
    }
}

void fileMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatBoundedText(format, args);
    va_end(args);
    showAlertText(nullptr, text);
}

}  // namespace files
