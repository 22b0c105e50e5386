// The audio output and the mixer of sound buffers.
#include "platform/sound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/headless.h"

namespace platform {

// --- The audio output ---
namespace {

struct Output {
    std::mutex mutex;  // open, close and manual pulls
    AudioOutputKind kind = AudioOutputKind::None;
    bool manualWanted = false;
    AudioPull pull = nullptr;
    void* context = nullptr;
    int rate = 0;
    int channels = 0;
    SDL_AudioDeviceID device = 0;
    std::thread nullThread;
    std::atomic<bool> stopNull{false};
};

Output& output() {
    static Output* state = new Output();  // callbacks may still run while the process ends
    return *state;
}

void sdlCallback(void* userdata, Uint8* stream, int length) {
    Output& out = *static_cast<Output*>(userdata);
    const int frames = length / (2 * out.channels);
    out.pull(out.context, reinterpret_cast<std::int16_t*>(stream), frames);
}

// The null output consumes what the platform clock says has played, so sounds end on time without a
// sound card. Its scratch block is made before the thread starts.
void nullOutputBody(Output* out) {
    std::vector<std::int16_t> scratch(static_cast<std::size_t>(SoundMixer::kChunkFrames) * out->channels);
    const std::int64_t start = monotonicMs();
    std::int64_t pulled = 0;
    while (!out->stopNull.load()) {
        const std::int64_t due = (monotonicMs() - start) * out->rate / 1000;
        while (pulled < due && !out->stopNull.load()) {
            const int frames = static_cast<int>(std::min<std::int64_t>(due - pulled, SoundMixer::kChunkFrames));
            out->pull(out->context, scratch.data(), frames);
            pulled += frames;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool openSdl(Output& out) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = out.rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(out.channels);
    want.samples = 1024;
    want.callback = &sdlCallback;
    want.userdata = &out;
    SDL_AudioSpec have{};
    out.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (out.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(out.device, 0);
    return true;
}

}  // namespace

void useManualAudioOutput(bool on) {
    std::lock_guard<std::mutex> guard(output().mutex);
    output().manualWanted = on;
}

bool openAudioOutput(int rate, int channels, AudioPull pull, void* context) {
    closeAudioOutput();
    Output& out = output();
    std::lock_guard<std::mutex> guard(out.mutex);
    if (rate <= 0 || channels < 1 || channels > 2 || pull == nullptr) return false;
    out.pull = pull;
    out.context = context;
    out.rate = rate;
    out.channels = channels;
    if (out.manualWanted) {
        out.kind = AudioOutputKind::Manual;
        return true;
    }
    const bool driverNamed = std::getenv("SDL_AUDIODRIVER") != nullptr;
    if ((driverNamed || !isHeadless()) && openSdl(out)) {
        out.kind = AudioOutputKind::Sdl;
        return true;
    }
    if (!isHeadless()) {
        out.kind = AudioOutputKind::None;
        return false;
    }
    out.stopNull.store(false);
    out.nullThread = std::thread(&nullOutputBody, &out);
    out.kind = AudioOutputKind::Null;
    return true;
}

void closeAudioOutput() {
    Output& out = output();
    std::lock_guard<std::mutex> guard(out.mutex);
    switch (out.kind) {
    case AudioOutputKind::Sdl:
        SDL_CloseAudioDevice(out.device);
        out.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        break;
    case AudioOutputKind::Null:
        out.stopNull.store(true);
        if (out.nullThread.joinable()) out.nullThread.join();
        break;
    default:
        break;
    }
    out.kind = AudioOutputKind::None;
    out.pull = nullptr;
    out.context = nullptr;
}

AudioOutputKind audioOutputKind() {
    std::lock_guard<std::mutex> guard(output().mutex);
    return output().kind;
}

int pullManualAudio(std::int16_t* samples, int frames) {
    Output& out = output();
    std::lock_guard<std::mutex> guard(out.mutex);
    if (out.kind != AudioOutputKind::Manual || frames <= 0) return 0;
    out.pull(out.context, samples, frames);
    return frames;
}

// --- Gains ---
std::int32_t soundGainOf(std::int32_t volume) {
    if (volume <= DSBVOLUME_MIN) return 0;
    if (volume >= 0) return 65536;
    return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
}

namespace {

std::int32_t scaleGain(std::int32_t gain, std::int32_t by) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(gain) * by) >> 16);
}

// One frame of a buffer as 16-bit left and right samples.
template <int Bits, int Channels>
inline void frameAt(const std::uint8_t* data, std::uint32_t frame, std::int32_t* left, std::int32_t* right) {
    const std::uint8_t* p = data + static_cast<std::size_t>(frame) * (Bits / 8 * Channels);
    if constexpr (Bits == 8) {
        *left = (static_cast<std::int32_t>(p[0]) - 128) * 256;
        *right = Channels == 2 ? (static_cast<std::int32_t>(p[1]) - 128) * 256 : *left;
    } else {
        *left = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        if constexpr (Channels == 2) {
            *right = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2] | (p[3] << 8)));
        } else {
            *right = *left;
        }
    }
}

