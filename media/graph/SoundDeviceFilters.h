#pragma once
// The sound card's ends of the audio graphs, on SDL2 audio: a capture filter whose input pins are the
// machine's capture inputs and whose output pin streams 8 kHz 16-bit mono in buffers of an asked
// size, and a sound output filter that plays what it receives at a volume. Headless tests run them on
// SDL's disk audio driver (SDL_AUDIODRIVER=disk).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "graph/FilterGraph.h"

namespace media {

// The capture inputs SDL lists (device names), in its order; empty when there are none.
std::vector<std::string> systemCaptureInputs();
// The sound outputs SDL lists (device names), in its order; empty when there are none.
std::vector<std::string> systemOutputDevices();
// Called by a thread of ours that used the sound devices, as its last step: SDL keeps a record per
// thread (its error text) that it frees only for threads it started itself.
void endAudioThread();

class SoundCaptureFilter : public Filter {
public:
    // One input of the capture device: what the graph holder selects, enables and sets the level of.
    struct Input {
        std::string pinName;
        std::string deviceName;  // the SDL device it opens; empty: SDL's default capture device
    };

    // One input pin per system capture input.
    SoundCaptureFilter();
    explicit SoundCaptureFilter(std::vector<Input> inputs);
    ~SoundCaptureFilter() override;

    int pinCount() const override;
    Pin* GetPin(int index) override;

    // An input pin's mixer controls. Inputs have no hardware level here: the level is a gain on the
    // captured samples of the enabled input.
    class InputLinePin : public InputPin {
    public:
        InputLinePin(Filter& owner, Input input) : InputPin(owner, input.pinName), input_(std::move(input)) {}
        HRESULT CheckMediaType(const MediaType&) override { return kTypeNotAccepted; }
        HRESULT GetMediaType(int, MediaType*) override { return kNoMoreItems; }
        HRESULT Receive(MediaSample&) override { return kWrongState; }

        void put_Enable(bool on) { enabled_ = on; }
        bool enabled() const { return enabled_; }
        // Taken up by a running capture at its next buffer.
        void put_MixLevel(double level) { mixLevel_ = level; }
        double mixLevel() const { return mixLevel_; }
        void put_Loudness(bool on) { loudness_ = on; }
        bool loudness() const { return loudness_; }
        const std::string& deviceName() const { return input_.deviceName; }

    private:
        Input input_;
        bool enabled_ = false;
        std::atomic<double> mixLevel_{1.0};
        bool loudness_ = false;
    };

    // The output pin's buffer negotiation: sizes the allocator asks for at connection.
    HRESULT SuggestAllocatorProperties(const AllocatorProperties& properties);
    // The stream time delivered so far, in 100 ns units.
    std::int64_t streamTime() const;

protected:
    HRESULT changeState(FilterState from, FilterState to) override;

private:
    class CapturePin : public OutputPin {
    public:
        explicit CapturePin(SoundCaptureFilter& owner) : OutputPin(owner, "Capture"), capture_(owner) {}
        HRESULT CheckMediaType(const MediaType& type) override;
        HRESULT GetMediaType(int position, MediaType* type) override;
        HRESULT DecideBufferSize(SampleAllocator& allocator) override;

    private:
        SoundCaptureFilter& capture_;
    };

    static void captured(void* self, std::uint8_t* stream, int length);
    void deliverCaptured(const std::uint8_t* bytes, int length);
    HRESULT openDevice();
    void closeDevice();

    std::vector<std::unique_ptr<InputLinePin>> inputs_;
    CapturePin output_;
    AllocatorProperties suggested_;
    std::uint32_t device_ = 0;
    bool audioStarted_ = false;
    // The streaming thread's state.
    std::mutex streamLock_;
    MediaSample* filling_ = nullptr;
    const InputLinePin* chosen_ = nullptr;  // the input whose level is the gain
    std::int64_t streamTime_ = 0;
};

// Plays 8 or 16-bit PCM on a sound output (SDL's device name, empty for the default output). Volume in
// hundredths of a decibel, -10000..0.
class SoundOutputFilter : public Filter {
public:
    SoundOutputFilter();
    explicit SoundOutputFilter(std::string deviceName);
    const std::string& deviceName() const { return deviceName_; }
    ~SoundOutputFilter() override;
    int pinCount() const override { return 1; }
    Pin* GetPin(int index) override { return index == 0 ? &input_ : nullptr; }
    bool playsSound() const override { return true; }
    HRESULT SetVolume(long volume) override;
    HRESULT SetBalance(long balance) override;
    long volume() const;

    // The gain of a volume: 10^(volume / 2000); 1 at 0, 0 at -10000.
    static double gainOf(long volume);

protected:
    HRESULT changeState(FilterState from, FilterState to) override;

private:
    class InPin : public InputPin {
    public:
        explicit InPin(SoundOutputFilter& owner) : InputPin(owner, "Audio Input pin (rendered)"), output_(owner) {}
        HRESULT CheckMediaType(const MediaType& type) override;
        HRESULT GetMediaType(int position, MediaType* type) override;
        HRESULT Receive(MediaSample& sample) override;

    private:
        SoundOutputFilter& output_;
    };

    void closeDevice();
    InPin input_;
    std::string deviceName_;
    std::uint32_t device_ = 0;
    bool audioStarted_ = false;
    long volume_ = 0;
    long balance_ = 0;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace media
