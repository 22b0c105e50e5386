// The picture codec: the library's object table, the coder's intra and inter pictures read back by our
// header reader and by libavcodec's key flag, the capacity rules, the colour conversions against their
// formulas and libswscale, round trips, bad bit streams, and Roomlink's Start and Stop with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ColourConversion.h"
#include "H263Header.h"
#include "PellvidCodec.h"
#include "PellvidEngine.h"
#include "RoomControl.h"
#include "platform/dynlib.h"
#include "testsupport/TemporaryFolder.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

namespace fs = std::filesystem;
using pellvid::PellvidEngine;
using Bytes = std::vector<std::uint8_t>;
using Planes = std::vector<std::int32_t>;

// A picture with smooth gradients, a bright disc and a moving edge: content a camera could give.
Bytes synthetic(int width, int height, int shift = 0) {
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // A positive shift moves the disc's centre to the right, so a series of shifts gives a
            // moving object.
            const double dx = x - width / 2.0 - shift, dy = y - height / 2.0;
            // Compares squared distances with a radius of a quarter of the height: 36 pixels for
            // QCIF.
            const bool disc = dx * dx + dy * dy < (height / 4.0) * (height / 4.0);
            p[0] = static_cast<std::uint8_t>(disc ? 230 : 40 + 150 * x / width);
            p[1] = static_cast<std::uint8_t>(disc ? 200 : 60 + 120 * y / height);
            // The wave outside the disc moves with shift too, so the background changes as well as
            // the disc.
            p[2] = static_cast<std::uint8_t>(disc ? 60 : 100 + 80 * std::sin((x + shift) / 17.0));
        }
    }
    return rgb;
}

// Converts and expects success, so a refused size shows up here and not as a puzzling coder
// failure later.
Planes planesOf(int width, int height, const Bytes& rgb) {
    Planes planes(static_cast<std::size_t>(width) * height * 3 / 2);
    EXPECT_TRUE(pellvid::rgbToYuv(width, height, rgb.data(), planes.data()));
    return planes;
}

// Codes one picture and returns the bytes that were stored. Each call advances the engine's
// counter, so the order of calls decides which pictures are intra.
Bytes encode(PellvidEngine& engine, const Planes& planes, int capacity = 1 << 20) {
    Bytes out(static_cast<std::size_t>(capacity));
    int count = capacity;
    EXPECT_EQ(engine.Encode(planes.data(), out.data(), &count), 1);
    // Encode reports the full size even when it cut the picture, so the smaller of the two numbers
    // is what the buffer really holds.
    out.resize(static_cast<std::size_t>(std::min(count, capacity)));
    return out;
}

// Peak signal-to-noise ratio in decibels over two buffers of the same, non-zero length. A mean
// squared error of about 65 gives 30 dB; the floor of 1e-9 avoids a division by zero and gives
// about 138 dB for equal pictures.
double psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return 10 * std::log10(255.0 * 255.0 / std::max(sum / static_cast<double>(a.size()), 1e-9));
}

