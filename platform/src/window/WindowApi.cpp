// Windows: creation, the table, words, text, geometry, visibility and the z-band.
#include <algorithm>

#include "Display.h"
#include "WindowTable.h"
#include "platform/gbk.h"

namespace platform {
namespace window_detail {

Table& table() {
    static Table* instance = new Table();  // never freed: windows may be touched while the process ends
    return *instance;
}

WindowRecord* findLocked(HWND window) {
    auto& windows = table().windows;
    auto found = windows.find(toNumber(window));
    return found == windows.end() ? nullptr : &found->second;
}

RECT frameInsets(DWORD style) {
    int border = 0;
    if (style & WS_THICKFRAME) {
        border = 4;
    } else if (style & (WS_BORDER | WS_DLGFRAME)) {
        border = 3;
    }
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    return RECT{border, border + caption, border, border};
}

POINT clientOriginLocked(const WindowRecord& record) {
    const RECT insets = frameInsets(record.style);
    POINT origin{record.rect.left + insets.left, record.rect.top + insets.top};
    if (const WindowRecord* parent = findLocked(record.parent)) {
        const POINT parentOrigin = clientOriginLocked(*parent);
        origin.x += parentOrigin.x;
        origin.y += parentOrigin.y;
    }
    return origin;
}

}  // namespace window_detail

using namespace window_detail;

namespace {

std::string foldClassName(std::string_view name) { return gbkLower(name); }

void applyVisibility(WindowRecord& record, bool visible) {
    if (visible) {
        record.style |= WS_VISIBLE;
    } else {
        record.style &= ~WS_VISIBLE;
    }
}

// The windows below one (children at any depth) whose display state follows its visibility: a child
// shows on the display only while every window above it is visible. The caller holds the table's lock.
void syncDescendantsLocked(HWND window) {
    for (auto& [number, other] : table().windows) {
        HWND above = other.parent;
        for (int depth = 0; depth < 64 && above != nullptr; ++depth) {
            if (above == window) {
                displaySyncLocked(other, false);
                break;
            }
            const WindowRecord* record = findLocked(above);
            above = record != nullptr ? record->parent : nullptr;
        }
    }
}

}  // namespace

bool registerWindowClass(std::string_view className, WindowProcedure procedure, HCURSOR cursor, UINT classStyle) {
    std::lock_guard lock(table().mutex);
    return table().classes.emplace(foldClassName(className), WindowClass{procedure, cursor, classStyle}).second;
}

bool setClassIcon(std::string_view className, const WindowIcon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.argb.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height)) {
        return false;
    }
    std::lock_guard lock(table().mutex);
    auto found = table().classes.find(foldClassName(className));
    if (found == table().classes.end()) {
        return false;
    }
    found->second.icon = std::make_shared<const WindowIcon>(icon);
    return true;
}

WindowIcon getWindowIcon(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr || record->icon == nullptr ? WindowIcon{} : *record->icon;
}

UINT getClassStyle(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr ? 0 : record->classStyle;
}

HWND createWindow(DWORD exStyle, std::string_view className, std::string_view title, DWORD style, int x,
                  int y, int width, int height, HWND parent) {
    HWND handle = nullptr;
    // A message-only window: in the table and the queue, never on a display.
    const bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) {
        parent = nullptr;
        style &= ~WS_VISIBLE;
    }
    {
        std::lock_guard lock(table().mutex);
        auto found = table().classes.find(foldClassName(className));
        if (found == table().classes.end()) {
            return nullptr;
        }
        if (parent != nullptr && findLocked(parent) == nullptr) {
            return nullptr;
        }
        const std::intptr_t number = table().nextNumber++;
        WindowRecord& record = table().windows[number];
        record.number = number;
        record.className = std::string(className);
        record.title = std::string(title);
        record.style = style & ~WS_VISIBLE;
        record.exStyle = exStyle;
        record.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        record.parent = parent;
        record.procedure = found->second.procedure;
        record.classCursor = found->second.cursor;
        record.classStyle = found->second.style;
        record.icon = found->second.icon;
        record.owner = currentThread();
        handle = toHandle(number);
        if (!messageOnly && displayStart()) {
            displayCreateLocked(record);
        }
    }
    adoptThreadQueue();
    sendMessage(handle, WM_CREATE, 0, 0);
    if (style & WS_VISIBLE) {
        showWindow(handle, SW_SHOW);
    }
    return handle;
}

