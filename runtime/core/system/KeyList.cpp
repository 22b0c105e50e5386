// Integer-keyed containers and packed-record helpers.
#include "core/system/KeyList.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

// Stores object pointers under integer keys in hashed buckets, and copies variables to and from
// packed byte records. A KeyList picks a bucket by key and hands the work to that KeyArray, which
// scans its entries in order. Removal only blanks an entry, so positions held by a running search
// stay valid. The containers free their own entry memory and leave the stored objects to the
// caller. The record functions all end in walkRecord, which steps through the type text and the
// buffer together.
KeyArray::~KeyArray() { std::free(entries_); }

// With replace 0 a key can be stored twice: after push(5, A, 0) and push(5, B, 0) on an empty
// array, find(5) gives A, and after remove(5) it gives B.
void KeyArray::push(int key, void* object, int replace) {
    if (replace != 0) {
        for (int i = 0; i < count_; ++i) {
            if (entries_[i].key == key) {
                entries_[i].object = object;
                return;
            }
        }
    }
    for (int i = 0; i < count_; ++i) {
        if (entries_[i].key == 0) {
            entries_[i] = Entry{key, object};
            return;
        }
    }
    if (count_ == capacity_) {
        // Grows by half its size, at least by what is needed.
        const int capacity = std::max(capacity_ + capacity_ / 2, count_ + 1);
        // The result goes to a local first: when realloc fails, the old block is still owned by
        // entries_ and the array is unchanged. Capacities run 1, 2, 3, 4, 6, 9.
        auto* grown = static_cast<Entry*>(std::realloc(entries_, sizeof(Entry) * static_cast<std::size_t>(capacity)));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        entries_ = grown;
        capacity_ = capacity;
    }
    entries_[count_++] = Entry{key, object};
}

void KeyArray::remove(int key) {
    for (int i = 0; i < count_; ++i) {
        if (entries_[i].key == key) {
            entries_[i] = Entry{0, nullptr};
            return;
        }
    }
}

// Null means either that the key is absent or that it was stored with a null object.
void* KeyArray::find(int key) {
    for (int i = 0; i < count_; ++i) {
        if (entries_[i].key == key) {
            return entries_[i].object;
        }
    }
    return nullptr;
}

void* KeyArray::nextObj(int* position) {
    for (int i = std::max(*position, 0); i < count_; ++i) {
        if (entries_[i].key != 0 && entries_[i].object != nullptr) {
            *position = i + 1;
            return entries_[i].object;
        }
    }
    *position = count_;
    return nullptr;
}

// At least one bucket, since bucketOf divides by the count.
KeyList::KeyList(int buckets) : bucketCount_(std::max(buckets, 1)) { buckets_ = new KeyArray[bucketCount_]; }

KeyList::~KeyList() { clear(); }

namespace {
// Keys are not meant to be negative; one that is still lands in a bucket instead of outside the array.
int bucketOf(int key, int count) {
    // The unsigned remainder is never negative: key -1 with 10 buckets gives 4294967295 % 10 = 5.
    return static_cast<int>(static_cast<unsigned>(key) % static_cast<unsigned>(count));
}
}  // namespace

void KeyList::AddObj(int key, void* object, int replace) {
    assert(buckets_ != nullptr && "KeyList used after clear");
    buckets_[bucketOf(key, bucketCount_)].push(key, object, replace);
}

void* KeyList::FindObj(int key) {
    return buckets_ != nullptr ? buckets_[bucketOf(key, bucketCount_)].find(key) : nullptr;
}

void KeyList::DelObj(int key) {
    if (buckets_ != nullptr) {
        buckets_[bucketOf(key, bucketCount_)].remove(key);
    }
}

// The cursor belongs to the list, so only one search can run at a time; a nested one would move
// the outer one's place.
void KeyList::StartSearch() {
    position_ = 0;
    bucketIndex_ = 0;
}

void* KeyList::nextObj() {
    if (buckets_ == nullptr) {
        return nullptr;
    }
    while (bucketIndex_ < bucketCount_) {
        if (void* object = buckets_[bucketIndex_].nextObj(&position_)) {
            return object;
        }
        // This bucket is used up; the next one must be read from its first entry.
        ++bucketIndex_;
        position_ = 0;
    }
    return nullptr;
}

void KeyList::clear() {
    delete[] buckets_;
    // Null marks the cleared state that FindObj, DelObj and nextObj test for, and makes the
    // destructor's second clear harmless.
    buckets_ = nullptr;
}

namespace {

enum class Direction { FromBuffer, ToBuffer };

std::size_t widthOf(char type) {
    switch (type) {
        case 'c':
            return 1;
        case 'w':
            return 2;
        case 'd':
        case 'f':
            return 4;
        default:
            return 0;
    }
}

// Fields lie back to back without padding: "cwd" puts them at offsets 0, 1 and 3, 7 bytes in all.
// They may be unaligned, hence memcpy.
int walkRecord(unsigned char* buffer, const char* types, va_list args, Direction direction) {
    const int count = static_cast<int>(std::strlen(types));
    for (int i = 0; i < count; ++i) {
        const char type = types[i];
        if (type == 's') {
            auto* variable = va_arg(args, char*);
            if (direction == Direction::FromBuffer) {
                std::strcpy(variable, reinterpret_cast<const char*>(buffer));
            } else {
                std::strcpy(reinterpret_cast<char*>(buffer), variable);
            }
            // Letters after 's' are not looked at: "csw" returns 2.
            return i + 1;
        }
        const std::size_t width = widthOf(type);
        if (width == 0) {
            // An unknown letter takes no argument and no bytes, but still counts in the result.
            continue;
        }
        void* variable = va_arg(args, void*);
        if (direction == Direction::FromBuffer) {
            std::memcpy(variable, buffer, width);
        } else {
            std::memcpy(buffer, variable, width);
        }
        buffer += width;
    }
    return count;
}

}  // namespace

int MethodLib::paramByBufV(const void* buffer, const char* types, va_list args) {
    // Reading only: the buffer is never written in this direction.
    return walkRecord(static_cast<unsigned char*>(const_cast<void*>(buffer)), types, args, Direction::FromBuffer);
}

int MethodLib::paramByBuf(const void* buffer, const char* types, ...) {
    va_list args;
    va_start(args, types);
    const int handled = paramByBufV(buffer, types, args);
    va_end(args);
    return handled;
}

int MethodLib::paramToBufV(void* buffer, const char* types, va_list args) {
    return walkRecord(static_cast<unsigned char*>(buffer), types, args, Direction::ToBuffer);
}

int MethodLib::paramToBuf(void* buffer, const char* types, ...) {
    va_list args;
    va_start(args, types);
    const int handled = paramToBufV(buffer, types, args);
    va_end(args);
    return handled;
}
