#pragma once
// Native windows and the message queue, in the shape the runtime's contracts expose: window handles
// are small ids of a process-wide table, messages carry Windows numbers with pointer-sized WPARAM and
// LPARAM, styles are Windows style bits. With a display every window is an SDL window; headless
// (isHeadless()) the same table and queue work without any display, so tests post messages and read
// window state.
//
// Threads: a window belongs to the thread that created it. Posted messages go to that thread's queue;
// a message sent from another thread is queued for the owner and the sender waits until the owner's
// next peekMessage/getMessage has run the window procedure.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

using WindowProcedure = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Window styles (GWL_STYLE) and extended styles (GWL_EXSTYLE).
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
constexpr DWORD WS_EX_LAYERED = 0x00080000;

// Indexes of getWindowLongPtr/setWindowLongPtr. Non-negative indexes are the window's extra bytes
// (one pointer-sized word per 8 bytes: 0, 8, 16, ...).
constexpr int GWLP_WNDPROC = -4;
// A top-level window's owner window (null: none). Setting it refuses an unknown owner, the window
// itself and an owner that is owned, however far up, by the window (0 then, nothing changes).
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int kWindowExtraWords = 4;

// showWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// setWindowPos.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));
// As createWindow's parent: a message-only window (never shown, no window on the display; it only
// receives messages).
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-3));
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// WM_SIZE kinds, mouse-key flags, peekMessage flags.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_SIZING = 0x0214;

// getSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CXSIZEFRAME = 32;
constexpr int SM_CYSIZEFRAME = 33;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;

// The cursors the platform offers; loadCursor returns a handle for one of them.
enum class SystemCursor { Arrow = 1, Hand, IBeam, SizeNWSE, SizeNESW, SizeWE, SizeNS, Hidden };

// --- windows ---

// Class styles that change what a window of the class receives.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;  // a second press soon after the first comes as a double click

// Registers a window class; registering a name again is ignored (false), as the system does. Without
// CS_DBLCLKS in classStyle every press comes as a button-down message.
PLATFORM_API bool registerWindowClass(std::string_view className, WindowProcedure procedure,
                                      HCURSOR cursor, UINT classStyle = 0);
// The class style of a window's class; 0 for an unknown window.
PLATFORM_API UINT getClassStyle(HWND window);

// A window icon: width x height pixels, each 0xAARRGGBB, rows top down.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};
// Gives a registered class its icon (the large and the small one are the same picture here); windows of
// the class made afterwards show it. False for an unknown class or an icon whose pixel count does not
// match its size (nothing changes then).
PLATFORM_API bool setClassIcon(std::string_view className, const WindowIcon& icon);
// The icon a window shows: its class's at the time it was made; empty (0 x 0) without one.
PLATFORM_API WindowIcon getWindowIcon(HWND window);
// Creates a window of a registered class, hidden unless style has WS_VISIBLE. x, y and the size are
// the outer rectangle in screen coordinates (a child's are in its parent's client coordinates).
// title is GBK. Null for an unknown class. WM_CREATE is sent before it returns.
PLATFORM_API HWND createWindow(DWORD exStyle, std::string_view className, std::string_view title,
                               DWORD style, int x, int y, int width, int height, HWND parent);
// Removes the window from the table (WM_DESTROY is sent first). Handles are never reused.
PLATFORM_API bool destroyWindow(HWND window);
PLATFORM_API bool isWindow(HWND window);
// Every window of the table, oldest first.
PLATFORM_API std::vector<HWND> allWindows();
// The handle as the number scripts and arguments carry ("PARENT=123"), and back.
PLATFORM_API std::intptr_t windowNumber(HWND window);
PLATFORM_API HWND windowFromNumber(std::intptr_t number);

PLATFORM_API std::intptr_t getWindowLongPtr(HWND window, int index);
// Returns the previous value; 0 for an unknown window or index.
PLATFORM_API std::intptr_t setWindowLongPtr(HWND window, int index, std::intptr_t value);
PLATFORM_API std::string getClassName(HWND window);

PLATFORM_API bool setWindowText(HWND window, std::string_view gbkText);
PLATFORM_API std::string getWindowText(HWND window);

