#pragma once
// Free lists of equal blocks for the server engine: requests, peer contexts, and send buffers in 16 size
// classes of 512 to 8192 bytes. Blocks go back to their list and are reused; the chunks they come from
// are freed when the process ends.
#include <atomic>
#include <cstddef>

class FixedPool {
public:
    FixedPool(std::size_t blockSize, int blocksPerChunk);
    FixedPool(const FixedPool&) = delete;
    FixedPool& operator=(const FixedPool&) = delete;

    void* take();
    void give(void* block);
    std::size_t blockSize() const { return blockSize_; }

private:
    void lock();
    void unlock() { busy_.clear(std::memory_order_release); }

    std::size_t blockSize_;
    int blocksPerChunk_;
    void* free_ = nullptr;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

namespace BlockPool {

inline constexpr int CLASS_STEP = 512;
inline constexpr int CLASS_COUNT = 16;
inline constexpr int LARGEST_CLASS = CLASS_STEP * CLASS_COUNT;
// In front of each block: its rounded size. Sixteen bytes keep the caller's address aligned.
inline constexpr int HEADER = 16;

// A block of at least size bytes (rounded up to a multiple of 512).
void* alloc(int size);
void free(void* block);
// The rounded size the block was made with.
int sizeOf(const void* block);
// Whether the block came from a class list (false: allocated directly).
bool pooled(const void* block);

}  // namespace BlockPool