// Linear interpolation between a frame and the next (the first again when looping; at the end of a
// single play the last frame holds), at step source frames (16.16) an output frame.
template <int Bits, int Channels>
void interpolate(const std::uint8_t* data, std::uint32_t frames, bool looping, std::uint64_t step, std::int32_t gl,
                 std::int32_t gr, std::int32_t* sum, int count, std::uint64_t* position, bool* playing) {
    const std::uint64_t end = static_cast<std::uint64_t>(frames) << 16;
    const std::uint64_t lastStart = static_cast<std::uint64_t>(frames - 1) << 16;
    std::uint64_t pos = *position;
    int out = 0;
    while (out < count) {
        if (pos < lastStart) {
            // Both frames lie inside the buffer for the next n output frames.
            const int n = static_cast<int>(std::min<std::uint64_t>(count - out, (lastStart - pos + step - 1) / step));
            std::int32_t* s = sum + static_cast<std::ptrdiff_t>(out) * 2;
            for (int i = 0; i < n; ++i, s += 2) {
                const auto frame = static_cast<std::uint32_t>(pos >> 16);
                const auto fraction = static_cast<std::int64_t>(pos & 0xFFFF);
                std::int32_t l0, r0, l1, r1;
                frameAt<Bits, Channels>(data, frame, &l0, &r0);
                frameAt<Bits, Channels>(data, frame + 1, &l1, &r1);
                const std::int32_t l = l0 + static_cast<std::int32_t>(((l1 - l0) * fraction) >> 16);
                const std::int32_t r = r0 + static_cast<std::int32_t>(((r1 - r0) * fraction) >> 16);
                s[0] += (l * gl + 32768) >> 16;
                s[1] += (r * gr + 32768) >> 16;
                pos += step;
            }
            out += n;
            // A step of more than a frame can jump past the end from inside.
            if (pos >= end) {
                if (!looping) {
                    pos = end;
                    *playing = false;
                    break;
                }
                pos %= end;
            }
            continue;
        }
        // The last frame: its neighbour is the first (looping) or itself.
        const auto fraction = static_cast<std::int64_t>(pos & 0xFFFF);
        std::int32_t l0, r0, l1, r1;
        frameAt<Bits, Channels>(data, frames - 1, &l0, &r0);
        if (looping) {
            frameAt<Bits, Channels>(data, 0, &l1, &r1);
        } else {
            l1 = l0;
            r1 = r0;
        }
        const std::int32_t l = l0 + static_cast<std::int32_t>(((l1 - l0) * fraction) >> 16);
        const std::int32_t r = r0 + static_cast<std::int32_t>(((r1 - r0) * fraction) >> 16);
        sum[out * 2] += (l * gl + 32768) >> 16;
        sum[out * 2 + 1] += (r * gr + 32768) >> 16;
        ++out;
        pos += step;
        if (pos >= end) {
            if (!looping) {
                pos = end;
                *playing = false;
                break;
            }
            pos %= end;
        }
    }
    *position = pos;
}

}  // namespace

