// The SDL display backend. SDL wants its windows handled on the thread that started its video part, so
// every call here acts only on that thread; on any other thread the table keeps the state and the next
// change made on the display thread brings the shown window up to date.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <map>

#include "Display.h"
#include "SdlTranslate.h"
#include "Transient.h"
#include "platform/gbk.h"
#include "platform/headless.h"

namespace platform::window_detail {
namespace {

struct Shown {
    SDL_Window* window = nullptr;
    std::intptr_t number = 0;
    // What was last applied, so a sync changes only what differs.
    int x = 0, y = 0, width = 0, height = 0;
    bool bordered = true, resizable = true, visible = false, topmost = false;
    bool minimized = false, maximized = false;
    std::uint32_t ownerId = 0;  // the display id of the owner's window it is transient for, 0 for none
    BYTE opacity = 255;
    std::string title;
};

struct State {
    bool started = false;
    bool failed = false;
    std::thread::id thread;
    std::map<std::uint32_t, Shown> shown;
    std::map<SystemCursor, SDL_Cursor*> cursors;
    // The names of drops under way, by display window, until the display says the drop is complete.
    std::map<Uint32, std::vector<std::string>> dropping;
    // The display window of each button's last press.
    std::map<Uint8, std::uint32_t> lastPress;
    // The window the display last reported as having the keyboard focus (null after it reported its loss).
    HWND displayFocus = nullptr;
    // The focus change a press was told with before the display reported it (see clickActivation).
    HWND lossTold = nullptr;
    HWND gainTold = nullptr;
};

State& state() {
    static State* instance = new State();
    return *instance;
}

bool onDisplayThread() { return state().started && state().thread == std::this_thread::get_id(); }

Shown* shownOf(const WindowRecord& record) {
    auto found = state().shown.find(record.displayId);
    return found == state().shown.end() ? nullptr : &found->second;
}

SDL_SystemCursor sdlCursor(SystemCursor cursor) {
    switch (cursor) {
        case SystemCursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
        case SystemCursor::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
        case SystemCursor::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case SystemCursor::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
        case SystemCursor::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
        case SystemCursor::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// The display hands a drop over name by name between a begin and a complete event; the complete one
// becomes a single WM_DROPFILES for a window that takes files (WS_EX_ACCEPTFILES), as one drop of
// several files is one message to a window of the system.
void collectDrop(SDL_DropEvent& drop, std::vector<MSG>& out) {
    State& s = state();
    if (drop.type == SDL_DROPBEGIN) {
        s.dropping[drop.windowID].clear();
        return;
    }
    if (drop.type == SDL_DROPFILE || drop.type == SDL_DROPTEXT) {
        // Dragged text is not a file: windows here are told of files only.
        if (drop.file != nullptr && drop.type == SDL_DROPFILE) s.dropping[drop.windowID].emplace_back(drop.file);
        SDL_free(drop.file);
        drop.file = nullptr;
        return;
    }
    auto collected = s.dropping.extract(drop.windowID);
    if (collected.empty() || collected.mapped().empty()) return;
    MSG message{};
    {
        std::lock_guard lock(table().mutex);
        auto found = s.shown.find(drop.windowID);
        if (found == s.shown.end()) return;
        WindowRecord* record = findLocked(toHandle(found->second.number));
        if (record == nullptr || (record->exStyle & WS_EX_ACCEPTFILES) == 0) return;
        message.hwnd = toHandle(record->number);
        message.pt = table().cursorPos;
    }
    const HANDLE handle = openDrop(collected.mapped());
    if (handle == nullptr) return;
    message.message = WM_DROPFILES;
    message.wParam = reinterpret_cast<WPARAM>(handle);
    message.time = drop.timestamp;
    out.push_back(message);
}

}  // namespace

bool displayStart() {
    State& s = state();
    if (s.started) return true;
    if (s.failed || isHeadless()) return false;
    // Window surfaces through the window system's own frame buffer: an accelerated one would make SDL
    // re-create a window the first time it is painted, back at the place it was created.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL would turn SIGINT and SIGTERM into a quit event that no window asked for; the program's own
    // handlers (platform/signals.h) end it through its close path instead.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // When the window system refuses the connection (a display server under heavy load does now and
    // then), SDL quietly picks its offscreen driver and every window stays invisible for the whole run.
    // Unless a driver was asked for by name, that counts as a failed start, and a few tries follow.
    const bool driverNamed = std::getenv("SDL_VIDEODRIVER") != nullptr;
    constexpr int kTries = 10;
    for (int attempt = 1;; ++attempt) {
        std::string error;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
        } else {
            const char* driver = SDL_GetCurrentVideoDriver();
            const std::string_view name = driver != nullptr ? driver : "";
            if (driverNamed || (name != "offscreen" && name != "dummy")) break;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            error = "the window system refused the connection";
        }
        if (attempt == kTries) {
            std::fprintf(stderr, "window: no display (%s); windows stay invisible\n", error.c_str());
            s.failed = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    s.started = true;
    s.thread = std::this_thread::get_id();
    SDL_StartTextInput();
    return true;
}

bool displayRunning() { return state().started; }
bool displayThread() { return onDisplayThread(); }

void displayCreateLocked(WindowRecord& record) {
    if (!onDisplayThread()) return;
    const RECT insets = frameInsets(record.style);
    const int width = std::max(1, static_cast<int>(record.rect.right - record.rect.left - insets.left - insets.right));
    const int height = std::max(1, static_cast<int>(record.rect.bottom - record.rect.top - insets.top - insets.bottom));
    const POINT origin = clientOriginLocked(record);
    const std::string title = gbkToUtf8(record.title);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), origin.x, origin.y, width, height,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::fprintf(stderr, "window: SDL_CreateWindow failed: %s\n", SDL_GetError());
        return;
    }
    if (record.icon != nullptr) {
        // SDL copies the pixels into the window's own icon, so the surface may go at once.
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(record.icon->argb.data()), record.icon->width, record.icon->height, 32,
            record.icon->width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (icon != nullptr) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    }
    record.displayId = SDL_GetWindowID(window);
    Shown& shown = state().shown[record.displayId];
    shown.window = window;
    shown.number = record.number;
    shown.x = origin.x;
    shown.y = origin.y;
    shown.width = width;
    shown.height = height;
    shown.title = record.title;
    displaySyncLocked(record, false);
}

void displayDestroyLocked(WindowRecord& record) {
    if (!onDisplayThread()) return;
    if (Shown* shown = shownOf(record)) {
        SDL_DestroyWindow(shown->window);
        state().shown.erase(record.displayId);
    }
    record.displayId = 0;
}

// Whether every window above a child is visible: the display has no child windows of ours (each is a
// top-level window of its own), so a child of a hidden window must not show on its own.
static bool parentsVisibleLocked(const WindowRecord& record) {
    const WindowRecord* at = &record;
    for (int depth = 0; depth < 64 && at->parent != nullptr; ++depth) {
        at = findLocked(at->parent);
        if (at == nullptr) return true;
        if ((at->style & WS_VISIBLE) == 0) return false;
    }
    return true;
}

void displaySyncLocked(WindowRecord& record, bool activate) {
    if (!onDisplayThread()) return;
    Shown* shown = shownOf(record);
    if (shown == nullptr) return;
    SDL_Window* window = shown->window;
    const RECT insets = frameInsets(record.style);
    const POINT origin = clientOriginLocked(record);
    const int width = std::max(1, static_cast<int>(record.rect.right - record.rect.left - insets.left - insets.right));
    const int height = std::max(1, static_cast<int>(record.rect.bottom - record.rect.top - insets.top - insets.bottom));
    const bool bordered = (record.style & WS_CAPTION) == WS_CAPTION;
    const bool resizable = (record.style & WS_THICKFRAME) != 0;
    const bool visible = (record.style & WS_VISIBLE) != 0 && parentsVisibleLocked(record);
    const bool topmost = (record.exStyle & WS_EX_TOPMOST) != 0;
    const bool minimized = (record.style & WS_MINIMIZE) != 0;
    const bool maximized = (record.style & WS_MAXIMIZE) != 0;
    if (bordered != shown->bordered) SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
    if (resizable != shown->resizable) SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
    if (topmost != shown->topmost) SDL_SetWindowAlwaysOnTop(window, topmost ? SDL_TRUE : SDL_FALSE);
    if (record.title != shown->title) SDL_SetWindowTitle(window, gbkToUtf8(record.title).c_str());
    if (width != shown->width || height != shown->height) SDL_SetWindowSize(window, width, height);
    if (origin.x != shown->x || origin.y != shown->y) SDL_SetWindowPosition(window, origin.x, origin.y);
    // The owner's window is made before its dialogs; a dialog synced earlier picks the hint up later.
    const WindowRecord* owner = findLocked(record.ownerWindow);
    const auto ownerShown = state().shown.find(owner != nullptr ? owner->displayId : 0);
    const bool ownerOnDisplay = ownerShown != state().shown.end();
    const std::uint32_t ownerId = ownerOnDisplay ? ownerShown->first : 0;
    if (ownerId != shown->ownerId) {
        applyTransientFor(window, ownerOnDisplay ? ownerShown->second.window : nullptr);
        shown->ownerId = ownerId;
    }
    if (visible != shown->visible) {
        if (visible) {
            SDL_ShowWindow(window);
        } else {
            SDL_HideWindow(window);
        }
    }
    if (visible && (minimized != shown->minimized || maximized != shown->maximized)) {
        if (minimized) {
            SDL_MinimizeWindow(window);
        } else if (maximized) {
            SDL_MaximizeWindow(window);
        } else {
            SDL_RestoreWindow(window);
        }
    }
    if (visible && activate) SDL_RaiseWindow(window);
    const BYTE opacity = (record.exStyle & WS_EX_LAYERED) != 0 && (record.layerFlags & LWA_ALPHA) != 0
                             ? record.layerAlpha
                             : BYTE{255};
    if (opacity != shown->opacity) SDL_SetWindowOpacity(window, static_cast<float>(opacity) / 255.0f);
    shown->opacity = opacity;
    shown->bordered = bordered;
    shown->resizable = resizable;
    shown->topmost = topmost;
    shown->title = record.title;
    shown->width = width;
    shown->height = height;
    shown->x = origin.x;
    shown->y = origin.y;
    shown->visible = visible;
    shown->minimized = minimized;
    shown->maximized = maximized;
}

void displayPresentLocked(WindowRecord& record) {
    if (!onDisplayThread()) return;
    Shown* shown = shownOf(record);
    if (shown == nullptr) return;
    SDL_Surface* surface = SDL_GetWindowSurface(shown->window);
    if (surface == nullptr) return;
    const PresentedFrame& frame = record.frame;
    const int width = std::min(frame.width, surface->w);
    const int height = std::min(frame.height, surface->h);
    if (width <= 0 || height <= 0) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB565, frame.pixels.data(), frame.width * 2,
                      surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(shown->window);
}

void displayCursorLocked(SystemCursor cursor) {
    if (!onDisplayThread()) return;
    if (cursor == SystemCursor::Hidden) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_Cursor*& made = state().cursors[cursor];
    if (made == nullptr) made = SDL_CreateSystemCursor(sdlCursor(cursor));
    if (made != nullptr) SDL_SetCursor(made);
    SDL_ShowCursor(SDL_ENABLE);
}

void displayWarpCursorLocked(int x, int y) {
    if (!onDisplayThread()) return;
    SDL_WarpMouseGlobal(x, y);
}

bool displayHasInput() {
    if (!onDisplayThread()) return false;
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}

bool displayScreenSize(int* width, int* height) {
    if (!state().started) return false;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

bool displayWorkArea(RECT* area) {
    if (!state().started) return false;
    SDL_Rect bounds{};
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return false;
    *area = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    return true;
}

namespace {

// A press in a top-level window while the display gives the keyboard to another of ours moves the focus
// to the pressed window. The system tells that before the press itself (WM_ACTIVATE and WM_KILLFOCUS to
// the old window, WM_ACTIVATE and WM_SETFOCUS to the new), and the element model relies on that order:
// a window that loses the focus takes it from every element in its tree, which includes the elements of
// the windows it owns, so a loss told after the press would take the focus away from the field the press
// has just given it. A window manager that gives the focus by the pointer's place sets it after the
// press has been delivered, so the display's own report comes late: the change is told here, ahead of
// the press, and the display's report of the same change is not told again.
void clickActivation(const WindowRecord& pressed, const TranslateContext& context, std::vector<MSG>& out) {
    State& s = state();
    const HWND window = toHandle(pressed.number);
    const HWND before = s.displayFocus;
    if ((pressed.style & WS_CHILD) != 0 || before == nullptr || before == window) return;
    if (findLocked(before) != nullptr) {
        out.push_back(MSG{before, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window), 0, context.cursorScreen});
        out.push_back(MSG{before, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0, 0, context.cursorScreen});
        s.lossTold = before;
    }
    out.push_back(MSG{window, WM_ACTIVATE, WA_CLICKACTIVE, reinterpret_cast<LPARAM>(before), 0, context.cursorScreen});
    out.push_back(MSG{window, WM_SETFOCUS, reinterpret_cast<WPARAM>(before), 0, 0, context.cursorScreen});
    s.gainTold = window;
    s.displayFocus = window;
    table().foreground = window;
    table().focus = window;
}

// Whether the display's report of a focus change was already told by clickActivation. A window told
// of its loss that holds the focus again by now (the program gave it back), or told of its gain that
// no longer holds it, is told the report.
bool focusReportTold(const SDL_WindowEvent& event, HWND window) {
    State& s = state();
    if (event.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        s.displayFocus = window;
        if (s.lossTold == window) s.lossTold = nullptr;
        if (s.gainTold != window) return false;
        s.gainTold = nullptr;
        return table().focus == window;
    }
    if (event.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        if (s.displayFocus == window) s.displayFocus = nullptr;
        if (s.gainTold == window) s.gainTold = nullptr;
        if (s.lossTold != window) return false;
        s.lossTold = nullptr;
        return table().focus != window;
    }
    return false;
}

}  // namespace

void displayPump(std::vector<MSG>& out) {
    if (!onDisplayThread()) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
        Uint32 windowId = 0;
        switch (event.type) {
            case SDL_WINDOWEVENT: windowId = event.window.windowID; break;
            case SDL_MOUSEMOTION: windowId = event.motion.windowID; break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: windowId = event.button.windowID; break;
            case SDL_MOUSEWHEEL: windowId = event.wheel.windowID; break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: windowId = event.key.windowID; break;
            case SDL_TEXTINPUT: windowId = event.text.windowID; break;
            case SDL_DROPBEGIN:
            case SDL_DROPFILE:
            case SDL_DROPTEXT:
            case SDL_DROPCOMPLETE: collectDrop(event.drop, out); continue;
            default: continue;
        }
        TranslateContext context;
        {
            std::lock_guard lock(table().mutex);
            auto found = state().shown.find(windowId);
            const bool keys = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT;
            if (found == state().shown.end() && keys) {
                // The display may keep the keyboard with a window that is hidden by now (a closed popup);
                // its keys go to the window that holds the focus.
                for (auto each = state().shown.begin(); each != state().shown.end(); ++each) {
                    if (toHandle(each->second.number) == table().focus) found = each;
                }
            }
            if (found == state().shown.end()) continue;
            WindowRecord* record = findLocked(toHandle(found->second.number));
            if (record == nullptr) continue;
            context.window = toHandle(record->number);
            context.doubleClicks = (record->classStyle & CS_DBLCLKS) != 0;
            if (event.type == SDL_WINDOWEVENT && focusReportTold(event.window, context.window)) continue;
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                auto last = state().lastPress.find(event.button.button);
                context.pressInSameWindow = last != state().lastPress.end() && last->second == windowId;
                state().lastPress[event.button.button] = windowId;
            }
            const POINT origin = clientOriginLocked(*record);
            // What the user did to the window becomes the table's truth.
            if (event.type == SDL_WINDOWEVENT) {
                const RECT insets = frameInsets(record->style);
                Shown& shown = found->second;
                if (event.window.event == SDL_WINDOWEVENT_MOVED) {
                    const int dx = event.window.data1 - origin.x;
                    const int dy = event.window.data2 - origin.y;
                    record->rect = RECT{record->rect.left + dx, record->rect.top + dy, record->rect.right + dx,
                                        record->rect.bottom + dy};
                    shown.x = event.window.data1;
                    shown.y = event.window.data2;
                } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    record->rect.right = record->rect.left + insets.left + insets.right + event.window.data1;
                    record->rect.bottom = record->rect.top + insets.top + insets.bottom + event.window.data2;
                    shown.width = event.window.data1;
                    shown.height = event.window.data2;
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_SHOWN ||
                           event.window.event == SDL_WINDOWEVENT_RESTORED) {
                    // The display keeps no contents of its own: show the last picture again at once.
                    displayPresentLocked(*record);
                } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    table().foreground = context.window;
                    table().focus = context.window;
                }
            }
            if (event.type == SDL_MOUSEMOTION) {
                table().cursorPos = POINT{origin.x + event.motion.x, origin.y + event.motion.y};
            }
            context.cursorScreen = table().cursorPos;
            if (event.type == SDL_MOUSEBUTTONDOWN) clickActivation(*record, context, out);
        }
        context.modifiers = SDL_GetModState();
        context.buttons = SDL_GetMouseState(nullptr, nullptr);
        std::vector<MSG> messages = translateSdlEvent(event, context);
        out.insert(out.end(), messages.begin(), messages.end());
    }
}

void displayFlashLocked(WindowRecord& record) {
    if (!onDisplayThread()) return;
    if (Shown* shown = shownOf(record)) SDL_FlashWindow(shown->window, SDL_FLASH_BRIEFLY);
}

void* displayNativeWindowLocked(const WindowRecord& record) {
    if (!onDisplayThread()) return nullptr;
    Shown* shown = shownOf(record);
    return shown == nullptr ? nullptr : shown->window;
}

}  // namespace platform::window_detail
