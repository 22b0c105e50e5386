// The message queues: one per thread that owns windows, with posted messages and messages sent from
// other threads. A sent message runs on its window's own thread, inside that thread's next
// peekMessage/getMessage/waitMessage, while the sender waits for the answer.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>

#include "Display.h"
#include "WindowTable.h"

namespace platform {

using namespace window_detail;

namespace {

struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool taken = false;  // the owner has begun running it
    bool done = false;
};

struct ThreadQueue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    // The thread's wake-up descriptor (an eventfd, made when first asked for): its counter is
    // non-zero exactly while posted or sent messages wait, so a poll loop sleeps on it.
    int wake = -1;
    bool wakeSet = false;
};

// Brings the descriptor in line with the queue; called under the queues' mutex after every change,
// so a poll loop never sleeps over a waiting message nor wakes for an emptied queue.
void syncWakeLocked(ThreadQueue& queue) {
    if (queue.wake < 0) return;
    const bool work = !queue.posted.empty() || !queue.sent.empty();
    if (work && !queue.wakeSet) {
        const std::uint64_t one = 1;
        queue.wakeSet = ::write(queue.wake, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
    } else if (!work && queue.wakeSet) {
        std::uint64_t count = 0;
        (void)!::read(queue.wake, &count, sizeof count);
        queue.wakeSet = false;
    }
}

struct Queues {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<ThreadSerial, ThreadQueue> byThread;
    // Threads that owned windows and have ended; nothing will ever answer a send to them.
    std::set<ThreadSerial> ended;
};

Queues& queues() {
    static Queues* instance = new Queues();
    return *instance;
}

// Lives as long as a window-owning thread: its end answers the sends that thread will never run and
// drops its queue.
struct ThreadQueueOwner {
    ~ThreadQueueOwner() {
        const auto self = currentThread();
        {
            std::lock_guard lock(queues().mutex);
            auto found = queues().byThread.find(self);
            if (found != queues().byThread.end()) {
                for (const auto& sent : found->second.sent) {
                    sent->result = 0;
                    sent->done = true;
                }
                if (found->second.wake >= 0) ::close(found->second.wake);
                queues().byThread.erase(found);
            }
            queues().ended.insert(self);
        }
        queues().changed.notify_all();
    }
};

// The window's owner thread and its procedure; false for an unknown window.
bool windowTarget(HWND window, ThreadSerial* owner, WindowProcedure* procedure) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    if (owner) *owner = record->owner;
    if (procedure) *procedure = record->procedure;
    return true;
}

// Runs the messages other threads sent to this thread's windows.
void runSentMessages() {
    const auto self = currentThread();
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(queues().mutex);
            auto found = queues().byThread.find(self);
            if (found == queues().byThread.end() || found->second.sent.empty()) return;
            sent = found->second.sent.front();
            found->second.sent.pop_front();
            sent->taken = true;
            syncWakeLocked(found->second);
        }
        WindowProcedure procedure = nullptr;
        LRESULT result = 0;
        if (windowTarget(sent->window, nullptr, &procedure) && procedure != nullptr) {
            result = procedure(sent->window, sent->message, sent->wParam, sent->lParam);
        }
        {
            std::lock_guard lock(queues().mutex);
            sent->result = result;
            sent->done = true;
        }
        queues().changed.notify_all();
    }
}

// What the input the queue hands out says about the keys and the pointer, for getAsyncKeyState and
// getCursorPos (headless they have no other source).
void noteInput(const MSG& message) {
    switch (message.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            setKeyDown(static_cast<int>(message.wParam & 0xFF), true);
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            setKeyDown(static_cast<int>(message.wParam & 0xFF), false);
            break;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK: {
            POINT point{static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(message.lParam))),
                        static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(message.lParam)))};
            if (clientToScreen(message.hwnd, &point)) {
                std::lock_guard lock(table().mutex);
                table().cursorPos = point;
            }
            if (message.message == WM_LBUTTONDOWN || message.message == WM_LBUTTONDBLCLK) {
                setKeyDown(VK_LBUTTON, true);
            } else if (message.message == WM_LBUTTONUP) {
                setKeyDown(VK_LBUTTON, false);
            } else if (message.message == WM_RBUTTONDOWN || message.message == WM_RBUTTONDBLCLK) {
                setKeyDown(VK_RBUTTON, true);
            } else if (message.message == WM_RBUTTONUP) {
                setKeyDown(VK_RBUTTON, false);
            }
            break;
        }
        default:
            break;
    }
}

