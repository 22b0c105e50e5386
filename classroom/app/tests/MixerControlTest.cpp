// MixerControl on a table of simple elements (CI has no sound card), and once on the real mixer when
// the machine has one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MixerControl.h"

using namespace classroom;

namespace {

// One row of the fake mixer. Playback and capture elements may share a name, so capture is part of
// what identifies a row. The size of values is the channel count, and an empty list makes an
// element without channels.
struct FakeElement {
    std::string name;
    bool capture;
    std::vector<long> values;  // one per channel
    long minimum = 0, maximum = 100;
};

// A mixer device over a table that belongs to the test. It keeps a pointer, not a copy, so a test
// can read what was written and change values behind the control's back; the table must outlive
// the mixer. An element's handle is its index in the table.
class TableMixer final : public MixerDevice {
public:
    TableMixer(bool present, std::vector<FakeElement>* elements) : present_(present), elements_(elements) {}
    bool open() override {
        // Only an open that succeeded counts, so opens and closes balance exactly when each opened
        // device was closed once.
        opens += present_ ? 1 : 0;
        return present_;
    }
    void close() override { ++closes; }
    // The first row with both the name and the direction wins; -1 means none.
    int find(std::string_view name, bool capture) override {
        for (std::size_t i = 0; i < elements_->size(); ++i) {
            if ((*elements_)[i].name == name && (*elements_)[i].capture == capture) return static_cast<int>(i);
        }
        return -1;
    }
    int channels(int e) override { return static_cast<int>(el(e).values.size()); }
    bool range(int e, long& minimum, long& maximum) override {
        minimum = el(e).minimum;
        maximum = el(e).maximum;
        return true;
    }
    bool get(int e, int channel, long& value) override {
        // at() throws on a channel the element does not have, so a wrong channel number fails the
        // test instead of reading stray memory.
        value = el(e).values.at(static_cast<std::size_t>(channel));
        return true;
    }
    bool set(int e, int channel, long value) override {
        el(e).values.at(static_cast<std::size_t>(channel)) = value;
        return true;
    }
    int opens = 0;
    int closes = 0;

private:
    FakeElement& el(int e) { return elements_->at(static_cast<std::size_t>(e)); }
    bool present_;
    std::vector<FakeElement>* elements_;
};

}  // namespace

// For the speakers Master is preferred and PCM is the fallback; for the microphone it is Capture,
// then Mic. The order of the table does not matter, as the full one lists PCM and Mic first. An
// element of the wrong direction is passed over, and destination, source and control type must all
// fit together.
TEST(MixerControl, OpenChoosesTheElementOrFails) {
    struct Case {
        const char* name;
        bool present;
        std::vector<FakeElement> elements;
        std::uint32_t destination;
        std::int64_t source;
        std::uint32_t control;
        const char* chosen;  // null: fails
    };
    const std::vector<FakeElement> full = {{"PCM", false, {1, 2}}, {"Master", false, {3, 4}},
                                           {"Mic", true, {5}},     {"Capture", true, {6, 7}}};
    const Case cases[] = {
        {"speakers", true, full, 4, 0x1008, kMixerVolumeControl, "Master"},
        {"speakers without Master", true, {{"PCM", false, {1}}, {"Master", true, {1}}}, 4, 0x1008, kMixerVolumeControl, "PCM"},
        {"microphone", true, full, 7, 0x1003, kMixerVolumeControl, "Capture"},
        {"microphone without Capture", true, {{"Mic", true, {1}}}, 7, 0x1003, kMixerVolumeControl, "Mic"},
        {"no device", false, full, 4, 0x1008, kMixerVolumeControl, nullptr},
        {"no line", true, {{"Mic", false, {1}}}, 7, 0x1003, kMixerVolumeControl, nullptr},
        {"other control type", true, full, 4, 0x1008, 0x20010001, nullptr},
        {"other destination", true, full, 5, 0x1008, kMixerVolumeControl, nullptr},
        {"crossed source", true, full, 4, 0x1003, kMixerVolumeControl, nullptr},
        {"no channels", true, {{"Master", false, {}}}, 4, 0x1008, kMixerVolumeControl, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FakeElement> elements = c.elements;
        auto device = std::make_unique<TableMixer>(c.present, &elements);
        // The mixer takes over the device, so raw is good for reading the counters as long as
        // mixer lives.
        TableMixer* raw = device.get();
        MixerControl mixer(std::move(device));
        EXPECT_EQ(mixer.Open(c.destination, c.source, c.control), c.chosen != nullptr);
        EXPECT_EQ(mixer.isOpen(), c.chosen != nullptr);
        if (c.chosen != nullptr) {
            EXPECT_EQ(mixer.name(), c.chosen);
            // These arguments would fail on a closed mixer, so true shows that they are not looked
            // at. A second open of the device would also upset the count below.
            EXPECT_TRUE(mixer.Open(7, 0, 0));  // open already: true at once
            EXPECT_TRUE(mixer.Matches(mixer.controlId()));
            EXPECT_FALSE(mixer.Matches(mixer.controlId() + 1));
            mixer.Close();
            // Its own id no longer matches once closed, so a late change notice is ignored.
            EXPECT_FALSE(mixer.Matches(mixer.controlId()));
        }
        EXPECT_EQ(raw->opens, raw->closes);  // a failed open leaves no device open
    }
}

// Values go in and out as a pair, whatever the channel count: the second is -1 where there is no
// second channel, and it serves every channel after the first where there are more than two.
TEST(MixerControl, ChannelRules) {
    std::vector<FakeElement> elements = {{"Master", false, {10, 20}, 0, 64}, {"Capture", true, {30}, -5, 5},
                                         {"PCM", false, {1, 1, 1, 1}}};
    MixerControl stereo(std::make_unique<TableMixer>(true, &elements));
    ASSERT_TRUE(stereo.Open(4, 0x1008, kMixerVolumeControl));
    EXPECT_EQ(stereo.minimum(), 0);
    EXPECT_EQ(stereo.maximum(), 64);
    long first = 0, second = 0;
    ASSERT_TRUE(stereo.GetValue(first, second));
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, 20);
    ASSERT_TRUE(stereo.SetValue(40));  // -1: the second takes the first
    EXPECT_EQ(elements[0].values, (std::vector<long>{40, 40}));
    ASSERT_TRUE(stereo.SetValue(1, 2));
    EXPECT_EQ(elements[0].values, (std::vector<long>{1, 2}));

    MixerControl mono(std::make_unique<TableMixer>(true, &elements));
    ASSERT_TRUE(mono.Open(7, 0x1003, kMixerVolumeControl));
    ASSERT_TRUE(mono.GetValue(first, second));
    EXPECT_EQ(first, 30);
    EXPECT_EQ(second, -1);
    // The 4 has no channel to go to and is dropped without failing the call.
    ASSERT_TRUE(mono.SetValue(3, 4));
    EXPECT_EQ(elements[1].values, (std::vector<long>{3}));
    // Ids tell elements apart, so a notice for one control does not match the other.
    EXPECT_NE(mono.controlId(), stereo.controlId());

    // Handles are indexes, so stereo and mono would now point at the wrong rows; neither is used
    // for values after this.
    elements.erase(elements.begin(), elements.begin() + 2);  // only the four-channel PCM is left
    MixerControl quad(std::make_unique<TableMixer>(true, &elements));
    ASSERT_TRUE(quad.Open(4, 0x1008, kMixerVolumeControl));
    ASSERT_TRUE(quad.SetValue(7, 9));
    EXPECT_EQ(elements[0].values, (std::vector<long>{7, 9, 9, 9}));

    // Never opened: reading and writing fail, though a usable element is in the table.
    MixerControl closed(std::make_unique<TableMixer>(true, &elements));
    EXPECT_FALSE(closed.GetValue(first, second));
    EXPECT_FALSE(closed.SetValue(1));
}

