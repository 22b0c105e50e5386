/*
 * Checks how GraphHolder builds capture and playback graphs: which microphone pin it enables, when
 * it accepts buffer sizes, and how volumes act on the sound. The plain tests inspect the built
 * filters and pins. The audio tests run whole graphs on SDL's disk driver, feeding them
 * testSamples and comparing the result with the same samples put through scaled.
 */
#include "graph/GraphHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/msgbox.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace media {
namespace {

using testsupport::ScopedSetting;

// Collects what a capture graph delivers. lock_ guards both vectors because data can arrive while
// the test thread waits or reads; the accessors return copies, so the caller can go through them
// without holding the lock.
class BlockConsumer : public WaveConsumer {
public:
    void OnWaveData(const std::uint8_t* pcm, int length) override {
        std::lock_guard<std::mutex> guard(lock_);
        lengths_.push_back(length);
        bytes_.insert(bytes_.end(), pcm, pcm + length);
        arrived_.notify_all();
    }
    // Waits (at most timeoutMs) until at least count bytes came.
    bool waitFor(std::size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> guard(lock_);
        // The lock is released while waiting, which lets OnWaveData in. The condition is tested
        // before the first wait and after each wake-up, so bytes that came earlier count at once;
        // false means the time ran out.
        return arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return bytes_.size() >= count; });
    }
    std::vector<int> lengths() {
        std::lock_guard<std::mutex> guard(lock_);
        return lengths_;
    }
    std::vector<std::uint8_t> bytes() {
        std::lock_guard<std::mutex> guard(lock_);
        return bytes_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<int> lengths_;
    std::vector<std::uint8_t> bytes_;
};

// The cast relies on the input pins of this filter being InputLinePin objects. The tests use the
// result without a null check, so they must ask for a name the filter was created with.
SoundCaptureFilter::InputLinePin* inputPin(SoundCaptureFilter& capture, const std::string& name) {
    for (int i = 0; i < capture.pinCount(); ++i) {
        Pin* pin = capture.GetPin(i);
        if (pin->direction() == PinDirection::Input && pin->name() == name) {
            return static_cast<SoundCaptureFilter::InputLinePin*>(pin);
        }
    }
    return nullptr;
}

// 16-bit little-endian samples: a sawtooth whose values are multiples of 10 and never 0.
std::vector<std::uint8_t> testSamples(int count) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        // Runs from -10000 to 9990, which fits 16 bits: i = 0 gives -10000, i = 1 gives -9630.
        // Multiples of 10 divide by 2 and by 10 without a remainder, so the expected output does
        // not depend on rounding.
        const auto sample = static_cast<std::int16_t>(((i * 37) % 2000 - 1000) * 10);
        // i = 1000 would give 0 (37000 % 2000 is 1000). The playback test finds the start of the
        // sound by its first non-zero byte, so the signal itself holds no silent sample.
        const std::int16_t value = sample == 0 ? 10 : sample;
        bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    }
    return bytes;
}

// Gives the samples a gain of 1/divisor should produce. The bytes F0 D8 are read as -10000, and
// with divisor 10 become -1000, stored as 18 FC. The inner cast to 16 bits restores the sign
// before the division.
std::vector<std::uint8_t> scaled(const std::vector<std::uint8_t>& bytes, int divisor) {
    std::vector<std::uint8_t> out = bytes;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        const auto value = static_cast<std::int16_t>(static_cast<std::int16_t>(out[i] | out[i + 1] << 8) / divisor);
        out[i] = static_cast<std::uint8_t>(value & 0xff);
        out[i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
    }
    return out;
}

// The values can be compared exactly, as clamping yields either a bound or the given number
// unchanged. A new holder for each case keeps an earlier level from passing for the result.
TEST(GraphHolderTest, MicVolumeIsClamped) {
    const std::pair<double, double> cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {1.0, 1.0}};
    for (const auto& [given, stored] : cases) {
        GraphHolder holder;
        holder.SetMicVolume(given);
        EXPECT_EQ(holder.micVolume(), stored) << given;
    }
}

