#pragma once
// Sound output in place of DirectSound: one audio output per process (SDL audio, a null output paced by
// the clock when headless, or a manual output that tests pull), and a mixer of sound buffers with
// DirectSound's controls: status, play position, looping, volume in hundredths of a decibel, pan,
// frequency and 3-D placement. The output's callback only mixes: it never allocates, decodes or waits
// on anything but the mixer's short lock.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// --- DirectSound's values ---
constexpr std::uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr std::uint32_t DSBCAPS_CTRL3D = 0x10;
constexpr std::uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr std::uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr std::uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr std::uint32_t DSBCAPS_CTRLFX = 0x200;
constexpr std::uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr std::uint32_t DSBSTATUS_BUFFERLOST = 0x2;
constexpr std::uint32_t DSBSTATUS_LOOPING = 0x4;
constexpr std::uint32_t DSBPLAY_LOOPING = 0x1;
constexpr std::int32_t DSBVOLUME_MIN = -10000;
constexpr std::int32_t DSBVOLUME_MAX = 0;
constexpr std::int32_t DSBPAN_LEFT = -10000;
constexpr std::int32_t DSBPAN_RIGHT = 10000;
constexpr std::uint32_t DS3D_IMMEDIATE = 0;
constexpr HRESULT DS_NO_VIRTUALIZATION = 0x0878000A;
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

struct D3DVECTOR {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The 3-D parameters of one buffer, laid out as DirectSound's record.
struct DS3DBUFFER {
    std::uint32_t dwSize = 64;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    std::uint32_t dwInsideConeAngle = 360;
    std::uint32_t dwOutsideConeAngle = 360;
    D3DVECTOR vConeOrientation{0.0f, 0.0f, 1.0f};
    std::int32_t lConeOutsideVolume = 0;
    float flMinDistance = 1.0f;
    float flMaxDistance = 1000000000.0f;
    std::uint32_t dwMode = 0;
};
static_assert(sizeof(DS3DBUFFER) == 64);

// The listener's 3-D parameters, laid out as DirectSound's record.
struct DS3DLISTENER {
    std::uint32_t dwSize = 64;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront{0.0f, 0.0f, 1.0f};
    D3DVECTOR vOrientTop{0.0f, 1.0f, 0.0f};
    float flDistanceFactor = 1.0f;
    float flRolloffFactor = 1.0f;
    float flDopplerFactor = 1.0f;
};
static_assert(sizeof(DS3DLISTENER) == 64);

// A wave format as WAVEFORMATEX carries it, with its extra bytes held beside it.
struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
    std::vector<std::uint8_t> extra;
};

// --- The audio output ---
// Fills frames of interleaved 16-bit samples (channels per frame as opened).
using AudioPull = void (*)(void* context, std::int16_t* samples, int frames);

enum class AudioOutputKind { None, Sdl, Null, Manual };

// Tests call this before anything opens the output: the output then plays only what pullManualAudio
// asks for, and the frames pulled are the audio clock.
PLATFORM_API void useManualAudioOutput(bool on);
// Opens the one output of the process: SDL audio when SDL_AUDIODRIVER is set or a display is there,
// otherwise (or when SDL fails while headless) the null output. False when none opens (printed once).
PLATFORM_API bool openAudioOutput(int rate, int channels, AudioPull pull, void* context);
PLATFORM_API void closeAudioOutput();
PLATFORM_API AudioOutputKind audioOutputKind();
// Manual output: runs the callback for frames on the calling thread; the frames given (0 when the
// manual output is not open).
PLATFORM_API int pullManualAudio(std::int16_t* samples, int frames);

// --- The mixer ---
class SoundMixer;

