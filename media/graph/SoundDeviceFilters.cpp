/*
 * Joins SDL audio devices to both ends of the filter graph. On capture, SDL's audio thread calls
 * back with recorded bytes, which are gathered into graph buffers, scaled by the chosen input's
 * level, stamped with stream time and delivered downstream; streamLock_ guards that state. On
 * output, received samples are scaled by the volume and put on SDL's queue, which the device plays
 * by itself. State changes open, pause and close the devices, and each successful start of SDL's
 * audio subsystem is paired with one stop.
 */
#include "graph/SoundDeviceFilters.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

namespace {

constexpr int kDeviceSamples = 160;  // 20 ms at 8 kHz per device callback

// Scales 16-bit little-endian samples in place, rounding and clamping.
void scaleSamples(std::uint8_t* bytes, int length, double gain) {
    // An odd last byte is left as it is. Bytes 00 C0 are -16384; at gain 0.5 they become -8192,
    // stored as 00 E0.
    for (int i = 0; i + 1 < length; i += 2) {
        const auto sample = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
        const long scaled = std::lround(sample * gain);
        const auto clamped = static_cast<std::int16_t>(std::clamp<long>(scaled, -32768, 32767));
        bytes[i] = static_cast<std::uint8_t>(clamped & 0xff);
        bytes[i + 1] = static_cast<std::uint8_t>((clamped >> 8) & 0xff);
    }
}

// SDL counts starts per subsystem, so listing devices while a filter has one open does not shut
// audio down under it. Only a successful start may be matched by endAudio.
bool startAudio() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
void endAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

}  // namespace

namespace {

std::vector<std::string> audioDevices(int capture) {
    std::vector<std::string> names;
    if (!startAudio()) return names;
    // SDL gives -1 when it cannot list the devices; the loop then does not run and the list is
    // empty.
    const int count = SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < count; ++i) {
        // The names are copied because SDL owns the strings and may free them once audio ends.
        if (const char* name = SDL_GetAudioDeviceName(i, capture)) names.emplace_back(name);
    }
    endAudio();
    return names;
}

}  // namespace

std::vector<std::string> systemCaptureInputs() { return audioDevices(1); }

std::vector<std::string> systemOutputDevices() { return audioDevices(0); }

void endAudioThread() { SDL_TLSCleanup(); }

// Each SDL name serves as both pin name and device to open. With no inputs listed only the output
// pin exists, and openDevice falls back to SDL's default device.
SoundCaptureFilter::SoundCaptureFilter() : output_(*this) {
    for (const std::string& name : systemCaptureInputs()) {
        inputs_.push_back(std::make_unique<InputLinePin>(*this, Input{name, name}));
    }
}

SoundCaptureFilter::SoundCaptureFilter(std::vector<Input> inputs) : output_(*this) {
    for (Input& input : inputs) inputs_.push_back(std::make_unique<InputLinePin>(*this, std::move(input)));
}

// The device holds a raw pointer to this filter, so it must be closed before the members its
// callback uses are destroyed.
SoundCaptureFilter::~SoundCaptureFilter() { closeDevice(); }

int SoundCaptureFilter::pinCount() const { return static_cast<int>(inputs_.size()) + 1; }

// Input pins come first and the output pin last: with two inputs, 0 and 1 are inputs and 2 is the
// output.
Pin* SoundCaptureFilter::GetPin(int index) {
    if (index >= 0 && index < static_cast<int>(inputs_.size())) return inputs_[static_cast<std::size_t>(index)].get();
    if (index == static_cast<int>(inputs_.size())) return &output_;
    return nullptr;
}

HRESULT SoundCaptureFilter::SuggestAllocatorProperties(const AllocatorProperties& properties) {
    std::lock_guard<std::mutex> guard(filterLock_);
    // DecideBufferSize reads the suggestion during connection, so a later one would have no effect
    // on the buffers already agreed.
    if (output_.connectedTo() != nullptr) return kAlreadyConnected;
    suggested_ = properties;
    return S_OK;
}

std::int64_t SoundCaptureFilter::streamTime() const {
    auto& self = const_cast<SoundCaptureFilter&>(*this);
    std::lock_guard<std::mutex> guard(self.streamLock_);
    return streamTime_;
}

HRESULT SoundCaptureFilter::CapturePin::CheckMediaType(const MediaType& type) {
    return matchesWave(type, 1, 8000, 16) ? S_OK : kTypeNotAccepted;
}

HRESULT SoundCaptureFilter::CapturePin::GetMediaType(int position, MediaType* type) {
    if (type == nullptr) return kPointer;
    if (position != 0) return kNoMoreItems;
    *type = waveType();
    return S_OK;
}

