// The line layout of a 10,000-character document (GBK and ASCII, three fonts, a break every 80
// characters, 400 pixels wide) beside the limit: a plain loop over the same characters' advances that
// wraps at the same width.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/items/Child.h"
#include "richtext/Character.h"
#include "richtext/Typeset.h"

namespace {

// Measures a full relayout of a large document and, for comparison, a bare wrapping loop over the
// same child sizes. Both benchmarks build the same document before timing starts and take it apart
// afterwards in the same order: children, __tidy, del, delete.
constexpr int kCharacters = 10000;
constexpr int kWidth = 400;

Typeset* buildDocument() {
    auto* t = new Typeset();
    t->setSize(kWidth + 4, 100000);
    const int heights[3] = {12, 16, 20};
    int made = 0;
    // Each round adds up to 40 pieces in one font, so the heights 12, 16 and 20 take turns and
    // lines mix them.
    for (int run = 0; made < kCharacters; ++run) {
        t->setFont("Arial", -1, heights[run % 3], false, false);
        std::string text;
        for (int i = 0; i < 40 && made < kCharacters; ++i, ++made) {
            // A break counts as one piece although it is two bytes: 79 characters, then the break.
            if (made % 80 == 79) text += "\r\n";
            else if (made % 3 == 0) text += "\xC4\xE3";
            else text += static_cast<char>('a' + made % 26);
        }
        t->appentString(text.data());
    }
    return t;
}

void BM_TypesetLayout(benchmark::State& state) {
    Typeset* t = buildDocument();
    for (auto _ : state) {
        t->adjustChildsPos();
        // Uses the result, so the compiler can't drop the work as unused.
        benchmark::DoNotOptimize(t->getTotalHeight());
    }
    state.counters["lines"] = t->getTotalLine();
    t->delAllChild();
    t->__tidy();
    t->del();
    delete t;
}
BENCHMARK(BM_TypesetLayout)->Unit(benchmark::kMicrosecond);

void BM_AdvanceLoopLimit(benchmark::State& state) {
    Typeset* t = buildDocument();
    struct Cell {
        int width;
        int height;
        bool lineBreak;
    };
    // The sizes are copied to a flat array first, so the timed loop pays for arithmetic and not
    // for calls on the items.
    std::vector<Cell> cells;
    Child* list = t->getChild();
    for (int i = 0; i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        cells.push_back({child->getWidth(), child->getHeight(), child->getObjectType() == richtext::kLineBreak});
    }
    std::vector<int> xs(cells.size());
    for (auto _ : state) {
        int x = 0;
        int y = 0;
        int lineHeight = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = cells[i];
            // A cell that ends exactly at the limit stays: 392 + 8 = 400 fits, 393 + 8 wraps.
            if (c.lineBreak || x + c.width > kWidth) {
                y += lineHeight;
                x = 0;
                lineHeight = 0;
            }
            xs[i] = x;
            x += c.width;
            if (c.height > lineHeight) lineHeight = c.height;
        }
        benchmark::DoNotOptimize(xs.data());
        benchmark::DoNotOptimize(y);
    }
    t->delAllChild();
    t->__tidy();
    t->del();
    delete t;
}
BENCHMARK(BM_AdvanceLoopLimit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