TEST(MixerControl, RealMixerWhenThereIsOne) {
    MixerControl speakers(alsaMixerDevice());
    if (!speakers.Open(4, 0x1008, kMixerVolumeControl)) {
        GTEST_SKIP() << "no ALSA mixer with a playback Master or PCM volume on this machine (CI has no sound card)";
    }
    long first = 0, second = 0;
    ASSERT_TRUE(speakers.GetValue(first, second));
    EXPECT_GE(first, speakers.minimum());
    EXPECT_LE(first, speakers.maximum());
    // On a mono element second is -1 here, which SetValue accepts, so the pair read can be handed
    // back unchanged.
    ASSERT_TRUE(speakers.SetValue(first, second));  // as it was
}

// The slider and the mixer follow each other: a move of the slider writes to the channels, and a
// change notice makes it read the mixer again.
TEST(VolumeSlider, BoundBothWays) {
    std::vector<FakeElement> elements = {{"Master", false, {30, 40}, 0, 120}};
    // Track 130, thumb 10: span 120, one pixel a step.
    VolumeSlider volume(130, 10, 120, std::make_unique<TableMixer>(true, &elements), kDestinationSpeakers,
                        kSourceWaveOut);
    ASSERT_TRUE(volume.bound());
    EXPECT_EQ(volume.slider().position(), 30);  // the first channel's value
    // The thumb covers 30 to 40, so a press at 0 is on the track before it: 30 - 20 = 10. The
    // channels' earlier difference of 10 is lost.
    volume.slider().mouseDown(0);               // a page (20) back: every channel follows
    EXPECT_EQ(elements[0].values, (std::vector<long>{10, 10}));

    // Changed as another program would do it; the slider learns of it only through mixerChanged.
    elements[0].values = {90, 90};
    volume.mixerChanged(99);  // another control: nothing
    EXPECT_EQ(volume.slider().position(), 10);
    // The thumb now covers 10 to 20. While it is held, notices are ignored, so it does not jump
    // away from under the mouse.
    volume.slider().mouseDown(15);  // on the thumb: dragging
    volume.mixerChanged(1);
    EXPECT_EQ(volume.slider().position(), 10);
    volume.slider().mouseUp();
    // The notice that came during the drag is not made up for by itself, so a new one is sent.
    // Reading 90 also shows that a press and release without a move wrote nothing.
    volume.mixerChanged(1);
    EXPECT_EQ(volume.slider().position(), 90);

    // With no device the slider still works on its own, starting at 0, and the table keeps its
    // 90s.
    VolumeSlider unbound(130, 10, 120, std::make_unique<TableMixer>(false, &elements), kDestinationWaveIn,
                         kSourceMicrophone);
    EXPECT_FALSE(unbound.bound());
    EXPECT_EQ(unbound.slider().position(), 0);
    unbound.slider().mouseDown(100);  // moves, reports to no one
    EXPECT_EQ(elements[0].values, (std::vector<long>{90, 90}));
}
