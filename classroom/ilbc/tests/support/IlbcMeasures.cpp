#include "IlbcMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "IlbcCodec.h"
#include "IlbcDecoder.h"
#include "IlbcEncoder.h"

namespace ilbc::measures {

Samples loadFixture(const std::string& name) {
    const char* folder = std::getenv("QEL_TEST_DATA");
    std::string path = std::string(folder ? folder : ".") + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Samples samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    samples.resize(samples.size() / kBlockLength * kBlockLength);
    return samples;
}

double segmentalSnr(const Samples& reference, const Samples& x, int delay) {
    const double silent = 32768.0 * std::pow(10.0, -50.0 / 20.0);
    double total = 0.0;
    int counted = 0;
    for (std::size_t start = 0; start + kBlockLength <= reference.size(); start += kBlockLength) {
        if (start + delay + kBlockLength > x.size()) break;
        double signal = 0.0;
        double noise = 0.0;
        for (int i = 0; i < kBlockLength; ++i) {
            double r = reference[start + i];
            double d = r - x[start + delay + i];
            signal += r * r;
            noise += d * d;
        }
        if (std::sqrt(signal / kBlockLength) < silent) continue;
        double snr = noise > 0.0 ? 10.0 * std::log10(signal / noise) : 50.0;
        total += std::clamp(snr, -10.0, 50.0);
        ++counted;
    }
    return counted ? total / counted : 0.0;
}

int bestDelay(const Samples& reference, const Samples& x, int maxDelay) {
    int best = 0;
    double bestScore = -1e300;
    for (int d = 0; d <= maxDelay; ++d) {
        double score = 0.0;
        for (std::size_t i = 0; i + d < x.size() && i < reference.size(); ++i)
            score += static_cast<double>(reference[i]) * x[i + d];
        if (score > bestScore) {
            bestScore = score;
            best = d;
        }
    }
    return best;
}

double levelDbfs(const Samples& x) {
    double energy = 0.0;
    for (auto v : x) energy += static_cast<double>(v) * v;
    double rms = x.empty() ? 0.0 : std::sqrt(energy / x.size());
    return rms > 0.0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
}

Frames encodeOurs(const Samples& input) {
    Encoder encoder;
    Frames frames(input.size() / kBlockLength * kFrameBytes);
    float block[kBlockLength];
    for (std::size_t f = 0; f < input.size() / kBlockLength; ++f) {
        for (int i = 0; i < kBlockLength; ++i) block[i] = input[f * kBlockLength + i];
        encoder.encode(block, std::span<std::uint8_t, kFrameBytes>(frames.data() + f * kFrameBytes, kFrameBytes));
    }
    return frames;
}

Samples decodeOurs(const Frames& frames, bool enhanced) {
    Decoder decoder(enhanced ? Enhancement::On : Enhancement::Off);
    Samples out(frames.size() / kFrameBytes * kBlockLength);
    float block[kBlockLength];
    for (std::size_t f = 0; f < frames.size() / kFrameBytes; ++f) {
        decoder.decode(std::span<const std::uint8_t, kFrameBytes>(frames.data() + f * kFrameBytes, kFrameBytes), block);
        for (int i = 0; i < kBlockLength; ++i) out[f * kBlockLength + i] = toSample(block[i]);
    }
    return out;
}

struct ReferenceDecoder::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

ReferenceDecoder::ReferenceDecoder() : state_(std::make_unique<State>()) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ILBC);
    if (!codec) return;
    state_->context = avcodec_alloc_context3(codec);
    state_->context->sample_rate = 8000;
    av_channel_layout_default(&state_->context->ch_layout, 1);
    state_->context->block_align = kFrameBytes;
    state_->context->request_sample_fmt = AV_SAMPLE_FMT_S16;
    if (avcodec_open2(state_->context, codec, nullptr) < 0) {
        avcodec_free_context(&state_->context);
        return;
    }
    state_->packet = av_packet_alloc();
    state_->frame = av_frame_alloc();
}

ReferenceDecoder::~ReferenceDecoder() {
    av_frame_free(&state_->frame);
    av_packet_free(&state_->packet);
    avcodec_free_context(&state_->context);
}

bool ReferenceDecoder::ready() const { return state_->context != nullptr; }

bool ReferenceDecoder::decode(const std::uint8_t* frame, std::int16_t* out) {
    if (!ready()) return false;
    if (av_new_packet(state_->packet, kFrameBytes) < 0) return false;
    std::copy(frame, frame + kFrameBytes, state_->packet->data);
    int sent = avcodec_send_packet(state_->context, state_->packet);
    av_packet_unref(state_->packet);
    if (sent < 0) return false;
    if (avcodec_receive_frame(state_->context, state_->frame) < 0) return false;
    bool ok = state_->frame->nb_samples == kBlockLength;
    if (ok) {
        if (state_->frame->format == AV_SAMPLE_FMT_S16) {
            const auto* s = reinterpret_cast<const std::int16_t*>(state_->frame->data[0]);
            std::copy(s, s + kBlockLength, out);
        } else if (state_->frame->format == AV_SAMPLE_FMT_FLT) {
            const auto* s = reinterpret_cast<const float*>(state_->frame->data[0]);
            for (int i = 0; i < kBlockLength; ++i) out[i] = toSample(s[i] * 32768.0f);
        } else {
            ok = false;
        }
    }
    av_frame_unref(state_->frame);
    return ok;
}

Samples decodeReference(const Frames& frames, int* refused) {
    ReferenceDecoder decoder;
    Samples out(frames.size() / kFrameBytes * kBlockLength);
    int bad = 0;
    for (std::size_t f = 0; f < frames.size() / kFrameBytes; ++f)
        if (!decoder.decode(frames.data() + f * kFrameBytes, out.data() + f * kBlockLength)) ++bad;
    if (refused) *refused = bad;
    return out;
}

Samples g729RoundTrip(const Samples& input) {
    bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
    bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
    Samples out(input.size() / 80 * 80);
    for (std::size_t f = 0; f < out.size() / 80; ++f) {
        std::uint8_t bits[10];
        std::uint8_t length = 0;
        bcg729Encoder(encoder, input.data() + f * 80, bits, &length);
        bcg729Decoder(decoder, bits, length, 0, 0, 0, out.data() + f * 80);
    }
    closeBcg729EncoderChannel(encoder);
    closeBcg729DecoderChannel(decoder);
    return out;
}

}  // namespace ilbc::measures
