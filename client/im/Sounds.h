#pragma once
// The IM library's sounds ("Sounds/<n>.wav": a message arrived, a key of the dial pad ...): WAVE files
// of PCM played once through the mixer on the process's audio output (the runtime's when it has one,
// else one of the library's own), headless like every sound of the platform.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace wobbin {

struct WaveData {
    platform::WAVEFORMATEX format;
    std::vector<std::uint8_t> samples;
};

// The PCM of a RIFF WAVE file (8-bit unsigned or 16-bit signed, mono or stereo); none for anything
// else or a damaged file. The sample bytes are cut to whole frames.
std::optional<WaveData> parseWave(const std::string& bytes);

class SoundPlayer {
public:
    SoundPlayer() = default;
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Plays the file once at a volume from 0 to 100; false when it cannot be read or played.
    bool play(const std::filesystem::path& file, int volume);
    // Stops every sound this player started.
    void stopAll();
    // Stops everything and lets go of the mixer (before the library unloads).
    void release();

private:
    platform::SoundMixer* mixer();
    void dropBuffers();

    std::mutex mutex_;
    std::unique_ptr<platform::SoundMixer> own_;
    platform::SoundMixer* mixer_ = nullptr;
    std::uint64_t generation_ = 0;
    std::vector<platform::SoundBuffer*> buffers_;
};

}  // namespace wobbin
