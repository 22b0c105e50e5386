#pragma once
// The send side of a call's audio before encoding: captured PCM cut into 20 ms blocks, and the queued
// key tones that replace whole blocks. Not locked: the audio channel holds its send lock around both.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sipphone {

// Cuts captured 8000 Hz 16-bit mono PCM into blocks of 320 bytes. A tail shorter than a block waits for
// the next buffer rather than being dropped, so capture buffers of any size lose no audio.
class PcmBlocker {
public:
    static constexpr int kBlockBytes = 320;

    // Calls block for every whole block the carried tail and these bytes make.
    void feed(const std::uint8_t* bytes, int count, const std::function<void(std::uint8_t*)>& block);
    int waiting() const { return fill_; }
    void clear() { fill_ = 0; }

private:
    std::uint8_t pending_[kBlockBytes] = {};
    int fill_ = 0;
};

// Key tones waiting to go out. A tone replaces the blocks it fills completely; its short tail (2 bytes
// of the 1602) is consumed with the block after, which then goes out as captured.
class ToneQueue {
public:
    static constexpr int kMaxWaiting = 31;

    // A key 1..12; false when it is no key or 31 keys wait already. Starts the tone when none plays.
    bool add(int key);
    // Overwrites the block with the next 320 bytes of tone when that many remain; true when it did.
    bool mix(std::uint8_t* block);
    bool playing() const { return playing_; }
    int waiting() const { return static_cast<int>(keys_.size()); }
    void clear();

private:
    void nextTone();

    std::deque<int> keys_;
    const std::uint8_t* position_ = nullptr;
    int remaining_ = 0;
    bool playing_ = false;
    std::vector<std::uint8_t> toneBytes_[12];
};

}  // namespace sipphone
