/*
 * Builds a capture or a playback audio graph and keeps at most one at a time: both build methods
 * begin with ReleaseAll, so a failed build also costs the previous graph. The capture path picks
 * the microphone input, applies the stored level and connects to a sink before anything reaches
 * the members. The playback path builds directly in graph_, because ConnectRecvPins works on that
 * member. Neither starts the graph; callers do that through mediaControl(). Methods that return
 * int give 1 for success and 0 for failure, often with a text in lastError_.
 */
#include "graph/GraphHolder.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/msgbox.h"

namespace media {

namespace {
const std::string kMicrophoneText = "麦克风";
}

GraphHolder::GraphHolder(Variant variant) : variant_(variant) {}

GraphHolder::~GraphHolder() { ReleaseAll(); }

// Can be called with no graph. Pins refer to their peers by raw pointer, so the graph is stopped
// and its connections undone while the filters are still alive.
int GraphHolder::ReleaseAll() {
    if (graph_) {
        graph_->Stop();
        graph_->DisconnectAll();
    }
    graph_.reset();
    sink_.reset();
    capture_.reset();
    return 1;
}

void GraphHolder::setError(const std::string& text) { lastError_ = text.substr(0, kErrorTextLimit); }
void GraphHolder::setError(HRESULT result) { setError(resultText(result)); }
void GraphHolder::appendError(const std::string& text) { setError(lastError_ + text); }

// The clamped level is stored even when no capture graph exists, and SetSendFilter applies it to
// the next one. A level of 1.7 is kept as 1.0.
void GraphHolder::SetMicVolume(double level) {
    micVolume_ = std::clamp(level, 0.0, 1.0);
    if (graph_ && capture_) SetCaptureInputLevel(micVolume_, capture_.get());
}

bool GraphHolder::SetCaptureInputLevel(double level, SoundCaptureFilter* capture) {
    if (capture == nullptr) return false;
    char line[256] = {};
    const bool haveLine = FindMixerLine(kMicrophoneComponent, line, sizeof line);
    for (int i = 0; i < capture->pinCount(); ++i) {
        Pin* pin = capture->GetPin(i);
        // The direction test has to come before the cast below, which is unchecked and holds only
        // for input pins.
        if (pin == nullptr || pin->direction() != PinDirection::Input) continue;
        // haveLine matters in the comparison: without it the zeroed buffer would equal the name of
        // a pin that has none.
        const std::string& name = pin->name();
        // "Microphone" and "麦克风" are Windows' input names; here the inputs carry the device names, so
        // the microphone's line name counts too.
        if (::strcasecmp(name.c_str(), "Microphone") == 0 || name == kMicrophoneText || (haveLine && name == line)) {
            static_cast<SoundCaptureFilter::InputLinePin*>(pin)->put_MixLevel(level);
            return true;
        }
    }
    return false;
}

bool GraphHolder::FindMixerLine(int componentType, char* name, int size) {
    if (componentType != kMicrophoneComponent || name == nullptr || size <= 0) return false;
    const std::vector<std::string> inputs = lister_ ? lister_() : std::vector<std::string>{};
    // The name must fit with its terminator: a 256-byte buffer takes up to 255 bytes. A longer
    // name is refused, not cut, and the buffer stays untouched.
    if (inputs.empty() || static_cast<int>(inputs.front().size()) >= size) return false;
    std::memcpy(name, inputs.front().c_str(), inputs.front().size() + 1);
    return true;
}

bool GraphHolder::pinMatches(const std::string& pinName, const char* lineName) const {
    if (lineName != nullptr && ::strcasecmp(pinName.c_str(), lineName) == 0) return true;
    // rfind from position 0 tests for a prefix, so Roomlink also takes "麦克风 (USB)"; the other
    // variants need the exact name unless the line name matched above.
    if (variant_ == Variant::Roomlink) return pinName.rfind(kMicrophoneText, 0) == 0;
    return pinName == kMicrophoneText;
}

// Enables each input that matches and disables the others, so several may end up enabled. With a
// direction other than Input no pin is touched and the call fails.
bool GraphHolder::SelectCaptureFilterPin(SoundCaptureFilter* capture, PinDirection direction, const char* lineName,
                                         bool loudness) {
    if (capture == nullptr) return false;
    bool enabled = false;
    for (int i = 0; i < capture->pinCount(); ++i) {
        Pin* pin = capture->GetPin(i);
        if (pin == nullptr || pin->direction() != direction || direction != PinDirection::Input) continue;
        auto* input = static_cast<SoundCaptureFilter::InputLinePin*>(pin);
        if (pinMatches(pin->name(), lineName)) {
            input->put_Enable(true);
            if (variant_ != Variant::Roomlink) input->put_Loudness(loudness);
            enabled = true;
        } else {
            input->put_Enable(false);
        }
    }
    // Appended rather than set, so that a text stored just before, such as SetSendFilter's missing
    // microphone name, stays in front.
    if (!enabled) appendError("SelectCaptureFilterPin, 没有找到指定输入 Pin");
    return enabled;
}

int GraphHolder::SetCapturePinBuffer(SoundCaptureFilter* capture, int bytesPerBuffer, int bufferCount,
                                     int alignment) {
    if (capture == nullptr || capture->firstPin(PinDirection::Output) == nullptr) return 0;
    AllocatorProperties properties;
    properties.buffers = bufferCount;
    properties.bufferSize = bytesPerBuffer;
    properties.alignment = alignment;
    properties.prefix = 0;
    // Only S_OK itself counts; another success code also gives 0.
    return capture->SuggestAllocatorProperties(properties) == S_OK ? 1 : 0;
}

int GraphHolder::SetSendFilter(std::shared_ptr<SoundCaptureFilter> capture, WaveConsumer* consumer) {
    ReleaseAll();
    if (!capture) {
        setError(kPointer);
        return 0;
    }
    char line[256] = {};
    const bool haveLine = FindMixerLine(kMicrophoneComponent, line, sizeof line);
    // Not fatal: the selection below then gets a null line name and can still match an input by
    // kMicrophoneText.
    if (!haveLine) setError("无法找到麦克风名称");

    // Held in a local until the pins are connected, so the early returns below leave the members
    // empty, as ReleaseAll left them.
    auto graph = std::make_unique<FilterGraph>();
    HRESULT result = graph->AddFilter(capture, "Audio Capture");
    if (result < 0) {
        setError(result);
        return 0;
    }
    const bool selected = SelectCaptureFilterPin(capture.get(), PinDirection::Input, haveLine ? line : nullptr, true);
    // Only Roomlink gives up without a matching input; the other variants go on to connect the
    // graph.
    if (!selected && variant_ == Variant::Roomlink) {
        // Not waited for: the graph is built on worker threads their owner joins when it stops.
        platform::showMessageBoxLater(nullptr, "无法找到麦克风输入端", "错误", MB_OK);
        return 0;
    }
    SetCaptureInputLevel(micVolume_, capture.get());

    Pin* capturePin = capture->firstPin(PinDirection::Output);
    if (capturePin == nullptr) {
        setError("无法找到输出 Pin");
        return 0;
    }
    auto sink = std::make_shared<NetworkWaveSink>();
    result = graph->AddFilter(sink, NetworkWaveSink::kFilterName);
    if (result < 0) {
        setError(result);
        return 0;
    }
    // Set before the graph can run, so the first buffer already finds its consumer.
    sink->SetConsumer(consumer);
    result = graph->ConnectDirect(capturePin, sink->firstPin(PinDirection::Input));
    if (result < 0) {
        setError(result);
        graph->DisconnectAll();
        return 0;
    }
    if (variant_ != Variant::Roomlink && graph->hasBasicAudio()) graph->SetBalance(balance_);
    graph_ = std::move(graph);
    sink_ = std::move(sink);
    capture_ = std::move(capture);
    return 1;
}

// The pointer given back does not own the source: the graph holds it, so it is valid only until
// the next ReleaseAll, SetSendFilter or SetRecvFilter.
int GraphHolder::SetRecvFilter(std::shared_ptr<Filter> renderer, NetworkWaveSource** source) {
    ReleaseAll();
    if (source != nullptr) *source = nullptr;
    // Only Voicelink may come without a renderer; for the others this returns 0 and stores no
    // error text.
    if (!renderer && variant_ != Variant::Voicelink) return 0;
    graph_ = std::make_unique<FilterGraph>();
    auto created = std::make_shared<NetworkWaveSource>();
    HRESULT result = graph_->AddFilter(created, NetworkWaveSource::kFilterName);
    if (result >= 0 && renderer) {
        result = graph_->AddFilter(renderer, "Sound Renderer Filter");
        if (result >= 0) result = ConnectRecvPins(created, renderer) == 1 ? S_OK : E_FAIL;
    } else if (result >= 0) {
        result = graph_->Render(created->firstPin(PinDirection::Output));
        if (result < 0) setError(result);
    }
    if (result < 0) {
        // ConnectRecvPins has already stored the text of the real result, while only E_FAIL
        // arrives here; the existing text is therefore kept.
        if (lastError_.empty()) setError(result);
        ReleaseAll();
        return 0;
    }
    if (source != nullptr) *source = created.get();
    return 1;
}

// Needs graph_ to be set and both filters to be in it already. The stored volume is applied only
// after the connection succeeds.
int GraphHolder::ConnectRecvPins(const std::shared_ptr<NetworkWaveSource>& source,
                                 const std::shared_ptr<Filter>& renderer) {
    if (!graph_ || !source || !renderer) return 0;
    const HRESULT result =
        graph_->ConnectDirect(source->firstPin(PinDirection::Output), renderer->firstPin(PinDirection::Input));
    if (result < 0) {
        setError(result);
        return 0;
    }
    if (graph_->hasBasicAudio()) graph_->SetVolume(volume_);
    return 1;
}

}  // namespace media
