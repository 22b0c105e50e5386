// The blitter's hot paths on 800 x 600 surfaces, each beside the plain memory copy or fill of the same
// bytes and beside pixman's r5g6b5 composite of the same operation.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <time.h>
#include <vector>

#include "render/surfaces/MemGraph.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr std::uint16_t kKey = 0xF81F;

struct Scene {
    SurfacePtr source;
    SurfacePtr target;
    pixman_image_t* pixmanSource = nullptr;
    pixman_image_t* pixmanTarget = nullptr;
    pixman_image_t* keyMask = nullptr;
    std::vector<std::uint32_t> maskBits;

    Scene() : source(createMemGraph(kWidth, kHeight)), target(createMemGraph(kWidth, kHeight)) {
        std::mt19937 random(1);
        const int maskStride = ((kWidth + 31) / 32) * 4;
        maskBits.assign(static_cast<std::size_t>(maskStride / 4 * kHeight), 0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // About a quarter of the picture is key colour, in short stretches as in skin pictures.
                const bool key = ((x / 7 + y / 5) % 4) == 0;
                std::uint16_t value = static_cast<std::uint16_t>(random() | 0x0821);
                if (value == kKey) value = 0x1234;
                source->pixels()[y * kWidth + x] = key ? kKey : value;
                target->pixels()[y * kWidth + x] = static_cast<std::uint16_t>(random());
                if (!key) maskBits[static_cast<std::size_t>(y * maskStride / 4 + x / 32)] |= 1u << (x % 32);
            }
        }
        pixmanSource = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight,
                                                reinterpret_cast<std::uint32_t*>(source->pixels()), kWidth * 2);
        pixmanTarget = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight,
                                                reinterpret_cast<std::uint32_t*>(target->pixels()), kWidth * 2);
        keyMask = pixman_image_create_bits(PIXMAN_a1, kWidth, kHeight, maskBits.data(), maskStride);
    }
    ~Scene() {
        pixman_image_unref(pixmanSource);
        pixman_image_unref(pixmanTarget);
        pixman_image_unref(keyMask);
    }
    std::size_t bytes() const { return static_cast<std::size_t>(kWidth) * kHeight * 2u; }
};

void finish(benchmark::State& state, const Scene& scene) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(scene.bytes()));
}

// --- plain memory ---

