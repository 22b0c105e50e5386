// What the codec's tests and benchmark measure with: the fixtures, segmental SNR, libavcodec's iLBC
// decoder and bcg729's G.729 as outside references (used as black boxes through their APIs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ilbc::measures {

using Samples = std::vector<std::int16_t>;
using Frames = std::vector<std::uint8_t>;  // 38 bytes per frame, back to back

// A raw 8 kHz 16-bit fixture of the test data folder, cut to whole 20 ms frames.
Samples loadFixture(const std::string& name);

// Mean over 20 ms segments of 10 log10(sum ref^2 / sum (ref - x)^2), each clamped to [-10, 50] dB;
// segments whose reference lies below -50 dBFS are left out. x is compared from `delay` samples on.
double segmentalSnr(const Samples& reference, const Samples& x, int delay = 0);
// The delay (0..maxDelay) at which x best matches the reference by cross-correlation.
int bestDelay(const Samples& reference, const Samples& x, int maxDelay);
// Level of the whole signal in dBFS (RMS against full scale).
double levelDbfs(const Samples& x);

Frames encodeOurs(const Samples& input);
Samples decodeOurs(const Frames& frames, bool enhanced);

// libavcodec's iLBC decoder; `errors` counts frames it refused.
class ReferenceDecoder {
public:
    ReferenceDecoder();
    ~ReferenceDecoder();
    bool ready() const;
    // Decodes one frame; false when the decoder refuses it or gives other than 160 samples.
    bool decode(const std::uint8_t* frame, std::int16_t* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};
Samples decodeReference(const Frames& frames, int* refused = nullptr);

// A G.729 round trip (bcg729 encode, then decode) of the same audio.
Samples g729RoundTrip(const Samples& input);

}  // namespace ilbc::measures
