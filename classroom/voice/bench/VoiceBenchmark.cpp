// The two voice paths against their codec, in frames per second: the microphone (block, sample queue,
// encode, datagram, loopback sendto) beside bare encode and bare sendto; Voicelink's (receive, checks,
// enhanced decode, hand-over of the samples) beside bare decode. The speech is the iLBC codec's test
// data, found as the test programs find theirs (QEL_TEST_DATA, else the folder the build saw).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IlbcCodec.h"
#include "RoomVoiceSide.h"
#include "VoiceClient.h"
#include "support/IlbcMeasures.h"

namespace {

using ilbc::measures::Samples;

// The fixture is read on the first call and kept. main makes that call before the benchmarks run,
// so file reading never falls inside a timed loop.
const Samples& speech() {
    static const Samples audio = ilbc::measures::loadFixture("speech_female.raw");
    return audio;
}

// The samples as the byte stream OnWaveData takes, low byte first: -2 is 0xFFFE and becomes FE FF.
std::vector<std::uint8_t> speechBytes() {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : speech()) {
        bytes.push_back(static_cast<std::uint8_t>(s));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return bytes;
}

// Called after the timed loop, when iterations() is final. The counter holds the total of frames
// and kIsRate divides it by the measured time: 500 iterations of 100 frames give 50000 over that
// time.
void framesPerSecond(benchmark::State& state, std::size_t framesPerIteration) {
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * framesPerIteration), benchmark::Counter::kIsRate);
}

