/*
 * Pushes PCM bytes through small filter graphs and checks what comes out at the far end. A source
 * is added to a graph, connected pin to pin with a sink or a recording filter, and run; PushData
 * then cuts the bytes into samples that reach the receiving pin's Receive. The results are read
 * right after PushData returns, so the tests rely on delivery within that call. Sample times count
 * in units of 100 ns and carry on from one push to the next.
 */
#include "graph/NetworkWaveFilters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace media {
namespace {

// A downstream filter that keeps what each sample carried, times included.
class RecordingRenderer : public Filter {
public:
    // Holds its own copy of the bytes, because a sample's buffer comes from a small pool and may
    // be filled again after Receive returns.
    struct Received {
        std::vector<std::uint8_t> bytes;
        std::int64_t start, end;
        bool syncPoint;
    };
    std::vector<Received> received;

    RecordingRenderer() : input_(*this) {}
    int pinCount() const override { return 1; }
    Pin* GetPin(int index) override { return index == 0 ? &input_ : nullptr; }

private:
    // Takes audio of whatever rate and width, so the source alone decides the format. It proposes
    // no type itself; a connection therefore depends on the type that the output pin offers.
    class In : public InputPin {
    public:
        explicit In(RecordingRenderer& owner) : InputPin(owner, "In"), owner_(owner) {}
        HRESULT CheckMediaType(const MediaType& type) override {
            return type.major == MajorType::Audio ? S_OK : kTypeNotAccepted;
        }
        HRESULT GetMediaType(int, MediaType*) override { return kNoMoreItems; }
        HRESULT Receive(MediaSample& sample) override {
            // Copies sample.actual bytes, the filled part; the last sample of a push can be
            // shorter than its buffer.
            owner_.received.push_back({std::vector<std::uint8_t>(sample.data, sample.data + sample.actual), sample.start,
                                       sample.end, sample.syncPoint});
            return S_OK;
        }