bool destroyWindow(HWND window) {
    if (!isWindow(window)) {
        return false;
    }
    sendMessage(window, WM_DESTROY, 0, 0);
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) {
        return false;
    }
    displayDestroyLocked(*record);
    table().windows.erase(toNumber(window));
    for (auto& [number, other] : table().windows) {
        if (other.ownerWindow == window) {
            other.ownerWindow = nullptr;
            other.hiddenWithOwner = false;
            displaySyncLocked(other, false);
        }
    }
    for (HWND* slot : {&table().foreground, &table().focus, &table().capture}) {
        if (*slot == window) *slot = nullptr;
    }
    return true;
}

bool isWindow(HWND window) {
    std::lock_guard lock(table().mutex);
    return findLocked(window) != nullptr;
}

std::vector<HWND> allWindows() {
    std::lock_guard lock(table().mutex);
    std::vector<HWND> result;
    for (const auto& entry : table().windows) result.push_back(toHandle(entry.first));
    return result;
}

std::intptr_t windowNumber(HWND window) { return toNumber(window); }
HWND windowFromNumber(std::intptr_t number) { return toHandle(number); }

std::intptr_t getWindowLongPtr(HWND window, int index) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    if (record == nullptr) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<std::intptr_t>(record->style);
        case GWL_EXSTYLE: return static_cast<std::intptr_t>(record->exStyle);
        case GWLP_WNDPROC: return reinterpret_cast<std::intptr_t>(record->procedure);
        case GWLP_HWNDPARENT: return toNumber(record->ownerWindow);
        default: break;
    }
    if (index >= 0 && index % 8 == 0 && index / 8 < kWindowExtraWords) {
        return record->words[static_cast<std::size_t>(index / 8)];
    }
    return 0;
}

std::intptr_t setWindowLongPtr(HWND window, int index, std::intptr_t value) {
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return 0;
    std::intptr_t previous = 0;
    switch (index) {
        case GWL_STYLE:
            // Visibility is changed by showWindow only, as with the system's own windows.
            previous = static_cast<std::intptr_t>(record->style);
            record->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (record->style & WS_VISIBLE);
            return previous;
        case GWL_EXSTYLE:
            previous = static_cast<std::intptr_t>(record->exStyle);
            record->exStyle = static_cast<DWORD>(value);
            displaySyncLocked(*record, false);
            return previous;
        case GWLP_WNDPROC:
            previous = reinterpret_cast<std::intptr_t>(record->procedure);
            record->procedure = reinterpret_cast<WindowProcedure>(value);
            return previous;
        case GWLP_HWNDPARENT: {
            const HWND owner = toHandle(value);
            if (owner != nullptr) {
                // No window may come to own itself through a chain of owners.
                for (const WindowRecord* up = findLocked(owner); up != nullptr; up = findLocked(up->ownerWindow)) {
                    if (up == record) return 0;
                }
                if (findLocked(owner) == nullptr) return 0;
            }
            previous = toNumber(record->ownerWindow);
            record->ownerWindow = owner;
            displaySyncLocked(*record, false);
            return previous;
        }
        default:
            break;
    }
    if (index >= 0 && index % 8 == 0 && index / 8 < kWindowExtraWords) {
        auto& word = record->words[static_cast<std::size_t>(index / 8)];
        previous = word;
        word = value;
    }
    return previous;
}

bool setLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags) {
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    record->layerKey = key;
    record->layerAlpha = alpha;
    record->layerFlags = flags;
    displaySyncLocked(*record, false);
    return true;
}

bool getLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    if (key) *key = record->layerKey;
    if (alpha) *alpha = record->layerAlpha;
    if (flags) *flags = record->layerFlags;
    return true;
}

bool setProp(HWND window, std::string_view name, HANDLE value) {
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    record->props[std::string(name)] = value;
    return true;
}

HANDLE getProp(HWND window, std::string_view name) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    if (record == nullptr) return nullptr;
    const auto found = record->props.find(std::string(name));
    return found == record->props.end() ? nullptr : found->second;
}

void* nativeDisplayWindow(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr ? nullptr : displayNativeWindowLocked(*record);
}

