// Compile throughput next to a memchr scan of the same text, and runner statements per second; where
// Lua 5.4 is there, each beside its Lua anchor in one run: our compile of 1 MiB of skin-like text beside
// Lua's load of a 1 MiB chunk, and our calls of an element method beside Lua calls of a global C
// function, as ratios of median thread times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

#if QEL_BENCH_LUA
#include <lua.hpp>
#endif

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

#if QEL_BENCH_LUA

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Thread processor time of one call, so that time preempted on a busy machine counts for neither side.
template <typename Operation>
double seconds(Operation&& operation) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    operation();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// The same shapes as sampleScript in Lua: tables for classes, functions with calls, quoted values,
// comments.
std::string sampleLua(size_t targetBytes) {
    const char* unit =
        "barx = {cursor='hand', size={17,16}, base=ScrollOneBar}\n"
        "function Onmouseover() reset() replaceSrc('_n.tga','_o.tga') end\n"
        "b = new(barx, {pos={0,0}, name='SCROLLLEFT', child=new(butnimg, {pos={0,0}, src='RC:/x/left_n.tga'})})\n"
        "_IMG1 = new(img, {src='RC:/x/mid1_n.tga'}) -- the middle part\n"
        "_IMG1:replaceSrc('_c.tga','_n.tga') if state == on then alpha(50) end --[[ done ]]\n";
    std::string text;
    while (text.size() < targetBytes) text += unit;
    return text;
}

long luaCalls = 0;
int luaNote(lua_State*) {
    ++luaCalls;
    return 0;
}

// x_lua: our throughput over Lua's (bytes compiled per second; statements run per second).
void BM_CompileBesideLuaLoad(benchmark::State& state) {
    const std::string text = sampleScript(1 << 20);
    const std::string lua = sampleLua(1 << 20);
    script::CompileContext context;
    context.currentFolder = "c:/skin/";
    lua_State* L = luaL_newstate();
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const double took = seconds([&] {
            WordList words;
            LineTable lines;
            script::compileScriptText(text, context, words, &lines);
            benchmark::DoNotOptimize(words.data());
        });
        state.SetIterationTime(took);
        ours.push_back(took);
        theirs.push_back(seconds([&] {
            if (luaL_loadbuffer(L, lua.data(), lua.size(), "skin") != LUA_OK) state.SkipWithError("Lua load failed");
            lua_settop(L, 0);
        }));
        lua_gc(L, LUA_GCCOLLECT);  // each side starts from a tidy heap
    }
    lua_close(L);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["x_lua"] = (static_cast<double>(text.size()) / median(ours)) /
                              (static_cast<double>(lua.size()) / median(theirs));
}
BENCHMARK(BM_CompileBesideLuaLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RunCallsBesideLua(benchmark::State& state) {
    constexpr int kCalls = 100000;
    std::string text, lua;
    for (int i = 0; i < kCalls; ++i) {
        text += "note(" + std::to_string(i % 97) + ");";
        lua += "note(" + std::to_string(i % 97) + ")\n";
    }
    text += "x;";
    WordList words;
    script::compileScriptText(text, script::CompileContext{}, words, nullptr);
    CountingItem element;
    luaCalls = 0;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "note", luaNote);
    if (luaL_loadbuffer(L, lua.data(), lua.size(), "calls") != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const double took = seconds([&] { Zml::runScript(&element, words, 0, nullptr, false, nullptr, nullptr, nullptr); });
        state.SetIterationTime(took);
        ours.push_back(took);
        theirs.push_back(seconds([&] {
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
            if (lua_pcall(L, 0, 0, 0) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
        }));
    }
    lua_close(L);
    if (element.calls != static_cast<long>(state.iterations()) * kCalls || luaCalls != element.calls)
        state.SkipWithError("calls were lost");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCalls);
    state.counters["x_lua"] = median(theirs) / median(ours);
}
BENCHMARK(BM_RunCallsBesideLua)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
