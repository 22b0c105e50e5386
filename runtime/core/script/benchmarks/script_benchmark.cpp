// Compile throughput next to a memchr scan of the same text, and runner statements per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/items/Item.h"
#include "core/script/Compiler.h"
#include "core/script/Zml.h"
#include "core/system/System.h"

namespace {

// A text shaped like the skins' scripts: classes, blocks, calls, quoted values, comments.
std::string sampleScript(size_t targetBytes) {
    const char* unit =
        "class barx ScrollOneBar{cursor=hand;size(17,16);};\n"
        "void Onmouseover(){reset();replaceSrc(_n.tga,_o.tga);}\n"
        "new barx{pos(0,0);name=SCROLLLEFT;new butnimg{pos(0,0);src='RC:/x/left_n.tga'};}\n"
        "var _IMG1=new img{src='RC:/x/mid1_n.tga';} // the middle part\n"
        "&_IMG1.replaceSrc(_c.tga,_n.tga); if (state==on) {alpha(50)} /* done */\n";
    std::string text;
    while (text.size() < targetBytes) text += unit;
    return text;
}

void BM_Compile(benchmark::State& state) {
    std::string text = sampleScript(1 << 20);
    script::CompileContext context;
    context.currentFolder = "c:/skin/";
    for (auto _ : state) {
        WordList words;
        LineTable lines;
        script::compileScriptText(text, context, words, &lines);
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Compile);

void BM_MemchrScan(benchmark::State& state) {
    std::string text = sampleScript(1 << 20);
    for (auto _ : state) {
        size_t lines = 0;
        const char* at = text.data();
        const char* end = text.data() + text.size();
        while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))))) {
            ++lines;
            ++at;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MemchrScan);

// Answers its one method directly, so the figure is the runner's own cost per statement.
class CountingItem : public Item {
public:
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        static const int note = System::hascord("note");
        if (code == note) {
            ++calls;
            return 1;
        }
        return Item::fun(code, args, caller);
    }
    using Item::fun;
    long calls = 0;
};

void BM_RunCalls(benchmark::State& state) {
    constexpr int kCalls = 100000;
    std::string text;
    for (int i = 0; i < kCalls; ++i) text += "note(" + std::to_string(i % 97) + ");";
    text += "x;";
    WordList words;
    script::compileScriptText(text, script::CompileContext{}, words, nullptr);
    CountingItem element;
    for (auto _ : state) {
        Zml::runScript(&element, words, 0, nullptr, false, nullptr, nullptr, nullptr);
    }
    if (element.calls != static_cast<long>(state.iterations()) * kCalls) state.SkipWithError("calls were lost");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCalls);
}
BENCHMARK(BM_RunCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
