#pragma once
// Small keyed containers and packed-record helpers exported for the plug-ins.
#include <cstdarg>

#include "core/Qel2Export.h"

// A growable array of {key, object}; key 0 marks a free entry, so 0 is not a usable key. Owns no
// objects.
class QEL2_API KeyArray {
public:
    KeyArray() = default;
    ~KeyArray();
    KeyArray(const KeyArray&) = delete;
    KeyArray& operator=(const KeyArray&) = delete;

    // With replace != 0 an entry of that key takes the object; otherwise the first free entry, or a
    // new one at the end.
    void push(int key, void* object, int replace);
    void remove(int key);
    void* find(int key);
    // The object of the next used entry from *position on (which then points past it), or null.
    void* nextObj(int* position);

private:
    struct Entry {
        int key;
        void* object;
    };
    Entry* entries_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// A fixed number of KeyArray buckets chosen by key modulo the bucket count; keys must not be negative.
class QEL2_API KeyList {
public:
    explicit KeyList(int buckets);
    ~KeyList();
    KeyList(const KeyList&) = delete;
    KeyList& operator=(const KeyList&) = delete;

    void AddObj(int key, void* object, int replace);
    void* FindObj(int key);
    void DelObj(int key);
    // A search visits every stored object once, bucket after bucket.
    void StartSearch();
    void* nextObj();
    // Frees the buckets; afterwards the list may only be destroyed.
    void clear();

private:
    KeyArray* buckets_;
    int bucketCount_;
    int position_ = 0;
    int bucketIndex_ = 0;
};

// Packed records described by a type text: 'c' one byte, 'w' two, 'd' and 'f' four, 's' a
// NUL-terminated text that ends the record; other letters are skipped. The variable arguments are
// pointers to the variables. Each returns the number of type letters handled.
class MethodLib {
public:
    QEL2_API static int paramByBuf(const void* buffer, const char* types, ...);
    QEL2_API static int paramByBufV(const void* buffer, const char* types, va_list args);
    QEL2_API static int paramToBuf(void* buffer, const char* types, ...);
    QEL2_API static int paramToBufV(void* buffer, const char* types, va_list args);
};