TEST(Pellvid, TheLibraryHandsOutItsObjectForItsIdOnly) {
    std::string error;
    void* library = platform::loadLibrary(PELLVID_FILE, &error);
    ASSERT_NE(library, nullptr) << error;
    auto factory = reinterpret_cast<room::GetPellvidClassObjectFunction>(platform::findSymbol(library, "GetPellvidClassObject"));
    ASSERT_NE(factory, nullptr);
    room::PellvidCodec* codec = nullptr;
    room::RoomGuid other = room::kPellvidCodecId;
    // One changed bit makes a different identifier, which shows that the comparison takes this
    // field into account.
    other.data1 ^= 1;
    EXPECT_EQ(factory(&other, &codec), E_FAIL);
    // A refusal must leave the caller's pointer as it was.
    EXPECT_EQ(codec, nullptr);
    EXPECT_EQ(factory(&room::kPellvidCodecId, nullptr), E_FAIL);
    ASSERT_EQ(factory(&room::kPellvidCodecId, &codec), S_OK);
    ASSERT_NE(codec, nullptr);
    // Through the table: a QCIF picture codes and decodes.
    ASSERT_EQ(codec->Open(0, 5), 1);
    const Bytes rgb = synthetic(176, 144);
    Planes planes(176 * 144 * 3 / 2);
    ASSERT_EQ(codec->RgbToYuv(176, 144, rgb.data(), planes.data()), 1);
    codec->WaitIdle();
    Bytes bits(65536);
    int count = static_cast<int>(bits.size());
    ASSERT_EQ(codec->Encode(planes.data(), bits.data(), &count), 1);
    Bytes back(rgb.size());
    int size = static_cast<int>(back.size());
    // Here count is the coded length from Encode; it can serve as the input length because the
    // return and the ample buffer leave the picture whole.
    ASSERT_EQ(codec->Decode(bits.data(), count, back.data(), &size), 1);
    EXPECT_EQ(size, 176 * 144 * 3);
    EXPECT_EQ(codec->Close(), 0);
    // The table stays callable after Close; it is the engine that refuses, because it is no longer
    // open.
    EXPECT_EQ(codec->Encode(planes.data(), bits.data(), &count), 0) << "closed";
    // The codec table lives inside the library, so codec must not be used from here on.
    platform::freeLibrary(library);
}

