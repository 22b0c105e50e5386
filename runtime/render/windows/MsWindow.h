#pragma once
// The native window of a Window element: one top-level window of the runtime's window class, created
// hidden, with frame styles by name, client-area sizing, centring, cursors by name, and the layer's
// window procedure that hands every message to the owning element under one process-wide lock.
#include <memory>
#include <string>

#include "core/Qel2Export.h"
#include "platform/window.h"

class Window;

// The runtime's window class and the text of its windows.
inline constexpr const char* kWindowClassName = "tovvena2.0";
inline constexpr const char* kWindowText = "tovena2.0";

// The drag of a frameless window's edges ("FIXED_LINE" styles): which edges move, by the zone the
// button went down in. Modes are the WM_SIZING edge codes; 0 is no drag.
struct LineFrame {
    HCURSOR cursor = nullptr;
    int mode = 0;
    int grab[4] = {0, 0, 0, 0};  // cursor offsets from the left, top, right and bottom edges
    RECT lastRect{};
    int grip = 0;  // 1: the bottom-right corner square also sizes
};

struct LineFrameZone {
    int mode = 0;
    platform::SystemCursor cursor = platform::SystemCursor::Arrow;
};
// The zone of a client point: a 3 x 3 grid of edge bands dragWidth/dragHeight wide; with grip, a
// centre point in the bottom-right square of scroll-bar size drags the bottom-right corner.
QEL2_API LineFrameZone lineFrameZone(int x, int y, int clientWidth, int clientHeight, int grip);
// The window rectangle after moving the cursor to (cursorX, cursorY) (screen) in a drag of that mode.
QEL2_API RECT lineFrameDragRect(int mode, const RECT& start, int cursorX, int cursorY, const int grab[4]);

class QEL2_API MsWindow {
public:
    // An empty object; the first one made in the process is the main window.
    explicit MsWindow(Window* owner);
    virtual ~MsWindow();
    MsWindow(const MsWindow&) = delete;
    MsWindow& operator=(const MsWindow&) = delete;

    // Creates the native window hidden; x = y = -1 centres a 640 x 480 window on the screen first.
    // The client area becomes width x height. Null on failure.
    HWND create(int x, int y, int width, int height, const char* title, const char* frameStyle, HWND parent);
    // Applies a frame style by name ("NO", "FIXED_LINE", "FIXED_LINE2", "MAX", "NOSIZE_CAP", others).
    void setFrameStyle(const char* name);
    void fitClientSize(int width, int height);
    void setCaption(const char* text);
    // Centres on relativeTo's client area, or on the screen when null.
    void center(HWND relativeTo);
    void moveTo(int x, int y);
    // 'S' show and activate, 's' show, 'H' hide.
    void show(char code);
    // Unbinds the element, hides the window and sends it WM_CLOSE (which the layer answers with 0).
    void close();
    // Unbinds the element from the window.
    void detach();
    // Binds an existing window, keeping its procedure for everything after the element.
    void attach(HWND window);
    void applyCursor(const char* name);
    // Full screen: without caption and sizing frame, maximised; off again: both back, restored.
    void setFullScreen(bool on);
    void minimize();
    // The cursor in the window's client coordinates.
    POINT cursorInClient() const;

    HWND hwnd() const { return hwnd_; }
    HWND parent() const { return parent_; }
    Window* owner() const { return owner_; }
    const std::string& styleName() const { return styleName_; }
    const LineFrame* lineFrame() const { return lineFrame_.get(); }
    // True while a line style is applied: the line frame then takes the window's mouse messages.
    bool lineFrameInForce() const { return lineFrame_ != nullptr && ownDrawnFrame_; }

    // The module the layer's windows belong to (the runtime's, given by the screen).
    static void setNativeWindowInstance(HINSTANCE module);
    static HINSTANCE nativeWindowInstance();
    // The runtime's icon (resource 1002): the window class's and the tray's.
    static platform::WindowIcon runtimeIcon();
    // Reports an unexpected condition of the layer on the debug output ("程序异常:" and the text).
    static void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static MsWindow* mainWindow();
    static HWND mainHwnd();

    // The layer's window procedure (the class procedure and that of attached windows).
    static LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool handleLineFrame(UINT message, WPARAM wParam, LPARAM lParam);
    void bindWords();

    std::string styleName_ = "!NODEFINE";
    RECT windowRect_{};
    HWND hwnd_ = nullptr;
    HWND parent_ = nullptr;
    std::unique_ptr<LineFrame> lineFrame_;
    bool ownDrawnFrame_ = false;
    bool subclassed_ = false;
    Window* owner_ = nullptr;
};

// The tag in word 0 that marks the layer's own windows.
inline constexpr std::intptr_t kWindowTag = 0x51454C32;  // "QEL2"
