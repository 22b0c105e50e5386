/*
 * Turns a WAVE file into raw samples and plays them through the audio mixer that is currently
 * attached. play() reads and parses the file, lets mixer() settle which mixer is in use, clears
 * out buffers that have finished, then fills and starts a new one. The buffers belong to the
 * player and are bound to one mixer, so a change of mixer drops them. mutex_ guards them, and
 * mixer() and dropBuffers() expect it to be held already.
 */
#include "im/Sounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "im/Protocol.h"

namespace wobbin {

namespace {

using protocol::loadU16;
using protocol::loadU32;

// Volume 0..100 as the mixer's hundredths of a decibel.
std::int32_t hundredthsOfDecibel(int volume) {
    if (volume <= 0) return platform::DSBVOLUME_MIN;
    if (volume >= 100) return platform::DSBVOLUME_MAX;
    // Half volume, 50, gives 2000 * log10(0.5), about -602; 0 is handled above because its
    // logarithm has no finite value.
    const double value = 2000.0 * std::log10(volume / 100.0);
    return static_cast<std::int32_t>(std::max<double>(value, platform::DSBVOLUME_MIN));
}

// A playing buffer that finished may go.
bool finished(platform::SoundBuffer* buffer) {
    std::uint32_t status = 0;
    return buffer->GetStatus(&status) < 0 || (status & platform::DSBSTATUS_PLAYING) == 0;
}

}  // namespace

std::optional<WaveData> parseWave(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    if (size < 12 || text.compare(0, 4, "RIFF") != 0 || text.compare(8, 4, "WAVE") != 0) return std::nullopt;
    std::optional<WaveData> wave;
    bool haveFormat = false;
    WaveData data;
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::string id = text.substr(at, 4);
        const std::uint32_t length = loadU32(bytes + at + 4);
        const std::size_t body = at + 8;
        // A chunk cut short by the end of the file is limited to what is there, so samples that
        // lack their tail still play.
        const std::size_t available = std::min<std::size_t>(length, size - body);
        if (id == "fmt ") {
            if (available < 16) return std::nullopt;
            data.format.wFormatTag = loadU16(bytes + body);
            data.format.nChannels = loadU16(bytes + body + 2);
            data.format.nSamplesPerSec = loadU32(bytes + body + 4);
            data.format.nAvgBytesPerSec = loadU32(bytes + body + 8);
            data.format.nBlockAlign = loadU16(bytes + body + 12);
            data.format.wBitsPerSample = loadU16(bytes + body + 14);
            const auto& f = data.format;
            // nBlockAlign must match the other fields, 4 for 16-bit stereo; this also keeps the
            // division by it further down from meeting zero.
            if (f.wFormatTag != platform::WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 2 ||
                (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nSamplesPerSec < 100 || f.nSamplesPerSec > 200000 ||
                f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
                return std::nullopt;
            data.format.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            // With frames of 4 bytes, 10 available bytes give 8.
            const std::size_t whole = available - available % data.format.nBlockAlign;
            data.samples.assign(bytes + body, bytes + body + whole);
            if (data.samples.empty()) return std::nullopt;
            return data;
        }
        if (length > size - body) break;
        // Chunks start on even offsets, so a body of 5 bytes is followed by one pad byte.
        at = body + length + (length & 1);
    }
    return wave;
}

SoundPlayer::~SoundPlayer() { release(); }

// The mixer on the output now. When the mixer of our buffers went away or another took the output
// over, the buffers go first; without any mixer the player makes its own.
platform::SoundMixer* SoundPlayer::mixer() {
    std::uint64_t generation = 0;
    platform::SoundMixer* current = platform::attachedSoundMixer(&generation);
    // The generation is compared as well as the address, since a new mixer could be given the
    // address of a freed one.
    if (mixer_ && (generation != generation_ || current != mixer_)) {
        dropBuffers();
        if (own_ && own_.get() != current) own_.reset();
        mixer_ = nullptr;
        // Asked again, because destroying own_ may have changed what is attached.
        current = platform::attachedSoundMixer(&generation);
    }
    if (!current) {
        own_ = platform::SoundMixer::create();
        current = platform::attachedSoundMixer(&generation);
        if (!own_ || current != own_.get()) return nullptr;
    }
    mixer_ = current;
    generation_ = generation;
    return mixer_;
}

void SoundPlayer::dropBuffers() {
    for (platform::SoundBuffer* buffer : buffers_) delete buffer;
    buffers_.clear();
}

bool SoundPlayer::play(const std::filesystem::path& file, int volume) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    const auto wave = parseWave(text.str());
    if (!wave) return false;
    // Taken after the file is read and parsed, so a slow disk does not hold up other callers.
    std::lock_guard lock(mutex_);
    platform::SoundMixer* m = mixer();
    if (!m) return false;
    std::erase_if(buffers_, [](platform::SoundBuffer* b) {
        if (!finished(b)) return false;
        delete b;
        return true;
    });
    platform::SoundBuffer* buffer = nullptr;
    if (m->CreateSoundBuffer(platform::DSBCAPS_CTRLVOLUME, static_cast<std::uint32_t>(wave->samples.size()), wave->format,
                             &buffer) < 0)
        return false;
    void* target = nullptr;
    std::uint32_t room = 0;
    if (buffer->Lock(&target, &room) < 0) {
        // Not yet in buffers_, so nothing else would free it.
        delete buffer;
        return false;
    }
    std::memcpy(target, wave->samples.data(), std::min<std::size_t>(room, wave->samples.size()));
    buffer->Unlock();
    buffer->SetVolume(hundredthsOfDecibel(volume));
    buffer->Play(0, 0, 0);
    buffers_.push_back(buffer);
    return true;
}

void SoundPlayer::stopAll() {
    std::lock_guard lock(mutex_);
    std::uint64_t generation = 0;
    // With another mixer attached the buffers are left alone until mixer() or release() drops
    // them.
    if (!mixer_ || platform::attachedSoundMixer(&generation) != mixer_ || generation != generation_) return;
    for (platform::SoundBuffer* buffer : buffers_) buffer->Stop();
}

void SoundPlayer::release() {
    std::lock_guard lock(mutex_);
    // The buffers go before the mixer they may have been created on.
    dropBuffers();
    own_.reset();
    mixer_ = nullptr;
}

}  // namespace wobbin