// --- Buffers ---
SoundBuffer::SoundBuffer(SoundMixer* mixer, std::uint32_t flags, const WAVEFORMATEX& format,
                         std::shared_ptr<std::vector<std::uint8_t>> data)
    : mixer_(mixer), flags_(flags), format_(format), data_(std::move(data)) {
    frames_ = static_cast<std::uint32_t>(data_->size() / format_.nBlockAlign);
}

SoundBuffer::~SoundBuffer() {
    if (mixer_ != nullptr) mixer_->remove(this);
}

HRESULT SoundBuffer::GetStatus(std::uint32_t* status) {
    if (status == nullptr) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0) |
              (lost_ ? DSBSTATUS_BUFFERLOST : 0);
    return S_OK;
}

HRESULT SoundBuffer::Play(std::uint32_t, std::uint32_t, std::uint32_t flags) {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    if (lost_) return DSERR_BUFFERLOST;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    if ((position_ >> 16) >= frames_) position_ = 0;
    if ((flags_ & DSBCAPS_CTRL3D) != 0) mixer_->update3d(this);
    playing_ = frames_ > 0;
    return S_OK;
}

HRESULT SoundBuffer::Stop() {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    playing_ = false;
    return S_OK;
}

HRESULT SoundBuffer::Restore() {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    if (failedRestores_ > 0) {
        --failedRestores_;
        return DSERR_BUFFERLOST;
    }
    lost_ = false;
    return S_OK;
}

void SoundBuffer::loseForTest(int failedRestores) {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    lost_ = true;
    playing_ = false;
    failedRestores_ = failedRestores;
}

HRESULT SoundBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    const std::uint32_t bytes = static_cast<std::uint32_t>(position_ >> 16) * format_.nBlockAlign;
    if (play != nullptr) *play = bytes;
    if (write != nullptr) *write = bytes;
    return S_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(std::uint32_t position) {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    const std::uint32_t frame = std::min(position / format_.nBlockAlign, frames_);
    position_ = static_cast<std::uint64_t>(frame) << 16;
    return S_OK;
}

HRESULT SoundBuffer::SetVolume(std::int32_t volume) {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    volume_ = volume;
    return S_OK;
}

HRESULT SoundBuffer::GetVolume(std::int32_t* volume) {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    *volume = volume_;
    return S_OK;
}

HRESULT SoundBuffer::SetPan(std::int32_t pan) {
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    pan_ = pan;
    return S_OK;
}

HRESULT SoundBuffer::GetPan(std::int32_t* pan) {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    *pan = pan_;
    return S_OK;
}

HRESULT SoundBuffer::SetFrequency(std::uint32_t frequency) {
    // 0 is the buffer's own rate, as DirectSound's DSBFREQUENCY_ORIGINAL.
    if (frequency != 0 && (frequency < 100 || frequency > 200000)) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    frequency_ = frequency;
    return S_OK;
}

HRESULT SoundBuffer::GetFrequency(std::uint32_t* frequency) {
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    *frequency = frequency_ != 0 ? frequency_ : format_.nSamplesPerSec;
    return S_OK;
}

HRESULT SoundBuffer::Lock(void** data, std::uint32_t* bytes) {
    if (data == nullptr || bytes == nullptr) return E_INVALIDARG;
    mixer_->mutex_.lock();
    *data = data_->data();
    *bytes = static_cast<std::uint32_t>(data_->size());
    return S_OK;
}

HRESULT SoundBuffer::Unlock() {
    mixer_->mutex_.unlock();
    return S_OK;
}

HRESULT SoundBuffer::GetAllParameters(DS3DBUFFER* parameters) {
    if ((flags_ & DSBCAPS_CTRL3D) == 0) return E_NOINTERFACE;
    if (parameters == nullptr) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    *parameters = parameters3d_;
    return S_OK;
}

HRESULT SoundBuffer::SetAllParameters(const DS3DBUFFER* parameters, std::uint32_t) {
    if ((flags_ & DSBCAPS_CTRL3D) == 0) return E_NOINTERFACE;
    if (parameters == nullptr || parameters->dwSize != sizeof(DS3DBUFFER)) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(mixer_->mutex_);
    parameters3d_ = *parameters;
    mixer_->update3d(this);
    return S_OK;
}

