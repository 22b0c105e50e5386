#pragma once
#include <memory>
// The process-wide window table: every window's state, whichever backend shows it. The table is the
// truth; the display backend mirrors it and reports what the user did back into it.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace platform::window_detail {

// A number for the calling thread that no later thread gets again: thread ids are reused once a thread
// has been joined, and a window must never seem to belong to a thread that only inherited the id.
using ThreadSerial = std::uint64_t;
ThreadSerial currentThread();

struct WindowRecord {
    std::intptr_t number = 0;
    std::string className;
    std::string title;  // GBK
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // outer rectangle, screen coordinates (a child's: parent client coordinates)
    HWND parent = nullptr;
    HWND ownerWindow = nullptr;  // the owner of a top-level window (GWLP_HWNDPARENT)
    bool hiddenWithOwner = false;  // hidden because its owner was minimised; shown again on restore
    WindowProcedure procedure = nullptr;
    HCURSOR classCursor = nullptr;
    UINT classStyle = 0;
    std::shared_ptr<const WindowIcon> icon;  // the class's when the window was made
    std::array<std::intptr_t, kWindowExtraWords> words{};
    ThreadSerial owner = 0;
    PresentedFrame frame;
    std::uint32_t displayId = 0;  // the backend's id of the shown window, 0 without one
    COLORREF layerKey = 0;
    BYTE layerAlpha = 255;
    DWORD layerFlags = 0;
    std::map<std::string, HANDLE> props;
};

struct WindowClass {
    WindowProcedure procedure = nullptr;
    HCURSOR cursor = nullptr;
    UINT style = 0;
    std::shared_ptr<const WindowIcon> icon;
};

struct Table {
    std::mutex mutex;
    std::map<std::intptr_t, WindowRecord> windows;
    std::map<std::string, WindowClass> classes;  // key: lower-cased class name
    std::intptr_t nextNumber = 1;
    HWND foreground = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HCURSOR cursor = nullptr;
    POINT cursorPos{};
    // The work area a headless process reports (set by tests); empty: the whole screen.
    RECT workArea{};
    std::array<bool, 256> keys{};
};

Table& table();

inline HWND toHandle(std::intptr_t number) { return reinterpret_cast<HWND>(number); }
inline std::intptr_t toNumber(HWND window) { return reinterpret_cast<std::intptr_t>(window); }

// The record of a window, null for an unknown handle. The caller holds the table's lock.
WindowRecord* findLocked(HWND window);

// The client rectangle's origin on the screen (a child adds its parents' client origins).
POINT clientOriginLocked(const WindowRecord& record);

// Frame thickness round the client area for a style: left, top (caption included), right, bottom.
RECT frameInsets(DWORD style);

// The calling thread owns windows. When it ends, its queue goes with it: sends still waiting for it, and
// sends to the windows it left behind, are answered with 0 instead of waiting for ever.
void adoptThreadQueue();

}  // namespace platform::window_detail