// One sound buffer: its own format, play state and controls over sample bytes that duplicates share.
class PLATFORM_API SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    HRESULT GetStatus(std::uint32_t* status);
    HRESULT Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags);
    HRESULT Stop();
    HRESULT Restore();
    // Byte positions; the write cursor equals the play cursor.
    HRESULT GetCurrentPosition(std::uint32_t* play, std::uint32_t* write);
    HRESULT SetCurrentPosition(std::uint32_t position);
    HRESULT SetVolume(std::int32_t volume);
    HRESULT GetVolume(std::int32_t* volume);
    HRESULT SetPan(std::int32_t pan);
    HRESULT GetPan(std::int32_t* pan);
    HRESULT SetFrequency(std::uint32_t frequency);
    HRESULT GetFrequency(std::uint32_t* frequency);
    // The whole buffer for writing; the mixer waits until Unlock, so keep it short.
    HRESULT Lock(void** data, std::uint32_t* bytes);
    HRESULT Unlock();
    // 3-D parameters (buffers made with DSBCAPS_CTRL3D only).
    HRESULT GetAllParameters(DS3DBUFFER* parameters);
    HRESULT SetAllParameters(const DS3DBUFFER* parameters, std::uint32_t apply);

    std::uint32_t flags() const { return flags_; }
    const WAVEFORMATEX& format() const { return format_; }
    std::uint32_t bytes() const { return static_cast<std::uint32_t>(data_->size()); }
    // Whether this buffer shares its sample bytes with other.
    bool sharesDataWith(const SoundBuffer& other) const { return data_ == other.data_; }
    // Tests only: marks the buffer lost, and how many Restore calls answer DSERR_BUFFERLOST first.
    void loseForTest(int failedRestores);

private:
    friend class SoundMixer;
    SoundBuffer(SoundMixer* mixer, std::uint32_t flags, const WAVEFORMATEX& format,
                std::shared_ptr<std::vector<std::uint8_t>> data);
    void gains(std::int32_t* left, std::int32_t* right) const;

    SoundMixer* mixer_;
    std::uint32_t flags_;
    WAVEFORMATEX format_;
    std::shared_ptr<std::vector<std::uint8_t>> data_;
    std::uint32_t frames_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    int failedRestores_ = 0;
    // Frame position and its fraction (16 bits).
    std::uint64_t position_ = 0;
    std::int32_t volume_ = 0;
    std::int32_t pan_ = 0;
    std::uint32_t frequency_ = 0;
    DS3DBUFFER parameters3d_;
    std::int32_t gain3d_ = 65536;
    std::int32_t pan3d_ = 0;
};

class SoundMixer;
// The mixer on the process's audio output now (made by SoundMixer::create and not destroyed yet), or
// null; generation, when given, gets a count that changes whenever such a mixer is made or destroyed.
// Another library of the process (the IM library's sounds) plays through it, and by the count knows
// when the mixer of its buffers is gone. Use it on the thread that owns the mixer.
PLATFORM_API SoundMixer* attachedSoundMixer(std::uint64_t* generation = nullptr);

// The device: the mixer feeding the process's audio output at the primary format.
class PLATFORM_API SoundMixer {
public:
    // A mixer on the audio output; null when no output opens.
    static std::unique_ptr<SoundMixer> create();
    // A mixer without an output, mixed by calling mix (tests and benchmarks).
    static std::unique_ptr<SoundMixer> createUnattached(int rate, int channels);
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    // 16-bit only; reopens the output at the new rate and channel count.
    HRESULT SetPrimaryFormat(int channels, int rate, int bits);
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // 8-bit unsigned or 16-bit signed PCM, mono or stereo; other formats E_INVALIDARG.
    HRESULT CreateSoundBuffer(std::uint32_t flags, std::uint32_t bytes, const WAVEFORMATEX& format,
                              SoundBuffer** buffer);
    HRESULT DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** duplicate);
    HRESULT GetListener(DS3DLISTENER* listener);
    HRESULT SetListener(const DS3DLISTENER* listener, std::uint32_t apply);

    // Mixes frames into samples (interleaved, channels as set); what the output's callback runs.
    void mix(std::int16_t* samples, int frames);

    // The largest number of frames mixed in one step.
    static constexpr int kChunkFrames = 1024;

private:
    friend class SoundBuffer;
    SoundMixer(int rate, int channels, bool attached);
    static void pull(void* context, std::int16_t* samples, int frames);
    void mixChunk(std::int16_t* samples, int frames);
    void update3d(SoundBuffer* buffer);
    void remove(SoundBuffer* buffer);

    std::recursive_mutex mutex_;
    int rate_;
    int channels_;
    bool attached_;
    std::vector<SoundBuffer*> buffers_;
    std::array<std::int32_t, kChunkFrames * 2> sum_{};
    std::array<std::int16_t, kChunkFrames * 2> chunk_{};
    DS3DLISTENER listener_;
};

// DirectSound's conversions: gain in 16.16 fixed point of a volume in hundredths of a decibel, and the
// left and right gains of a volume and pan.
PLATFORM_API std::int32_t soundGainOf(std::int32_t volume);

}  // namespace platform