// Opens a fresh engine for each case and checks the format twice: by formatSize, and by the source
// format code in a picture it really coded.
TEST(Pellvid, OpenFormatsAndInterval) {
    struct Case {
        int format, interval, result, width, code;
    };
    // The first two cases lie just outside 0 to 4 and must be refused. Interval 2 tests the raise
    // to 5, and 9 shows that a larger one is kept.
    const Case cases[] = {{5, 5, 0, 0, 0}, {-1, 5, 0, 0, 0}, {0, 2, 1, 176, 2}, {1, 5, 1, 352, 3},
                          {2, 5, 1, 704, 4}, {3, 5, 1, 1408, 5}, {4, 9, 1, 128, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        PellvidEngine engine;
        ASSERT_EQ(engine.Open(c.format, c.interval), c.result);
        if (c.result == 0) continue;
        EXPECT_EQ(engine.interval(), std::max(c.interval, 5));
        int width = 0, height = 0;
        ASSERT_TRUE(pellvid::formatSize(c.format, &width, &height));
        EXPECT_EQ(width, c.width);
        const Bytes bits = encode(engine, planesOf(width, height, synthetic(width, height)));
        const auto header = pellvid::readPictureHeader(bits.data(), bits.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->sourceFormat, c.code);
        // The counter starts at 0 on Open, so the first picture must be intra whatever the
        // interval is.
        EXPECT_TRUE(header->intra);
    }
}

// Open returns 1 on an open engine but must keep the first call's format and its interval, raised
// from 2 to 5.
TEST(Pellvid, EveryFifthPictureIsIntraAndASecondOpenChangesNothing) {
    PellvidEngine engine;
    ASSERT_EQ(engine.Open(0, 2), 1);
    ASSERT_EQ(engine.Open(1, 7), 1);  // already open: still QCIF, still every fifth
    EXPECT_EQ(engine.format(), 0);
    EXPECT_EQ(engine.interval(), 5);
    // Twelve pictures reach the intra ones at 0, 5 and 10, so the rhythm is seen to repeat and not
    // just to begin.
    for (int n = 0; n < 12; ++n) {
        SCOPED_TRACE(n);
        const Bytes bits = encode(engine, planesOf(176, 144, synthetic(176, 144, n * 3)));
        const auto header = pellvid::readPictureHeader(bits.data(), bits.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->sourceFormat, 2);
        const bool intra = n % 5 == 0;
        // Two separate sources must agree with the counter: the coding type bit in the stream and
        // the key flag libavcodec sets on the packet.
        EXPECT_EQ(header->intra, intra);
        EXPECT_EQ(engine.lastWasKey(), intra);
    }
}

TEST(Pellvid, EncodeStoresUpToItsCapacityAndReportsTheWholeCount) {
    const Planes planes = planesOf(176, 144, synthetic(176, 144));
    // Two fresh engines code the same planes as their first picture, so their streams can be
    // compared byte for byte. A second picture from one engine would be inter and differ.
    PellvidEngine whole, cut;
    ASSERT_EQ(whole.Open(0, 5), 1);
    ASSERT_EQ(cut.Open(0, 5), 1);
    const Bytes all = encode(whole, planes);
    ASSERT_GT(all.size(), 100u);
    // Twice the capacity used below, filled with a marker: the first 100 bytes must match the
    // whole picture and the last 100 must stay untouched.
    Bytes out(200, 0xEE);
    int count = 100;
    ASSERT_EQ(cut.Encode(planes.data(), out.data(), &count), 1);
    // The full size comes back although only 100 bytes were stored.
    EXPECT_EQ(count, static_cast<int>(all.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), Bytes(all.begin(), all.begin() + 100));
    EXPECT_EQ(Bytes(out.begin() + 100, out.end()), Bytes(100, 0xEE));

    int none = 0;
    EXPECT_EQ(cut.Encode(planes.data(), out.data(), &none), 0);
    // count still holds the positive size from the cut picture, so these calls are refused for
    // their null pointer and not for the capacity.
    EXPECT_EQ(cut.Encode(nullptr, out.data(), &count), 0);
    EXPECT_EQ(cut.Encode(planes.data(), nullptr, &count), 0);
    EXPECT_EQ(cut.Encode(planes.data(), out.data(), nullptr), 0);
}

TEST(Pellvid, DecodeNeedsRoomForTheWholePicture) {
    PellvidEngine coder, decoder;
    ASSERT_EQ(coder.Open(0, 5), 1);
    ASSERT_EQ(decoder.Open(0, 5), 1);
    const Bytes bits = encode(coder, planesOf(176, 144, synthetic(176, 144)));
    Bytes rgb(176 * 144 * 3, 0xEE);
    // One byte short of 176 x 144 x 3 = 76032.
    int size = 176 * 144 * 3 - 1;
    EXPECT_EQ(decoder.Decode(bits.data(), static_cast<int>(bits.size()), rgb.data(), &size), 0);
    // A refusal leaves both the size and the buffer as they were.
    EXPECT_EQ(size, 176 * 144 * 3 - 1);
    EXPECT_EQ(rgb, Bytes(rgb.size(), 0xEE));
    const Bytes next = encode(coder, planesOf(176, 144, synthetic(176, 144, 2)));
    size = 176 * 144 * 3;
    // This picture is inter and needs the one refused above as its reference. It works because
    // Decode gives the picture to the decoder before it looks at the buffer.
    EXPECT_EQ(decoder.Decode(next.data(), static_cast<int>(next.size()), rgb.data(), &size), 1);
    EXPECT_EQ(size, 176 * 144 * 3);
    // size is large enough here, so only the missing RGB buffer can be the cause of the refusal.
    EXPECT_EQ(decoder.Decode(next.data(), static_cast<int>(next.size()), nullptr, &size), 0);
}

// Checks the fixed-point conversion against two references: its own formulas in floating point,
// and libswscale, which shares none of its arithmetic.
TEST(Pellvid, RgbToYuvFollowsItsFormulasAndLibswscale) {
    for (auto [width, height] : {std::pair{176, 144}, std::pair{64, 48}}) {
        SCOPED_TRACE(width);
        // Seeding with the width gives the same noise on each run, so a failure can be repeated.
        std::mt19937 random(width);
        Bytes rgb = synthetic(width, height);
        // Noise replaces the upper half of the picture and the gradients stay below it, so both
        // abrupt and smooth content are measured.
        for (std::size_t i = 0; i < rgb.size() / 2; ++i) rgb[i] = static_cast<std::uint8_t>(random());  // noise too
        const Planes planes = planesOf(width, height, rgb);
        const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
        // The planes follow each other without gaps: w x h luma samples, then Cb and Cr with a
        // quarter of that each.
        const std::int32_t* cb = planes.data() + w * h;
        const std::int32_t* cr = cb + w * h / 4;
        // The formulas in double precision.
        int worst = 0;
        for (std::size_t y = 0; y < h; y += 2) {
            for (std::size_t x = 0; x < w; x += 2) {
                double cbSum = 0, crSum = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    // k runs through the 2 x 2 block: k / 2 picks the row and k % 2 the column, so
                    // k = 2 is the lower left pixel.
                    const std::size_t at = (y + k / 2) * w + x + k % 2;
                    const double r = rgb[at * 3], g = rgb[at * 3 + 1], b = rgb[at * 3 + 2];
                    const double luma = (65.481 * r + 128.553 * g + 24.966 * b) / 256 + 16;
                    // Rounding the difference up makes the limit below strict: an error of 1.01
                    // counts as 2 and fails, while plain rounding, at most 0.5 off, counts as 1.
                    worst = std::max(worst, static_cast<int>(std::ceil(std::abs(planes[at] - luma))));
                    cbSum += (112 * b - 74.203 * g - 37.797 * r) / 256 + 128;
                    crSum += (112 * r - 93.786 * g - 18.214 * b) / 256 + 128;
                }
                const std::size_t c = (y / 2) * (w / 2) + x / 2;
                worst = std::max(worst, static_cast<int>(std::ceil(std::abs(cb[c] - cbSum / 4))));
                worst = std::max(worst, static_cast<int>(std::ceil(std::abs(cr[c] - crSum / 4))));
            }
        }
        EXPECT_LE(worst, 1);

        // libswscale's BT.601 rgb24 to yuv444p, then the 2 x 2 mean.
        SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV444P,
                                         SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT, nullptr,
                                         nullptr, nullptr);
        ASSERT_NE(sws, nullptr);
        // Chroma at full resolution lets the test form the 2 x 2 means itself, so libswscale's own
        // way of reducing chroma plays no part.
        std::vector<std::uint8_t> out[3];
        std::uint8_t* dst[3];
        int dstStride[3];
        for (int p = 0; p < 3; ++p) {
            out[p].resize(w * h);
            dst[p] = out[p].data();
            dstStride[p] = width;
        }
        const std::uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {width * 3};
        sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
        sws_freeContext(sws);
        int worstSws = 0;
        for (std::size_t y = 0; y < h; y += 2) {
            for (std::size_t x = 0; x < w; x += 2) {
                int cbSum = 0, crSum = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    const std::size_t at = (y + k / 2) * w + x + k % 2;
                    worstSws = std::max(worstSws, std::abs(planes[at] - out[0][at]));
                    cbSum += out[1][at];
                    crSum += out[2][at];
                }
                // Two pixels each way share one chroma sample: in a 64-wide picture, x = 6 and y =
                // 4 give 2 x 32 + 3 = 67.
                const std::size_t c = (y / 2) * (w / 2) + x / 2;
                // The test's mean is an integer one, rounded, as a sample of the planes is.
                worstSws = std::max(worstSws, std::abs(cb[c] - (cbSum + 2) / 4));
                // Adding 2 before dividing by 4 rounds to the nearest integer: a sum of 514 gives
                // 129, where plain division would give 128.
                worstSws = std::max(worstSws, std::abs(cr[c] - (crSum + 2) / 4));
            }
        }
        // One step is allowed because libswscale has rounded each pixel's chroma before the mean
        // is taken.
        EXPECT_LE(worstSws, 1);
    }
}

