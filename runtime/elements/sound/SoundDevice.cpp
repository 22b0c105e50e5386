/*
 * Turns a WAVE image or file into a set of mixer buffers that a clip owns, and plays, stops and
 * refills those buffers. The device opens the mixer and builds the buffers and their source; from
 * Init on the clip owns both and deletes them in Release. Playing goes through ReadyBuffer, which
 * brings a lost buffer back and writes its samples again before settings are applied. The 3-D
 * variants keep a listener block in the device and one parameter block for each buffer in the
 * clip; edits to these blocks take effect when they are sent to the mixer or buffer.
 */
#include "elements/sound/SoundDevice.h"

#include <cstring>
#include <thread>

using platform::SoundBuffer;

SoundDevice::~SoundDevice() = default;

HRESULT SoundDevice::Start(HWND, std::uint32_t) {
    // The old mixer is destroyed before the new one is created, so the device never holds two at
    // once.
    mixer_.reset();
    mixer_ = platform::SoundMixer::create();
    return mixer_ ? S_OK : E_FAIL;
}

HRESULT SoundDevice::SetPrimaryFormat(int channels, int rate, int bits) {
    if (!mixer_) return platform::CO_E_NOTINITIALIZED;
    return mixer_->SetPrimaryFormat(channels, rate, bits);
}

// Until Init is called, source and buffers belong to this function, which deletes them on failure.
// Init then takes them over even if it returns an error, so they must not be deleted here
// afterwards. Init overwrites the clip's pointers without deleting what they held, so the clip has
// to be empty when it comes in.
HRESULT SoundDevice::CreateSound(SoundClip* clip, const std::uint8_t* bytes, std::uint32_t byteCount,
                                 std::uint32_t flags, int bufferCount) {
    if (!mixer_) return platform::CO_E_NOTINITIALIZED;
    if (bytes == nullptr || clip == nullptr || bufferCount < 1) return E_INVALIDARG;
    auto* source = new WaveSource();
    HRESULT result = byteCount != 0 ? source->OpenMemory(bytes, byteCount)
                                    : source->OpenFile(reinterpret_cast<const char*>(bytes));
    // A source that opens but holds no samples counts as a failure, so no buffer of zero bytes is
    // asked for.
    if (result >= 0 && source->Size() == 0) result = E_FAIL;
    if (result < 0) {
        delete source;
        return result;
    }
    std::vector<SoundBuffer*> buffers(static_cast<std::size_t>(bufferCount), nullptr);
    result = mixer_->CreateSoundBuffer(flags, source->Size(), *source->format(), &buffers[0]);
    for (int i = 1; result >= 0 && i < bufferCount; ++i) {
        // Buffers with effects cannot be duplicated: each is made anew.
        result = (flags & platform::DSBCAPS_CTRLFX) == 0 ? mixer_->DuplicateSoundBuffer(buffers[0], &buffers[i])
                                                         : mixer_->CreateSoundBuffer(flags, source->Size(),
                                                                                     *source->format(), &buffers[i]);
    }
    if (result < 0) {
        // Entries not reached are still null from the vector's construction, and deleting null
        // does nothing.
        for (SoundBuffer* buffer : buffers) delete buffer;
        delete source;
        return result;
    }
    return clip->Init(buffers.data(), buffers[0]->bytes(), bufferCount, source, flags);
}

// The arguments come in another order than SetPrimaryFormat takes them: (22050, 16, 2) here
// becomes (2, 22050, 16) there. That call fails without a mixer, so mixer_ can be used after the
// check.
HRESULT SoundDevice3D::Start3D(int rate, int bits, int channels) {
    HRESULT result = SetPrimaryFormat(channels, rate, bits);
    if (result < 0) return result;
    listener_ = platform::DS3DLISTENER();
    result = mixer_->GetListener(&listener_);
    hasListener_ = result >= 0;
    return result;
}

HRESULT SoundDevice3D::ApplyListener(std::uint32_t mode) {
    // There is nothing to send until Start3D has read the listener block from the mixer.
    if (!hasListener_ || !mixer_) return platform::E_PENDING;
    return mixer_->SetListener(&listener_, mode);
}

// --- Clips ---
SoundClip::~SoundClip() { SoundClip::Release(); }

HRESULT SoundClip::Init(SoundBuffer** buffers, std::uint32_t bufferBytes, int count, WaveSource* source,
                        std::uint32_t flags) {
    if (count == 0 || buffers == nullptr) return E_INVALIDARG;
    // The pointers are stored before the first Fill, so a failed Fill leaves them with the clip
    // and Release still deletes them.
    buffers_.assign(buffers, buffers + count);
    bufferBytes_ = bufferBytes;
    source_ = source;
    flags_ = flags;
    HRESULT result = Fill(buffers_[0], false);
    // Buffers made anew (not duplicates) hold bytes of their own: each is filled, or it would play
    // silence.
    for (int i = 1; result >= 0 && i < count; ++i) {
        // Duplicates share the bytes of buffer 0, which is already filled, so writing them again
        // would be wasted work.
        if (!buffers_[i]->sharesDataWith(*buffers_[0])) result = Fill(buffers_[i], false);
    }
    return result;
}

