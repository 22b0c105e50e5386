/*
 * Ties a slider to one volume element of the ALSA mixer. MixerControl chooses the element by name
 * through a MixerDevice and keeps its handle, channel count and range, AlsaMixer is that device
 * over ALSA's simple elements, and VolumeSlider joins the control to a SliderModel and an
 * EventLoop. A move of the slider runs through its callback to SetValue and the device; an outside
 * change runs from a ready descriptor through takeChanges and mixerChanged to GetValue and back to
 * the slider. Element handles come from find after a successful open and end with close.
 */
#include "MixerControl.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <vector>

namespace classroom {

bool MixerControl::Open(std::uint32_t destinationType, std::int64_t sourceType, std::uint32_t controlType) {
    // An open control answers true without looking at the arguments, so switching to another
    // destination needs Close first.
    if (open_) return true;
    if (device_ == nullptr || controlType != kMixerVolumeControl) return false;
    const char* names[2] = {};
    bool capture = false;
    if (destinationType == kDestinationSpeakers && (sourceType == kSourceWaveOut || sourceType == -1)) {
        names[0] = "Master";
        names[1] = "PCM";
    } else if (destinationType == kDestinationWaveIn && (sourceType == kSourceMicrophone || sourceType == -1)) {
        names[0] = "Capture";
        names[1] = "Mic";
        capture = true;
    } else {
        return false;
    }
    if (!device_->open()) return false;
    for (const char* name : names) {
        const int element = device_->find(name, capture);
        // An absent name moves on to the second choice.
        if (element < 0) continue;
        long minimum = 0, maximum = 0;
        const int channels = device_->channels(element);
        // An element that is found but has no channels or no readable range ends the search: the
        // second name is not tried, and the device is closed below.
        if (channels < 1 || !device_->range(element, minimum, maximum)) break;
        element_ = element;
        channels_ = channels;
        minimum_ = minimum;
        maximum_ = maximum;
        name_ = name;
        // Handles start at 0, so the id is the handle plus one (handle 0 gives id 1) and an opened
        // control's id differs from the initial 0.
        controlId_ = static_cast<std::uint32_t>(element) + 1;
        open_ = true;
        return true;
    }
    device_->close();
    return false;
}

// On failure the outputs are not to be used: first may already be filled in when the read of
// channel 2 fails.
bool MixerControl::GetValue(long& first, long& second) {
    if (!open_ || !device_->get(element_, 0, first)) return false;
    second = -1;
    // Only an element of exactly two channels reports a second value; one with six leaves second
    // at -1, as one with a single channel does.
    if (channels_ == 2 && !device_->get(element_, 1, second)) return false;
    return true;
}

bool MixerControl::SetValue(long first, long second) {
    if (!open_) return false;
    if (second == -1) second = first;
    bool done = device_->set(element_, 0, first);
    // The set call stands before "&& done" so that it runs even after an earlier channel failed;
    // the other way round, one failure would leave the remaining channels at their old volume.
    for (int channel = 1; channel < channels_; ++channel) done = device_->set(element_, channel, second) && done;
    return done;
}

// Only the open flag and the handle are reset. Channel count, range, name and id keep their last
// values, which is why Matches tests open_ as well.
void MixerControl::Close() {
    if (!open_) return;
    device_->close();
    open_ = false;
    element_ = -1;
}

namespace {

// ALSA's library prints its failures (no sound card: every open) on standard error; the open's result
// says all the program needs.
void quietAlsaMessages(const char*, int, const char*, int, const char*, ...) {}

class AlsaMixer final : public MixerDevice {
public:
    ~AlsaMixer() override { close(); }
    bool open() override {
        if (mixer_ != nullptr) return true;
        snd_lib_error_set_handler(&quietAlsaMessages);
        if (snd_mixer_open(&mixer_, 0) < 0) {
            mixer_ = nullptr;
            return false;
        }
        // The steps depend on each other: attach the card, register the simple element class, then
        // load the elements that find searches. A failure in any of them closes the half-made
        // mixer, so a later open starts afresh.
        if (snd_mixer_attach(mixer_, "default") < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0) {
            close();
            return false;
        }
        return true;
    }
    std::vector<pollfd> changeDescriptors() override {
        if (mixer_ == nullptr) return {};
        const int count = snd_mixer_poll_descriptors_count(mixer_);
        if (count <= 0) return {};
        std::vector<pollfd> descriptors(static_cast<std::size_t>(count));
        const int filled = snd_mixer_poll_descriptors(mixer_, descriptors.data(), static_cast<unsigned>(count));
        // ALSA may fill fewer entries than it counted, or return a negative error; the list is cut
        // to what was really filled, so no zeroed descriptor (fd 0) reaches the loop.
        descriptors.resize(static_cast<std::size_t>(std::max(filled, 0)));
        return descriptors;
    }
    void takeChanges() override {
        if (mixer_ != nullptr) snd_mixer_handle_events(mixer_);  // the elements' values are fresh again
    }
    void close() override {
        if (mixer_ != nullptr) snd_mixer_close(mixer_);
        mixer_ = nullptr;
        // Closing the mixer frees its elements, so the stored pointers must go too; an old handle
        // then gets nullptr from at() until new finds fill the list again.
        elements_.clear();
    }
    int find(std::string_view name, bool capture) override {
        if (mixer_ == nullptr) return -1;
        snd_mixer_selem_id_t* id = nullptr;
        // The id lives on this function's stack and is gone on return, so nothing may keep a
        // pointer to it.
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        // A string_view need not end in a NUL, which the C call requires, hence the temporary
        // string.
        snd_mixer_selem_id_set_name(id, std::string(name).c_str());
        snd_mixer_elem_t* element = snd_mixer_find_selem(mixer_, id);
        if (element == nullptr) return -1;
        // An element that has only a switch, or a volume only in the other direction, counts as
        // not found.
        if (capture ? !snd_mixer_selem_has_capture_volume(element) : !snd_mixer_selem_has_playback_volume(element)) {
            return -1;
        }
        // The handle is the position in elements_. Each successful find adds an entry, so finding
        // the same name twice gives two handles, such as 0 and 1, for one element.
        elements_.push_back({element, capture});
        return static_cast<int>(elements_.size()) - 1;
    }
    int channels(int element) override {
        const Element* e = at(element);
        if (e == nullptr) return 0;
        int count = 0;
        // ALSA offers no count, so each possible channel position is asked in turn.
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            if (e->capture ? snd_mixer_selem_has_capture_channel(e->element, channel)
                           : snd_mixer_selem_has_playback_channel(e->element, channel)) {
                ++count;
            }
        }
        return count;
    }
    bool range(int element, long& minimum, long& maximum) override {
        const Element* e = at(element);
        if (e == nullptr) return false;
        return (e->capture ? snd_mixer_selem_get_capture_volume_range(e->element, &minimum, &maximum)
                           : snd_mixer_selem_get_playback_volume_range(e->element, &minimum, &maximum)) == 0;
    }
    bool get(int element, int channel, long& value) override {
        const Element* e = at(element);
        if (e == nullptr) return false;
        // The channel number is used directly as ALSA's position: 0 is front left (also mono), 1
        // front right.
        const auto c = static_cast<snd_mixer_selem_channel_id_t>(channel);
        return (e->capture ? snd_mixer_selem_get_capture_volume(e->element, c, &value)
                           : snd_mixer_selem_get_playback_volume(e->element, c, &value)) == 0;
    }
    bool set(int element, int channel, long value) override {
        const Element* e = at(element);
        if (e == nullptr) return false;
        const auto c = static_cast<snd_mixer_selem_channel_id_t>(channel);
        return (e->capture ? snd_mixer_selem_set_capture_volume(e->element, c, value)
                           : snd_mixer_selem_set_playback_volume(e->element, c, value)) == 0;
    }

private:
    struct Element {
        snd_mixer_elem_t* element;
        bool capture;
    };
    // The pointer is good only until the next find, whose push_back may move the entries; the
    // methods here use it within a single call.
    const Element* at(int element) const {
        return element >= 0 && element < static_cast<int>(elements_.size()) ? &elements_[static_cast<std::size_t>(element)]
                                                                            : nullptr;
    }
    snd_mixer_t* mixer_ = nullptr;
    std::vector<Element> elements_;
};

}  // namespace

