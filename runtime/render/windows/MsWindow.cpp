/*
 * Wraps one native window for a Window element: creating it, framing, placing and showing it, and
 * passing its messages on. create() and attach() write a tag and the object's address into the
 * window's own words, and windowProcedure uses them to get from a handle back to the object;
 * close() and detach() blank them, after which the object hears nothing more. A message goes to
 * the line frame if one is in force, then to the owner's WndProc, and last to the subclassed or
 * default procedure. One process-wide lock covers the words and the element's handling.
 */
#include "render/windows/MsWindow.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/system/System.h"
#include "render/windows/Window.h"

using namespace platform;

namespace {

// Word indexes (pointer-sized words) of the layer's windows.
constexpr int kTagWord = 0;
constexpr int kObjectWord = 8;
// Written by attach() alone, and read only for subclassed windows.
constexpr int kPreviousProcedureWord = 16;

// Held while an element's window procedure runs. Recursive: the procedure may send to its own window.
std::recursive_mutex& layerLock() {
    // Never deleted, so a window closed late in the process's exit can still take it.
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

// The first MsWindow constructed while this is null becomes the main one. When it is destroyed no
// existing window moves up; the next one constructed does.
MsWindow* mainMsWindow = nullptr;
HINSTANCE layerInstance = nullptr;
HWND mainWindowHandle = nullptr;

constexpr DWORD kDefaultStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;  // 0xCE0000
// These are the bits cleared for a bare window. Taken from the default style they leave 0x0A0000,
// the system menu and the minimise box.
constexpr DWORD kCaptionAndSizing = WS_CAPTION | WS_THICKFRAME;                         // 0xC40000
constexpr DWORD kCaptionNoSize = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;             // 0xCA0000

void registerClassOnce() {
    // CS_DBLCLKS is needed for the windows to get double-click messages at all.
    registerWindowClass(kWindowClassName, &MsWindow::windowProcedure, loadCursor(SystemCursor::Arrow),
                        CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
    setClassIcon(kWindowClassName, MsWindow::runtimeIcon());
}

// Called at each applyCursor(); the flag makes the registration happen once, so a cursor
// registered later under one of these names is not overwritten.
void registerBuiltInCursors() {
    static bool done = false;
    if (done) return;
    done = true;
    System::RegisterCursor("arrow", loadCursor(SystemCursor::Arrow));
    System::RegisterCursor("hand", loadCursor(SystemCursor::Hand));
    System::RegisterCursor("EDIT", loadCursor(SystemCursor::IBeam));
    System::RegisterCursor("edit", loadCursor(SystemCursor::IBeam));
    System::RegisterCursor("hide", loadCursor(SystemCursor::Hidden));
}

}  // namespace

// The class icon (resource 1002 of the runtime, large and small alike): our own 32 x 32 picture drawn
// here, a blue tile with a white ring and an orange foot in the colours of the bundled skin.
WindowIcon MsWindow::runtimeIcon() {
    constexpr int kSize = 32;
    WindowIcon icon;
    icon.width = kSize;
    icon.height = kSize;
    icon.argb.resize(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The four corner pixels are fully transparent, which rounds the tile a little.
            const bool corner = (x == 0 || x == kSize - 1) && (y == 0 || y == kSize - 1);
            // Doubling keeps the sums in whole numbers although the centre lies between two
            // pixels. The ring runs from 14 to 20 in doubled units, 7 to 10 pixels. At (15, 4) dx
            // is -1 and dy -18, so the squared distance is 325, between 196 and 400: white. At
            // (15, 3) it is 401, and the tile's blue stays.
            const int dx = 2 * x - (kSize - 1), dy = 2 * y - 26;  // doubled distances from (15.5, 13)
            const int distance2 = dx * dx + dy * dy;
            std::uint32_t colour = 0xFF2B4C7E;
            if (corner) {
                colour = 0x00000000;
            } else if (y >= 26) {
                colour = 0xFFF2A541;
            } else if (distance2 >= 14 * 14 && distance2 <= 20 * 20) {
                colour = 0xFFFFFFFF;
            }
            icon.argb[static_cast<std::size_t>(y * kSize + x)] = colour;
        }
    }
    return icon;
}


// Sorts a client point into a 3 x 3 grid whose outer strips are as wide as the system's drag
// distance. With a 200 x 100 client and a distance of 4, the point (198, 50) gives column 2 and
// row 1, so entry 5: mode 2, the right edge. Mode 0 is the inside. Points outside the client also
// fall into an edge strip, so callers who care must test for that first.
LineFrameZone lineFrameZone(int x, int y, int clientWidth, int clientHeight, int grip) {
    const int dragWidth = getSystemMetrics(SM_CXDRAG);
    const int dragHeight = getSystemMetrics(SM_CYDRAG);
    const int column = x < dragWidth ? 0 : (x > clientWidth - dragWidth ? 2 : 1);
    const int row = y < dragHeight ? 0 : (y > clientHeight - dragHeight ? 2 : 1);
    static const LineFrameZone zones[9] = {
        {4, SystemCursor::SizeNWSE}, {3, SystemCursor::SizeNS}, {5, SystemCursor::SizeNESW},
        {1, SystemCursor::SizeWE},   {0, SystemCursor::Arrow},  {2, SystemCursor::SizeWE},
        {7, SystemCursor::SizeNESW}, {6, SystemCursor::SizeNS}, {8, SystemCursor::SizeNWSE},
    };
    LineFrameZone zone = zones[column + 3 * row];
    // The grip enlarges only the bottom right corner, to the size of a scroll bar's corner, and
    // only where the grid found the inside, so a real edge keeps its own mode.
    if (zone.mode == 0 && grip == 1 && x >= clientWidth - getSystemMetrics(SM_CXVSCROLL) &&
        y >= clientHeight - getSystemMetrics(SM_CYHSCROLL)) {
        zone = {8, SystemCursor::SizeNWSE};
    }
    return zone;
}

RECT lineFrameDragRect(int mode, const RECT& start, int cursorX, int cursorY, const int grab[4]) {
    // Which edges follow the cursor: left, top, right, bottom.
    static const int factors[9][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
                                      {0, 1, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    // Keeps a mode outside the table from indexing it; the rectangle then comes back unchanged.
    if (mode < 0 || mode > 8) return start;
    const int* f = factors[mode];
    RECT result = start;
    // For an edge that moves, the start value cancels out and the edge becomes cursor minus grab.
    // With left at 100 and a press at 102, grab is 2; a cursor at 90 puts left at 88. The result
    // can therefore be fed back in as the next start without errors adding up. No minimum size is
    // applied here; the WM_SIZING message sent by the caller is where the rectangle can be
    // adjusted.
    result.left += (cursorX - grab[0] - start.left) * f[0];
    result.top += (cursorY - grab[1] - start.top) * f[1];
    result.right += (cursorX - grab[2] - start.right) * f[2];
    result.bottom += (cursorY - grab[3] - start.bottom) * f[3];
    return result;
}

MsWindow::MsWindow(Window* owner) : owner_(owner) {
    if (mainMsWindow == nullptr) mainMsWindow = this;
}

// close() must come first: the native window lives on, and its words would otherwise still lead to
// the deleted object.
MsWindow::~MsWindow() {
    close();
    if (mainMsWindow == this) {
        mainMsWindow = nullptr;
        mainWindowHandle = nullptr;
    }
}

MsWindow* MsWindow::mainWindow() { return mainMsWindow; }
HWND MsWindow::mainHwnd() { return mainWindowHandle; }

// Both words change under the lock that windowProcedure holds while it uses the object.
void MsWindow::bindWords() {
    std::lock_guard lock(layerLock());
    setWindowLongPtr(hwnd_, kTagWord, kWindowTag);
    setWindowLongPtr(hwnd_, kObjectWord, reinterpret_cast<std::intptr_t>(this));
}

HWND MsWindow::create(int x, int y, int width, int height, const char* title, const char* frameStyle,
                      HWND parent) {
    registerClassOnce();
    parent_ = parent;
    // Only the pair -1, -1 asks for centring, and it centres a 640 x 480 window whatever size was
    // passed: on a 1920 x 1080 screen that gives 640, 300.
    if (x == -1 && y == -1) {
        x = (getSystemMetrics(SM_CXSCREEN) - 640) / 2;
        y = (getSystemMetrics(SM_CYSCREEN) - 480) / 2;
    }
    // With a parent, the position counts from the parent's client corner and is turned into screen
    // coordinates here.
    if (parent != nullptr) {
        POINT origin{0, 0};
        clientToScreen(parent, &origin);
        x += origin.x;
        y += origin.y;
    }
    HWND window = createWindow(WS_EX_ACCEPTFILES, kWindowClassName, kWindowText, kDefaultStyle, x, y, width,
                               height, nullptr);
    if (window == nullptr) return nullptr;
    hwnd_ = window;
    if (mainMsWindow == this) mainWindowHandle = window;
    // Until this point the window has no tag, so messages sent during its creation get the default
    // treatment and do not reach the owner.
    bindWords();
    // Hidden before the style changes, because setFrameStyle() shows a visible window again.
    showWindow(window, SW_HIDE);
    setFrameStyle(frameStyle);
    // Titles of one or two bytes are passed over, and the window keeps its initial text.
    if (title != nullptr && std::strlen(title) > 2) setCaption(title);
    // After the style, since the frame's thickness decides how large the outer window must be.
    fitClientSize(width, height);
    showWindow(window, SW_HIDE);
    return window;
}

// Turns a style name into frame bits. Without a window only the name is kept. A null name restores
// the default frame, and a name equal to the current one changes nothing.
void MsWindow::setFrameStyle(const char* name) {
    if (hwnd_ == nullptr) {
        styleName_ = name ? name : "";
        return;
    }
    auto style = static_cast<DWORD>(getWindowLongPtr(hwnd_, GWL_STYLE));
    if (name == nullptr) {
        styleName_.clear();
        style |= kDefaultStyle;
        ownDrawnFrame_ = false;
    } else {
        if (styleName_ == name) return;
        styleName_ = name;
        const std::size_t length = styleName_.size();
        // Only the line styles put the line frame in force; "MAX" and "NOSIZE_CAP" keep it unused.
        ownDrawnFrame_ = false;
        // Has to be tested ahead of the length rule below: "NO" has two characters itself and
        // would otherwise get the full default frame.
        if (styleName_ == "NO") {
            style &= ~kCaptionAndSizing;
            lineFrame_.reset();
        } else if (styleName_ == "FIXED_LINE" || styleName_ == "FIXED_LINE2") {
            style &= ~kCaptionAndSizing;
            // An existing line frame is reused, so changing between the two line styles only
            // changes the grip.
            if (!lineFrame_) lineFrame_ = std::make_unique<LineFrame>();
            lineFrame_->grip = styleName_ == "FIXED_LINE2" ? 1 : 0;
            ownDrawnFrame_ = true;
        } else if (styleName_ == "MAX") {
            style |= WS_OVERLAPPEDWINDOW;
        } else if (styleName_ == "NOSIZE_CAP") {
            style |= kCaptionNoSize;
        } else if (length >= 2) {
            // An unknown name of two or more characters means the default frame; a single
            // character or an empty name, in the branch below, means none.
            style |= kDefaultStyle;
            lineFrame_.reset();
        } else {
            style &= ~kCaptionAndSizing;
            lineFrame_.reset();
        }
    }
    // The client area keeps its size across the frame change.
    RECT client{};
    getClientRect(hwnd_, &client);
    setWindowLongPtr(hwnd_, GWL_STYLE, static_cast<std::intptr_t>(style));
    // SWP_FRAMECHANGED makes the new style bits take effect on the frame; the other flags have the
    // zero position and size ignored.
    setWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (isWindowVisible(hwnd_)) showWindow(hwnd_, SW_SHOW);
}

void MsWindow::fitClientSize(int width, int height) {
    if (hwnd_ == nullptr) return;
    RECT outer{};
    RECT client{};
    getWindowRect(hwnd_, &outer);
    getClientRect(hwnd_, &client);
    // The frame's share is outer size minus client size. With an outer width of 216, a client
    // width of 200 and 300 wanted, the window becomes 316 wide. client.right serves as the width
    // because a client rectangle starts at 0, 0.
    const int wantedWidth = width + (outer.right - outer.left) - client.right;
    const int wantedHeight = height + (outer.bottom - outer.top) - client.bottom;
    if (wantedWidth != outer.right - outer.left || wantedHeight != outer.bottom - outer.top) {
        RECT own{};
        getWindowRect(hwnd_, &own);
        POINT origin{own.left, own.top};
        // A window with a parent is moved in the parent's client coordinates; passing the screen
        // position on would make it jump.
        if (parent_ != nullptr) screenToClient(parent_, &origin);
        moveWindow(hwnd_, origin.x, origin.y, wantedWidth, wantedHeight, true);
    }
}

void MsWindow::setCaption(const char* text) {
    if (hwnd_ == nullptr) return;
    setWindowText(hwnd_, text ? text : "");
    updateWindow(hwnd_);
}

// Centres over the client area of relativeTo, or on the screen when that is null. With a 800 x 600
// client area whose corner is at (100, 50) and a 300 x 200 window, the place is (350, 250). This
// is worked out in screen coordinates and converted at the end, because relativeTo need not be the
// parent.
void MsWindow::center(HWND relativeTo) {
    if (hwnd_ == nullptr) return;
    RECT own{};
    getWindowRect(hwnd_, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    int x = 0;
    int y = 0;
    if (relativeTo != nullptr) {
        RECT client{};
        getClientRect(relativeTo, &client);
        POINT origin{0, 0};
        clientToScreen(relativeTo, &origin);
        x = origin.x + (client.right - width) / 2;
        y = origin.y + (client.bottom - height) / 2;
    } else {
        x = (getSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (getSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    POINT place{x, y};
    if (parent_ != nullptr) screenToClient(parent_, &place);
    if (!moveWindow(hwnd_, place.x, place.y, width, height, true)) {
        System::Print("centerToScreen err %d %d %d %d\n", x, getSystemMetrics(SM_CXSCREEN), width, height);
    }
}

// x and y are in the parent's client coordinates if there is a parent, otherwise in screen
// coordinates, so the current place is converted before the comparison.
void MsWindow::moveTo(int x, int y) {
    if (hwnd_ == nullptr) return;
    RECT own{};
    getWindowRect(hwnd_, &own);
    POINT offset{own.left, own.top};
    if (parent_ != nullptr) screenToClient(parent_, &offset);
    if (offset.x == x && offset.y == y) return;
    moveWindow(hwnd_, x, y, own.right - own.left, own.bottom - own.top, true);
    // Refreshed only after a move; the early return above leaves the stored rectangle as it was.
    getWindowRect(hwnd_, &windowRect_);
}

void MsWindow::setNativeWindowInstance(HINSTANCE module) { layerInstance = module; }

HINSTANCE MsWindow::nativeWindowInstance() { return layerInstance; }

void MsWindow::reportError(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 bytes and a terminator. The finished text is then printed
    // through "%s", so a percent sign in it is not read as a format again.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    System::Print("程序异常:%s", text);
}

void MsWindow::setFullScreen(bool on) {
    if (hwnd_ == nullptr) return;
    auto style = static_cast<DWORD>(getWindowLongPtr(hwnd_, GWL_STYLE));
    // The bits change before the window is maximised or restored, so that it takes its new size
    // with the new frame.
    style = on ? (style & ~kCaptionAndSizing) : (style | kCaptionAndSizing);
    setWindowLongPtr(hwnd_, GWL_STYLE, static_cast<std::intptr_t>(style));
    showWindow(hwnd_, on ? SW_MAXIMIZE : SW_RESTORE);
}

void MsWindow::minimize() {
    if (hwnd_ != nullptr) showWindow(hwnd_, SW_MINIMIZE);
}

POINT MsWindow::cursorInClient() const {
    POINT cursor{};
    getCursorPos(&cursor);
    // Without a window the result stays in screen coordinates.
    if (hwnd_ != nullptr) screenToClient(hwnd_, &cursor);
    return cursor;
}

// The code's case matters: 'S' shows, restores and brings the window to the front, while 's' shows
// it without activating it. An unknown code does nothing.
void MsWindow::show(char code) {
    if (hwnd_ == nullptr) return;
    switch (code) {
        case 'S':
            showWindow(hwnd_, SW_SHOW);
            showWindow(hwnd_, SW_RESTORE);
            updateWindow(hwnd_);
            setForegroundWindow(hwnd_);
            break;
        case 's':
            showWindow(hwnd_, SW_SHOWNOACTIVATE);
            updateWindow(hwnd_);
            break;
        case 'H':
            showWindow(hwnd_, SW_HIDE);
            updateWindow(hwnd_);
            break;
        default:
            break;
    }
}

void MsWindow::close() {
    if (hwnd_ == nullptr) return;
    {
        // The words are blanked before anything is sent, so hiding and closing no longer reach the
        // owner. The lock is given back before the calls below send their messages. hwnd_ keeps
        // its value, so a second close(), such as the destructor's, takes the same steps again.
        std::lock_guard lock(layerLock());
        setWindowLongPtr(hwnd_, kTagWord, 0);
        setWindowLongPtr(hwnd_, kObjectWord, 0);
    }
    showWindow(hwnd_, SW_HIDE);
    updateWindow(hwnd_);
    sendMessage(hwnd_, WM_CLOSE, 0, 0);
}

// Only unties the object: the window is neither hidden nor sent a close. The tag is checked first,
// so words already blanked are left alone.
void MsWindow::detach() {
    if (hwnd_ == nullptr) return;
    std::lock_guard lock(layerLock());
    if (getWindowLongPtr(hwnd_, kTagWord) == kWindowTag) {
        setWindowLongPtr(hwnd_, kTagWord, 0);
        setWindowLongPtr(hwnd_, kObjectWord, 0);
    }
}

void MsWindow::attach(HWND window) {
    // Set before the procedure is installed, because windowProcedure uses it to decide that
    // messages must also go on to the window's former procedure.
    subclassed_ = true;
    hwnd_ = window;
    bindWords();
    // Setting the procedure returns the one it replaces, which is the one to pass messages on to.
    const std::intptr_t previous =
        setWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&MsWindow::windowProcedure));
    setWindowLongPtr(window, kPreviousProcedureWord, previous);
}

void MsWindow::applyCursor(const char* name) {
    registerBuiltInCursors();
    std::string bare = name ? name : "";
    // Only the part after the last slash of either kind counts, so "skin/hand" finds "hand". An
    // extension is not removed, and a name that is not found falls back to the arrow.
    const std::size_t slash = bare.find_last_of("/\\");
    if (slash != std::string::npos) bare = bare.substr(slash + 1);
    HICON cursor = System::FindCursor(bare.c_str());
    if (cursor == nullptr) cursor = System::FindCursor("arrow");
    // The class cursor serves later pointer moves; setCursor makes the change visible at once.
    if (hwnd_ != nullptr) setClassCursor(hwnd_, cursor);
    setCursor(cursor);
}

// Returns true when the message is used up and the owner must not see it. Needs lineFrame_ to be
// set, which windowProcedure checks. Over an edge it only sets the cursor; a press there starts a
// drag, moves update the planned rectangle, and the release moves the window.
bool MsWindow::handleLineFrame(UINT message, WPARAM wParam, LPARAM lParam) {
    LineFrame& frame = *lineFrame_;
    RECT client{};
    getClientRect(hwnd_, &client);
    // The cast to 16 signed bits matters during a drag, when the pointer can be left of or above
    // the client: -5 arrives as 65531. For WM_SETCURSOR these numbers are not a position, and that
    // case does not use them.
    const int x = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam)));
    const int y = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)));
    POINT screen{x, y};
    clientToScreen(hwnd_, &screen);
    switch (message) {
        case WM_MOUSEMOVE:
            if (frame.mode == 0) {
                const bool inside = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
                if (inside) {
                    const LineFrameZone zone = lineFrameZone(x, y, client.right, client.bottom, frame.grip);
                    // Remembered so that WM_SETCURSOR can set the edge's cursor again in place of
                    // the usual one.
                    frame.cursor = zone.mode == 0 ? nullptr : loadCursor(zone.cursor);
                    if (frame.cursor != nullptr) {
                        setCursor(frame.cursor);
                        return true;
                    }
                    return false;
                }
                if (frame.cursor != nullptr) return true;
                frame.cursor = nullptr;
                return false;
            } else {
                // The window itself stays put until the button is released; only the planned
                // rectangle follows the cursor.
                frame.lastRect = lineFrameDragRect(frame.mode, frame.lastRect, screen.x, screen.y, frame.grab);
                RECT sizing = frame.lastRect;
                // The mode numbers agree with the edge codes WM_SIZING uses, so they go out
                // unchanged. The receiver may alter the rectangle, and the altered one is kept.
                // The message comes back into windowProcedure on this thread, which is one reason
                // the lock is recursive.
                sendMessage(hwnd_, WM_SIZING, static_cast<WPARAM>(frame.mode), reinterpret_cast<LPARAM>(&sizing));
                frame.lastRect = sizing;
                if (frame.cursor != nullptr) setCursor(frame.cursor);
                return true;
            }
        case WM_SETCURSOR:
            if (frame.cursor != nullptr) {
                setCursor(frame.cursor);
                return true;
            }
            return false;
        case WM_LBUTTONDOWN: {
            RECT outer{};
            getWindowRect(hwnd_, &outer);
            // Distances from the cursor to each outer edge, the last two zero or negative. With
            // the right edge at 300 and a press at 298, grab[2] is -2, and a cursor at 310 later
            // puts that edge at 312.
            frame.grab[0] = screen.x - outer.left;
            frame.grab[1] = screen.y - outer.top;
            frame.grab[2] = screen.x - outer.right;
            frame.grab[3] = screen.y - outer.bottom;
            const LineFrameZone zone = lineFrameZone(x, y, client.right, client.bottom, frame.grip);
            frame.mode = zone.mode;
            if (frame.mode == 0) return false;
            // Without the capture, moves and the release outside the window would be lost and the
            // drag would not end.
            setCapture(hwnd_);
            frame.cursor = loadCursor(zone.cursor);
            setCursor(frame.cursor);
            frame.lastRect = outer;
            return true;
        }
        case WM_LBUTTONUP: {
            if (frame.mode == 0) return false;
            // Worked out once more for the release point and offered through WM_SIZING again, so
            // the final size passes the same adjustment as the steps before it.
            RECT target = lineFrameDragRect(frame.mode, frame.lastRect, screen.x, screen.y, frame.grab);
            sendMessage(hwnd_, WM_SIZING, static_cast<WPARAM>(frame.mode), reinterpret_cast<LPARAM>(&target));
            POINT origin{target.left, target.top};
            if (parent_ != nullptr) screenToClient(parent_, &origin);
            moveWindow(hwnd_, origin.x, origin.y, target.right - target.left, target.bottom - target.top, true);
            frame.mode = 0;
            frame.cursor = nullptr;
            releaseCapture();
            return true;
        }
        default:
            return false;
    }
}

