#pragma once
// A reader of one file through memory mappings of read-only views, one view per page of about 1 MiB,
// each mapped on first use; or, in the plain mode, through a stdio file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace files {

class MAPFILEREAD {
public:
    MAPFILEREAD() = default;
    MAPFILEREAD(const MAPFILEREAD&) = delete;
    MAPFILEREAD& operator=(const MAPFILEREAD&) = delete;
    ~MAPFILEREAD() { close(); }

    // map 1: the mapped mode, map 0: the plain mode. 1 when the file is open for reading, else 0.
    int open(int map, const char* path);
    // Copies count bytes from offset: count, or -1 for a range outside the file (or a short read in the
    // plain mode), -2 when a view cannot be mapped.
    int read(void* buffer, std::uint32_t offset, int count);
    // Unmaps every view and closes the file.
    void close();

    // The length of a page for a system allocation granularity: the next multiple above 1 MiB.
    static int pageLengthFor(long granularity);
    int pageLength() const { return pageLength_; }

private:
    std::string path_;
    int descriptor_ = -1;
    std::vector<void*> views_;
    std::vector<std::size_t> viewLengths_;
    int pageLength_ = 0;
    std::uint32_t fileSize_ = 0;
    int mapped_ = 0;
    std::FILE* plain_ = nullptr;
};

// Ends the process (exit code 0) with the message "<what> sz=<size> <0" when a size the file routines
// cannot work without is below 1.
void sizeGuard(int size, const char* what);

}  // namespace files
