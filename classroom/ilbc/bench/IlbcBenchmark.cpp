// Encode and decode speed of our iLBC codec as multiples of real time, beside libavcodec's iLBC decoder
// on the same frames and bcg729's G.729 encoder on the same audio. The speech is the codec's test data,
// found as the test programs find theirs (QEL_TEST_DATA, else the folder the build saw).
#include <benchmark/benchmark.h>

#include <span>

#include "IlbcDecoder.h"
#include "IlbcEncoder.h"
#include "support/IlbcMeasures.h"

extern "C" {
#include <bcg729/encoder.h>
}

using namespace ilbc;
using namespace ilbc::measures;

namespace {

constexpr double kSeconds = 10.0;

// Ten seconds of speech: the two speech fixtures, repeated.
const Samples& tenSeconds() {
    static const Samples audio = [] {
        Samples male = loadFixture("speech_male.raw");
        Samples female = loadFixture("speech_female.raw");
        Samples out;
        const std::size_t wanted = static_cast<std::size_t>(kSeconds * 8000);
        while (out.size() < wanted && !male.empty()) {
            out.insert(out.end(), male.begin(), male.end());
            out.insert(out.end(), female.begin(), female.end());
        }
        out.resize(wanted);
        return out;
    }();
    return audio;
}

const Frames& tenSecondsEncoded() {
    static const Frames frames = encodeOurs(tenSeconds());
    return frames;
}

void reportRealTime(benchmark::State& state) {
    state.counters["x_real_time"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void OurEncode(benchmark::State& state) {
    const Samples& audio = tenSeconds();
    float block[kBlockLength];
    std::uint8_t frame[kFrameBytes];
    for (auto _ : state) {
        Encoder encoder;
        for (std::size_t f = 0; f < audio.size() / kBlockLength; ++f) {
            for (int i = 0; i < kBlockLength; ++i) block[i] = audio[f * kBlockLength + i];
            encoder.encode(block, frame);
            benchmark::DoNotOptimize(frame);
        }
    }
    reportRealTime(state);
}

void OurDecodeEnhanced(benchmark::State& state) {
    const Frames& frames = tenSecondsEncoded();
    float out[kBlockLength];
    for (auto _ : state) {
        Decoder decoder(Enhancement::On);
        for (std::size_t f = 0; f < frames.size() / kFrameBytes; ++f) {
            decoder.decode(std::span<const std::uint8_t, kFrameBytes>(frames.data() + f * kFrameBytes, kFrameBytes), out);
            benchmark::DoNotOptimize(out);
        }
    }
    reportRealTime(state);
}

void LibavcodecDecode(benchmark::State& state) {
    const Frames& frames = tenSecondsEncoded();
    std::int16_t out[kBlockLength];
    for (auto _ : state) {
        ReferenceDecoder decoder;
        if (!decoder.ready()) {
            state.SkipWithError("libavcodec has no iLBC decoder");
            return;
        }
        for (std::size_t f = 0; f < frames.size() / kFrameBytes; ++f) {
            decoder.decode(frames.data() + f * kFrameBytes, out);
            benchmark::DoNotOptimize(out);
        }
    }
    reportRealTime(state);
}

void Bcg729Encode(benchmark::State& state) {
    const Samples& audio = tenSeconds();
    std::uint8_t bits[10];
    std::uint8_t length = 0;
    for (auto _ : state) {
        bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
        for (std::size_t f = 0; f < audio.size() / 80; ++f) {
            bcg729Encoder(encoder, audio.data() + f * 80, bits, &length);
            benchmark::DoNotOptimize(bits);
        }
        closeBcg729EncoderChannel(encoder);
    }
    reportRealTime(state);
}

}  // namespace

BENCHMARK(OurEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(OurDecodeEnhanced)->Unit(benchmark::kMillisecond);
BENCHMARK(LibavcodecDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(Bcg729Encode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