// DirectSound's pan law: the far channel loses |pan| hundredths of a decibel.
void SoundBuffer::gains(std::int32_t* left, std::int32_t* right) const {
    std::int32_t gain = soundGainOf(volume_);
    std::int32_t pan = pan_;
    if ((flags_ & DSBCAPS_CTRL3D) != 0) {
        gain = scaleGain(gain, gain3d_);
        pan = std::clamp(pan + pan3d_, DSBPAN_LEFT, DSBPAN_RIGHT);
    }
    *left = pan > 0 ? scaleGain(gain, soundGainOf(-pan)) : gain;
    *right = pan < 0 ? scaleGain(gain, soundGainOf(pan)) : gain;
}

// --- The mixer ---
SoundMixer::SoundMixer(int rate, int channels, bool attached) : rate_(rate), channels_(channels), attached_(attached) {}

namespace {
std::atomic<SoundMixer*> g_attachedMixer{nullptr};
std::atomic<std::uint64_t> g_attachedGeneration{0};
}  // namespace

SoundMixer* attachedSoundMixer(std::uint64_t* generation) {
    if (generation) *generation = g_attachedGeneration.load();
    return g_attachedMixer.load();
}

std::unique_ptr<SoundMixer> SoundMixer::create() {
    std::unique_ptr<SoundMixer> mixer(new SoundMixer(22050, 2, true));
    if (!openAudioOutput(mixer->rate_, mixer->channels_, &SoundMixer::pull, mixer.get())) return nullptr;
    g_attachedMixer = mixer.get();
    ++g_attachedGeneration;
    return mixer;
}

std::unique_ptr<SoundMixer> SoundMixer::createUnattached(int rate, int channels) {
    if (rate <= 0 || channels < 1 || channels > 2) return nullptr;
    return std::unique_ptr<SoundMixer>(new SoundMixer(rate, channels, false));
}

SoundMixer::~SoundMixer() {
    if (attached_) {
        // Only the mixer the output feeds closes it: a later mixer may have taken the output over.
        SoundMixer* self = this;
        if (g_attachedMixer.compare_exchange_strong(self, nullptr)) closeAudioOutput();
        ++g_attachedGeneration;
    }
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (SoundBuffer* buffer : buffers_) buffer->mixer_ = nullptr;
}

HRESULT SoundMixer::SetPrimaryFormat(int channels, int rate, int bits) {
    if (bits != 16 || channels < 1 || channels > 2 || rate < 100 || rate > 200000) return E_INVALIDARG;
    if (channels == channels_ && rate == rate_) return S_OK;
    if (attached_) closeAudioOutput();
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        rate_ = rate;
        channels_ = channels;
    }
    if (attached_ && !openAudioOutput(rate_, channels_, &SoundMixer::pull, this)) {
        SoundMixer* self = this;
        if (g_attachedMixer.compare_exchange_strong(self, nullptr)) ++g_attachedGeneration;
        return E_FAIL;
    }
    if (attached_ && g_attachedMixer.exchange(this) != this) ++g_attachedGeneration;
    return S_OK;
}

HRESULT SoundMixer::CreateSoundBuffer(std::uint32_t flags, std::uint32_t bytes, const WAVEFORMATEX& format,
                                      SoundBuffer** buffer) {
    if (buffer == nullptr) return E_INVALIDARG;
    *buffer = nullptr;
    if ((flags & DSBCAPS_PRIMARYBUFFER) != 0) return E_INVALIDARG;
    if (format.wFormatTag != WAVE_FORMAT_PCM || (format.nChannels != 1 && format.nChannels != 2) ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) ||
        format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8 || format.nSamplesPerSec < 100 ||
        format.nSamplesPerSec > 200000 || bytes < format.nBlockAlign) {
        return E_INVALIDARG;
    }
    const std::uint8_t silence = format.wBitsPerSample == 8 ? 128 : 0;
    auto data = std::make_shared<std::vector<std::uint8_t>>(bytes - bytes % format.nBlockAlign, silence);
    auto* made = new SoundBuffer(this, flags, format, std::move(data));
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    buffers_.push_back(made);
    *buffer = made;
    return S_OK;
}

