#pragma once
// Screen: the one root element of the runtime, a Window whose native window is the program's main
// window. Its constructor registers what the runtime knows before any script runs; its update wraps
// the window's frame with the process-wide frame bookkeeping.
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "render/windows/Window.h"

class QEL2_API Screen : public Window {
public:
    // What clone makes: a plain window with Screen's operations and nothing registered.
    Screen();
    Screen(HINSTANCE module, int width, int height, unsigned char visible);
    ~Screen() override;

    QEL_ELEMENT(Window)
    void update() override;
    bool del() override;
    bool OnDelete() override;
    void run(int index) override;
    bool canRelease() override;
    void OnCreateWindow() override;
    bool OnClose() override;

    // --- Operations Screen adds, in table order ---
    // Imports the start file (unless null or "no"); with run, runs the window loop until it ends and
    // tidies up after it.
    virtual void main_entry_point(int run, const char* startFile);
    virtual char* getEdions();
    static const char* editionText();

    static Screen* screen;
    static HINSTANCE hInstance;
    static std::int64_t CURUPDATETIME;
    static int FPS;
    static std::uint32_t MAXACTIVEOBJECTCOUNT;

    // The start-up: see the runtime's entry.
    static int WinMainEntryPoint(HWND parent, int mode, HINSTANCE module, HINSTANCE, const char* command, int show);
    static std::string* getArgs();
    static std::vector<std::string>* getArgsArray();
    void RESTARTSYSTEM();

    // The frame number: incremented once per frame of the screen.
    static std::uint32_t frameNumber();

    // Queues a call of the element's script function with the argument text, from any thread; the
    // element stays locked until the call ran (or was dropped because the element was deleted). The
    // screen runs the queue on the user-interface thread at the start of its next update.
    static void addThreadFun(Item* item, const char* name, const char* args);
    // Runs and empties the calls queued so far; the number run.
    static int runThreadFuns();
    // A property that the main native window gets by the next frame (SetProp), replacing one not yet
    // applied.
    static void setMainWndProperty(const char* name, void* value);
    static void exitdll();

private:
    bool registered_ = false;
};