bool isButtonPress(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
}

// A press in a window that does not hold the focus gives it the focus, as the system does, and the
// window that held it is told first (WM_KILLFOCUS ahead of the press): without a window manager the
// display itself moves no focus.
void activateOnPress(const MSG& press, std::vector<MSG>& out) {
    HWND previous = nullptr;
    {
        std::lock_guard lock(table().mutex);
        if (table().focus == press.hwnd || findLocked(press.hwnd) == nullptr) return;
        previous = table().focus;
        table().focus = press.hwnd;
        if (previous != nullptr && findLocked(previous) == nullptr) previous = nullptr;
    }
    if (previous != nullptr) {
        out.push_back(MSG{previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(press.hwnd), 0, press.time, press.pt});
    }
}

void pumpDisplayInput() {
    if (!displayThread()) return;
    std::vector<MSG> input;
    displayPump(input);
    if (input.empty()) return;
    std::vector<MSG> ordered;
    ordered.reserve(input.size());
    for (const MSG& message : input) {
        if (isButtonPress(message.message)) activateOnPress(message, ordered);
        ordered.push_back(message);
    }
    {
        std::lock_guard lock(queues().mutex);
        auto& queue = queues().byThread[currentThread()];
        for (const MSG& message : ordered) queue.posted.push_back(message);
        syncWakeLocked(queue);
    }
    queues().changed.notify_all();
}

bool hasWorkLocked(ThreadSerial self) {
    auto found = queues().byThread.find(self);
    return found != queues().byThread.end() && (!found->second.posted.empty() || !found->second.sent.empty());
}

}  // namespace

window_detail::ThreadSerial window_detail::currentThread() {
    static std::atomic<ThreadSerial> next{1};
    thread_local const ThreadSerial serial = next.fetch_add(1);
    return serial;
}

void window_detail::adoptThreadQueue() {
    thread_local ThreadQueueOwner owner;
    (void)owner;
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ThreadSerial owner = currentThread();
    if (window != nullptr && !windowTarget(window, &owner, nullptr)) {
        return false;
    }
    MSG entry{};
    entry.hwnd = window;
    entry.message = message;
    entry.wParam = wParam;
    entry.lParam = lParam;
    getCursorPos(&entry.pt);
    {
        std::lock_guard lock(queues().mutex);
        auto& queue = queues().byThread[owner];
        queue.posted.push_back(entry);
        syncWakeLocked(queue);
    }
    queues().changed.notify_all();
    return true;
}

void postQuitMessage(int exitCode) {
    postMessage(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(exitCode)), 0);
}

namespace {

// The sending part of sendMessage and sendMessageAbortable; abandon may be null.
SendOutcome sendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        const std::atomic<bool>* abandon, LRESULT* result) {
    *result = 0;
    ThreadSerial owner;
    WindowProcedure procedure = nullptr;
    if (!windowTarget(window, &owner, &procedure)) {
        return SendOutcome::WindowGone;
    }
    if (owner == currentThread()) {
        *result = procedure == nullptr ? 0 : procedure(window, message, wParam, lParam);
        return SendOutcome::Answered;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    {
        std::lock_guard lock(queues().mutex);
        if (queues().ended.count(owner) != 0) {
            return SendOutcome::WindowGone;
        }
        auto& queue = queues().byThread[owner];
        queue.sent.push_back(sent);
        syncWakeLocked(queue);
    }
    queues().changed.notify_all();
    // While waiting, this thread still answers what others send to it, so two threads sending to each
    // other's windows do not block each other. A window that goes away ends the wait with 0.
    for (;;) {
        runSentMessages();
        std::unique_lock lock(queues().mutex);
        if (queues().changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return sent->done; })) {
            *result = sent->result;
            return SendOutcome::Answered;
        }
        if (abandon != nullptr && abandon->load()) {
            if (sent->taken) return SendOutcome::LeftRunning;
            auto found = queues().byThread.find(owner);
            if (found != queues().byThread.end()) {
                auto& waiting = found->second.sent;
                for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                    if (*it == sent) {
                        waiting.erase(it);
                        break;
                    }
                }
                syncWakeLocked(found->second);
            }
            return SendOutcome::Withdrawn;
        }
        lock.unlock();
        if (!isWindow(window)) {
            std::lock_guard relock(queues().mutex);
            if (sent->done) {
                *result = sent->result;
                return SendOutcome::Answered;
            }
            return SendOutcome::WindowGone;
        }
    }
}

}  // namespace

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    sendAndWait(window, message, wParam, lParam, nullptr, &result);
    return result;
}

