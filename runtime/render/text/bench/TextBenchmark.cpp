// Text costs, each beside the bound it is judged against: drawing a 1,000-character GBK paragraph from
// the glyph cache against an opaque blit of the same pixel area, and laying out a 100 KB text again
// after one typed character against a plain scan of its bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <time.h>
#include <vector>

#include "render/graphics/Graphics.h"
#include "render/surfaces/MemGraph.h"
#include "render/text/GlyphCache.h"
#include "render/text/TextLayout.h"

namespace {

// 1,000 characters: Chinese and Latin mixed, 40 characters (640 pixels at 8 x 16) to a line.
std::string paragraph() {
    std::string text;
    const char* words[] = {"中文", "text", "学习", "English", "课堂", "好"};
    int characters = 0;
    for (int i = 0; characters < 1000; ++i) {
        const std::string word = words[i % 6];
        const int n = word[0] & 0x80 ? static_cast<int>(word.size()) / 2 : static_cast<int>(word.size());
        if (characters + n > 1000) {
            text += std::string(static_cast<std::size_t>(1000 - characters), 'x');
            break;
        }
        text += word;
        characters += n;
        if (characters % 40 < n) text += "\n";
    }
    return text;
}

constexpr int kWidth = 640;
constexpr int kHeight = 25 * 18 + 16;

void BM_DrawCachedGbkParagraph(benchmark::State& state) {
    installTextDrawing();
    SurfacePtr target(createMemGraph(kWidth, kHeight));
    target->font(8, 16, -1, 0, 0, "宋体", -1, -1, 0);
    const std::string text = paragraph();
    target->drawString(text.c_str(), -1, 0x202020, 0, 0, 0, 8, 16, 0, 2, false, kWidth, 0, 0);  // fills the cache
    for (auto _ : state) {
        target->drawString(text.c_str(), -1, 0x202020, 0, 0, 0, 8, 16, 0, 2, false, kWidth, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DrawCachedGbkParagraph);

void BM_OpaqueBlitOfTheSameArea(benchmark::State& state) {
    SurfacePtr source(createMemGraph(kWidth, kHeight));
    SurfacePtr target(createMemGraph(kWidth, kHeight));
    source->fillRect(0, 0, kWidth, kHeight, 0x123456, 0);
    for (auto _ : state) {
        source->drawTo(0, 0, 0, target.get(), nullptr, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpaqueBlitOfTheSameArea);

// Both in one run, in turn, each timed by the thread's processor time so that time spent preempted on
// a busy machine counts for neither. x_blit: the paragraph's median time over the blit's.
void BM_ParagraphBesideOpaqueBlit(benchmark::State& state) {
    installTextDrawing();
    SurfacePtr target(createMemGraph(kWidth, kHeight));
    target->font(8, 16, -1, 0, 0, "宋体", -1, -1, 0);
    const std::string text = paragraph();
    target->drawString(text.c_str(), -1, 0x202020, 0, 0, 0, 8, 16, 0, 2, false, kWidth, 0, 0);  // fills the cache
    SurfacePtr source(createMemGraph(kWidth, kHeight));
    SurfacePtr blitTarget(createMemGraph(kWidth, kHeight));
    source->fillRect(0, 0, kWidth, kHeight, 0x123456, 0);
    auto seconds = [](auto&& operation) {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        operation();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    };
    auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> ours, blits;
    for (auto _ : state) {
        const double took = seconds([&] {
            target->drawString(text.c_str(), -1, 0x202020, 0, 0, 0, 8, 16, 0, 2, false, kWidth, 0, 0);
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(took);
        ours.push_back(took);
        blits.push_back(seconds([&] {
            source->drawTo(0, 0, 0, blitTarget.get(), nullptr, 0, 0, nullptr);
            benchmark::ClobberMemory();
        }));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["x_blit"] = median(ours) / median(blits);
}
BENCHMARK(BM_ParagraphBesideOpaqueBlit)->UseManualTime();

class BenchHost : public TextHost {
public:
    int hostClientWidth() override { return 640; }
    int hostClientHeight() override { return 480; }
    void hostResize(int, int) override {}
    void hostPlaceCaret(int, int, int, int) override {}
    bool hostIsEdit() override { return true; }
    int hostAlpha() override { return 0; }
    int hostColour() override { return 0; }
};

std::string hundredKilobytes() {
    std::string text;
    while (text.size() < 100 * 1024) text += "学习English的课堂, a line of text.\r\n";
    return text;
}

void BM_RelayoutAfterOneTypedCharacter(benchmark::State& state) {
    BenchHost host;
    TextLayout layout(&host);
    layout.fixedSize = true;
    layout.autoenter = state.range(0) != 0;
    layout.focused = true;
    layout.setText(hundredKilobytes().c_str());
    layout.caretIndex = 50 * 1024;
    for (auto _ : state) {
        layout.typeChar('a');
        benchmark::DoNotOptimize(layout.lineCount);
    }
}
BENCHMARK(BM_RelayoutAfterOneTypedCharacter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlainByteScanOf100KB(benchmark::State& state) {
    const std::string text = hundredKilobytes();
    for (auto _ : state) {
        int lines = 0;
        for (char c : text) lines += c == '\n';
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_PlainByteScanOf100KB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
