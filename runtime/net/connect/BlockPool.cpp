#include "net/connect/BlockPool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Every chunk of every pool; freed when the process ends.
class ChunkList {
public:
    ~ChunkList() {
        for (void* chunk : chunks_) std::free(chunk);
    }
    void* allocate(std::size_t bytes) {
        void* chunk = std::malloc(bytes);
        if (!chunk) throw std::bad_alloc();
        std::lock_guard lock(mutex_);
        chunks_.push_back(chunk);
        return chunk;
    }

private:
    std::mutex mutex_;
    std::vector<void*> chunks_;
};

ChunkList& chunkList() {
    static ChunkList list;
    return list;
}

std::size_t roundedBlock(std::size_t size) {
    constexpr std::size_t align = alignof(std::max_align_t);
    size = size < sizeof(void*) ? sizeof(void*) : size;
    return (size + align - 1) / align * align;
}

FixedPool* classPools() {
    // Constructed once, never destroyed: blocks may be given back while the process ends.
    static FixedPool* pools = [] {
        auto* made = static_cast<FixedPool*>(::operator new(sizeof(FixedPool) * BlockPool::CLASS_COUNT));
        for (int i = 0; i < BlockPool::CLASS_COUNT; ++i) {
            new (&made[i]) FixedPool(static_cast<std::size_t>((i + 1) * BlockPool::CLASS_STEP + BlockPool::HEADER), 128);
        }
        return made;
    }();
    return pools;
}

std::atomic_flag classLock = ATOMIC_FLAG_INIT;

int& headerOf(void* block) { return *reinterpret_cast<int*>(static_cast<char*>(block) - BlockPool::HEADER); }
int headerOf(const void* block) { return *reinterpret_cast<const int*>(static_cast<const char*>(block) - BlockPool::HEADER); }

}  // namespace

FixedPool::FixedPool(std::size_t blockSize, int blocksPerChunk)
    : blockSize_(roundedBlock(blockSize)), blocksPerChunk_(blocksPerChunk) {
    chunkList();  // made before any pool, so it outlives them all
}

void FixedPool::lock() {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
}

void* FixedPool::take() {
    lock();
    if (!free_) {
        char* chunk = static_cast<char*>(chunkList().allocate(blockSize_ * static_cast<std::size_t>(blocksPerChunk_)));
        for (int i = blocksPerChunk_ - 1; i >= 0; --i) {
            void* block = chunk + static_cast<std::size_t>(i) * blockSize_;
            *static_cast<void**>(block) = free_;
            free_ = block;
        }
    }
    void* block = free_;
    free_ = *static_cast<void**>(block);
    unlock();
    return block;
}

void FixedPool::give(void* block) {
    if (!block) return;
    lock();
    *static_cast<void**>(block) = free_;
    free_ = block;
    unlock();
}

namespace BlockPool {

void* alloc(int size) {
    const int rounded = size <= 0 ? CLASS_STEP : (size + CLASS_STEP - 1) / CLASS_STEP * CLASS_STEP;
    char* raw = nullptr;
    if (rounded <= LARGEST_CLASS) {
        FixedPool& pool = classPools()[rounded / CLASS_STEP - 1];
        while (classLock.test_and_set(std::memory_order_acquire)) {
        }
        raw = static_cast<char*>(pool.take());
        classLock.clear(std::memory_order_release);
    } else {
        raw = static_cast<char*>(std::malloc(static_cast<std::size_t>(rounded) + HEADER));
        if (!raw) throw std::bad_alloc();
    }
    void* block = raw + HEADER;
    headerOf(block) = rounded;
    return block;
}

void free(void* block) {
    if (!block) return;
    const int rounded = headerOf(block);
    char* raw = static_cast<char*>(block) - HEADER;
    if (rounded <= LARGEST_CLASS) {
        while (classLock.test_and_set(std::memory_order_acquire)) {
        }
        classPools()[rounded / CLASS_STEP - 1].give(raw);
        classLock.clear(std::memory_order_release);
    } else {
        std::free(raw);
    }
}

int sizeOf(const void* block) { return headerOf(block); }
bool pooled(const void* block) { return headerOf(block) <= LARGEST_CLASS; }

}  // namespace BlockPool