TEST(GraphHolderTest, MicrophoneInputSelectionByVariant) {
    // mixerLines is what the input lister reports and pins is what the capture filter offers;
    // enabledPin, result and errorText are the expected outcome.
    struct Case {
        const char* what;
        Variant variant;
        std::vector<std::string> mixerLines;
        std::vector<std::string> pins;
        std::string enabledPin;  // empty: none
        int result;
        std::string errorText;
    };
    // The result and the enabled pin are separate matters: the first row succeeds with no pin
    // enabled and with two messages joined in the error text. The second row has the same pins but
    // another variant, and there the labelled pin is chosen. Only the last row fails.
    const Case cases[] = {
        {"labelled name, media library", Variant::MediaLibrary, {}, {"Line In", "麦克风 USB Audio"}, "", 1,
         "无法找到麦克风名称SelectCaptureFilterPin, 没有找到指定输入 Pin"},
        {"labelled name, Roomlink", Variant::Roomlink, {}, {"Line In", "麦克风 USB Audio"}, "麦克风 USB Audio", 1,
         "无法找到麦克风名称"},
        {"exact name, Voicelink", Variant::Voicelink, {}, {"Line In", "麦克风"}, "麦克风", 1, "无法找到麦克风名称"},
        {"mixer line name in any case", Variant::MediaLibrary, {"USB Mic"}, {"Line In", "usb mic"}, "usb mic", 1, ""},
        {"no microphone, Roomlink", Variant::Roomlink, {"USB Mic"}, {"Line In", "CD"}, "", 0,
         "SelectCaptureFilterPin, 没有找到指定输入 Pin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes recorded by an earlier case would upset the count checked below.
        platform::clearRecordedMessageBoxes();
        GraphHolder holder(c.variant);
        holder.setCaptureInputLister([&] { return c.mixerLines; });
        std::vector<SoundCaptureFilter::Input> inputs;
        for (const auto& name : c.pins) inputs.push_back({name, ""});
        auto capture = std::make_shared<SoundCaptureFilter>(inputs);
        // No row expects the first pin to be enabled at the end, so switching it on here shows
        // that the selection turns other inputs off, even when it finds no microphone.
        inputPin(*capture, c.pins[0])->put_Enable(true);  // whatever was on before
        BlockConsumer consumer;
        EXPECT_EQ(holder.SetSendFilter(capture, &consumer), c.result);
        EXPECT_EQ(holder.lastError(), c.errorText);
        for (const auto& name : c.pins) {
            auto* pin = inputPin(*capture, name);
            EXPECT_EQ(pin->enabled(), name == c.enabledPin) << name;
            // The media library switches loudness on with the selection; Roomlink leaves it.
            EXPECT_EQ(pin->loudness(), name == c.enabledPin && c.variant != Variant::Roomlink) << name;
        }
        // A failure shows exactly one message box and leaves no graph. Success shows none and
        // leaves a graph of two filters, also in the row where no pin was enabled.
        const auto boxes = platform::recordedMessageBoxes();
        if (c.result == 0) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "无法找到麦克风输入端");
            EXPECT_EQ(boxes[0].caption, "错误");
            EXPECT_EQ(holder.mediaControl(), nullptr);
        } else {
            EXPECT_TRUE(boxes.empty());
            ASSERT_NE(holder.mediaControl(), nullptr);
            EXPECT_EQ(holder.mediaControl()->filters().size(), 2u);
        }
    }
}

TEST(GraphHolderTest, PlaybackGraphNeedsARendererExceptInVoicelink) {
    GraphHolder media;
    // Deliberately not a real source: the pointer is only compared, so a call that fails without
    // resetting it is noticed.
    NetworkWaveSource* source = reinterpret_cast<NetworkWaveSource*>(&media);  // must be cleared
    EXPECT_EQ(media.SetRecvFilter(nullptr, &source), 0);
    EXPECT_EQ(source, nullptr);

    GraphHolder voicelink(Variant::Voicelink);
    ASSERT_EQ(voicelink.SetRecvFilter(nullptr, &source), 1);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(voicelink.mediaControl(), nullptr);
    EXPECT_EQ(voicelink.mediaControl()->filters().size(), 2u) << "the default sound output was added";
    EXPECT_TRUE(voicelink.mediaControl()->hasBasicAudio());

    GraphHolder withRenderer;
    // Set before a graph exists, so the holder has to remember the volume and apply it when
    // SetRecvFilter builds one.
    withRenderer.setVolume(-600);
    auto renderer = std::make_shared<SoundOutputFilter>();
    ASSERT_EQ(withRenderer.SetRecvFilter(renderer, &source), 1);
    EXPECT_EQ(renderer->volume(), -600) << "the playback volume is applied to the built graph";
    EXPECT_EQ(renderer->GetPin(0)->connectedTo(), source->GetPin(0));
}

TEST(GraphHolderTest, CaptureBuffersFollowTheSuggestion) {
    GraphHolder holder;
    holder.setCaptureInputLister([] { return std::vector<std::string>{"Mic"}; });
    auto capture = std::make_shared<SoundCaptureFilter>(std::vector<SoundCaptureFilter::Input>{{"Mic", ""}});
    // The suggestion has to come before SetSendFilter connects the pins. The same call made
    // afterwards answers 0, as the last check shows.
    EXPECT_EQ(holder.SetCapturePinBuffer(capture.get(), 320, 6, 2), 1);
    BlockConsumer consumer;
    ASSERT_EQ(holder.SetSendFilter(capture, &consumer), 1);
    auto* out = static_cast<OutputPin*>(capture->firstPin(PinDirection::Output));
    EXPECT_EQ(out->allocator().properties().buffers, 6);
    EXPECT_EQ(out->allocator().properties().bufferSize, 320);
    EXPECT_EQ(holder.SetCapturePinBuffer(capture.get(), 640, 6, 2), 0) << "too late once connected";
}

