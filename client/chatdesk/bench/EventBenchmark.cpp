// 1000 IM events from a library thread into a headless window loop (one shown window, two minimised
// ones, as in the client with its dialogs and chats), each sent and answered on the loop's thread
// through the module's callback, beside a bare condition-variable hand-off of the same 1000 events,
// which is the floor. Goal: under 50 ms for the 1000.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "chatdesk/Module.h"
#include "platform/window.h"
#include "render/windows/Window.h"

namespace {

constexpr int kEvents = 1000;

void eventsIntoTheWindowLoop(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        platform::discardPostedMessages();
        Window window;
        window.OnCreat();
        Window* minimised[2];
        for (Window*& child : minimised) {
            child = new Window;
            window.append(child);
            child->OnCreat();
        }
        for (int i = 0; i < 3; ++i) window.update();
        for (Window* child : minimised) child->showWindow("min");
        state.ResumeTiming();
        std::thread library([&] {
            const wobbin::ImEvent event{wobbin::kEventPresence, 1, 0};
            for (int i = 0; i < kEvents; ++i) chatdesk::ImEventCallback(&event, &window);
            platform::postMessage(window.getHWnd(), WM_CLOSE, 0, 0);
        });
        window.__systemupdateall();
        library.join();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(eventsIntoTheWindowLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void conditionVariableHandOff(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable changed;
        int sent = 0, answered = 0;
        std::thread library([&] {
            for (int i = 1; i <= kEvents; ++i) {
                std::unique_lock lock(mutex);
                sent = i;
                changed.notify_all();
                changed.wait(lock, [&] { return answered == i; });
            }
        });
        {
            std::unique_lock lock(mutex);
            while (answered < kEvents) {
                changed.wait(lock, [&] { return sent > answered; });
                answered = sent;
                changed.notify_all();
            }
        }
        library.join();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(conditionVariableHandOff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