    private:
        RecordingRenderer& owner_;
    };
    In input_;
};

// Keeps the length of each call beside the joined bytes, so a test can check where the data was
// cut as well as what it held.
class CollectingConsumer : public WaveConsumer {
public:
    std::vector<int> lengths;
    std::vector<std::uint8_t> bytes;
    void OnWaveData(const std::uint8_t* pcm, int length) override {
        lengths.push_back(length);
        bytes.insert(bytes.end(), pcm, pcm + length);
    }
};

std::vector<std::uint8_t> countingBytes(int length) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    // The values repeat after 256 bytes, which doesn't divide 320, so neighbouring samples differ:
    // the first starts with 3, the second with 195. A swapped or repeated sample then shows in a
    // comparison.
    for (int i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(WaveFormatTest, NetworkWaveFormatBytes) {
    const auto bytes = waveType().wave.toBytes();
    // Multi-byte fields are little-endian: 0x40 0x1f is 8000 samples per second and 0x80 0x3e is
    // 16000 bytes per second. A block of 2 bytes and 16 bits follow, and the closing zero says
    // that no extra format bytes come after.
    const std::vector<std::uint8_t> expected{1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
    std::uint8_t raw[WaveFormat::kSize];
    std::copy(bytes.begin(), bytes.end(), raw);
    const WaveFormat back = WaveFormat::fromBytes(raw);
    EXPECT_TRUE(matchesWave(MediaType{MajorType::Audio, SubType::Pcm, FormatType::WaveFormatEx, back}, 1, 8000, 16));
    EXPECT_EQ(back.averageBytesPerSecond, 16000u);
    EXPECT_EQ(back.blockAlign, 2);
}

TEST(NetworkWaveFiltersTest, BothPinsTakeOnlyTheNetworkWaveFormat) {
    NetworkWaveSource source;
    NetworkWaveSink sink;
    Pin* out = source.GetPin(0);
    Pin* in = sink.GetPin(0);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(source.GetPin(1), nullptr);
    EXPECT_EQ(out->name(), "Out");
    EXPECT_EQ(in->name(), "In");
    // This type and the next each change one field of the accepted one, so a refusal can only come
    // from that field.
    MediaType other = waveType();
    other.subtype = SubType::Other;
    MediaType video = waveType();
    video.major = MajorType::Video;
    struct Case {
        const char* what;
        MediaType type;
        HRESULT result;
    };
    const Case cases[] = {
        {"8 kHz 16-bit mono", waveType(1, 8000, 16), S_OK},
        {"16 kHz", waveType(1, 16000, 16), kTypeNotAccepted},
        {"stereo", waveType(2, 8000, 16), kTypeNotAccepted},
        {"8-bit", waveType(1, 8000, 8), kTypeNotAccepted},
        {"not PCM", other, kTypeNotAccepted},
        {"video", video, kTypeNotAccepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(out->CheckMediaType(c.type), c.result);
        EXPECT_EQ(in->CheckMediaType(c.type), c.result);
    }
    MediaType offered;
    // Index 0 yields the one type on offer and index 1 ends the list; the offered type must be one
    // that CheckMediaType accepts.
    EXPECT_EQ(out->GetMediaType(0, &offered), S_OK);
    EXPECT_TRUE(matchesWave(offered, 1, 8000, 16));
    EXPECT_EQ(out->GetMediaType(1, &offered), kNoMoreItems);
    EXPECT_EQ(in->GetMediaType(1, &offered), kNoMoreItems);

    // A source set to 16 kHz finds no type the sink takes.
    auto wide = std::make_shared<NetworkWaveSource>();
    wide->SetFormat(1, 16000, 16);
    auto narrowSink = std::make_shared<NetworkWaveSink>();
    FilterGraph graph;
    graph.AddFilter(wide, NetworkWaveSource::kFilterName);
    graph.AddFilter(narrowSink, NetworkWaveSink::kFilterName);
    EXPECT_EQ(graph.ConnectDirect(wide->GetPin(0), narrowSink->GetPin(0)), kNoAcceptableTypes);
    // A failed connection must leave the pin free, not half connected.
    EXPECT_EQ(wide->GetPin(0)->connectedTo(), nullptr);
}

TEST(NetworkWaveFiltersTest, PushCutsIntoTwentyMillisecondSamplesWithConsecutiveTimes) {
    auto source = std::make_shared<NetworkWaveSource>();
    auto renderer = std::make_shared<RecordingRenderer>();
    FilterGraph graph;
    graph.AddFilter(source, NetworkWaveSource::kFilterName);
    graph.AddFilter(renderer, "Sound Renderer Filter");
    ASSERT_EQ(graph.ConnectDirect(source->GetPin(0), renderer->GetPin(0)), S_OK);
    auto* out = static_cast<OutputPin*>(source->GetPin(0));
    EXPECT_EQ(out->allocator().properties().buffers, 5);
    // 20 ms at 8000 samples per second and 2 bytes each is 320 bytes.
    EXPECT_EQ(out->allocator().properties().bufferSize, 320);

    const auto bytes = countingBytes(1000);
    // The refused push must not advance the stream time either: the first sample after Run is
    // expected to start at 0.
    EXPECT_EQ(source->PushData(bytes.data(), 1000), 0) << "a stopped graph has no buffers";
    ASSERT_EQ(graph.Run(), S_OK);
    // Empty and null input returns 0, delivers no sample and leaves the clock where it was.
    EXPECT_EQ(source->PushData(bytes.data(), 0), 0);
    EXPECT_EQ(source->PushData(nullptr, 320), 0);
    EXPECT_TRUE(renderer->received.empty());

    // 1000 bytes make three samples of 320 and one of 40. The short rest goes out at once and
    // isn't held for the next push, whose first sample is therefore a full 320 again.
    ASSERT_EQ(source->PushData(bytes.data(), 1000), 1);
    ASSERT_EQ(source->PushData(bytes.data(), 320), 1);
    struct Expected {
        std::size_t size;
        std::int64_t start, end;
    };
    // 320 bytes last 200000 units and 40 bytes last 25000, so the fourth sample ends at 625000 and
    // the second push continues from there.
    const Expected expected[] = {
        {320, 0, 200000}, {320, 200000, 400000}, {320, 400000, 600000}, {40, 600000, 625000}, {320, 625000, 825000}};
    ASSERT_EQ(renderer->received.size(), std::size(expected));
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(renderer->received[i].bytes.size(), expected[i].size);
        EXPECT_EQ(renderer->received[i].start, expected[i].start);
        EXPECT_EQ(renderer->received[i].end, expected[i].end);
        EXPECT_TRUE(renderer->received[i].syncPoint);
        // The first four samples belong to the first push; joined, they must give back its 1000
        // bytes.
        if (i < 4) joined.insert(joined.end(), renderer->received[i].bytes.begin(), renderer->received[i].bytes.end());
    }
    EXPECT_EQ(joined, bytes);
    // 1320 bytes at 16000 bytes per second last 82.5 ms, which is 825000 units.
    EXPECT_EQ(source->streamTime(), 825000);
}

TEST(NetworkWaveFiltersTest, SinkHandsSamplesToItsConsumerOrDropsThem) {
    auto source = std::make_shared<NetworkWaveSource>();
    auto sink = std::make_shared<NetworkWaveSink>();
    FilterGraph graph;
    graph.AddFilter(source, NetworkWaveSource::kFilterName);
    graph.AddFilter(sink, NetworkWaveSink::kFilterName);
    ASSERT_EQ(graph.ConnectDirect(source->GetPin(0), sink->GetPin(0)), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    const auto bytes = countingBytes(700);
    EXPECT_EQ(source->PushData(bytes.data(), 700), 1) << "no consumer: dropped with success";

    CollectingConsumer consumer;
    // The sink gets a plain pointer, so the consumer must stay alive until it is replaced or
    // cleared, as happens below.
    sink->SetConsumer(&consumer);
    EXPECT_EQ(source->PushData(bytes.data(), 700), 1);
    // 700 bytes arrive as 320, 320 and 60. The push made before a consumer was set isn't delivered
    // late.
    EXPECT_EQ(consumer.lengths, (std::vector<int>{320, 320, 60}));
    EXPECT_EQ(consumer.bytes, bytes);
    sink->SetConsumer(nullptr);
    EXPECT_EQ(source->PushData(bytes.data(), 700), 1);
    EXPECT_EQ(consumer.lengths.size(), 3u);
}

}  // namespace
}  // namespace media