TEST(Pellvid, RgbToYuvRefusesSizesItCannotCode) {
    // The buffers hold more than the largest size tried, so a size wrongly accepted would still
    // stay inside them and fail as an expectation.
    const Bytes rgb(1410 * 1154 * 3, 0);
    Planes planes(1410 * 1154 * 3 / 2);
    // Covers zero, negative, odd width, odd height, and an even size just past the limit in each
    // direction.
    for (auto [width, height] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-2, 2}, std::pair{3, 2}, std::pair{2, 3},
                                 std::pair{1410, 1152}, std::pair{1408, 1154}}) {
        EXPECT_FALSE(pellvid::rgbToYuv(width, height, rgb.data(), planes.data())) << width << "x" << height;
    }
    // The largest and the smallest accepted sizes, so both ends of the range are tested from
    // inside too.
    EXPECT_TRUE(pellvid::rgbToYuv(1408, 1152, rgb.data(), planes.data()));
    EXPECT_TRUE(pellvid::rgbToYuv(2, 2, rgb.data(), planes.data()));
}

TEST(Pellvid, YuvToRgbFollowsItsFormulas) {
    // Sizes around the pieces the conversion works in (128 pixels: QCIF's 176 ends in a part piece),
    // planes with rows longer than the picture as libavcodec's are, and odd last rows of chroma.
    struct Case {
        // Width 130 leaves a rest of just two pixels after a piece of 128, and its height of 2
        // gives a single chroma row. The strides 192 and 1440 are wider than their pictures.
        int width, height, yStride, chromaStride;
    } cases[] = {{32, 16, 32, 16}, {176, 144, 192, 96}, {1408, 4, 1440, 720}, {130, 2, 130, 65}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Bytes y(static_cast<std::size_t>(c.yStride) * c.height), cb(static_cast<std::size_t>(c.chromaStride) * c.height / 2),
            cr(cb.size());
        for (auto* plane : {&y, &cb, &cr}) {
            // Random samples include combinations that no RGB colour produces, so the clamping at
            // both ends gets used.
            for (auto& v : *plane) v = static_cast<std::uint8_t>(random());
        }
        // Three bytes beyond the picture, one pixel's worth, hold a marker to catch a write past
        // the end.
        Bytes rgb(static_cast<std::size_t>(c.width) * c.height * 3 + 3, 0xA5);
        pellvid::yuvToRgb(c.width, c.height, y.data(), c.yStride, cb.data(), c.chromaStride, cr.data(), c.chromaStride,
                          rgb.data());
        int worst = 0;
        for (int row = 0; row < c.height; ++row) {
            for (int col = 0; col < c.width; ++col) {
                const double luma = 1.164 * (y[row * c.yStride + col] - 16);
                // Dividing row and column by 2 gives the four pixels of a block the same chroma
                // pair.
                const double u = cb[(row / 2) * c.chromaStride + col / 2] - 128.0;
                const double v = cr[(row / 2) * c.chromaStride + col / 2] - 128.0;
                const double want[3] = {luma + 1.596 * v, luma - 0.813 * v - 0.392 * u, luma + 2.017 * u};
                for (int k = 0; k < 3; ++k) {
                    // The exact result is clamped before comparing, as the conversion's output is;
                    // otherwise a value such as 300 would count as an error of 45.
                    const double clamped = std::clamp(want[k], 0.0, 255.0);
                    const std::size_t at = (static_cast<std::size_t>(row) * c.width + col) * 3 + k;
                    worst = std::max(worst, static_cast<int>(std::ceil(std::abs(rgb[at] - clamped))));
                }
            }
        }
        EXPECT_LE(worst, 1);
        EXPECT_EQ(rgb[rgb.size() - 3], 0xA5) << "nothing written past the picture";
    }
}