std::unique_ptr<MixerDevice> alsaMixerDevice() { return std::make_unique<AlsaMixer>(); }

}  // namespace classroom

namespace classroom {

// The callback holds this, so the object must stay where it was built. When Open fails the slider
// still works, but SetValue returns false and nothing reaches a device.
VolumeSlider::VolumeSlider(int trackWidth, int thumbWidth, int clientWidth, std::unique_ptr<MixerDevice> device,
                           std::uint32_t destinationType, std::int64_t sourceType)
    : mixer_(std::move(device)),
      slider_(trackWidth, thumbWidth, clientWidth, [this](int value) { mixer_.SetValue(value); }) {
    if (!mixer_.Open(destinationType, sourceType, kMixerVolumeControl)) return;
    slider_.setRange(static_cast<int>(mixer_.minimum()), static_cast<int>(mixer_.maximum()));
    long first = 0, second = 0;
    if (mixer_.GetValue(first, second)) slider_.setValue(static_cast<int>(first));
}

// This body runs before the members are destroyed, so the descriptors leave the loop before the
// mixer closes them. The loop must outlive the slider once watch was called.
VolumeSlider::~VolumeSlider() {
    if (loop_ != nullptr) {
        for (int id : watches_) loop_->remove(id);
    }
}

void VolumeSlider::watch(EventLoop& loop) {
    // A repeated call first takes the old watches off the loop that issued their ids, which may be
    // another one than the new loop.
    if (loop_ != nullptr) {
        for (int id : watches_) loop_->remove(id);
    }
    watches_.clear();
    loop_ = &loop;
    for (const pollfd& descriptor : mixer_.changeDescriptors()) {
        watches_.push_back(loop.watch(descriptor.fd, descriptor.events, [this] {
            // The notices are taken in first: they refresh ALSA's stored values, which
            // mixerChanged then reads, and they quiet the descriptor, which would otherwise stay
            // ready and wake the loop again and again.
            mixer_.takeChanges();
            mixerChanged(mixer_.controlId());
        }));
    }
}

void VolumeSlider::mixerChanged(std::uint32_t controlId) {
    if (!mixer_.Matches(controlId)) return;
    long first = 0, second = 0;
    if (!mixer_.GetValue(first, second)) return;
    slider_.setValue(static_cast<int>(first));  // ignored while dragging
    if (moved_) moved_();
}

}  // namespace classroom