HRESULT SoundMixer::DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** duplicate) {
    if (original == nullptr || duplicate == nullptr) return E_INVALIDARG;
    *duplicate = nullptr;
    // Effects need buffers of their own, as DirectSound refuses to duplicate them.
    if ((original->flags_ & DSBCAPS_CTRLFX) != 0) return E_INVALIDARG;
    auto* made = new SoundBuffer(this, original->flags_, original->format_, original->data_);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    made->volume_ = original->volume_;
    made->pan_ = original->pan_;
    made->frequency_ = original->frequency_;
    buffers_.push_back(made);
    *duplicate = made;
    return S_OK;
}

HRESULT SoundMixer::GetListener(DS3DLISTENER* listener) {
    if (listener == nullptr) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    *listener = listener_;
    return S_OK;
}

HRESULT SoundMixer::SetListener(const DS3DLISTENER* listener, std::uint32_t) {
    if (listener == nullptr || listener->dwSize != sizeof(DS3DLISTENER)) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    listener_ = *listener;
    for (SoundBuffer* buffer : buffers_) {
        if ((buffer->flags_ & DSBCAPS_CTRL3D) != 0) update3d(buffer);
    }
    return S_OK;
}

// Distance becomes gain (inverse distance between the minimum and maximum distance, with the
// listener's roll-off) and the sideways offset becomes pan. Cones and Doppler are not modelled.
void SoundMixer::update3d(SoundBuffer* buffer) {
    const DS3DBUFFER& p = buffer->parameters3d_;
    if (p.dwMode == 2) {  // DS3DMODE_DISABLE
        buffer->gain3d_ = 65536;
        buffer->pan3d_ = 0;
        return;
    }
    D3DVECTOR rel = p.vPosition;
    if (p.dwMode == 0) {
        rel.x -= listener_.vPosition.x;
        rel.y -= listener_.vPosition.y;
        rel.z -= listener_.vPosition.z;
    }
    const double distance = std::sqrt(double(rel.x) * rel.x + double(rel.y) * rel.y + double(rel.z) * rel.z) *
                            listener_.flDistanceFactor;
    const double minimum = std::max(1e-6, double(p.flMinDistance));
    const double clamped = std::clamp(distance, minimum, std::max(minimum, double(p.flMaxDistance)));
    const double gain = minimum / (minimum + listener_.flRolloffFactor * (clamped - minimum));
    buffer->gain3d_ = static_cast<std::int32_t>(std::lround(65536.0 * std::clamp(gain, 0.0, 1.0)));
    // The listener's right hand: top x front.
    const D3DVECTOR& f = listener_.vOrientFront;
    const D3DVECTOR& t = listener_.vOrientTop;
    const double rx = double(t.y) * f.z - double(t.z) * f.y;
    const double ry = double(t.z) * f.x - double(t.x) * f.z;
    const double rz = double(t.x) * f.y - double(t.y) * f.x;
    const double length = std::sqrt(rx * rx + ry * ry + rz * rz);
    const double raw = std::sqrt(double(rel.x) * rel.x + double(rel.y) * rel.y + double(rel.z) * rel.z);
    if (length <= 0.0 || raw <= 0.0) {
        buffer->pan3d_ = 0;
        return;
    }
    const double side = (rel.x * rx + rel.y * ry + rel.z * rz) / (length * raw);
    buffer->pan3d_ = static_cast<std::int32_t>(std::lround(std::clamp(side, -1.0, 1.0) * 10000.0));
}

void SoundMixer::remove(SoundBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void SoundMixer::pull(void* context, std::int16_t* samples, int frames) {
    static_cast<SoundMixer*>(context)->mix(samples, frames);
}

void SoundMixer::mix(std::int16_t* samples, int frames) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    while (frames > 0) {
        const int n = std::min(frames, kChunkFrames);
        mixChunk(samples, n);
        samples += static_cast<std::ptrdiff_t>(n) * channels_;
        frames -= n;
    }
}