HRESULT SoundCaptureFilter::CapturePin::DecideBufferSize(SampleAllocator& allocator) {
    // Each field left below 1 gets its own default, so a caller may suggest just a buffer size.
    AllocatorProperties asked = capture_.suggested_;
    if (asked.buffers < 1) asked.buffers = 4;
    if (asked.bufferSize < 1) asked.bufferSize = 8000;  // half a second, the capture default
    if (asked.alignment < 1) asked.alignment = 2;
    return allocator.SetProperties(asked, nullptr);
}

void SoundCaptureFilter::captured(void* self, std::uint8_t* stream, int length) {
    static_cast<SoundCaptureFilter*>(self)->deliverCaptured(stream, length);
}

// On SDL's audio thread, the capture graph's streaming thread.
void SoundCaptureFilter::deliverCaptured(const std::uint8_t* bytes, int length) {
    std::lock_guard<std::mutex> guard(streamLock_);
    while (length > 0) {
        // The rest of this callback's bytes are lost and streamTime_ does not advance, so the
        // stamps show no gap.
        if (filling_ == nullptr && output_.GetDeliveryBuffer(&filling_) < 0) return;  // buffers all lent: dropped
        const int room = filling_->size - filling_->actual;
        const int count = std::min(room, length);
        std::memcpy(filling_->data + filling_->actual, bytes, static_cast<std::size_t>(count));
        filling_->actual += count;
        bytes += count;
        length -= count;
        // A part-filled buffer stays in filling_ for the next callback. With 320 bytes per
        // callback, an 8000-byte buffer goes out on the 25th.
        if (filling_->actual < filling_->size) break;
        // The level is read once per full buffer, so one gain covers all of it; with no enabled
        // input the gain is 1.
        const double gain = chosen_ != nullptr ? std::clamp(chosen_->mixLevel(), 0.0, 1.0) : 1.0;
        if (gain != 1.0) scaleSamples(filling_->data, filling_->actual, gain);
        filling_->syncPoint = true;
        filling_->start = streamTime_;
        // 16000 is the bytes per second (8000 samples of 2 bytes): 8000 bytes last 5000000 units,
        // half a second.
        filling_->end = streamTime_ + filling_->actual * std::int64_t{10000000} / 16000;
        streamTime_ = filling_->end;
        output_.Deliver(*filling_);
        output_.ReleaseBuffer(filling_);
        filling_ = nullptr;
    }
}

HRESULT SoundCaptureFilter::openDevice() {
    // The first enabled input wins, even if several are enabled.
    const InputLinePin* chosen = nullptr;
    for (const auto& input : inputs_) {
        if (input->enabled()) {
            chosen = input.get();
            break;
        }
    }
    {
        // Reset before the device exists, so the first callback starts at time 0 with an empty
        // buffer.
        std::lock_guard<std::mutex> guard(streamLock_);
        chosen_ = chosen;
        streamTime_ = 0;
        filling_ = nullptr;
    }
    if (!startAudio()) return kNoAudioHardware;
    audioStarted_ = true;
    SDL_AudioSpec want{};
    want.freq = 8000;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = kDeviceSamples;
    want.callback = &SoundCaptureFilter::captured;
    want.userdata = this;
    SDL_AudioSpec have{};
    const char* device = chosen != nullptr && !chosen->deviceName().empty() ? chosen->deviceName().c_str() : nullptr;
    // Allowing no changes (the last 0) makes SDL convert to the asked format, on which the byte
    // arithmetic in deliverCaptured relies. The device opens paused.
    device_ = SDL_OpenAudioDevice(device, 1, &want, &have, 0);
    if (device_ == 0) {
        closeDevice();
        return kNoAudioHardware;
    }
    return S_OK;
}

void SoundCaptureFilter::closeDevice() {
    // Closing waits for a running callback, so nothing is delivered after this.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audioStarted_) endAudio();
    audioStarted_ = false;
    // Taken only after the device is closed: the callback needs this lock, so holding it while SDL
    // waits for the callback would deadlock. A part-filled buffer goes back undelivered.
    std::lock_guard<std::mutex> guard(streamLock_);
    if (filling_ != nullptr) output_.ReleaseBuffer(filling_);
    filling_ = nullptr;
}

HRESULT SoundCaptureFilter::changeState(FilterState from, FilterState to) {
    if (to == FilterState::Running) {
        HRESULT result = Filter::changeState(from, to);
        if (result < 0) return result;
        if (device_ == 0) result = openDevice();
        if (result < 0) return result;
        // Callbacks begin here, after the base class has made its state change.
        SDL_PauseAudioDevice(device_, 0);
        return S_OK;
    }
    // Capture only runs while running; paused or stopped, the device is closed.
    closeDevice();
    return Filter::changeState(from, to);
}