std::string getClassName(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr ? std::string() : record->className;
}

bool setWindowText(HWND window, std::string_view gbkText) {
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    record->title = std::string(gbkText);
    displaySyncLocked(*record, false);
    return true;
}

std::string getWindowText(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr ? std::string() : record->title;
}

bool getWindowRect(HWND window, RECT* rect) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    if (record == nullptr || rect == nullptr) return false;
    *rect = record->rect;
    if (const WindowRecord* parent = findLocked(record->parent)) {
        const POINT origin = clientOriginLocked(*parent);
        rect->left += origin.x;
        rect->right += origin.x;
        rect->top += origin.y;
        rect->bottom += origin.y;
    }
    return true;
}

bool getClientRect(HWND window, RECT* rect) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    if (record == nullptr || rect == nullptr) return false;
    const RECT insets = frameInsets(record->style);
    const int width = record->rect.right - record->rect.left - insets.left - insets.right;
    const int height = record->rect.bottom - record->rect.top - insets.top - insets.bottom;
    *rect = RECT{0, 0, std::max(width, 0), std::max(height, 0)};
    return true;
}

bool clientToScreen(HWND window, POINT* point) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    if (record == nullptr || point == nullptr) return false;
    const POINT origin = clientOriginLocked(*record);
    point->x += origin.x;
    point->y += origin.y;
    return true;
}

bool screenToClient(HWND window, POINT* point) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    if (record == nullptr || point == nullptr) return false;
    const POINT origin = clientOriginLocked(*record);
    point->x -= origin.x;
    point->y -= origin.y;
    return true;
}

void adjustWindowRect(RECT* rect, DWORD style) {
    if (rect == nullptr) return;
    const RECT insets = frameInsets(style);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
}

bool moveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
    return setWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool setWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    bool sized = false;
    bool moved = false;
    RECT client{};
    {
        std::lock_guard lock(table().mutex);
        WindowRecord* record = findLocked(window);
        if (record == nullptr) return false;
        RECT& rect = record->rect;
        if (!(flags & SWP_NOMOVE) && (rect.left != x || rect.top != y)) {
            const int outerWidth = rect.right - rect.left;
            const int outerHeight = rect.bottom - rect.top;
            rect = RECT{x, y, x + outerWidth, y + outerHeight};
            moved = true;
        }
        if (!(flags & SWP_NOSIZE)) {
            width = std::max(width, 0);
            height = std::max(height, 0);
            if (rect.right - rect.left != width || rect.bottom - rect.top != height) {
                rect.right = rect.left + width;
                rect.bottom = rect.top + height;
                sized = true;
            }
        }
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) record->exStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST) record->exStyle &= ~WS_EX_TOPMOST;
        }
        if (flags & SWP_SHOWWINDOW) applyVisibility(*record, true);
        if (flags & SWP_HIDEWINDOW) applyVisibility(*record, false);
        const RECT insets = frameInsets(record->style);
        client = RECT{0, 0, rect.right - rect.left - insets.left - insets.right,
                      rect.bottom - rect.top - insets.top - insets.bottom};
        displaySyncLocked(*record, !(flags & SWP_NOACTIVATE));
        if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) syncDescendantsLocked(window);
    }
    // The window hears of its new place and size, as the system tells it.
    if (moved) {
        POINT origin{0, 0};
        clientToScreen(window, &origin);
        sendMessage(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
    }
    if (sized || (flags & SWP_FRAMECHANGED)) {
        sendMessage(window, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(static_cast<WORD>(std::max<LONG>(client.right, 0)),
                               static_cast<WORD>(std::max<LONG>(client.bottom, 0))));
    }
    return true;
}

namespace {

// Minimising an owner hides the owned windows that were visible; restoring it shows those again. The
// caller holds the table's lock.
void followOwnerLocked(HWND owner, bool ownerMinimised) {
    for (auto& [number, other] : table().windows) {
        if (other.ownerWindow != owner) continue;
        if (ownerMinimised && (other.style & WS_VISIBLE) != 0) {
            applyVisibility(other, false);
            other.hiddenWithOwner = true;
        } else if (!ownerMinimised && other.hiddenWithOwner) {
            applyVisibility(other, true);
            other.hiddenWithOwner = false;
        } else {
            continue;
        }
        displaySyncLocked(other, false);
    }
}

}  // namespace