// Outer rectangle in screen coordinates; client rectangle from 0,0.
PLATFORM_API bool getWindowRect(HWND window, RECT* rect);
PLATFORM_API bool getClientRect(HWND window, RECT* rect);
PLATFORM_API bool clientToScreen(HWND window, POINT* point);
PLATFORM_API bool screenToClient(HWND window, POINT* point);
// The outer rectangle a window of this style needs round the given client rectangle.
PLATFORM_API void adjustWindowRect(RECT* rect, DWORD style);
PLATFORM_API bool moveWindow(HWND window, int x, int y, int width, int height, bool repaint);
PLATFORM_API bool setWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                               UINT flags);
PLATFORM_API bool showWindow(HWND window, int command);
PLATFORM_API bool isWindowVisible(HWND window);
PLATFORM_API bool isIconic(HWND window);
PLATFORM_API bool isZoomed(HWND window);
PLATFORM_API bool updateWindow(HWND window);
PLATFORM_API HWND setParent(HWND window, HWND parent);
PLATFORM_API HWND getParent(HWND window);
// Owned windows (dialogs of a main window) are top-level windows that belong to another: with a display
// they are transient for it (the window manager keeps them above it and with it); minimising the owner
// hides the owned windows that were visible and restoring it shows them again, as the system does.
// Hiding the owner leaves them alone (a dialog may stay up while its main window is hidden). When the
// owner goes, its windows become ownerless. The owner is set with GWLP_HWNDPARENT.
PLATFORM_API HWND getWindowOwner(HWND window);
PLATFORM_API bool setForegroundWindow(HWND window);
PLATFORM_API HWND getForegroundWindow();
// Draws the user's attention to a window once (FlashWindow): with a display the desktop flashes it
// briefly. Every call on a known window is recorded, headless too, so a run can tell which windows
// asked for attention. False for an unknown window.
PLATFORM_API bool flashWindow(HWND window, bool invert);
PLATFORM_API std::vector<HWND> recordedFlashes();
PLATFORM_API void clearRecordedFlashes();
// Headless, the window that loses the focus to another is sent WM_KILLFOCUS (wParam: the new one).
PLATFORM_API HWND setFocus(HWND window);
PLATFORM_API HWND getFocus();
// The screen's work area (without panels and docks), in screen coordinates. With a display the
// display's usable bounds; headless the rectangle setHeadlessWorkArea gave, else the whole screen.
PLATFORM_API bool getWorkArea(RECT* area);
// The work area a headless process reports; an empty rectangle means the whole screen again.
PLATFORM_API void setHeadlessWorkArea(const RECT& area);

PLATFORM_API int getSystemMetrics(int index);

// Layered windows: a window with WS_EX_LAYERED shows at the opacity given with LWA_ALPHA (0 clear,
// 255 opaque); without the style it is opaque whatever was set. The key colour is kept, not applied.
constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;
PLATFORM_API bool setLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
PLATFORM_API bool getLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags);

// Named values kept with a window (SetProp/GetProp); an unknown name answers null.
PLATFORM_API bool setProp(HWND window, std::string_view name, HANDLE value);
PLATFORM_API HANDLE getProp(HWND window, std::string_view name);

// The display's own window (an SDL_Window*) behind a shown window, for boxes that stand over it; null
// headless, off the display's thread or for a window not shown.
PLATFORM_API void* nativeDisplayWindow(HWND window);

// --- cursors and input state ---

PLATFORM_API HCURSOR loadCursor(SystemCursor cursor);
// Which system cursor a handle stands for (Arrow for an unknown handle).
PLATFORM_API SystemCursor cursorKind(HCURSOR cursor);
PLATFORM_API HCURSOR setCursor(HCURSOR cursor);
PLATFORM_API HCURSOR getCursor();
// The cursor of a window's class as seen through this window (setClassCursor changes it for it).
PLATFORM_API HCURSOR setClassCursor(HWND window, HCURSOR cursor);
PLATFORM_API HCURSOR getClassCursor(HWND window);
PLATFORM_API bool getCursorPos(POINT* point);
PLATFORM_API bool setCursorPos(int x, int y);
// Bit 15 set while the key is down, as the system reports it. Fed by the input the queue sees.
PLATFORM_API std::int16_t getAsyncKeyState(int virtualKey);
PLATFORM_API void setKeyDown(int virtualKey, bool down);
PLATFORM_API HWND setCapture(HWND window);
PLATFORM_API bool releaseCapture();
PLATFORM_API HWND getCapture();

