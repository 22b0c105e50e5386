#pragma once
// Media from memory: the stream that holds a whole media file read through the file cache, the media
// type a file name gives it, the decoders that turn it into PCM, and the media graph that plays it on
// the mixer with volume, balance, position and state.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Qel2Export.h"
#include "platform/sound.h"

constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);

struct MediaGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    bool operator==(const MediaGuid&) const = default;
};

namespace mediatype {
extern QEL2_API const MediaGuid Stream;
extern QEL2_API const MediaGuid Null;
extern QEL2_API const MediaGuid Mpeg1System;
extern QEL2_API const MediaGuid Mpeg1Audio;
extern QEL2_API const MediaGuid Mpeg1Video;
extern QEL2_API const MediaGuid Mpeg1VideoCD;
extern QEL2_API const MediaGuid Avi;
extern QEL2_API const MediaGuid QtMovie;
extern QEL2_API const MediaGuid Wave;
extern QEL2_API const MediaGuid Aiff;
extern QEL2_API const MediaGuid Au;
extern QEL2_API const MediaGuid Midi;
extern QEL2_API const MediaGuid Mpeg1SystemStream;
}  // namespace mediatype

// The subtype of a file name by the text after its last '.' (any case); E_INVALIDARG without a '.'.
QEL2_API HRESULT mediaSubtypeOf(const char* name, MediaGuid* subtype);

class QEL2_API MemStream {
public:
    MemStream() = default;
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;

    HRESULT SetPointer(std::int64_t position);
    // Copies min(wanted, length - position) bytes and reports that count.
    HRESULT Read(std::uint8_t* buffer, std::uint32_t wanted, bool aligned, std::uint32_t* read);
    // The whole length; available gets min(length, 4096).
    std::int64_t Size(std::int64_t* available);
    std::uint32_t Alignment() const { return 1; }
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    // The whole file through the file cache. E_FAIL when it cannot be read (the stream stays as it was).
    HRESULT LoadFromFile(const char* name);
    // The bytes themselves (tests and fuzzing).
    void LoadFromBytes(const std::uint8_t* data, std::size_t length);
    std::uint32_t position() const { return position_; }

private:
    std::recursive_mutex mutex_;
    std::vector<std::uint8_t> data_;
    std::uint32_t length_ = 0;
    std::uint32_t position_ = 0;
};

// Decoded media: 16-bit PCM in the format given.
struct DecodedAudio {
    platform::WAVEFORMATEX format;
    std::vector<std::uint8_t> pcm;
};

// Decodes the stream by its subtype (by its first bytes for the null subtype): WAVE PCM, MPEG audio and
// MIDI (rendered by the synthesizer).
// False (with a printed reason) for what cannot be rendered. maxBytes bounds the decoded size.
QEL2_API bool decodeMedia(MemStream& stream, const MediaGuid& subtype, DecodedAudio* out,
                          std::size_t maxBytes = std::size_t(1) << 30);

// The graph of one media file on the mixer. All calls come from the media engine's thread.
class QEL2_API MemoryMediaGraph {
public:
    explicit MemoryMediaGraph(platform::SoundMixer* mixer) : mixer_(mixer) {}
    ~MemoryMediaGraph() { Close(); }
    MemoryMediaGraph(const MemoryMediaGraph&) = delete;
    MemoryMediaGraph& operator=(const MemoryMediaGraph&) = delete;

    // 1 built, 0 failed (an unreadable file included).
    int Open(const char* name);
    int Close();
    bool HasControl() const { return buffer_ != nullptr; }
    int Run();
    int Pause();
    int Stop();
    // 0 stopped, 1 paused, 2 running.
    int GetState() const;
    double Duration() const;
    double Position() const;
    int SetPosition(double seconds);
    std::int32_t GetBalance() const;
    std::int32_t GetVolume() const;
    // The engine's puts: to the playing media only.
    int PutBalance(std::int32_t balance);
    int PutVolume(std::int32_t volume);
    // The graph's own puts: also kept for the next build.
    int PutBalanceStored(std::int32_t balance);
    int PutVolumeStored(std::int32_t volume);
    // Sound only: there is never a video window.
    int AudioOnly() const { return 1; }
    int PlaceVideo() const { return 0; }

private:
    platform::SoundMixer* mixer_;
    platform::SoundBuffer* buffer_ = nullptr;
    int state_ = 0;
    std::int32_t balance_ = 0;
    std::int32_t volume_ = 0;
};

// A player of one media file by name on the mixer: what a MIDI element would play through.
class QEL2_API MediaGraph {
public:
    explicit MediaGraph(platform::SoundMixer* mixer) : graph_(mixer) {}
    MediaGraph(const MediaGraph&) = delete;
    MediaGraph& operator=(const MediaGraph&) = delete;

    HRESULT Open(const char* name, bool play = true);
    HRESULT Run() { return graph_.Run() ? S_OK : E_FAIL; }
    HRESULT Pause() { return graph_.Pause() ? S_OK : E_FAIL; }
    // Stops and goes back to the start.
    HRESULT Stop();
    void Close() { graph_.Close(); }
    // The play position in percent; 100 when the duration is not positive.
    int getPlayPos() const;

private:
    MemoryMediaGraph graph_;
};