void MicrophonePath(benchmark::State& state) {
    media::NetSocket sink(media::Variant::MediaLibrary), sender(media::Variant::Roomlink);
    sink.Open(30000, 40000);
    sender.Open(voice::kSenderLowPort, voice::kSenderHighPort);
    // The sink's port is chosen from a range by Open, so the address can only be formed from
    // boundPort() afterwards.
    voice::VoiceRenderer renderer(sender, media::NetAddress::fromText("127.0.0.1", sink.boundPort()));
    const auto bytes = speechBytes();
    // 320 bytes are 160 samples of 16 bits, one codec frame, so each block completes exactly one
    // frame and none waits in the renderer. A shorter tail of the speech is left out.
    const std::size_t blocks = bytes.size() / 320;
    std::uint8_t drain[64];
    for (auto _ : state) {
        for (std::size_t b = 0; b < blocks; ++b) {
            renderer.OnWaveData(bytes.data() + b * 320, 320);
            // Empties the loopback sink without blocking, so that its receive buffer does not fill
            // up during a long run. The cost is inside the timed loop; BareSendto drains the same
            // way, which keeps the two comparable.
            while (::recv(sink.handle(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
        }
    }
    framesPerSecond(state, blocks);
}

// The encoder's share of MicrophonePath: the same speech in the same 160-sample frames, with one
// codec whose state runs on across iterations.
void BareEncode(benchmark::State& state) {
    IlbcCodec codec;
    codec.initialise(20);
    const Samples& audio = speech();
    const std::size_t frames = audio.size() / 160;
    std::array<std::uint8_t, 38> frame{};
    for (auto _ : state) {
        for (std::size_t f = 0; f < frames; ++f) {
            codec.encode(std::span<const std::int16_t, 160>(audio.data() + f * 160, 160), frame);
            // Makes the result count as used; otherwise the compiler could drop work whose output
            // nobody reads.
            benchmark::DoNotOptimize(frame);
        }
    }
    framesPerSecond(state, frames);
}

void BareSendto(benchmark::State& state) {
    media::NetSocket sink(media::Variant::MediaLibrary);
    sink.Open(30000, 40000);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(sink.boundPort());
    // As long as a real voice datagram (8 bytes of header and 38 of frame), with kind 4 in front
    // and zeros behind it. The content does not matter here, only the size.
    std::uint8_t datagram[46] = {4};
    std::uint8_t drain[64];
    const std::size_t frames = speech().size() / 160;
    for (auto _ : state) {
        for (std::size_t f = 0; f < frames; ++f) {
            ::sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            while (::recv(sink.handle(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
        }
    }
    ::close(fd);
    framesPerSecond(state, frames);
}

// Frames of the speech coded once, as the server relays them.
std::vector<std::array<std::uint8_t, 38>> codedSpeech() {
    IlbcCodec codec;
    codec.initialise(20);
    // Whole frames only: 24079 samples give 150 frames, and the last 79 samples are not coded.
    std::vector<std::array<std::uint8_t, 38>> frames(speech().size() / 160);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        codec.encode(std::span<const std::int16_t, 160>(speech().data() + f * 160, 160), frames[f]);
    }
    return frames;
}

// Receives over loopback what the server socket sends, with the real VoiceClient doing the checks
// and the decoding. The client logs in once, outside the timed loop.
void VoicelinkPath(benchmark::State& state) {
    media::NetSocket client(media::Variant::Voicelink), server(media::Variant::MediaLibrary);
    client.Open(voice::kVoiceProgramLowPort, voice::kVoiceProgramHighPort);
    client.SetNonBlocking(true);
    server.Open(30000, 40000);
    const auto serverAddress = media::NetAddress::fromText("127.0.0.1", server.boundPort());
    const auto clientAddress = media::NetAddress::fromText("127.0.0.1", client.boundPort());
    std::uint8_t played[320];
    voice::VoiceClient voiceClient(client, serverAddress, 1, "token",
                                   voice::VoiceClient::Player{nullptr, [&](const std::uint8_t* pcm, int length) {
                                                                  // The copy stands in for the audio device and fits
                                                                  // because one frame decodes to 160 samples of 2
                                                                  // bytes, the 320 bytes of played.
                                                                  std::memcpy(played, pcm, static_cast<std::size_t>(length));
                                                              }});
    const std::uint8_t reply[2] = {2, 0};
    // Kind 2 with result 0 is an accepted login. Voice is played only after one, so the turn below
    // has to take this reply up before the first frame is sent.
    server.SendTo(reply, 2, clientAddress);
    voiceClient.turn(100);
    const auto frames = codedSpeech();
    std::uint32_t sequence = 1;
    // The server's sends are not the path: a batch is sent with the clock paused, then received.
    constexpr std::size_t kBatch = 50;
    for (auto _ : state) {
        for (std::size_t first = 0; first < frames.size(); first += kBatch) {
            // The last batch may be short: 120 frames go as 0..49, 50..99 and 100..119. Batching
            // also bounds what waits in the client's socket to 50 datagrams.
            const std::size_t last = std::min(frames.size(), first + kBatch);
            state.PauseTiming();
            for (std::size_t f = first; f < last; ++f) {
                const auto datagram = voice::voiceDatagram(sequence++, frames[f]);
                server.SendTo(datagram.data(), static_cast<int>(datagram.size()), clientAddress);
            }
            state.ResumeTiming();
            // One turn for each datagram of the batch.
            for (std::size_t f = first; f < last; ++f) {
                voiceClient.turn(0);
                benchmark::DoNotOptimize(played);
            }
        }
    }
    framesPerSecond(state, frames.size());
    // Turns that play nothing would still yield a rate, and a flattering one, so a run without a
    // single played frame is reported as an error.
    if (voiceClient.framesPlayed() == 0) state.SkipWithError("nothing was played");
}

// The decoder's share of VoicelinkPath, over the same coded frames but without socket, checks or
// hand-over.
void BareDecode(benchmark::State& state) {
    IlbcCodec codec;
    codec.initialise(20);
    const auto frames = codedSpeech();
    std::int16_t samples[160];
    for (auto _ : state) {
        for (const auto& frame : frames) {
            codec.decode(frame, samples);
            benchmark::DoNotOptimize(samples);
        }
    }
    framesPerSecond(state, frames.size());
}

BENCHMARK(MicrophonePath);
BENCHMARK(BareEncode);
BENCHMARK(BareSendto);
BENCHMARK(VoicelinkPath);
BENCHMARK(BareDecode);

}  // namespace

int main(int argc, char** argv) {
    // Without its speech every path would measure nothing and say so only in passing.
    if (speech().empty()) {
        const char* folder = std::getenv("QEL_TEST_DATA");
        std::fprintf(stderr, "voice_benchmark: the speech fixture speech_female.raw is missing from %s (QEL_TEST_DATA)\n",
                     folder ? folder : ".");
        return 1;
    }
    // Initialize takes the library's own flags out of argv, so whatever the next line still finds
    // there is unknown and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
