// Cursors, the pointer position, key state and mouse capture.
#include "Display.h"
#include "WindowTable.h"

namespace platform {

using namespace window_detail;

// Holds the process's picture of pointer, keys and capture in the shared window table, read and
// changed under the table's mutex. Cursor handles are plain enum numbers in pointer form, so there
// is nothing to load or free. Cursor and pointer changes are also passed to the display while the
// lock is held; key state and capture live in the table alone.
HCURSOR loadCursor(SystemCursor cursor) {
    return reinterpret_cast<HCURSOR>(static_cast<std::intptr_t>(cursor));
}

SystemCursor cursorKind(HCURSOR cursor) {
    const auto value = reinterpret_cast<std::intptr_t>(cursor);
    // A handle outside the known range falls back to the arrow.
    if (value >= static_cast<std::intptr_t>(SystemCursor::Arrow) &&
        value <= static_cast<std::intptr_t>(SystemCursor::Hidden)) {
        return static_cast<SystemCursor>(value);
    }
    return SystemCursor::Arrow;
}

HCURSOR setCursor(HCURSOR cursor) {
    std::lock_guard lock(table().mutex);
    HCURSOR previous = table().cursor;
    table().cursor = cursor;
    displayCursorLocked(cursorKind(cursor));
    return previous;
}

HCURSOR getCursor() {
    std::lock_guard lock(table().mutex);
    return table().cursor;
}

// Changes the record only and leaves the cursor now shown alone. Null can mean an unknown window
// or that no cursor was set before.
HCURSOR setClassCursor(HWND window, HCURSOR cursor) {
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return nullptr;
    HCURSOR previous = record->classCursor;
    record->classCursor = cursor;
    return previous;
}

HCURSOR getClassCursor(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr ? nullptr : record->classCursor;
}

bool getCursorPos(POINT* point) {
    if (point == nullptr) return false;
    std::lock_guard lock(table().mutex);
    *point = table().cursorPos;
    return true;
}

bool setCursorPos(int x, int y) {
    std::lock_guard lock(table().mutex);
    // The position is stored first, so getCursorPos() gives it back headless too.
    table().cursorPos = POINT{x, y};
    displayWarpCursorLocked(x, y);
    return true;
}

std::int16_t getAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    std::lock_guard lock(table().mutex);
    // A held key sets just the top bit, which makes the result negative (-32768).
    return table().keys[static_cast<std::size_t>(virtualKey)] ? static_cast<std::int16_t>(0x8000) : 0;
}

// peekMessage() calls this through noteInput() when it removes a key or button message, so that
// state follows the messages taken, not their arrival.
void setKeyDown(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey > 255) return;
    std::lock_guard lock(table().mutex);
    table().keys[static_cast<std::size_t>(virtualKey)] = down;
}

// The handle is stored without a lookup in the table; null clears the capture.
HWND setCapture(HWND window) {
    std::lock_guard lock(table().mutex);
    HWND previous = table().capture;
    table().capture = window;
    return previous;
}

// True even when no window held the capture.
bool releaseCapture() {
    std::lock_guard lock(table().mutex);
    table().capture = nullptr;
    return true;
}

HWND getCapture() {
    std::lock_guard lock(table().mutex);
    return table().capture;
}

}  // namespace platform
