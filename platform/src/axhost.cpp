// The control host and the Flash Player stand-in (see axhost.h).
#include "platform/axhost.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "platform/window.h"

namespace platform {
namespace {

// Plays nothing: it keeps the last movie text and logs each call, so a run can be checked by what
// was asked of the control.
class FlashStandIn : public ShockwaveFlash {
public:
    HRESULT put_Movie(std::string_view movie) override;
    HRESULT Play() override;

    std::string movie;
};

struct HostState {
    // Guards both members below. It is not recursive and record() locks it itself, so don't call
    // record() while holding it.
    std::mutex mutex;
    // Host window number -> its control.
    std::map<std::intptr_t, std::unique_ptr<FlashStandIn>> controls;
    std::vector<std::string> calls;
};

HostState& state() {
    static HostState* instance = new HostState();  // lives until exit: windows may go during shut-down
    return *instance;
}

void record(std::string call) {
    std::lock_guard lock(state().mutex);
    state().calls.push_back(std::move(call));
}

HRESULT FlashStandIn::put_Movie(std::string_view text) {
    movie = std::string(text);
    record("put_Movie:" + movie);
    return S_OK;
}

HRESULT FlashStandIn::Play() {
    record("Play");
    // Fails until put_Movie has stored a non-empty text; the call is logged either way.
    return movie.empty() ? E_FAIL : S_OK;
}

LRESULT controlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The range runs from WM_MOUSEMOVE to WM_RBUTTONDBLCLK; middle-button and wheel messages take
    // the default path. A left press is logged as "message:0x0201".
    if (message == WM_KEYDOWN || (message >= 0x200 && message <= 0x206)) {
        char text[32];
        std::snprintf(text, sizeof text, "message:0x%04X", message);
        record(text);
        return 0;
    }
    return defWindowProc(window, message, wParam, lParam);
}

LRESULT hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // The window text names the control to make; an unknown one leaves the host empty.
        if (getWindowText(window) == kFlashProgId) {
            RECT client{};
            getClientRect(window, &client);
            createWindow(0, kFlashControlClass, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, window);
            std::lock_guard lock(state().mutex);
            state().controls[windowNumber(window)] = std::make_unique<FlashStandIn>();
        }
        return 0;
    }
    if (message == WM_DESTROY) {
        // The control goes with its host.
        for (HWND child : enumChildWindows(window)) destroyWindow(child);
        std::lock_guard lock(state().mutex);
        // Frees the control, so a pointer obtained from atlAxGetControl dangles from here on.
        state().controls.erase(windowNumber(window));
        return 0;
    }
    return defWindowProc(window, message, wParam, lParam);
}

}  // namespace

// Must run before a host is created, since createWindow answers null for an unknown class.
// Repeated calls change nothing.
bool atlAxWinInit() {
    registerWindowClass(kAxHostClass, hostProcedure, nullptr);
    registerWindowClass(kFlashControlClass, controlProcedure, nullptr);
    return true;
}

// The map keeps ownership. The lock covers only the lookup, not later use of the returned pointer.
ShockwaveFlash* atlAxGetControl(HWND host) {
    if (!isWindow(host)) return nullptr;
    std::lock_guard lock(state().mutex);
    auto found = state().controls.find(windowNumber(host));
    return found == state().controls.end() ? nullptr : found->second.get();
}

std::vector<HWND> enumChildWindows(HWND parent) {
    std::vector<HWND> result;
    if (!parent) return result;
    const std::vector<HWND> windows = allWindows();
    // The parent's children in creation order, then theirs (bounded by the table size).
    std::vector<HWND> owners{parent};
    // Breadth-first: owners grows while it is walked. With children A and B and A's child C, the
    // result is A, B, C. The bound ends the walk even if parent links form a loop.
    for (std::size_t i = 0; i < owners.size() && i <= windows.size(); ++i) {
        for (HWND window : windows) {
            if (getParent(window) == owners[i]) {
                result.push_back(window);
                owners.push_back(window);
            }
        }
    }
    return result;
}

// Swapping empties the log, so the next call returns only what was recorded since.
std::vector<std::string> takeFlashControlCalls() {
    std::lock_guard lock(state().mutex);
    std::vector<std::string> calls;
    calls.swap(state().calls);
    return calls;
}

}  // namespace platform