SoundOutputFilter::SoundOutputFilter() : input_(*this) {}

SoundOutputFilter::SoundOutputFilter(std::string deviceName) : input_(*this), deviceName_(std::move(deviceName)) {}

SoundOutputFilter::~SoundOutputFilter() { closeDevice(); }

double SoundOutputFilter::gainOf(long volume) {
    if (volume >= 0) return 1.0;
    // The formula would still give 0.00001 at -10000; the bottom of the range is made true
    // silence. For example, -2000 gives 0.1 and -600 about 0.5.
    if (volume <= -10000) return 0.0;
    return std::pow(10.0, static_cast<double>(volume) / 2000.0);
}

long SoundOutputFilter::volume() const {
    std::lock_guard<std::mutex> guard(filterLock_);
    return volume_;
}

HRESULT SoundOutputFilter::SetVolume(long volume) {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(filterLock_);
    volume_ = volume;
    return S_OK;
}

HRESULT SoundOutputFilter::SetBalance(long balance) {
    if (balance < -10000 || balance > 10000) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(filterLock_);
    balance_ = balance;  // one channel: nothing to pan
    return S_OK;
}

HRESULT SoundOutputFilter::InPin::CheckMediaType(const MediaType& type) {
    const bool pcm = type.major == MajorType::Audio && type.subtype == SubType::Pcm &&
                     type.formatType == FormatType::WaveFormatEx && type.wave.formatTag == 1;
    const bool playable = (type.wave.bitsPerSample == 16 || type.wave.bitsPerSample == 8) &&
                          (type.wave.channels == 1 || type.wave.channels == 2) && type.wave.samplesPerSecond >= 1000 &&
                          type.wave.samplesPerSecond <= 192000;
    return pcm && playable ? S_OK : kTypeNotAccepted;
}

HRESULT SoundOutputFilter::InPin::GetMediaType(int position, MediaType* type) {
    return type == nullptr ? kPointer : kNoMoreItems;  // takes what upstream offers
}

HRESULT SoundOutputFilter::InPin::Receive(MediaSample& sample) {
    std::lock_guard<std::mutex> guard(output_.filterLock_);
    // Samples are accepted while paused too, and wait in SDL's queue.
    if (output_.currentState() == FilterState::Stopped || output_.device_ == 0) return kWrongState;
    if (sample.actual <= 0) return S_OK;
    const std::uint8_t* bytes = sample.data;
    // scaleSamples works on 16-bit pairs, so 8-bit sound bypasses it. Scaling is done in scratch_
    // to leave the sender's buffer unchanged, and full volume skips the copy.
    if (output_.volume_ != 0 && connectionType().wave.bitsPerSample == 16) {
        output_.scratch_.assign(sample.data, sample.data + sample.actual);
        scaleSamples(output_.scratch_.data(), sample.actual, gainOf(output_.volume_));
        bytes = output_.scratch_.data();
    }
    // SDL copies the bytes into its queue, so the sample and scratch_ are free for reuse on
    // return.
    return SDL_QueueAudio(output_.device_, bytes, static_cast<std::uint32_t>(sample.actual)) == 0 ? S_OK : E_FAIL;
}

void SoundOutputFilter::closeDevice() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audioStarted_) endAudio();
    audioStarted_ = false;
}

HRESULT SoundOutputFilter::changeState(FilterState from, FilterState to) {
    // Stopping closes the device, which discards sound still queued; moving between paused and
    // running keeps both device and queue.
    if (to == FilterState::Stopped) {
        closeDevice();
        return Filter::changeState(from, to);
    }
    if (device_ == 0) {
        if (!startAudio()) return kNoAudioHardware;
        audioStarted_ = true;
        const WaveFormat& format = input_.connectionType().wave;
        // The callback stays null, which is what lets SDL_QueueAudio feed this device.
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.samplesPerSecond);
        // CheckMediaType admits only 8 and 16 bits, so anything else here is 16. 8-bit wave PCM is
        // unsigned.
        want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<std::uint8_t>(format.channels);
        want.samples = kDeviceSamples;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(deviceName_.empty() ? nullptr : deviceName_.c_str(), 0, &want, &have, 0);
        if (device_ == 0) {
            closeDevice();
            return kNoAudioHardware;
        }
    }
    // Paused: queued sound waits; running: it plays.
    SDL_PauseAudioDevice(device_, to == FilterState::Running ? 0 : 1);
    return Filter::changeState(from, to);
}

}  // namespace media