bool showWindow(HWND window, int command) {
    bool wasVisible = false;
    {
        std::lock_guard lock(table().mutex);
        WindowRecord* record = findLocked(window);
        if (record == nullptr) return false;
        wasVisible = (record->style & WS_VISIBLE) != 0;
        const bool wasMinimised = wasVisible && (record->style & WS_MINIMIZE) != 0;
        // Shown or hidden by the program, the window no longer waits for its owner's restore.
        record->hiddenWithOwner = false;
        switch (command) {
            case SW_HIDE:
                applyVisibility(*record, false);
                break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
                applyVisibility(*record, true);
                record->style = (record->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
                break;
            case SW_MAXIMIZE:
                applyVisibility(*record, true);
                record->style = (record->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
                break;
            case SW_SHOWNORMAL:
            case SW_RESTORE:
                applyVisibility(*record, true);
                record->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                break;
            default:
                applyVisibility(*record, true);
                break;
        }
        displaySyncLocked(*record, command != SW_SHOWNOACTIVATE && command != SW_HIDE);
        syncDescendantsLocked(window);
        const bool minimised = (record->style & WS_VISIBLE) != 0 && (record->style & WS_MINIMIZE) != 0;
        const bool restored = (record->style & WS_VISIBLE) != 0 && (record->style & WS_MINIMIZE) == 0;
        if (minimised && !wasMinimised) followOwnerLocked(window, true);
        if (restored && wasMinimised) followOwnerLocked(window, false);
    }
    return wasVisible;
}

bool isWindowVisible(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record != nullptr && (record->style & WS_VISIBLE) != 0;
}

bool isIconic(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record != nullptr && (record->style & WS_MINIMIZE) != 0;
}

bool isZoomed(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record != nullptr && (record->style & WS_MAXIMIZE) != 0;
}

bool updateWindow(HWND window) { return isWindow(window); }

HWND setParent(HWND window, HWND parent) {
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr || (parent != nullptr && findLocked(parent) == nullptr) || parent == window) {
        return nullptr;
    }
    // The window keeps its place on the screen: its rectangle becomes relative to the new parent.
    const POINT oldOrigin = [&] {
        const WindowRecord* old = findLocked(record->parent);
        return old == nullptr ? POINT{0, 0} : clientOriginLocked(*old);
    }();
    const POINT newOrigin = parent == nullptr ? POINT{0, 0} : clientOriginLocked(*findLocked(parent));
    const LONG dx = oldOrigin.x - newOrigin.x;
    const LONG dy = oldOrigin.y - newOrigin.y;
    record->rect = RECT{record->rect.left + dx, record->rect.top + dy, record->rect.right + dx,
                        record->rect.bottom + dy};
    HWND previous = record->parent;
    record->parent = parent;
    displaySyncLocked(*record, false);
    syncDescendantsLocked(window);
    return previous;
}

HWND getParent(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr ? nullptr : record->parent;
}

HWND getWindowOwner(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr ? nullptr : record->ownerWindow;
}

bool setForegroundWindow(HWND window) {
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    table().foreground = window;
    table().focus = window;
    displaySyncLocked(*record, true);
    return true;
}

HWND getForegroundWindow() {
    std::lock_guard lock(table().mutex);
    return table().foreground;
}

namespace {
std::vector<HWND>& flashes() {
    static std::vector<HWND> recorded;
    return recorded;
}
}  // namespace

bool flashWindow(HWND window, bool) {
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    flashes().push_back(window);
    displayFlashLocked(*record);
    return true;
}

std::vector<HWND> recordedFlashes() {
    std::lock_guard lock(table().mutex);
    return flashes();
}

void clearRecordedFlashes() {
    std::lock_guard lock(table().mutex);
    flashes().clear();
}

HWND setFocus(HWND window) {
    HWND previous = nullptr;
    bool moved = false;
    {
        std::lock_guard lock(table().mutex);
        previous = table().focus;
        if (window == nullptr || findLocked(window) != nullptr) {
            table().focus = window;
            moved = previous != window && previous != nullptr && findLocked(previous) != nullptr;
        }
    }
    // With a display the focus-lost message comes from the display's own focus change; headless the
    // window that loses the focus is told here, as the system tells it.
    if (moved && !displayRunning()) sendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    return previous;
}

bool getWorkArea(RECT* area) {
    if (area == nullptr) return false;
    if (displayWorkArea(area)) return true;
    {
        std::lock_guard lock(table().mutex);
        const RECT& set = table().workArea;
        if (set.right > set.left && set.bottom > set.top) {
            *area = set;
            return true;
        }
    }
    *area = RECT{0, 0, getSystemMetrics(SM_CXSCREEN), getSystemMetrics(SM_CYSCREEN)};
    return true;
}

void setHeadlessWorkArea(const RECT& area) {
    std::lock_guard lock(table().mutex);
    table().workArea = area;
}

HWND getFocus() {
    std::lock_guard lock(table().mutex);
    return table().focus;
}

int getSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            int width = 1024;
            int height = 768;
            displayScreenSize(&width, &height);
            return index == SM_CXSCREEN ? width : height;
        }
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return 17;
        case SM_CYCAPTION: return 23;
        case SM_CXFIXEDFRAME:
        case SM_CYFIXEDFRAME: return 3;
        case SM_CXSIZEFRAME:
        case SM_CYSIZEFRAME: return 4;
        case SM_CXDRAG:
        case SM_CYDRAG: return 4;
        default: return 0;
    }
}

