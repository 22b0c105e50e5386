// The picture codec beside its libraries, in pictures per second: RgbToYuv at CIF and 4CIF beside
// libswscale's rgb24 to yuv420p; Encode and Decode (with their conversions of 32-bit planes and to
// RGB24) at QCIF and CIF beside bare libavcodec on 8-bit planes. Decode has a second anchor that does
// what it does: libavcodec's decode followed by libswscale's BT.601 yuv420p to rgb24 of each picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ColourConversion.h"
#include "PellvidEngine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Makes a test picture whose red rises from left to right, green from top to bottom, and blue
// follows a sine wave. Only the wave depends on shift, so pictures with different shifts give the
// inter coder some movement to code.
std::vector<std::uint8_t> picture(int width, int height, int shift) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Integer arithmetic: at width 176, column 88 gives 40 + 75 = 115. The three formulas
            // stay inside a byte, with red below 190, green below 180 and blue between 20 and 180.
            p[0] = static_cast<std::uint8_t>(40 + 150 * x / width);
            p[1] = static_cast<std::uint8_t>(60 + 120 * y / height);
            p[2] = static_cast<std::uint8_t>(100 + 80 * std::sin((x + shift) / 17.0));
        }
    }
    return rgb;
}

// Converts such a picture to the planes Encode takes. The size is one luma sample a pixel plus two
// chroma planes of a quarter each: 176 x 144 x 3 / 2 = 38016 integers.
std::vector<std::int32_t> planesOf(int width, int height, int shift) {
    std::vector<std::int32_t> planes(static_cast<std::size_t>(width) * height * 3 / 2);
    // The temporary picture lives until the end of this statement, so its data pointer holds for
    // the whole call.
    pellvid::rgbToYuv(width, height, picture(width, height, shift).data(), planes.data());
    return planes;
}

void perSecond(benchmark::State& state) {
    // kIsRate divides the iteration count by the measured time; one iteration of each benchmark
    // handles one picture.
    state.counters["pictures_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Measures the conversion alone: the picture is made and the planes are allocated before the timed
// loop.
void OurRgbToYuv(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const auto rgb = picture(width, height, 0);
    std::vector<std::int32_t> planes(static_cast<std::size_t>(width) * height * 3 / 2);
    for (auto _ : state) {
        pellvid::rgbToYuv(width, height, rgb.data(), planes.data());
        // Keeps the compiler from dropping a conversion whose result nobody reads.
        benchmark::DoNotOptimize(planes.data());
    }
    perSecond(state);
}

void SwscaleRgbToYuv(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const auto rgb = picture(width, height, 0);
    // Source and target have the same size, so only the pixel format changes and no scaling is
    // measured.
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    // The chroma planes take their size from y, which works because the declarators are
    // initialised from left to right.
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height), u(y.size() / 4), v(y.size() / 4);
    std::uint8_t* dst[3] = {y.data(), u.data(), v.data()};
    const int dstStride[3] = {width, width / 2, width / 2};
    const std::uint8_t* src[1] = {rgb.data()};
    const int srcStride[1] = {width * 3};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
        benchmark::DoNotOptimize(y.data());
    }
    sws_freeContext(sws);
    perSecond(state);
}

// Tells just two sizes apart: 176 is QCIF, any other width counts as CIF. A benchmark registered
// with a further size would open the wrong format.
int formatOf(int width) { return width == 176 ? 0 : 1; }

// Codes ten prepared pictures in turn with an intra picture every fifth. As 10 is a multiple of 5,
// pictures 0 and 5 are the intra ones in every pass, so the mix of work stays the same however
// long the loop runs.
void OurEncode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    pellvid::PellvidEngine engine;
    engine.Open(formatOf(width), 5);
    std::vector<std::vector<std::int32_t>> pictures;
    for (int n = 0; n < 10; ++n) pictures.push_back(planesOf(width, height, n * 2));
    std::vector<std::uint8_t> out(1 << 20);
    std::size_t n = 0;
    for (auto _ : state) {
        // Encode overwrites count with the picture's size, so the capacity has to be set again for
        // each picture.
        int count = static_cast<int>(out.size());
        engine.Encode(pictures[n++ % pictures.size()].data(), out.data(), &count);
        benchmark::DoNotOptimize(out.data());
    }
    perSecond(state);
}

// libavcodec's H.263 encoder set up the same way, fed 8-bit planes directly.
struct BareEncoder {
    // The three objects are owned here: the constructor allocates them and the destructor frees
    // them.
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    BareEncoder(int width, int height) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H263);
        context = avcodec_alloc_context3(codec);
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = AVRational{1001, 30000};
        // The same fixed quantiser as the engine's kQuantiser; with another value the two encoders
        // would do different amounts of work.
        context->qmin = context->qmax = 8;
        context->flags |= AV_CODEC_FLAG_QSCALE;
        // So long a distance keeps the encoder from placing intra pictures itself; the benchmark
        // loop sets the type of each picture.
        context->gop_size = 1 << 30;
        context->max_b_frames = 0;
        context->thread_count = 1;
        av_opt_set_int(context, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
        avcodec_open2(context, codec, nullptr);
        frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        // Allocates the planes from the format and size set just above, so it has to come after
        // them.
        av_frame_get_buffer(frame, 0);
        packet = av_packet_alloc();
    }
    ~BareEncoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