// The microphone is SDL's disk driver reading a file of raw samples; every 320-byte block reaches the
// consumer, at the microphone level as a gain.
TEST(GraphHolderAudioTest, CaptureGraphHandsTheFileToTheConsumerInBlocks) {
    // Level 1.0 must pass the samples unchanged; level 0.5 must halve them, so -10000 arrives as
    // -5000.
    for (const auto& [level, divisor] : {std::pair{1.0, 1}, std::pair{0.5, 2}}) {
        SCOPED_TRACE(level);
        testsupport::TemporaryFolder folder;
        // 3200 samples are 6400 bytes, exactly 20 blocks of 320, so no part of the input is stuck
        // in an unfinished block.
        const auto samples = testSamples(3200);  // 0.4 s
        const std::string input = folder.write("mic8k.raw", std::string(samples.begin(), samples.end()));
        // SDL picks its audio driver from the environment when audio starts, so these settings
        // come before the filter that looks up the system's inputs.
        ScopedSetting driver("SDL_AUDIODRIVER", "disk");
        ScopedSetting in("SDL_DISKAUDIOFILEIN", input);
        ScopedSetting out("SDL_DISKAUDIOFILE", folder / "out.raw");

        GraphHolder holder;
        auto capture = std::make_shared<SoundCaptureFilter>();  // the system's inputs: SDL's capture device
        ASSERT_GE(capture->pinCount(), 2);
        ASSERT_EQ(holder.SetCapturePinBuffer(capture.get(), 320, 6, 2), 1);
        BlockConsumer consumer;
        ASSERT_EQ(holder.SetSendFilter(capture, &consumer), 1) << holder.lastError();
        holder.SetMicVolume(level);
        ASSERT_EQ(holder.mediaControl()->Run(), S_OK);
        // The outcome is kept and asserted only after Stop. A failed ASSERT leaves the function at
        // once, and consumer, declared after holder, would be destroyed first while the graph was
        // still running.
        const bool arrived = consumer.waitFor(samples.size(), 5000);
        ASSERT_EQ(holder.mediaControl()->Stop(), S_OK);
        ASSERT_TRUE(arrived);
        for (int length : consumer.lengths()) ASSERT_EQ(length, 320);
        const auto got = consumer.bytes();
        // More data may have arrived before the graph stopped, so only the first 6400 bytes are
        // compared. arrived guarantees that there are that many.
        EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(samples.size())),
                  scaled(samples, divisor));
        // Stream time counts units of 100 ns, so 0.4 s is 4000000.
        EXPECT_GE(capture->streamTime(), 4000000) << "0.4 s stamped";
    }
}

// The speaker is SDL's disk driver writing a file: the pushed samples come out at the volume's gain
// (-2000 is -20 dB, a tenth).
TEST(GraphHolderAudioTest, PlaybackGraphPlaysPushedSamplesAtTheVolume) {
    testsupport::TemporaryFolder folder;
    ScopedSetting driver("SDL_AUDIODRIVER", "disk");
    ScopedSetting out("SDL_DISKAUDIOFILE", folder / "speaker.raw");
    const auto samples = testSamples(1600);  // 0.2 s

    GraphHolder holder;
    holder.setVolume(-2000);
    NetworkWaveSource* source = nullptr;
    ASSERT_EQ(holder.SetRecvFilter(std::make_shared<SoundOutputFilter>(), &source), 1) << holder.lastError();
    // The samples are pushed between Pause and Run, so the whole sound is queued before playback
    // starts.
    ASSERT_EQ(holder.mediaControl()->Pause(), S_OK);
    ASSERT_EQ(source->PushData(samples.data(), static_cast<int>(samples.size())), 1);
    ASSERT_EQ(holder.mediaControl()->Run(), S_OK);
    // Paced at real time: 0.2 s of sound, then silence.
    std::string written;
    // Polls for up to 5 seconds (100 times 50 ms). Running out is no failure by itself; the checks
    // after Stop decide.
    for (int i = 0; i < 100; ++i) {
        platform::sleepMs(50);
        written = testsupport::readFile(folder / "speaker.raw");
        const auto first = written.find_first_not_of('\0');
        // Waits for 640 bytes beyond the sound, 40 ms at 8000 samples a second, so its end has
        // surely been written.
        if (first != std::string::npos && written.size() >= first + samples.size() + 640) break;
    }
    ASSERT_EQ(holder.mediaControl()->Stop(), S_OK);
    // Read again because the file may have grown between the last poll and Stop.
    written = testsupport::readFile(folder / "speaker.raw");
    const auto first = written.find_first_not_of('\0');
    ASSERT_NE(first, std::string::npos);
    // The first non-zero byte can be the high half of a sample whose low byte is 0; an offset of
    // 4801 would then go back to 4800. Here the first sample is -1000, bytes 18 FC, so its low
    // byte is already found.
    const std::size_t start = first - first % 2;  // the silence before is whole samples
    ASSERT_GE(written.size(), start + samples.size());
    const auto expected = scaled(samples, 10);
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + static_cast<std::ptrdiff_t>(start),
                                        written.begin() + static_cast<std::ptrdiff_t>(start + samples.size())),
              expected);
}

}  // namespace
}  // namespace media
