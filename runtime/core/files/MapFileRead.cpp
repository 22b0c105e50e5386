#include "core/files/MapFileRead.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/files/FileUtilities.h"
#include "core/system/System.h"
#include "platform/paths.h"

namespace files {

void sizeGuard(int size, const char* what) {
    if (size >= 1) return;
    fileMessage("%s sz=%d <0", what, size);
    std::exit(0);
}

int MAPFILEREAD::pageLengthFor(long granularity) {
    return static_cast<int>((1048576 / granularity + 1) * granularity);
}

int MAPFILEREAD::open(int map, const char* path) {
    close();
    path_ = path ? path : "";
    mapped_ = map;
    System::Print("MAPFILEREAD::open start.%s\r\n", path_.c_str());
    if (map == 0) {
        plain_ = platform::openFile(path_, "rb");
        System::Print("MAPFILEREAD::open no.%s\r\n", path_.c_str());
        return plain_ ? 1 : 0;
    }
    descriptor_ = ::open(platform::resolve(path_).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info{};
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        System::Print("MAPFILEREAD::open File could not be opened.%s\r\n", path_.c_str());
        return 0;
    }
    const long granularity = ::sysconf(_SC_PAGESIZE);
    sizeGuard(static_cast<int>(granularity), "map granularity");
    pageLength_ = pageLengthFor(granularity);
    sizeGuard(pageLength_, "map page length");
    System::Print("map file pgae length=%d\n", pageLength_);
    // Offsets are 32-bit: a larger file is not mapped (the plain reads serve it).
    if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > 0xFFFFFFFFu) {
        close();
        System::Print("MAPFILEREAD::open File could not be opened.2 %s\r\n", path_.c_str());
        return 0;
    }
    fileSize_ = static_cast<std::uint32_t>(info.st_size);
    const std::size_t pages = fileSize_ / static_cast<std::uint32_t>(pageLength_) + 1;
    views_.assign(pages, nullptr);
    viewLengths_.assign(pages, 0);
    System::Print("MAPFILEREAD::open ok.%s\r\n", path_.c_str());
    return 1;
}

int MAPFILEREAD::read(void* buffer, std::uint32_t offset, int count) {
    if (count < 0) return -1;
    if (mapped_ == 0) {
        if (plain_ == nullptr || std::fseek(plain_, static_cast<long>(offset), SEEK_SET) != 0) return -1;
        return std::fread(buffer, 1, static_cast<std::size_t>(count), plain_) == static_cast<std::size_t>(count) ? count
                                                                                                              : -1;
    }
    // The last view ends with the file: a range beyond it is refused rather than read past the view.
    if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) > fileSize_) return -1;
    auto* out = static_cast<char*>(buffer);
    const auto pageLength = static_cast<std::uint32_t>(pageLength_);
    std::size_t page = offset / pageLength;
    std::uint32_t start = offset % pageLength;
    std::uint32_t remaining = static_cast<std::uint32_t>(count);
    while (remaining > 0) {
        if (page >= views_.size()) return -1;
        if (views_[page] == nullptr) {
            const std::uint64_t pageOffset = static_cast<std::uint64_t>(page) * pageLength;
            const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(pageLength, fileSize_ - pageOffset));
            void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor_, static_cast<off_t>(pageOffset));
            if (view == MAP_FAILED) return -2;
            views_[page] = view;
            viewLengths_[page] = length;
        }
        const std::uint32_t part = std::min(remaining, pageLength - start);
        std::memcpy(out, static_cast<const char*>(views_[page]) + start, part);
        out += part;
        remaining -= part;
        start = 0;
        ++page;
    }
    return count;
}

void MAPFILEREAD::close() {
    for (std::size_t i = 0; i < views_.size(); ++i) {
        if (views_[i] != nullptr) ::munmap(views_[i], viewLengths_[i]);
    }
    views_.clear();
    viewLengths_.clear();
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (plain_ != nullptr) std::fclose(plain_);
    plain_ = nullptr;
    fileSize_ = 0;
}

}  // namespace files