SendOutcome sendMessageAbortable(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                 const std::atomic<bool>& abandon, LRESULT* result) {
    LRESULT ignored = 0;
    return sendAndWait(window, message, wParam, lParam, &abandon, result ? result : &ignored);
}

bool peekMessage(MSG* message, HWND filter, UINT removeFlags) {
    runSentMessages();
    pumpDisplayInput();
    MSG taken{};
    {
        std::lock_guard lock(queues().mutex);
        auto found = queues().byThread.find(currentThread());
        if (found == queues().byThread.end()) return false;
        auto& posted = found->second.posted;
        auto entry = posted.begin();
        while (entry != posted.end() && filter != nullptr && entry->hwnd != filter) ++entry;
        if (entry == posted.end()) return false;
        taken = *entry;
        if (removeFlags & PM_REMOVE) {
            posted.erase(entry);
            syncWakeLocked(found->second);
        }
    }
    if (removeFlags & PM_REMOVE) noteInput(taken);
    if (message != nullptr) *message = taken;
    return true;
}

bool waitMessage(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto self = currentThread();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pumpDisplayInput();
        std::unique_lock lock(queues().mutex);
        if (hasWorkLocked(self)) return true;
        const auto now = Clock::now();
        if (timeoutMs >= 0 && now >= deadline) return false;
        // Display input does not wake the condition: the display thread looks again every few ms.
        auto until = timeoutMs < 0 ? now + std::chrono::hours(1) : deadline;
        if (displayThread()) until = std::min(until, now + std::chrono::milliseconds(5));
        queues().changed.wait_until(lock, until, [&] { return hasWorkLocked(self); });
    }
}

bool getMessage(MSG* message, HWND filter) {
    MSG taken{};
    while (!peekMessage(&taken, filter, PM_REMOVE)) {
        waitMessage(-1);
    }
    if (message != nullptr) *message = taken;
    return taken.message != WM_QUIT;
}

bool translateMessage(const MSG* message) {
    // Characters come from the display's text input, already as WM_CHAR messages.
    return message != nullptr && (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN);
}

LRESULT dispatchMessage(const MSG* message) {
    if (message == nullptr || message->hwnd == nullptr) return 0;
    WindowProcedure procedure = nullptr;
    if (!windowTarget(message->hwnd, nullptr, &procedure) || procedure == nullptr) return 0;
    return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT callWindowProc(WindowProcedure procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure == nullptr ? 0 : procedure(window, message, wParam, lParam);
}

LRESULT defWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        destroyWindow(window);
    }
    return 0;
}

void discardPostedMessages() {
    std::lock_guard lock(queues().mutex);
    auto found = queues().byThread.find(currentThread());
    if (found != queues().byThread.end()) {
        found->second.posted.clear();
        syncWakeLocked(found->second);
    }
}

int messageQueueDescriptor() {
    adoptThreadQueue();  // the descriptor is closed when the thread ends
    std::lock_guard lock(queues().mutex);
    auto& queue = queues().byThread[currentThread()];
    if (queue.wake < 0) {
        queue.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        queue.wakeSet = false;
        syncWakeLocked(queue);
    }
    return queue.wake;
}

}  // namespace platform
