// A page picture of 800 x 600 turned into the runtime's RGB565 pixels, beside a plain copy of the
// same picture (its 32-bit pixels), which is the floor for any pass over it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qel2ex/WebRules.h"

namespace {

constexpr std::size_t kPixels = 800u * 600u;

std::vector<std::uint32_t> picture() {
    std::vector<std::uint32_t> pixels(kPixels);
    std::uint32_t seed = 12345;
    for (std::uint32_t& p : pixels) {
        seed = seed * 1103515245u + 12345u;
        p = seed >> 8;
    }
    return pixels;
}

void convertToRgb565(benchmark::State& state) {
    const std::vector<std::uint32_t> source = picture();
    std::vector<std::uint16_t> destination(kPixels);
    for (auto _ : state) {
        qel2ex::pixelsToRgb565(source.data(), destination.data(), kPixels);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 4);
}
BENCHMARK(convertToRgb565);

void copyWithMemcpy(benchmark::State& state) {
    const std::vector<std::uint32_t> source = picture();
    std::vector<std::uint32_t> destination(kPixels);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kPixels * 4);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 4);
}
BENCHMARK(copyWithMemcpy);

}  // namespace

BENCHMARK_MAIN();