// The counterpart of OurEncode: the same ten pictures and the same intra rhythm, but with the
// samples already narrowed to bytes, so that the engine's clamping of 32-bit planes shows up as a
// difference.
void LibavcodecEncode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    BareEncoder bare(width, height);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int n = 0; n < 10; ++n) {
        const auto planes = planesOf(width, height, n * 2);
        // Copying narrows each integer to a byte. Nothing is lost, as the conversion's formulas
        // keep luma within 16 to 235 and chroma within 16 to 240 for RGB input.
        pictures.emplace_back(planes.begin(), planes.end());
    }
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto& p = pictures[static_cast<std::size_t>(n % 10)];
        // The encoder may still refer to the previous picture's buffers, as in the engine's
        // Encode.
        av_frame_make_writable(bare.frame);
        const std::uint8_t* from = p.data();
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? width : width / 2, h = plane == 0 ? height : height / 2;
            // The source rows are packed and advance by w, while the frame's rows advance by
            // linesize, which may be wider; so rows are copied one at a time.
            for (int row = 0; row < h; ++row, from += w) std::memcpy(bare.frame->data[plane] + row * bare.frame->linesize[plane], from, static_cast<std::size_t>(w));
        }
        // n serves as picture index, intra counter and timestamp; it is raised only when pts is
        // set, after its other uses.
        bare.frame->pict_type = n % 5 == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
        bare.frame->quality = FF_QP2LAMBDA * 8;
        bare.frame->pts = n++;
        avcodec_send_frame(bare.context, bare.frame);
        avcodec_receive_packet(bare.context, bare.packet);
        av_packet_unref(bare.packet);
    }
    perSecond(state);
}

// Codes ten pictures for the decoding benchmarks, with 0 and 5 intra and the others inter. They
// must be decoded in this order, since each inter picture builds on the one before it.
std::vector<std::vector<std::uint8_t>> stream(int width, int height) {
    pellvid::PellvidEngine engine;
    engine.Open(formatOf(width), 5);
    std::vector<std::vector<std::uint8_t>> out;
    for (int n = 0; n < 10; ++n) {
        std::vector<std::uint8_t> bits(1 << 20);
        int count = static_cast<int>(bits.size());
        engine.Encode(planesOf(width, height, n * 2).data(), bits.data(), &count);
        // The buffer starts at 1 MiB and is cut to the coded size, so that a vector's size is the
        // picture's length.
        bits.resize(static_cast<std::size_t>(count));
        out.push_back(std::move(bits));
    }
    return out;
}

// After picture 9 the loop returns to picture 0. That one is intra, so the jump back leaves no
// inter picture with a wrong reference.
void OurDecode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const auto pictures = stream(width, height);
    pellvid::PellvidEngine engine;
    engine.Open(formatOf(width), 5);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::size_t n = 0;
    for (auto _ : state) {
        const auto& bits = pictures[n++ % pictures.size()];
        // Goes in as the buffer's capacity and comes back as the number of bytes written.
        int size = static_cast<int>(rgb.size());
        engine.Decode(bits.data(), static_cast<int>(bits.size()), rgb.data(), &size);
        benchmark::DoNotOptimize(rgb.data());
    }
    perSecond(state);
}

void LibavcodecDecode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto pictures = stream(width, height);
    // The padding is added before timing starts. The engine's Decode copies and pads its input on
    // each call, and that cost is part of what the comparison shows.
    for (auto& p : pictures) p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::size_t n = 0;
    for (auto _ : state) {
        auto& bits = pictures[n++ % pictures.size()];
        packet->data = bits.data();
        // The length given to the decoder leaves out the zero padding, which is not part of the
        // picture.
        packet->size = static_cast<int>(bits.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        avcodec_send_packet(context, packet);
        avcodec_receive_frame(context, frame);
        av_frame_unref(frame);
    }
    // The bytes belong to the vectors in pictures, so the packet lets go of them before it is
    // freed.
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    perSecond(state);
}

// The like-for-like anchor of Decode: the same pictures decoded, then converted to RGB24 by libswscale
// (BT.601, limited range, its default; no scaling, so its unscaled converter runs).
void LibavcodecDecodeToRgb(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    auto pictures = stream(width, height);
    for (auto& p : pictures) p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGB24, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    // Sets BT.601 coefficients on both sides with range flag 0, the limited range. Brightness is
    // 0, and contrast and saturation are 1 << 16, which is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU601), 0, sws_getCoefficients(SWS_CS_ITU601), 0, 0,
                             1 << 16, 1 << 16);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint8_t* dst[1] = {rgb.data()};
    const int dstStride[1] = {width * 3};
    std::size_t n = 0;
    for (auto _ : state) {
        auto& bits = pictures[n++ % pictures.size()];
        packet->data = bits.data();
        packet->size = static_cast<int>(bits.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        avcodec_send_packet(context, packet);
        // Converts only when the decoder gave a frame; otherwise there would be no planes to read.
        if (avcodec_receive_frame(context, frame) == 0) {
            sws_scale(sws, frame->data, frame->linesize, 0, height, dst, dstStride);
            benchmark::DoNotOptimize(rgb.data());
        }
        av_frame_unref(frame);
    }
    sws_freeContext(sws);
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    perSecond(state);
}

// Arguments are width and height: CIF and 4CIF for the conversions, which take their size directly
// and don't go through formatOf.
BENCHMARK(OurRgbToYuv)->Args({352, 288})->Args({704, 576});
BENCHMARK(SwscaleRgbToYuv)->Args({352, 288})->Args({704, 576});
// The coder benchmarks stay with QCIF and CIF, the two sizes formatOf can name.
BENCHMARK(OurEncode)->Args({176, 144})->Args({352, 288});
BENCHMARK(LibavcodecEncode)->Args({176, 144})->Args({352, 288});
BENCHMARK(OurDecode)->Args({176, 144})->Args({352, 288});
BENCHMARK(LibavcodecDecode)->Args({176, 144})->Args({352, 288});
BENCHMARK(LibavcodecDecodeToRgb)->Args({176, 144})->Args({352, 288});

}  // namespace

BENCHMARK_MAIN();