bool presentRgb565(HWND window, const std::uint16_t* pixels, int width, int height, int pitchBytes) {
    if (pixels == nullptr || width <= 0 || height <= 0 || pitchBytes < width * 2 || pitchBytes % 2 != 0) {
        return false;
    }
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    PresentedFrame& frame = record->frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels);
    for (int row = 0; row < height; ++row) {
        std::copy_n(reinterpret_cast<const std::uint16_t*>(bytes + static_cast<std::size_t>(row) * pitchBytes),
                    width, frame.pixels.begin() + static_cast<std::ptrdiff_t>(row) * width);
    }
    ++frame.count;
    displayPresentLocked(*record);
    return true;
}

bool presentRgb565Rectangles(HWND window, const std::uint16_t* pixels, int width, int height, int pitchBytes,
                             const RECT* rectangles, std::size_t count) {
    if (pixels == nullptr || width <= 0 || height <= 0 || pitchBytes < width * 2 || pitchBytes % 2 != 0 ||
        (rectangles == nullptr && count > 0)) {
        return false;
    }
    std::lock_guard lock(table().mutex);
    WindowRecord* record = findLocked(window);
    if (record == nullptr) return false;
    const RECT insets = frameInsets(record->style);
    const int clientWidth = std::max(0, static_cast<int>(record->rect.right - record->rect.left - insets.left - insets.right));
    const int clientHeight = std::max(0, static_cast<int>(record->rect.bottom - record->rect.top - insets.top - insets.bottom));
    PresentedFrame& frame = record->frame;
    if (frame.width != clientWidth || frame.height != clientHeight) {
        frame.width = clientWidth;
        frame.height = clientHeight;
        frame.pixels.assign(static_cast<std::size_t>(clientWidth) * static_cast<std::size_t>(clientHeight), 0);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels);
    for (std::size_t i = 0; i < count; ++i) {
        const RECT& r = rectangles[i];
        const int left = std::max<int>(r.left, 0);
        const int top = std::max<int>(r.top, 0);
        const int right = std::min({static_cast<int>(r.right), width, clientWidth});
        const int bottom = std::min({static_cast<int>(r.bottom), height, clientHeight});
        for (int row = top; row < bottom; ++row) {
            if (left >= right) break;
            const auto* source = reinterpret_cast<const std::uint16_t*>(bytes + static_cast<std::size_t>(row) * pitchBytes);
            std::copy(source + left, source + right,
                      frame.pixels.begin() + static_cast<std::ptrdiff_t>(row) * clientWidth + left);
        }
    }
    ++frame.count;
    displayPresentLocked(*record);
    return true;
}

PresentedFrame presentedFrame(HWND window) {
    std::lock_guard lock(table().mutex);
    const WindowRecord* record = findLocked(window);
    return record == nullptr ? PresentedFrame{} : record->frame;
}

}  // namespace platform
