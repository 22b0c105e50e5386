#pragma once
// The sound device with its listener, and sounds held in several buffers so that one sound can play
// overlapped; the caller picks the buffer that plays.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Qel2Export.h"
#include "elements/sound/WaveSource.h"
#include "platform/sound.h"

class SoundClip;

class QEL2_API SoundDevice {
public:
    SoundDevice() = default;
    virtual ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Opens the mixer on the audio output; the window and level are kept for the contract only.
    HRESULT Start(HWND window, std::uint32_t level);
    HRESULT SetPrimaryFormat(int channels, int rate, int bits);
    // A sound of count buffers from a WAVE image (count bytes 0: bytes names a file).
    HRESULT CreateSound(SoundClip* clip, const std::uint8_t* bytes, std::uint32_t byteCount, std::uint32_t flags,
                        int bufferCount);
    platform::SoundMixer* mixer() const { return mixer_.get(); }
    // Tests: a device on a mixer made by the test.
    void adoptMixer(std::unique_ptr<platform::SoundMixer> mixer) { mixer_ = std::move(mixer); }

protected:
    std::unique_ptr<platform::SoundMixer> mixer_;
};

class QEL2_API SoundDevice3D : public SoundDevice {
public:
    // Primary format, then the listener block read from the mixer.
    HRESULT Start3D(int rate, int bits, int channels);
    HRESULT ApplyListener(std::uint32_t mode);
    platform::DS3DLISTENER* listener() { return hasListener_ ? &listener_ : nullptr; }

private:
    platform::DS3DLISTENER listener_;
    bool hasListener_ = false;
};

class QEL2_API SoundClip {
public:
    SoundClip() = default;
    virtual ~SoundClip();
    SoundClip(const SoundClip&) = delete;
    SoundClip& operator=(const SoundClip&) = delete;

    // --- Virtual operations, in table order ---
    virtual HRESULT Init(platform::SoundBuffer** buffers, std::uint32_t bufferBytes, int count, WaveSource* source,
                         std::uint32_t flags);
    virtual void Release();

    platform::SoundBuffer* GetBuffer(int index) const;
    // The first buffer that does not play, or -1.
    int GetFreeBuffer() const;
    HRESULT Play(int index, std::uint32_t priority, std::uint32_t flags, std::int32_t volume, std::int32_t frequency,
                 std::int32_t pan);
    HRESULT Stop(int index);
    HRESULT Reset(int index);
    HRESULT StopAll();
    HRESULT ResetAll();
    bool IsPlaying() const;
    // The data's length in milliseconds, computed in 64 bits.
    std::uint32_t LengthMs() const;
    int bufferCount() const { return static_cast<int>(buffers_.size()); }
    std::uint32_t bufferBytes() const { return bufferBytes_; }
    WaveSource* source() const { return source_; }
    std::uint32_t creationFlags() const { return flags_; }

    // Refills a lost buffer from the source; restored tells whether it was lost. Gives up (E_FAIL)
    // after kRestoreTries answers of "still lost".
    static HRESULT RestoreBuffer(platform::SoundBuffer* buffer, bool* restored);
    static constexpr int kRestoreTries = 100;

protected:
    HRESULT Fill(platform::SoundBuffer* buffer, bool repeat);
    // The buffer at index, refilled first if it was lost.
    HRESULT ReadyBuffer(int index, platform::SoundBuffer** ready);

    std::vector<platform::SoundBuffer*> buffers_;
    std::uint32_t bufferBytes_ = 0;
    WaveSource* source_ = nullptr;
    std::uint32_t flags_ = 0;
};

class QEL2_API SoundClip3D : public SoundClip {
public:
    ~SoundClip3D() override;
    HRESULT Init(platform::SoundBuffer** buffers, std::uint32_t bufferBytes, int count, WaveSource* source,
                 std::uint32_t flags) override;
    void Release() override;
    platform::DS3DBUFFER* ParameterBlock(int index);
    HRESULT Play3D(int index, std::uint32_t priority, std::uint32_t flags, std::int32_t volume,
                   std::int32_t frequencyDelta);

private:
    std::vector<bool> has3d_;
    std::vector<platform::DS3DBUFFER> blocks_;
};