void Memcpy(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        std::memcpy(scene.target->pixels(), scene.source->pixels(), scene.bytes());
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

void Memset(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        std::memset(scene.target->pixels(), 0x5A, scene.bytes());
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

// --- ours ---

// One whole-surface blit: key colour of the source (-1 none), the opaque flag, the transparency
// percentage (negative: the effects) and whether the source is first packed into runs.
void Blit(benchmark::State& state, int key, int opaque, int alpha, bool runs) {
    Scene scene;
    scene.source->setKeyColor565(key);
    if (runs) {
        scene.source->buildRuns(0);
    }
    for (auto _ : state) {
        scene.source->drawTo2(0, 0, scene.target.get(), nullptr, opaque, alpha, nullptr);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

// Row by row: the rectangle is one column narrower than the surfaces, so no single block copy.
void OpaqueBlitRows(benchmark::State& state) {
    Scene scene;
    int rect[4] = {1, 0, kWidth, kHeight};
    for (auto _ : state) {
        scene.source->drawTo2(0, 0, scene.target.get(), rect, 1, 0, nullptr);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

void ScaledBlit(benchmark::State& state) {
    Scene scene;
    scene.source->setKeyColor565(-1);
    BITADJUST adjust;
    adjust.scaleX = 1.5f;
    adjust.scaleY = 1.5f;
    int rect[4] = {0, 0, kWidth * 2 / 3, kHeight * 2 / 3};
    for (auto _ : state) {
        scene.source->drawTo2(0, 0, scene.target.get(), rect, 0, 0, &adjust);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

void SolidFill(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.target->fillRect(0, 0, kWidth, kHeight, RGB(0x12, 0x34, 0x56), 0);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

// --- ours beside the anchor, in alternating calls so both see the same machine load; timed by the
// thread's processor time, so time spent preempted on a busy machine counts for neither ---

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double seconds(void (*operation)(Scene&), Scene& scene) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    operation(scene);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// ratio: our median time over the anchor's for the same bytes.
void Beside(benchmark::State& state, void (*ours)(Scene&), void (*anchor)(Scene&), const char* ratioName) {
    Scene scene;
    scene.source->setKeyColor565(kKey);
    std::vector<double> ourTimes, anchorTimes;
    for (auto _ : state) {
        const double took = seconds(ours, scene);
        state.SetIterationTime(took);
        ourTimes.push_back(took);
        anchorTimes.push_back(seconds(anchor, scene));
    }
    finish(state, scene);
    state.counters[ratioName] = median(ourTimes) / median(anchorTimes);
}

void keyedBlitOnce(Scene& scene) {
    scene.source->drawTo2(0, 0, scene.target.get(), nullptr, 0, 0, nullptr);
    benchmark::ClobberMemory();
}
void memcpyOnce(Scene& scene) {
    std::memcpy(scene.target->pixels(), scene.source->pixels(), scene.bytes());
    benchmark::ClobberMemory();
}
void solidFillOnce(Scene& scene) {
    scene.target->fillRect(0, 0, kWidth, kHeight, RGB(0x12, 0x34, 0x56), 0);
    benchmark::ClobberMemory();
}
void memsetOnce(Scene& scene) {
    std::memset(scene.target->pixels(), 0x5A, scene.bytes());
    benchmark::ClobberMemory();
}

// The 50 % and an uneven blend of the keyed picture, as translucent panels are drawn.
void halfBlendOnce(Scene& scene) {
    scene.source->drawTo2(0, 0, scene.target.get(), nullptr, 0, 50, nullptr);
    benchmark::ClobberMemory();
}
void blend30Once(Scene& scene) {
    scene.source->drawTo2(0, 0, scene.target.get(), nullptr, 0, 30, nullptr);
    benchmark::ClobberMemory();
}

void KeyedBlitBesideMemcpy(benchmark::State& state) { Beside(state, keyedBlitOnce, memcpyOnce, "x_memcpy"); }
void SolidFillBesideMemset(benchmark::State& state) { Beside(state, solidFillOnce, memsetOnce, "x_memset"); }
void HalfBlendBesideMemcpy(benchmark::State& state) { Beside(state, halfBlendOnce, memcpyOnce, "x_memcpy"); }
void Blend30BesideMemcpy(benchmark::State& state) { Beside(state, blend30Once, memcpyOnce, "x_memcpy"); }

// --- pixman ---

void PixmanCopy(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, scene.pixmanSource, nullptr, scene.pixmanTarget, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

void PixmanKeyed(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, scene.pixmanSource, scene.keyMask, scene.pixmanTarget, 0, 0, 0, 0,
                                 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

void PixmanBlend(benchmark::State& state, std::uint16_t alpha) {
    Scene scene;
    const pixman_color_t colour{0, 0, 0, alpha};
    pixman_image_t* mask = pixman_image_create_solid_fill(&colour);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, scene.pixmanSource, mask, scene.pixmanTarget, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    finish(state, scene);
}
void PixmanHalfBlend(benchmark::State& state) { PixmanBlend(state, 0x8000); }
void PixmanBlend30(benchmark::State& state) { PixmanBlend(state, 0xB333); }

void PixmanAdd(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_ADD, scene.pixmanSource, nullptr, scene.pixmanTarget, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

void PixmanScaled(benchmark::State& state) {
    Scene scene;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(1 / 1.5), pixman_double_to_fixed(1 / 1.5));
    pixman_image_set_transform(scene.pixmanSource, &transform);
    pixman_image_set_filter(scene.pixmanSource, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, scene.pixmanSource, nullptr, scene.pixmanTarget, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

void PixmanFill(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        pixman_fill(reinterpret_cast<std::uint32_t*>(scene.target->pixels()), kWidth * 2 / 4, 16, 0, 0, kWidth,
                    kHeight, 0x11AA);
        benchmark::ClobberMemory();
    }
    finish(state, scene);
}

}  // namespace

BENCHMARK(Memcpy);
BENCHMARK_CAPTURE(Blit, OpaqueBlit, -1, 1, 0, false);
BENCHMARK(OpaqueBlitRows);
BENCHMARK(PixmanCopy);
BENCHMARK_CAPTURE(Blit, KeyedBlit, kKey, 0, 0, false);
BENCHMARK_CAPTURE(Blit, KeyedBlitRuns, kKey, 0, 0, true);
BENCHMARK(PixmanKeyed);
BENCHMARK_CAPTURE(Blit, HalfBlend, -1, 0, 50, false);
BENCHMARK(PixmanHalfBlend);
BENCHMARK_CAPTURE(Blit, Blend30, -1, 0, 30, false);
BENCHMARK(PixmanBlend30);
BENCHMARK_CAPTURE(Blit, Additive, -1, 0, -1, false);
BENCHMARK(PixmanAdd);
BENCHMARK(ScaledBlit);
BENCHMARK(PixmanScaled);
BENCHMARK(Memset);
BENCHMARK(SolidFill);
BENCHMARK(PixmanFill);
BENCHMARK(KeyedBlitBesideMemcpy)->UseManualTime();
BENCHMARK(SolidFillBesideMemset)->UseManualTime();
BENCHMARK(HalfBlendBesideMemcpy)->UseManualTime();
BENCHMARK(Blend30BesideMemcpy)->UseManualTime();

BENCHMARK_MAIN();