// Takes pictures from RGB to planes, through coder and decoder, and back to RGB, so the figure
// includes the loss of both colour conversions and of the halved chroma as well as the
// quantiser's.
TEST(Pellvid, RoundTripsReachThirtyDecibels) {
    for (int format : {0, 1}) {
        int width = 0, height = 0;
        ASSERT_TRUE(pellvid::formatSize(format, &width, &height));
        // Separate engines, so the decoder knows only what the stream tells it.
        PellvidEngine coder, decoder;
        ASSERT_EQ(coder.Open(format, 5), 1);
        ASSERT_EQ(decoder.Open(format, 5), 1);
        // Starts above the limit tested below, and is lowered to the worst picture of the series.
        double least = 100;
        for (int n = 0; n < 7; ++n) {  // intra, inters, intra, inter
            const Bytes rgb = synthetic(width, height, n * 2);
            const Bytes bits = encode(coder, planesOf(width, height, rgb));
            Bytes back(rgb.size());
            int size = static_cast<int>(back.size());
            // Stops at the first failure, because the inter pictures after it would lack their
            // reference.
            ASSERT_EQ(decoder.Decode(bits.data(), static_cast<int>(bits.size()), back.data(), &size), 1) << n;
            least = std::min(least, psnr(rgb, back));
        }
        EXPECT_GE(least, 30.0) << width << "x" << height;
        std::printf("round trip %dx%d: at least %.2f dB PSNR over 7 pictures\n", width, height, least);
    }
}

