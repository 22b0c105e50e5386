/*
 * Regroups captured bytes into fixed blocks and lays queued key tones over such blocks in place.
 * Both classes work in units of kBlockBytes, so a block handed out by feed fits mix. A tone is
 * rendered to bytes at its first use, then walked by a pointer and a remaining count until the
 * next key takes over.
 */
#include "engine/SendAudio.h"

#include <algorithm>
#include <cstring>

#include "engine/DtmfTones.h"

namespace sipphone {

void PcmBlocker::feed(const std::uint8_t* bytes, int count, const std::function<void(std::uint8_t*)>& block) {
    if (bytes == nullptr || count <= 0) return;
    while (count > 0) {
        const int take = std::min(count, kBlockBytes - fill_);
        std::memcpy(pending_ + fill_, bytes, static_cast<std::size_t>(take));
        fill_ += take;
        bytes += take;
        count -= take;
        if (fill_ == kBlockBytes) {
            // Reset before the callback, which borrows pending_ only until it returns; the next
            // bytes overwrite it. Two 300-byte buffers give one block and leave 280 waiting.
            fill_ = 0;
            block(pending_);
        }
    }
}

bool ToneQueue::add(int key) {
    if (key < 1 || key > 12) return false;
    if (static_cast<int>(keys_.size()) >= kMaxWaiting) return false;
    keys_.push_back(key);
    if (!playing_) nextTone();
    return true;
}

// Needs a waiting key: front() on an empty deque is undefined.
void ToneQueue::nextTone() {
    const int key = keys_.front();
    keys_.pop_front();
    auto& bytes = toneBytes_[key - 1];
    if (bytes.empty()) {
        // The stored tone as little-endian bytes, made once per key.
        const std::int16_t* samples = DtmfTones::tone(key);
        bytes.resize(DtmfTones::kBytes);
        for (int n = 0; n < DtmfTones::kSamples; ++n) {
            const auto value = static_cast<std::uint16_t>(samples[n]);
            bytes[2 * static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(value & 0xFF);
            bytes[2 * static_cast<std::size_t>(n) + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    position_ = bytes.data();
    remaining_ = DtmfTones::kBytes;
    playing_ = true;
}

bool ToneQueue::mix(std::uint8_t* block) {
    if (!playing_) return false;
    const int take = std::min(remaining_, PcmBlocker::kBlockBytes);
    // A 1602-byte tone replaces five blocks; the sixth call uses up the last 2 bytes, leaves its
    // block untouched and returns false.
    const bool whole = take == PcmBlocker::kBlockBytes;
    if (whole) std::memcpy(block, position_, static_cast<std::size_t>(take));
    position_ += take;
    remaining_ -= take;
    if (remaining_ == 0) {
        if (!keys_.empty()) {
            nextTone();
        } else {
            clear();
        }
    }
    return whole;
}

void ToneQueue::clear() {
    keys_.clear();
    position_ = nullptr;
    remaining_ = 0;
    playing_ = false;
}

}  // namespace sipphone
