#pragma once
// The entry points of the optional full JPEG library ("jpegdll.dll"), which the runtime uses in place of
// its own decoder once a script switches it on ("fulljpeglib").
#include <cstdlib>

// The allocator the library takes its output buffer from, so that the buffer can become a surface's
// pixels: its two operations in this order.
struct JpegAllocator {
    virtual void* allocate(unsigned size) { return std::malloc(size); }
    virtual void free(void* pointer) { std::free(pointer); }
    virtual ~JpegAllocator() = default;
};

// Decodes a whole JPEG file held in memory to width x height RGB565 values from the allocator; null
// when the file cannot be decoded.
using LoadJpegFunction = char* (*)(const char* data, unsigned size, int* width, int* height, JpegAllocator* allocator);
// Writes width x height RGB565 values (rows top to bottom) as a JPEG file: 1 written, 0 not.
using SaveJpegFunction = int (*)(const char* path, const char* pixels, int width, int height);
