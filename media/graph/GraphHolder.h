#pragma once
// Owns one filter graph and builds either audio graph: capture (a sound capture filter's microphone
// input into a NetworkWaveSink that hands each buffer to a consumer) or playback (a
// NetworkWaveSource fed with network PCM into a sound output). Also selects the microphone input and
// sets its level. The classroom's programs build variants.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Variant.h"
#include "graph/FilterGraph.h"
#include "graph/NetworkWaveFilters.h"
#include "graph/SoundDeviceFilters.h"

namespace media {

class GraphHolder {
public:
    static constexpr int kMicrophoneComponent = 4099;  // MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE
    static constexpr std::size_t kErrorTextLimit = 160;

    explicit GraphHolder(Variant variant = Variant::MediaLibrary);
    ~GraphHolder();
    GraphHolder(const GraphHolder&) = delete;
    GraphHolder& operator=(const GraphHolder&) = delete;

    int ReleaseAll();
    // Clamped to 0..1; applied at once to a capture graph's microphone input.
    void SetMicVolume(double level);
    // The first input named "Microphone" (any case), exactly "麦克风", or named as the microphone's
    // mixer line gets the level.
    bool SetCaptureInputLevel(double level, SoundCaptureFilter* capture);
    // The microphone's mixer line: on this system the first capture input listed.
    bool FindMixerLine(int componentType, char* name, int size);
    bool SelectCaptureFilterPin(SoundCaptureFilter* capture, PinDirection direction, const char* lineName,
                                bool loudness);
    int SetCapturePinBuffer(SoundCaptureFilter* capture, int bytesPerBuffer, int bufferCount, int alignment);
    int SetSendFilter(std::shared_ptr<SoundCaptureFilter> capture, WaveConsumer* consumer);
    // The playback graph; *source receives the created source (null on failure). Voicelink passes no
    // renderer: the default sound output plays it.
    int SetRecvFilter(std::shared_ptr<Filter> renderer, NetworkWaveSource** source);
    int ConnectRecvPins(const std::shared_ptr<NetworkWaveSource>& source, const std::shared_ptr<Filter>& renderer);

    // Media control of the graph built last; null when there is none.
    FilterGraph* mediaControl() { return graph_.get(); }
    double micVolume() const { return micVolume_; }
    const std::string& lastError() const { return lastError_; }
    void setVolume(long volume) { volume_ = volume; }
    long volume() const { return volume_; }
    void setBalance(long balance) { balance_ = balance; }
    NetworkWaveSink* sink() const { return sink_.get(); }

    // Where the capture input names come from; the system's list unless a test gives another.
    void setCaptureInputLister(std::function<std::vector<std::string>()> lister) { lister_ = std::move(lister); }

private:
    void setError(const std::string& text);
    void setError(HRESULT result);
    void appendError(const std::string& text);
    bool pinMatches(const std::string& pinName, const char* lineName) const;

    Variant variant_;
    double micVolume_ = 1.0;
    std::shared_ptr<SoundCaptureFilter> capture_;
    std::unique_ptr<FilterGraph> graph_;
    std::string lastError_;
    long balance_ = 0;
    long volume_ = 0;
    std::shared_ptr<NetworkWaveSink> sink_;
    std::function<std::vector<std::string>()> lister_ = systemCaptureInputs;
};

}  // namespace media
