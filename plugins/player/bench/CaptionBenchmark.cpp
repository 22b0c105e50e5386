// Parsing a 1 MB caption text beside splitting the same text into lines with memchr: the parser's cost
// as a ratio of the least any line-by-line reading costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Captions.h"

namespace {

// Builds two header lines and then caption lines until the text reaches 1048576 bytes; the size is
// tested before each append, so the last line is whole and may run past that.
std::string captionText() {
    std::string text = "[NAME:Benchmark]\n[OWNER:someone]\n";
    char line[96];
    for (int i = 0; text.size() < (1u << 20); ++i) {
        // Each stamp is a hundredth of a second after the one before: i = 6150 gives [01:01.50].
        std::snprintf(line, sizeof line, "[%02d:%02d.%02d]This is caption line number %d of the lesson\n", i / 6000,
                      i / 100 % 60, i % 100, i);
        text += line;
    }
    return text;
}

// The text is built before the timed loop, so its cost is not measured. The entries and course
// objects are reused from one iteration to the next.
void BM_ParseCaptions(benchmark::State& state) {
    const std::string text = captionText();
    std::vector<lessonplayer::LrcEntry> entries;
    lessonplayer::CourseInfo course;
    for (auto _ : state) {
        lessonplayer::parseCaptions(text, entries, course);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseCaptions);

void BM_MemchrLines(benchmark::State& state) {
    const std::string text = captionText();
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* at = text.data();
        const char* end = at + text.size();
        while (at < end) {
            const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
            // A last line without a newline moves to the end, which stops the loop and still
            // counts the line.
            at = found ? static_cast<const char*>(found) + 1 : end;
            ++lines;
        }
        // Using the count keeps the compiler from removing the scan.
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MemchrLines);

}  // namespace

BENCHMARK_MAIN();