// --- messages ---

PLATFORM_API bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with the exit code to the calling thread's queue.
PLATFORM_API void postQuitMessage(int exitCode);
// Runs the window procedure: directly on the owner thread; from another thread the call is queued for
// the owner and this thread waits for the answer (0 when the window goes away first).
PLATFORM_API LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// sendMessage for a sender that may have to give up: a thread that delivers to another thread's window
// and must end when asked, even while the owner thread is the one asking and so never answers.
// While it waits, abandon turning true ends the wait: a message the owner has not taken yet is
// withdrawn (the owner never sees it); one whose procedure is running is left to finish, and the
// sender must keep what the parameters point to alive until it returns.
enum class SendOutcome { Answered, WindowGone, Withdrawn, LeftRunning };
PLATFORM_API SendOutcome sendMessageAbortable(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                              const std::atomic<bool>& abandon, LRESULT* result);
// Runs the pending sent messages of this thread, takes in the display's input, then gives the oldest
// posted message of this thread (with the window filter null: of any window). False when none waits.
PLATFORM_API bool peekMessage(MSG* message, HWND filter, UINT removeFlags);
// Waits until a message is there (false for WM_QUIT, as the system answers).
PLATFORM_API bool getMessage(MSG* message, HWND filter);
// Waits at most timeoutMs for input, a posted or a sent message; true when one came.
PLATFORM_API bool waitMessage(int timeoutMs);
// A descriptor for a loop of another kind (GLib's, poll): readable (POLLIN) while messages posted to
// the calling thread or sent to its windows from other threads wait, so the loop sleeps until one
// comes and then runs peekMessage. Display input is not counted (peekMessage takes it in). It belongs
// to the queue: never read or close it; it is closed when the thread ends. -1 when none can be made.
PLATFORM_API int messageQueueDescriptor();
PLATFORM_API bool translateMessage(const MSG* message);
PLATFORM_API LRESULT dispatchMessage(const MSG* message);
PLATFORM_API LRESULT callWindowProc(WindowProcedure procedure, HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam);
// The default answer: WM_CLOSE destroys the window, everything else answers 0.
PLATFORM_API LRESULT defWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops every posted message of the calling thread (tests start from an empty queue).
PLATFORM_API void discardPostedMessages();

// --- presentation ---

// Shows an RGB565 picture (rows top to bottom, pitch in bytes) in the window's client area, at 0,0.
// The last presented picture is kept, so tests can read what a window shows.
PLATFORM_API bool presentRgb565(HWND window, const std::uint16_t* pixels, int width, int height,
                                int pitchBytes);
// Copies only the given rectangles (client coordinates, right and bottom exclusive) of a picture of the
// window's surface into what the window shows; the shown picture has the client area's size.
PLATFORM_API bool presentRgb565Rectangles(HWND window, const std::uint16_t* pixels, int width, int height,
                                          int pitchBytes, const RECT* rectangles, std::size_t count);
struct PresentedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;  // width * height, rows top to bottom
    std::uint64_t count = 0;            // how many pictures the window was given
};
PLATFORM_API PresentedFrame presentedFrame(HWND window);

// --- dropped files ---

// WM_DROPFILES carries a drop handle in wParam: the dropped names (GBK) until dragFinish frees it.
// postDroppedFiles makes one from the display's names (UTF-8 paths; a name without a GBK form is
// left out with a note on standard error) and posts WM_DROPFILES to the window; false when no name is
// left or the window is unknown (no message then).
PLATFORM_API bool postDroppedFiles(HWND window, const std::vector<std::string>& utf8Paths);
// Index 0xFFFFFFFF: the number of names. Otherwise copies name `index` (cut to size - 1 bytes, with a
// terminating zero) into buffer and answers its length; with a null buffer, the length it needs (without
// the zero). 0 for an unknown handle or index.
PLATFORM_API UINT dragQueryFile(HANDLE drop, UINT index, char* buffer, UINT size);
// Frees the drop; a handle freed already, or never made, is ignored.
PLATFORM_API void dragFinish(HANDLE drop);
// How many drops are made and not yet finished (every drop must be finished once).
PLATFORM_API std::size_t openDropCount();

}  // namespace platform
