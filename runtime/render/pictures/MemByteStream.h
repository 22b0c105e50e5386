#pragma once
// A read position over bytes held in memory (the GIF decoder's input). Reads near the end return fewer
// bytes, skips are clamped to the content, so nothing is ever read outside it.
#include <algorithm>
#include <cstdint>
#include <cstring>

class MemByteStream {
public:
    MemByteStream(const std::uint8_t* data, std::uint32_t size) : data_(data), size_(data ? size : 0) {}

    // Copies min(count, size - position) bytes and advances by that much; the count copied.
    std::uint32_t read(std::uint32_t count, void* destination) {
        const std::uint32_t n = std::min(count, size_ - position_);
        if (n) std::memcpy(destination, data_ + position_, n);
        position_ += n;
        return n;
    }
    // The next byte, or -1 at the end.
    int readByte() { return position_ < size_ ? data_[position_++] : -1; }
    void skip(std::int64_t n) { seek(static_cast<std::int64_t>(position_) + n); }
    void seek(std::int64_t to) { position_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(to, 0, size_)); }
    std::uint32_t position() const { return position_; }
    std::uint32_t size() const { return size_; }
    bool atEnd() const { return position_ >= size_; }

private:
    const std::uint8_t* data_;
    std::uint32_t size_;
    std::uint32_t position_ = 0;
};
