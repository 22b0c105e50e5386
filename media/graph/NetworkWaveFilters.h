#pragma once
// The two filters that join the audio graphs to the network. NetworkWaveSource: PCM from the network
// pushed in by its owner and played by the graph's renderer. NetworkWaveSink: the renderer at the end
// of the capture graph that hands each captured buffer to a consumer. Both speak one fixed format,
// the network wave format (PCM, 1 channel, 8000 Hz, 16 bits).
#include <cstdint>
#include <mutex>

#include "graph/FilterGraph.h"

namespace media {

// The owner's object that takes captured PCM; called on the capture graph's streaming thread.
class WaveConsumer {
public:
    virtual ~WaveConsumer() = default;
    virtual void OnWaveData(const std::uint8_t* pcm, int length) = 0;
};

class NetworkWaveSource : public Filter {
public:
    static constexpr const char* kFilterName = "Network Wave Data Filter";
    static constexpr const char* kClassId = "{DB4EDFDA-7A17-4C6B-9BA0-A1AA30CD3C9B}";
    static constexpr int kBufferMs = 20;
    static constexpr int kBufferCount = 5;

    NetworkWaveSource();
    int pinCount() const override { return 1; }
    Pin* GetPin(int index) override { return index == 0 ? &output_ : nullptr; }

    void SetFormat(int channels, int rate, int bits);
    // Sends the bytes downstream in buffers of 20 ms, each stamped after the last: 1 when all went
    // out, 0 for no bytes or when a buffer cannot be had.
    int PushData(const std::uint8_t* pcm, int length);
    HRESULT Stop() override;
    // The stream time delivered so far, in 100 ns units.
    std::int64_t streamTime() const;

private:
    class OutPin : public OutputPin {
    public:
        explicit OutPin(NetworkWaveSource& owner) : OutputPin(owner, "Out"), source_(owner) {}
        HRESULT CheckMediaType(const MediaType& type) override;
        HRESULT GetMediaType(int position, MediaType* type) override;
        HRESULT DecideBufferSize(SampleAllocator& allocator) override;

    private:
        NetworkWaveSource& source_;
    };

    OutPin output_;
    int channels_ = 1;
    int rate_ = 8000;
    int bits_ = 16;
    std::int64_t streamTime_ = 0;
};

class NetworkWaveSink : public Filter {
public:
    static constexpr const char* kFilterName = "WAVE OUTPUT RENDERER";
    static constexpr const char* kClassId = "{31FAEB28-174F-464A-BC2A-19F8E55BCBF1}";

    NetworkWaveSink();
    int pinCount() const override { return 1; }
    Pin* GetPin(int index) override { return index == 0 ? &input_ : nullptr; }
    // The consumer may be changed at any time; null drops every sample.
    void SetConsumer(WaveConsumer* consumer);

private:
    class InPin : public InputPin {
    public:
        explicit InPin(NetworkWaveSink& owner) : InputPin(owner, "In"), sink_(owner) {}
        HRESULT CheckMediaType(const MediaType& type) override;
        HRESULT GetMediaType(int position, MediaType* type) override;
        HRESULT Receive(MediaSample& sample) override;

    private:
        NetworkWaveSink& sink_;
    };

    InPin input_;
    std::mutex consumerLock_;
    WaveConsumer* consumer_ = nullptr;
};

}  // namespace media
