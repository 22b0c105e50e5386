// The pack operations that File and MyZpack export to the plug-ins and the updater.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/files/Checksum.h"
#include "core/files/File.h"
#include "core/files/FileUtilities.h"
#include "core/files/MyZpack.h"
#include "core/files/NameRules.h"
#include "core/files/PackData.h"
#include "core/system/System.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

// The entry goes into a file beside the target first and replaces the target only once it is whole
// on disk: a failed or interrupted write leaves the old file as it was (a program being replaced may
// be running). Renaming over a link replaces the link, never the file it points to.
bool writeOut(const std::string& outPath, const files::EntryBytes& bytes) {
    const std::string partial = outPath + ".part";
    std::FILE* file = platform::openFile(partial, "wb");
    if (!file) {
        files::createFolders(outPath);
        file = platform::openFile(partial, "wb");
    }
    if (!file) {
        return false;
    }
    std::size_t length = bytes.size() - 1;
    bool written = std::fwrite(bytes.data(), 1, length, file) == length && std::fflush(file) == 0 &&
                   ::fsync(::fileno(file)) == 0;
    written = std::fclose(file) == 0 && written;
    std::error_code code;
    const fs::path partialPath = platform::resolve(partial);
    if (written) {
        fs::rename(partialPath, platform::resolve(outPath), code);
    }
    if (!written || code) {
        fs::remove(partialPath, code);
        return false;
    }
    return true;
}

}  // namespace

void* File::CreatePackFile(const char* path) {
    if (!path || !*path) {
        return nullptr;
    }
    return files::openPack(path);
}

int File::AddFileToPackFile(void* pack, const char* file, const char* name) {
    if (!pack || !file) {
        return files::kPackSourceMissing;
    }
    std::string lowered = files::normalizedFileName(name ? name : "");
    std::string error;
    int result = static_cast<files::PackData*>(pack)->addFile(file, lowered, 0, &error);
    if (result != files::kPackAdded) {
        System::Print("AddFileToPackFile %s: %s\n", lowered.c_str(), error.c_str());
    }
    return result;
}

int File::GetFileKeyAndSize(const char* path, std::uint32_t& size, std::uint32_t& key) {
    size = 0;
    key = 0;
    std::FILE* file = path ? files::waitOpenForRead(path) : nullptr;
    if (!file) {
        return 0;
    }
    files::FileChecksum checksum;
    std::vector<char> block(10240);
    std::uint64_t total = 0;
    while (std::size_t got = std::fread(block.data(), 1, block.size(), file)) {
        checksum.update(block.data(), got);
        total += got;
    }
    std::fclose(file);
    size = static_cast<std::uint32_t>(total);
    key = checksum.value();
    return 1;
}

int MyZpack::OutOneFileFromPack(void* pack, const char* name, const char* outPath) {
    if (!pack || !name) {
        return 0;
    }
    auto* data = static_cast<files::PackData*>(pack);
    std::string target = outPath ? outPath : data->innerName(name);
    if (!outPath && !files::isConfinedName(files::normalizedFileName(target))) {
        System::Print("refused to write entry %s outside the current folder\n", name);
        return 0;
    }
    auto bytes = data->readEntry(name);
    if (!bytes) {
        return 0;
    }
    return writeOut(target, *bytes) ? 1 : 0;
}

int MyZpack::unpackdir(const char* packPath, const char* innerPrefix, const char* outFolder) {
    if (!packPath || !outFolder) {
        return 0;
    }
    files::PackData pack(packPath);
    std::string prefix = files::normalizedFileName(innerPrefix ? innerPrefix : "");
    auto entries = pack.entries();
    System::Print("m_FileList sie=%d\n", static_cast<int>(entries.size()));
    int written = 0;
    for (const auto& entry : entries) {
        System::Print("f=%s\n", entry.name.c_str());
        if (entry.name.size() < 2 || entry.size == 0 || entry.name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string rest = entry.name.substr(prefix.size());
        if (!files::isConfinedName(rest)) {
            System::Print("refused to unpack %s outside %s\n", entry.name.c_str(), outFolder);
            continue;
        }
        std::string target = std::string(outFolder);
        if (!target.empty() && target.back() != '/' && target.back() != '\\') {
            target += '/';
        }
        target += rest;
        System::Print("sv %s %u\n", target.c_str(), entry.offset);
        auto bytes = pack.readEntry(entry.name);
        if (!bytes) {
            continue;
        }
        if (!writeOut(target, *bytes)) {
            files::fileMessage("error write file when unpacking[%s] ", target.c_str());
            continue;
        }
        ++written;
    }
    return written;
}
