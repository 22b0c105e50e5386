// Page layout costs, each beside a plain pass over an array of the same boxes (sum widths, place lines)
// in the same run: the flow layout and paint of a 10,000-character page, and the layout of a
// 1,000-cell table. The counter "ratio" is the element pass's time over the plain pass's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "core/items/Item.h"
#include "elements/html/HtmlElements.h"
#include "elements/html/HtmlTable.h"
#include "render/graphics/Graphics.h"

namespace {

// Builds each element tree once outside the timed part, together with an array of equally sized
// boxes, then times both kinds of layout in turn inside every iteration. Because the two are
// measured side by side, their ratio depends less on the speed of the machine than either time
// alone. The tree is reused between iterations, so the timings cover repeated layout and not
// construction.
constexpr int kPageWidth = 640;
constexpr int kCharacters = 10000;
constexpr int kLineBreakEvery = 80;

struct PlainBox {
    int width;
    int height;
    bool lineBreak;
    int x = 0;
    int y = 0;
};

// The same wrapping the flow does, on plain records: sum widths, break, place on the line's bottom.
long plainFlow(std::vector<PlainBox>& boxes, int width) {
    long y = 0;
    size_t start = 0;
    while (start < boxes.size()) {
        long lineWidth = 0;
        int lineHeight = 0;
        size_t end = start;
        while (end < boxes.size()) {
            // The first box of a line is accepted even if it is wider than the page, so every line
            // takes at least one box and the outer loop ends.
            if (end > start && lineWidth + boxes[end].width > width) break;
            lineWidth += boxes[end].width;
            lineHeight = std::max(lineHeight, boxes[end].height);
            // A break box still belongs to the line it ends, hence the step before leaving.
            if (boxes[end++].lineBreak) break;
        }
        long x = 0;
        for (size_t k = start; k < end; ++k) {
            boxes[k].x = static_cast<int>(x);
            boxes[k].y = static_cast<int>(y + lineHeight - boxes[k].height);
            x += boxes[k].width;
        }
        y += lineHeight;
        start = end;
    }
    return y;
}

template <typename F>
double seconds(F&& work) {
    // <chrono> does not build with the GBK execution character set.
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    work();
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s it is 1 -
    // 0.8 = 0.2.
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

void BM_TypesetAndPaintPage(benchmark::State& state) {
    auto* root = new TypeSet2();
    root->setFlag2D(Item2D::FLAG_WIDTH_SET, true);
    root->setSize(kPageWidth, 480);
    std::vector<PlainBox> plain;
    for (int i = 0; i < kCharacters; ++i) {
        const bool lineBreak = i % kLineBreakEvery == kLineBreakEvery - 1;
        auto* box = new Item();
        // 79 boxes of 8 and a break box of 1 make 633, which fits in 640, so lines end at the
        // break boxes: 125 lines of 16, or 2000 in height.
        box->setSize(lineBreak ? 1 : 8, 16);
        if (lineBreak) box->createFont()->style.setEnterHeight(display::kLineBreak);
        root->append(box);
        plain.push_back({lineBreak ? 1 : 8, 16, lineBreak});
    }
    Graphics graphics(0, kPageWidth, 480);
    double element = 0;
    double array = 0;
    for (auto _ : state) {
        element += seconds([&] {
            TypeSet2::TYPESET(root, true, true, nullptr, nullptr, -1);
            root->paint(&graphics);
        });
        array += seconds([&] { benchmark::DoNotOptimize(plainFlow(plain, kPageWidth)); });
    }
    state.counters["ratio"] = array > 0 ? element / array : 0;
    state.counters["plain_us"] = benchmark::Counter(array * 1e6 / static_cast<double>(state.iterations()));
    root->delAllChild();
    root->__tidy();
    delete root;
}
BENCHMARK(BM_TypesetAndPaintPage)->Unit(benchmark::kMillisecond);

void BM_TableOf1000Cells(benchmark::State& state) {
    constexpr int kRows = 100;
    constexpr int kColumns = 10;
    auto* table = new Table();
    table->setSize(kPageWidth, 480);
    std::vector<PlainBox> plain;
    for (int r = 0; r < kRows; ++r) {
        auto* row = new Tr();
        table->append(row);
        row->OnCreat();
        for (int c = 0; c < kColumns; ++c) {
            auto* cell = new Td();
            // The cell is attached to the row, and the row to the table, before OnCreated runs, as
            // the cell looks upwards there for its table's padding and border.
            row->append(cell);
            cell->OnCreat();
            cell->OnCreated();
            auto* content = new Item();
            // Content widths cycle through 8, 16 and 24, so columns differ. A plain line adds up
            // to 152 and ends at its tenth box.
            content->setSize(8 * (1 + c % 3), 16);
            cell->append(content);
            plain.push_back({8 * (1 + c % 3), 16, c == kColumns - 1});
        }
    }
    double element = 0;
    double array = 0;
    for (auto _ : state) {
        // The table has to be passed as its own caller, otherwise the call returns without a
        // layout.
        element += seconds([&] { table->__adjustPosAndSize(table); });
        array += seconds([&] { benchmark::DoNotOptimize(plainFlow(plain, kPageWidth)); });
    }
    state.counters["ratio"] = array > 0 ? element / array : 0;
    state.counters["plain_us"] = benchmark::Counter(array * 1e6 / static_cast<double>(state.iterations()));
    table->delAllChild();
    table->__tidy();
    delete table;
}
BENCHMARK(BM_TableOf1000Cells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
