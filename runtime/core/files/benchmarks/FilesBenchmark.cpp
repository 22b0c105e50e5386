// Checksum throughput next to zlib's crc32 and memcpy, and reads of a pack entry next to pread of
// the same bytes on a file kept open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <time.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "core/files/Checksum.h"
#include "../tests/ChecksumReference.h"
#include "core/files/PackData.h"

namespace {

std::vector<char> randomBytes(std::size_t count) {
    std::mt19937 random(1);
    std::vector<char> bytes(count);
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

template <typename Operation>
double seconds(Operation&& operation) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    operation();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// Ours beside crc32 and the plain byte loop on the same bytes, in alternating calls so all three see
// the same machine load (timed by the thread's processor time, so preemption counts for none);
// x_crc32 and x_plain are the ratios of our median time to theirs.
void BM_FileChecksum(benchmark::State& state) {
    auto bytes = randomBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<double> ours, crc, plain;
    for (auto _ : state) {
        const double took = seconds([&] { benchmark::DoNotOptimize(files::checksumOf(bytes.data(), bytes.size())); });
        state.SetIterationTime(took);
        ours.push_back(took);
        crc.push_back(seconds([&] {
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        }));
        plain.push_back(seconds([&] { benchmark::DoNotOptimize(files_test::plainFold(bytes.data(), bytes.size())); }));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["x_crc32"] = median(ours) / median(crc);
    state.counters["x_plain"] = median(ours) / median(plain);
}
BENCHMARK(BM_FileChecksum)->Arg(1 << 20)->UseManualTime();

void BM_ZlibCrc32(benchmark::State& state) {
    auto bytes = randomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20);

void BM_Memcpy(benchmark::State& state) {
    auto bytes = randomBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<char> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20);

struct PackFixture {
    std::filesystem::path folder;
    std::filesystem::path plain;
    files::PackData* pack = nullptr;
    std::size_t size;

    explicit PackFixture(std::size_t entrySize) : size(entrySize) {
        folder = std::filesystem::temp_directory_path() / ("qel_files_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        plain = folder / "entry.bin";
        auto bytes = randomBytes(entrySize);
        std::ofstream(plain, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        pack = new files::PackData((folder / "bench.zpk").string());
        pack->addFile(plain.string(), std::string_view("entry.bin"));
    }
    ~PackFixture() {
        delete pack;
        std::filesystem::remove_all(folder);
    }
};

void BM_PackEntryRead(benchmark::State& state) {
    PackFixture fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto bytes = fixture.pack->readEntry("entry.bin");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackEntryRead)->Arg(4 << 10)->Arg(1 << 20);

void BM_PreadOpenFile(benchmark::State& state) {
    PackFixture fixture(static_cast<std::size_t>(state.range(0)));
    int descriptor = ::open(fixture.plain.c_str(), O_RDONLY);
    std::vector<char> buffer(fixture.size + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::pread(descriptor, buffer.data(), fixture.size, 0));
    }
    ::close(descriptor);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PreadOpenFile)->Arg(4 << 10)->Arg(1 << 20);

// The same pread on the pack file itself, at the entry's place: the page cache may hold the two files
// in pages of different sizes (they were written differently), which the plain file's figure includes.
void BM_PreadOpenPack(benchmark::State& state) {
    PackFixture fixture(static_cast<std::size_t>(state.range(0)));
    auto entry = fixture.pack->findEntry("entry.bin");
    int descriptor = ::open((fixture.folder / "bench.zpk").c_str(), O_RDONLY);
    std::vector<char> buffer(fixture.size + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::pread(descriptor, buffer.data(), fixture.size, entry ? entry->offset : 0));
    }
    ::close(descriptor);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PreadOpenPack)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