TEST(Pellvid, BadStreamsGiveNothingAndTheDecoderFollowsTheSize) {
    PellvidEngine qcif, cif, decoder;
    ASSERT_EQ(qcif.Open(0, 5), 1);
    ASSERT_EQ(cif.Open(1, 5), 1);
    ASSERT_EQ(decoder.Open(0, 5), 1);
    // Large enough for CIF, so that both sizes below fit and a refusal cannot come from the
    // capacity.
    Bytes rgb(352 * 288 * 3);
    int size = static_cast<int>(rgb.size());
    const Bytes small = encode(qcif, planesOf(176, 144, synthetic(176, 144)));
    ASSERT_EQ(decoder.Decode(small.data(), static_cast<int>(small.size()), rgb.data(), &size), 1);
    EXPECT_EQ(size, 176 * 144 * 3);
    const Bytes large = encode(cif, planesOf(352, 288, synthetic(352, 288)));
    // The QCIF decode set size to 76032, which would be too small for the CIF picture, so the
    // capacity is restored.
    size = static_cast<int>(rgb.size());
    // The decoder was opened for QCIF; the stream's own header makes it change to CIF.
    ASSERT_EQ(decoder.Decode(large.data(), static_cast<int>(large.size()), rgb.data(), &size), 1);
    EXPECT_EQ(size, 352 * 288 * 3);

    // Extended types and codes without a size are refused by the header alone.
    for (int code : {0, 6, 7}) {
        Bytes forged = small;
        // The format code occupies bits 35 to 37 of the picture, which are the bits 0x1C of byte
        // 4. Code 6, for example, puts 0x18 there and leaves the neighbouring bits alone.
        forged[4] = static_cast<std::uint8_t>((forged[4] & ~0x1C) | code << 2);
        ASSERT_EQ(pellvid::readPictureHeader(forged.data(), forged.size())->sourceFormat, code);
        Bytes untouched(rgb.size(), 0xEE);
        size = static_cast<int>(untouched.size());
        EXPECT_EQ(decoder.Decode(forged.data(), static_cast<int>(forged.size()), untouched.data(), &size), 0);
        EXPECT_EQ(untouched, Bytes(untouched.size(), 0xEE));
    }
    // Four bytes are 32 bits, fewer than the 39 the reader asks for.
    EXPECT_FALSE(pellvid::readPictureHeader(small.data(), 4));
    // One byte further on, the start code's leading zeros are too few and the match fails.
    EXPECT_FALSE(pellvid::readPictureHeader(large.data() + 1, large.size() - 1));

    // Random streams behind a valid header, and cut pictures: no crash, and a refusal writes nothing.
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        // Six bytes are 48 bits, which cover the 39 that the header reader checks, so the random
        // part begins only after them.
        Bytes bits(small.begin(), small.begin() + 6);
        bits.resize(6 + random() % 400);
        for (std::size_t k = 6; k < bits.size(); ++k) bits[k] = static_cast<std::uint8_t>(random());
        // Odd rounds use the start of a real picture instead, cut anywhere from one byte up to its
        // full length.
        if (i % 2 == 1) bits.assign(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(random() % small.size() + 1));
        Bytes out(rgb.size(), 0xEE);
        size = static_cast<int>(out.size());
        // The same decoder takes all 200 inputs, so state left by a bad stream is carried into the
        // next round.
        const int result = decoder.Decode(bits.data(), static_cast<int>(bits.size()), out.data(), &size);
        if (result == 0) {
            // The decoder has pictures from earlier rounds behind it; an untouched buffer shows
            // that none of them is handed out in place of the refused one.
            EXPECT_EQ(out, Bytes(out.size(), 0xEE)) << "stale picture from input " << i;
        } else {
            // A damaged stream may still yield a picture, so only its size is checked here: whole
            // pixels of three bytes.
            EXPECT_EQ(size % 3, 0);
        }
    }
}