LRESULT MsWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // An untagged window is one not yet bound or already let go. Close and destroy are swallowed
    // for it too, so the WM_CLOSE that close() sends after blanking the words ends here.
    if (getWindowLongPtr(window, kTagWord) != kWindowTag) {
        if (message == WM_CLOSE || message == WM_DESTROY) return 0;
        return defWindowProc(window, message, wParam, lParam);
    }
    std::unique_lock lock(layerLock());
    // Read under the lock, and tested for null, because another thread's close() may have blanked
    // the words after the tag was checked.
    auto* self = reinterpret_cast<MsWindow*>(getWindowLongPtr(window, kObjectWord));
    if (self == nullptr) {
        lock.unlock();
        return defWindowProc(window, message, wParam, lParam);
    }
    if (self->lineFrame_ && self->ownDrawnFrame_ && self->handleLineFrame(message, wParam, lParam)) {
        return 1;
    }
    // A true result from the owner ends the matter for the layer's own windows. For a subclassed
    // window it is ignored, and the former procedure still gets the message.
    if (self->owner_ != nullptr && self->owner_->WndProc(window, message, wParam, lParam) && !self->subclassed_) {
        return 0;
    }
    if (self->subclassed_) {
        // Fetched while the lock is held but called after this hold is released, so the former
        // procedure does not run under it. self is not touched after the unlock.
        auto previous = reinterpret_cast<WindowProcedure>(getWindowLongPtr(window, kPreviousProcedureWord));
        lock.unlock();
        return callWindowProc(previous, window, message, wParam, lParam);
    }
    lock.unlock();
    // The system never destroys the layer's windows: close and destroy stop here.
    if (message == WM_CLOSE || message == WM_DESTROY) return 0;
    return defWindowProc(window, message, wParam, lParam);
}