// May be called more than once: the list is emptied and source_ set to null. The destructor of a
// 3-D clip relies on this, since its own Release and then the base destructor both come here.
void SoundClip::Release() {
    for (SoundBuffer* buffer : buffers_) delete buffer;
    buffers_.clear();
    delete source_;
    source_ = nullptr;
}

SoundBuffer* SoundClip::GetBuffer(int index) const {
    if (index < 0 || index >= static_cast<int>(buffers_.size())) return nullptr;
    return buffers_[static_cast<std::size_t>(index)];
}

// A buffer whose status cannot be read is passed over, as if it were playing.
int SoundClip::GetFreeBuffer() const {
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        std::uint32_t status = 0;
        if (buffers_[i] != nullptr && buffers_[i]->GetStatus(&status) >= 0 &&
            (status & platform::DSBSTATUS_PLAYING) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Returns S_FALSE for a buffer that was not lost, which passes the callers' test for a negative
// result. No samples are written here: when restored is true the caller must fill the buffer, as
// ReadyBuffer does. With 100 tries and 10 ms after each, the wait is about one second before
// E_FAIL.
HRESULT SoundClip::RestoreBuffer(SoundBuffer* buffer, bool* restored) {
    *restored = false;
    std::uint32_t status = 0;
    HRESULT result = buffer->GetStatus(&status);
    if (result < 0) return result;
    if ((status & platform::DSBSTATUS_BUFFERLOST) == 0) return S_FALSE;
    for (int tries = 0; tries < kRestoreTries; ++tries) {
        result = buffer->Restore();
        if (result != platform::DSERR_BUFFERLOST) {
            *restored = result >= 0;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return E_FAIL;
}

// Writes the source from its start into the whole buffer. A source shorter than the buffer is
// followed by silence, or with repeat by itself again: 300 bytes in a buffer of 1000 give 300,
// 600, 900 and then the last 100.
HRESULT SoundClip::Fill(SoundBuffer* buffer, bool repeat) {
    if (buffer == nullptr || source_ == nullptr) return platform::CO_E_NOTINITIALIZED;
    bool restored = false;
    HRESULT result = RestoreBuffer(buffer, &restored);
    if (result < 0) return result;
    void* data = nullptr;
    std::uint32_t bytes = 0;
    result = buffer->Lock(&data, &bytes);
    if (result < 0) return result;
    auto* out = static_cast<std::uint8_t*>(data);
    // 8-bit WAVE samples are unsigned with their middle at 128; 16-bit samples are signed, so
    // their silence is 0.
    const std::uint8_t silence = buffer->format().wBitsPerSample == 8 ? 128 : 0;
    source_->Reset();
    std::uint32_t got = 0;
    result = source_->Read(out, bytes, &got);
    if (result >= 0) {
        if (got == 0) {
            std::memset(out, silence, bytes);
        } else if (got < bytes && repeat) {
            while (got < bytes) {
                source_->Reset();
                std::uint32_t more = 0;
                // A read that fails or gives no bytes ends the loop, which could otherwise run for
                // ever; the rest becomes silence.
                if (source_->Read(out + got, bytes - got, &more) < 0 || more == 0) break;
                got += more;
            }
            if (got < bytes) std::memset(out + got, silence, bytes - got);
        } else if (got < bytes) {
            std::memset(out + got, silence, bytes - got);
        }
    }
    // Reached after a failed read too, so each successful Lock has its Unlock.
    buffer->Unlock();
    return result < 0 ? result : S_OK;
}

// An index out of range gives E_FAIL, an empty clip CO_E_NOTINITIALIZED. ready is written on
// success alone, so callers must test the result before using it.
HRESULT SoundClip::ReadyBuffer(int index, SoundBuffer** ready) {
    if (buffers_.empty()) return platform::CO_E_NOTINITIALIZED;
    SoundBuffer* buffer = GetBuffer(index);
    if (buffer == nullptr) return E_FAIL;
    bool restored = false;
    HRESULT result = RestoreBuffer(buffer, &restored);
    if (result < 0) return result;
    if (restored) {
        result = Fill(buffer, false);
        if (result < 0) return result;
    }
    *ready = buffer;
    return S_OK;
}

HRESULT SoundClip::Play(int index, std::uint32_t priority, std::uint32_t flags, std::int32_t volume,
                        std::int32_t frequency, std::int32_t pan) {
    SoundBuffer* buffer = nullptr;
    const HRESULT result = ReadyBuffer(index, &buffer);
    if (result < 0) return result;
    // Volume, frequency and pan are set just when the buffers were created with the matching
    // control flag; otherwise the argument is ignored. A frequency of -1 leaves the buffer's own
    // rate.
    if ((flags_ & platform::DSBCAPS_CTRLVOLUME) != 0) buffer->SetVolume(volume);
    if (frequency != -1 && (flags_ & platform::DSBCAPS_CTRLFREQUENCY) != 0) {
        buffer->SetFrequency(static_cast<std::uint32_t>(frequency));
    }
    if ((flags_ & platform::DSBCAPS_CTRLPAN) != 0) buffer->SetPan(pan);
    return buffer->Play(0, priority, flags);
}

HRESULT SoundClip::Stop(int index) {
    if (buffers_.empty()) return platform::CO_E_NOTINITIALIZED;
    SoundBuffer* buffer = GetBuffer(index);
    return buffer == nullptr ? E_INVALIDARG : buffer->Stop();
}

HRESULT SoundClip::Reset(int index) {
    if (buffers_.empty()) return platform::CO_E_NOTINITIALIZED;
    SoundBuffer* buffer = GetBuffer(index);
    return buffer == nullptr ? E_INVALIDARG : buffer->SetCurrentPosition(0);
}

HRESULT SoundClip::StopAll() {
    if (buffers_.empty()) return platform::CO_E_NOTINITIALIZED;
    HRESULT result = S_OK;
    // The results are joined by OR, so one failure makes the whole negative, but the value is then
    // no single error code: 0x80004005 and 0x80070057 give 0x80074057. Test the sign, not the
    // code.
    for (SoundBuffer* buffer : buffers_) result |= buffer->Stop();
    return result;
}

HRESULT SoundClip::ResetAll() {
    if (buffers_.empty()) return platform::CO_E_NOTINITIALIZED;
    HRESULT result = S_OK;
    for (SoundBuffer* buffer : buffers_) result |= buffer->SetCurrentPosition(0);
    return result;
}

bool SoundClip::IsPlaying() const {
    for (SoundBuffer* buffer : buffers_) {
        std::uint32_t status = 0;
        if (buffer->GetStatus(&status) >= 0 && (status & platform::DSBSTATUS_PLAYING) != 0) return true;
    }
    return false;
}

std::uint32_t SoundClip::LengthMs() const {
    if (source_ == nullptr || source_->format() == nullptr) return 0;
    // In 32 bits the product would overflow above 4294967 bytes. At 88200 bytes a second, 10000000
    // bytes give 113378 ms.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(source_->Size()) * 1000u /
                                      source_->format()->nAvgBytesPerSec);
}

// --- 3-D clips ---
SoundClip3D::~SoundClip3D() { SoundClip3D::Release(); }

HRESULT SoundClip3D::Init(SoundBuffer** buffers, std::uint32_t bufferBytes, int count, WaveSource* source,
                          std::uint32_t flags) {
    const HRESULT result = SoundClip::Init(buffers, bufferBytes, count, source, flags);
    // Both lists get one entry for each buffer, so one index serves all three. A buffer that gives
    // no 3-D parameters keeps false, and Play3D sends it none.
    has3d_.assign(static_cast<std::size_t>(count), false);
    blocks_.assign(static_cast<std::size_t>(count), platform::DS3DBUFFER());
    for (int i = 0; i < count && i < static_cast<int>(buffers_.size()); ++i) {
        platform::DS3DBUFFER block;
        if (buffers_[static_cast<std::size_t>(i)]->GetAllParameters(&block) >= 0) {
            has3d_[static_cast<std::size_t>(i)] = true;
            blocks_[static_cast<std::size_t>(i)] = block;
        }
    }
    return result;
}

void SoundClip3D::Release() {
    has3d_.clear();
    blocks_.clear();
    SoundClip::Release();
}

// Changing the block does nothing to the sound until Play3D sends it. The pointer is good until
// the next Init or Release.
platform::DS3DBUFFER* SoundClip3D::ParameterBlock(int index) {
    if (index < 0 || index >= static_cast<int>(blocks_.size())) return nullptr;
    return &blocks_[static_cast<std::size_t>(index)];
}

HRESULT SoundClip3D::Play3D(int index, std::uint32_t priority, std::uint32_t flags, std::int32_t volume,
                            std::int32_t frequencyDelta) {
    SoundBuffer* buffer = nullptr;
    HRESULT result = ReadyBuffer(index, &buffer);
    if (result < 0) return result;
    if ((flags_ & platform::DSBCAPS_CTRLVOLUME) != 0) buffer->SetVolume(volume);
    if ((flags_ & platform::DSBCAPS_CTRLFREQUENCY) != 0) {
        std::uint32_t current = 0;
        buffer->GetFrequency(&current);
        // The argument is an offset from the buffer's present rate, not a rate as in Play: 22050
        // with -1050 gives 21000. The sum is made in 64 bits so that a negative offset works on
        // the unsigned rate.
        buffer->SetFrequency(static_cast<std::uint32_t>(static_cast<std::int64_t>(current) + frequencyDelta));
    }
    // ReadyBuffer has already refused an index out of range. The block is sent before Play, so the
    // sound starts with its 3-D settings in force.
    if (has3d_[static_cast<std::size_t>(index)]) {
        result = buffer->SetAllParameters(&blocks_[static_cast<std::size_t>(index)], platform::DS3D_IMMEDIATE);
        if (result < 0) return result;
    }
    return buffer->Play(0, priority, flags);
}
