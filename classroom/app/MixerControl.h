#pragma once
// One volume control of the system mixer, as the column's two sliders use it: the speakers' wave
// output (destination 4, source 0x1008) is the ALSA simple element "Master" of playback, else "PCM";
// the recording microphone (destination 7, source 0x1003) is "Capture" of capture, else "Mic". Only
// the volume control type is had; anything else fails.
#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace classroom {

inline constexpr std::uint32_t kMixerVolumeControl = 0x50030001;
inline constexpr std::uint32_t kDestinationSpeakers = 4;
inline constexpr std::uint32_t kDestinationWaveIn = 7;
inline constexpr std::uint32_t kSourceWaveOut = 0x1008;
inline constexpr std::uint32_t kSourceMicrophone = 0x1003;

// A mixer device's simple elements (ALSA's, or a table in tests).
class MixerDevice {
public:
    virtual ~MixerDevice() = default;
    // False when the system has no such device.
    virtual bool open() = 0;
    virtual void close() = 0;
    // A handle (0 or more) of the element's playback or capture volume, or -1 when it has none.
    virtual int find(std::string_view name, bool capture) = 0;
    virtual int channels(int element) = 0;
    virtual bool range(int element, long& minimum, long& maximum) = 0;
    virtual bool get(int element, int channel, long& value) = 0;
    virtual bool set(int element, int channel, long value) = 0;
    // Descriptors that turn ready when the mixer changes from outside (another program, a key), for a
    // loop to watch while open; none when the device gives no notices.
    virtual std::vector<pollfd> changeDescriptors() { return {}; }
    // Takes in the notices that made a descriptor ready (afterwards it is quiet again).
    virtual void takeChanges() {}
};

// ALSA's simple mixer on the "default" control device.
std::unique_ptr<MixerDevice> alsaMixerDevice();

class MixerControl {
public:
    explicit MixerControl(std::unique_ptr<MixerDevice> device) : device_(std::move(device)) {}
    ~MixerControl() { Close(); }
    MixerControl(const MixerControl&) = delete;
    MixerControl& operator=(const MixerControl&) = delete;

    // True at once when open already; sourceType -1 takes the destination's own element.
    bool Open(std::uint32_t destinationType, std::int64_t sourceType, std::uint32_t controlType);
    // first: channel 1; second: channel 2 on a two-channel element, else -1.
    bool GetValue(long& first, long& second);
    // second -1 means first; a one-channel element takes first only; channels beyond the second take
    // the second's value.
    bool SetValue(long first, long second = -1);
    bool Matches(std::uint32_t controlId) const { return open_ && controlId == controlId_; }
    void Close();
    // The device's change descriptors and their notices (see MixerDevice); none while closed.
    std::vector<pollfd> changeDescriptors() { return open_ ? device_->changeDescriptors() : std::vector<pollfd>{}; }
    void takeChanges() {
        if (open_) device_->takeChanges();
    }

    bool isOpen() const { return open_; }
    int channels() const { return channels_; }
    long minimum() const { return minimum_; }
    long maximum() const { return maximum_; }
    std::uint32_t controlId() const { return controlId_; }
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<MixerDevice> device_;
    bool open_ = false;
    int element_ = -1;
    int channels_ = 0;
    std::uint32_t controlId_ = 0;
    std::string name_;
    long minimum_ = 0, maximum_ = 0;
};

}  // namespace classroom

#include "ColumnLayout.h"
#include "EventLoop.h"

namespace classroom {

// A volume slider bound to its mixer control: the slider's reports set every channel, the mixer's
// change notices move the slider (not while it is dragged). Without a control the slider stays at the
// start of its range, unbound.
class VolumeSlider {
public:
    VolumeSlider(int trackWidth, int thumbWidth, int clientWidth, std::unique_ptr<MixerDevice> device,
                 std::uint32_t destinationType, std::int64_t sourceType);
    ~VolumeSlider();
    VolumeSlider(const VolumeSlider&) = delete;  // the slider reports to this object's mixer
    VolumeSlider& operator=(const VolumeSlider&) = delete;
    // The mixer's change descriptors on the loop: changes made outside move the slider.
    void watch(EventLoop& loop);
    SliderModel& slider() { return slider_; }
    bool bound() const { return mixer_.isOpen(); }
    // A change notice from the mixer for the control id.
    void mixerChanged(std::uint32_t controlId);
    // Called after a notice moved the slider (its drawing follows).
    void onMoved(std::function<void()> moved) { moved_ = std::move(moved); }

private:
    MixerControl mixer_;
    SliderModel slider_;
    EventLoop* loop_ = nullptr;
    std::vector<int> watches_;
    std::function<void()> moved_;
};

}  // namespace classroom