// Watches the codec through the test's own pointer while Roomlink opens and closes it. The library
// has one codec object for the process, so what Start and Stop do to it shows in whether Encode
// works.
TEST(Pellvid, RoomlinkOpensItAtStartAndClosesItAtStop) {
    // Declared first and so destroyed last, after the libraries copied into it have been released.
    testsupport::TemporaryFolder folder;
    fs::copy_file(ROOMLINK_FILE, folder.path() / "Roomlink.dll");
    fs::copy_file(PELLVID_FILE, folder.path() / "Pellvid.dll");
    void* codecLibrary = platform::loadLibrary(folder.path() / "Pellvid.dll");
    ASSERT_NE(codecLibrary, nullptr);
    auto factory = reinterpret_cast<room::GetPellvidClassObjectFunction>(platform::findSymbol(codecLibrary, "GetPellvidClassObject"));
    room::PellvidCodec* codec = nullptr;
    ASSERT_EQ(factory(&room::kPellvidCodecId, &codec), S_OK);
    const Planes planes = planesOf(176, 144, synthetic(176, 144));
    Bytes bits(65536);
    int count = static_cast<int>(bits.size());
    // Shows that the codec begins closed, so the success after Start can be credited to Start.
    EXPECT_EQ(codec->Encode(planes.data(), bits.data(), &count), 0) << "not open before Start";

    std::string error;
    void* roomlink = platform::loadLibrary(folder.path() / "Roomlink.dll", &error);
    ASSERT_NE(roomlink, nullptr) << error;
    auto getControl = reinterpret_cast<room::GetClassroomCtrlObjectFunction>(platform::findSymbol(roomlink, "GetClassroomCtrlObject"));
    room::RoomControl* control = nullptr;
    ASSERT_EQ(getControl(room::kRoomControlId, &control), S_OK);
    // The callback does nothing, as this test doesn't look at notifications.
    ASSERT_EQ(control->SetNotifyCallback([](int, std::intptr_t, std::intptr_t, std::intptr_t) {}, 0), 1);
    ASSERT_EQ(control->Start(0), 1);
    count = static_cast<int>(bits.size());
    EXPECT_EQ(codec->Encode(planes.data(), bits.data(), &count), 1) << "opened for QCIF by Start";
    // Source format 2 is QCIF, the size the planes were made for; another format would have Encode
    // read a different number of samples.
    EXPECT_EQ(pellvid::readPictureHeader(bits.data(), static_cast<std::size_t>(count))->sourceFormat, 2);
    control->Stop();
    // The successful Encode replaced count with the picture's size, so the capacity is set again;
    // the refusal must come from the closed codec.
    count = static_cast<int>(bits.size());
    EXPECT_EQ(codec->Encode(planes.data(), bits.data(), &count), 0) << "closed by Stop";
    // Roomlink goes first, while the codec library it used is still loaded through the test's own
    // handle.
    platform::freeLibrary(roomlink);
    platform::freeLibrary(codecLibrary);
}

}  // namespace