void SoundMixer::mixChunk(std::int16_t* samples, int frames) {
    std::int32_t* sum = sum_.data();
    std::fill(sum, sum + static_cast<std::ptrdiff_t>(frames) * 2, 0);
    for (SoundBuffer* b : buffers_) {
        if (!b->playing_ || b->lost_ || b->frames_ == 0) continue;
        std::int32_t gl = 0;
        std::int32_t gr = 0;
        b->gains(&gl, &gr);
        const WAVEFORMATEX& format = b->format_;
        const std::uint8_t* data = b->data_->data();
        const std::uint32_t rate = b->frequency_ != 0 ? b->frequency_ : format.nSamplesPerSec;
        const std::uint64_t step = (static_cast<std::uint64_t>(rate) << 16) / static_cast<std::uint64_t>(rate_);
        const std::uint64_t end = static_cast<std::uint64_t>(b->frames_) << 16;
        int out = 0;
        if (step == 65536 && (b->position_ & 0xFFFF) == 0 && format.wBitsPerSample == 16 && format.nChannels == 2) {
            // Same rate, 16-bit stereo: no interpolation; the samples are copied out as they lie (the
            // host is little-endian, as the data) and summed, multiplied only when the gain is not 1.
            while (out < frames && b->playing_) {
                std::uint32_t frame = static_cast<std::uint32_t>(b->position_ >> 16);
                const int n = static_cast<int>(std::min<std::uint64_t>(frames - out, b->frames_ - frame));
                const std::uint8_t* p = data + static_cast<std::size_t>(frame) * 4;
                std::int32_t* s = sum + static_cast<std::ptrdiff_t>(out) * 2;
                std::int16_t* local = chunk_.data();
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(local, p, static_cast<std::size_t>(n) * 4);
                } else {
                    for (int i = 0; i < n * 2; ++i) {
                        local[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[i * 2] | (p[i * 2 + 1] << 8)));
                    }
                }
                if (gl == 65536 && gr == 65536) {
                    for (int i = 0; i < n * 2; ++i) s[i] += local[i];
                } else {
                    for (int i = 0; i < n; ++i) {
                        s[i * 2] += (local[i * 2] * gl + 32768) >> 16;
                        s[i * 2 + 1] += (local[i * 2 + 1] * gr + 32768) >> 16;
                    }
                }
                out += n;
                b->position_ += static_cast<std::uint64_t>(n) << 16;
                if (b->position_ >= end) {
                    if (b->looping_) {
                        b->position_ = 0;
                    } else {
                        b->position_ = end;
                        b->playing_ = false;
                    }
                }
            }
            continue;
        }
        // Other rates and formats.
        const int kind = format.wBitsPerSample * 10 + format.nChannels;
        bool playing = true;
        std::int32_t* at = sum + static_cast<std::ptrdiff_t>(out) * 2;
        const int left = frames - out;
        if (kind == 162) {
            interpolate<16, 2>(data, b->frames_, b->looping_, step, gl, gr, at, left, &b->position_, &playing);
        } else if (kind == 161) {
            interpolate<16, 1>(data, b->frames_, b->looping_, step, gl, gr, at, left, &b->position_, &playing);
        } else if (kind == 82) {
            interpolate<8, 2>(data, b->frames_, b->looping_, step, gl, gr, at, left, &b->position_, &playing);
        } else {
            interpolate<8, 1>(data, b->frames_, b->looping_, step, gl, gr, at, left, &b->position_, &playing);
        }
        b->playing_ = playing;
    }
    // Saturating sum into the output's channels.
    for (int i = 0; i < frames; ++i) {
        const std::int32_t l = std::clamp(sum[i * 2], -32768, 32767);
        const std::int32_t r = std::clamp(sum[i * 2 + 1], -32768, 32767);
        if (channels_ == 2) {
            samples[i * 2] = static_cast<std::int16_t>(l);
            samples[i * 2 + 1] = static_cast<std::int16_t>(r);
        } else {
            samples[i] = static_cast<std::int16_t>((l + r) / 2);
        }
    }
}

}  // namespace platform
