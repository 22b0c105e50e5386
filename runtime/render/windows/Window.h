#pragma once
// Window: the element of a top-level native window. It runs the process's message loop, updates its
// element tree once per frame at its frame rate, paints the tree into its native window and turns the
// window's messages into element events. Screen is a Window; plug-in classes derive from it, so the six
// virtual operations it adds after Item's are in the contracted order.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/wintypes.h"

class MsWindow;
class WndGraph;
struct WindowState;

class QEL2_API Window : public Item {
public:
    Window();
    // An independent window's native window has no owner; any other is owned by the native window of
    // the nearest window above it in the element tree. Clones keep the flag.
    explicit Window(bool independent);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // --- Overrides of Item's operations ---
    QEL_ELEMENT(Item)
    void OnCreat() override;
    void update() override;
    void OnCreated() override;
    Window* getWindow() override;
    Item* getGroup() override;
    bool __tidy() override;
    void import(const char* file, int mode) override;
    bool __willSaveScriptParam() override;
    bool del() override;
    bool OnDelete() override;
    bool OnAcceptWndMsg(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void setFocus(bool focus) override;
    bool isFocus() override;
    void OnDraged() override;
    void setPos(int x, int y) override;
    void getPosOfWindow(int& x, int& y) override;
    bool setSize(int width, int height) override;
    void paint(Graphics* graphics) override;
    bool willRepaint() override;
    bool isVisibleThisPoint(int x, int y) override;
    void setVisible(bool visible) override;
    std::int64_t currentTimeMillis(bool now = false) override;

    // --- Operations Window adds, in table order ---
    virtual void OnCreateWindow();
    virtual void windowPaint(Graphics* graphics);
    virtual bool OnClose();
    virtual bool WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void showWindow(const char* how);
    virtual void setUseSystemPaint(bool use);

    // --- The native window ---
    void createMsWindow();
    HWND getHWnd();
    void setHWND(HWND parent);
    MsWindow* __getMsWindow();
    static Window* getMainWidow();
    bool isNormalWindowShow();

    void setTitle(const char* text);
    void setBorder(const char* name);
    void centerToScreen(bool centre);
    void setTOPMOST(bool topmost);
    // Frames per second; below 10 becomes 10.
    void setFlipspeed(int fps);
    int getFlipspeed() const;
    void setMinArea(int width, int height);
    void getMinArea(int& width, int& height) const;
    // A value below 1 means no limit (2147483647).
    void setMaxArea(int width, int height);
    void getMaxArea(int& width, int& height) const;
    void setKeepInScreen(bool keep);
    void willRgnWindow();
    bool __sysIsRePaint();
    // Do nothing: the window's shape follows its key colour by itself, and the native window goes with
    // the element.
    void setRgnwindow(bool on);
    void __deleteMsWnd();

    // Scaling: the physical (window) size divided by a logical size that scripts lay out in.
    void getScale(float& x, float& y) const;
    // w, h > 0: the logical size, scale = current size / logical size; otherwise no scaling.
    void setScaleSize(int w, int h);
    // Logical to physical (integer results truncated), and back.
    void LtoPL(long& x, long& y) const;
    void LtoPI(int& x, int& y) const;
    void LtoPF(float& x, float& y) const;
    void PtoLL(long& x, long& y) const;
    void PtoLI(int& x, int& y) const;
    void PtoLF(float& x, float& y) const;

    // Whether the window passes mouse input to its elements.
    void setEnableMouse(bool enable);
    bool getEnableMouse() const;
    // The Ctrl key's state while this window is the foreground window, else 0 (whatever the key asked).
    int getKeyState(int key);

    // An element that paints the frame itself instead of the tree (null: the tree paints).
    void regD3D(Item* painter);
    Item* getD3D() const;
    // An element that takes the window's messages; forgotten once it is deleted.
    void __willAcceptWndMsg(Item* item);
    Item* __getAcceptWndMsgObject() const;
    // A rectangle (window coordinates) the presents of this frame leave alone, such as a native child
    // control's; the list starts again with each update.
    void __excludeClipRect(int left, int top, int right, int bottom);

    // The file-release delay value the screen prints at its first update: start 30, a value below 10
    // (compared as unsigned, so a negative one stays) becomes 10.
    static void setFileReleaseDelay(int value);
    // Tray-icon notifications (message 4458) go to this handler with the icon's id and the
    // notification; the tray element's library installs it.
    using TrayNotifyHandler = void (*)(WPARAM id, LPARAM notification);
    static void setTrayNotifyHandler(TrayNotifyHandler handler);
    static int fileReleaseDelay();

    // The window's input method: on or off, the composition window's place (client coordinates) and
    // its font. Nothing without a native window.
    void IME_Enable(int on);
    void IME_SetPos(int x, int y);
    void IME_SetFont(int width, int height, int weight, const char* face);
    // The caret item: its paintMyCursor runs after it paints and once per frame. Setting another
    // repaints the old and the new one.
    void setConnectCursorItem(Item* item);
    Item* getConnectCursorItem();

    // The message loop: one message per pass; an update only when none waits, then the frame pause.
    void __systemupdateall();

    // The pause after an update that took updateMs, at fps frames per second, for a window that has had
    // updateCount updates: none before the third update, never above 100 ms, 0 when none is due.
    static int framePauseMs(int fps, std::int64_t updateMs, std::uint32_t updateCount);

    const WindowState& state() const { return *state_; }

    // --- Script-driven operations ---
    // Opens a further window, a child of the screen: runs script in it (when not empty), then imports
    // file into it (when not empty). second is not used. The new window, or null.
    Window* open(const char* file, const char* second, const char* script);
    // Looks for an earlier instance of this program with that title (the single-instance channel);
    // with close it is asked to end (message 4358). True when one answered.
    bool chkSameProcess(const char* title, bool close);
    // Starts a program (its argument text split into words, no shell); runs "OnCreateProcessOk" or,
    // after printing the failure, "OnCreateProcessErr".
    bool createProcess(const char* program, const char* args);
    // A function tried before the window procedure for every message of this window; the first that
    // answers non-zero makes the message handled.
    void addMessageHook(std::function<int(HWND, UINT, WPARAM, LPARAM)> hook);
    // When set, a display change leaves the window in the top-most band.
    void setKeepTopmostMark(bool keep);
    // Minimising hides the window instead.
    void setHideWhenMinimised(bool hide);

    // The debug overlay: its six lines (empty while the overlay is off), and its drawing at 1,1.
    const char* getSystemDebugMsg();
    void outsysmsg(Graphics* graphics);
    // The overlay's figures that come from the layers above the window (edition, network counters);
    // the screen installs them.
    struct OverlayFigures {
        std::string edition;
        unsigned long socketCount = 0;
        unsigned long readBytes = 0;
        unsigned long readSpeed = 0;
        unsigned long sentBytes = 0;
        unsigned long sentSpeed = 0;
        unsigned long activeObjects = 0;
    };
    static void setOverlayFigures(std::function<OverlayFigures()> source);
    // The overlay text of these figures for a run of runMs: the lines the overlay shows.
    std::string overlayText(const OverlayFigures& figures, std::int64_t runMs);

    // Who loads the plug-in libraries that scripts import (".dll"/".zll" names); the start-up installs it.
    using PluginLoader = HMODULE (*)(const char* name);
    static void setPluginLoader(PluginLoader loader);

protected:
    // Adjusts the native window to the element: size from the client area, position, centring.
    void __modifywindowsize();

private:
    std::unique_ptr<WindowState> state_;
};
