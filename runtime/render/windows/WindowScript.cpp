// Window: the script methods of the window itself, further windows opened from script, programs
// started from script, and the debug overlay drawn over the window's content.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/files/File.h"
#include "core/items/ItemSystem.h"
#include "core/items/Param.h"
#include "core/script/ScriptOrigin.h"
#include "core/system/DebugConsole.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "render/graphics/Graphics.h"
#include "render/windows/SingleInstance.h"
#include "render/windows/Window.h"
#include "render/windows/WindowInput.h"
#include "render/windows/WindowState.h"

namespace {

// The program's start, for the overlay's run time.
const std::int64_t programStart = System::currentTimeMillis();

// The function-local static is built on first use, so a source can be set even during another
// file's static initialisation. Setter and reader share it through the returned reference.
std::function<Window::OverlayFigures()>& overlaySource() {
    static std::function<Window::OverlayFigures()> source;
    return source;
}

// A parameter of "open": leading blanks skipped and one pair of enclosing quotes taken off (a value
// that begins and ends with the same quote and holds exactly two of it).
std::string openParameter(const char* text) {
    // Null is treated as empty text, which is how fun passes a parameter that was not given.
    std::string value = text ? text : "";
    const std::size_t first = value.find_first_not_of(' ');
    // Text made only of blanks has no first other character, and is erased completely.
    value.erase(0, first == std::string::npos ? value.size() : first);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        std::size_t quotes = 0;
        for (char c : value) quotes += c == quote ? 1 : 0;
        // The count keeps text with several quoted parts whole: "a.xml" in quotes loses them,
        // while "a"+"b" holds four quotes and stays as it is.
        if (quotes == 2) value = value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

// Replaces any earlier source. An empty function is allowed; getSystemDebugMsg then shows default
// figures.
void Window::setOverlayFigures(std::function<OverlayFigures()> source) { overlaySource() = std::move(source); }

// Runs a script method by its code. 1 means handled, also when the arguments were unusable and
// nothing happened; codes not known here go to Item::fun. A destroyed window answers 1 as well, so
// the base class is not reached either.
std::intptr_t Window::fun(int code, const char* args, Item* caller) {
    if (isDestroyed()) return 1;
    // The codes are looked up by name on the first call and kept. They are run-time values, hence
    // the chain of comparisons instead of a switch.
    static const int title = System::hascord("title");
    static const int setTitleCode = System::hascord("setTitle");
    static const int border = System::hascord("border");
    static const int setBorderCode = System::hascord("setborder");
    static const int centre = System::hascord("center");
    static const int close = System::hascord("close");
    static const int flipspeed = System::hascord("flipspeed");
    static const int setFlipspeedCode = System::hascord("setflipspeed");
    static const int showwindow = System::hascord("showwindow");
    static const int topmost = System::hascord("TOPMOST");
    static const int minarea = System::hascord("minarea");
    static const int maxarea = System::hascord("maxarea");
    static const int allocConsole = System::hascord("allocConsole");
    static const int enableMouse = System::hascord("EnableMouse");
    static const int fscale = System::hascord("fscale");
    static const int freeFileDelay = System::hascord("FREEFILEDELAY");
    static const int openCode = System::hascord("open");
    static const int useSystemPaint = System::hascord("usesystempaint");
    static const int rgnwindow = System::hascord("rgnwindow");
    static const int chkSameProcessCode = System::hascord("chkSameProcess");
    static const int createProcessCode = System::hascord("createProcess");
    static const int movein = System::hascord("movein");
    static const int alwaysactive = System::hascord("alwaysactive");
    static const int opendebugkey = System::hascord("opendebugkey");
    static const int big5language = System::hascord("big5language");
    static const int fulljpeglib = System::hascord("fulljpeglib");
    const char* text = args ? args : "";
    if (code == openCode) {
        PARAM values[3];
        const int count = Item::getParamByStr("sss", text, values);
        // An entry of values is read only when the parser's count covers it; otherwise the
        // parameter becomes empty text.
        const std::string file = openParameter(count > 0 ? values[0].text : nullptr);
        const std::string second = openParameter(count > 1 ? values[1].text : nullptr);
        std::string script = openParameter(count > 2 ? values[2].text : nullptr);
        // A script given inside one argument separates its statements with commas.
        for (char& c : script) c = c == ',' ? ';' : c;
        open(file.c_str(), second.c_str(), script.c_str());
    } else if (code == title || code == setTitleCode) {
        setTitle(text);
    } else if (code == useSystemPaint) {
        setUseSystemPaint(StringMethod::toBoolean(text));
    } else if (code == border || code == setBorderCode) {
        setBorder(text);
    } else if (code == centre) {
        centerToScreen(StringMethod::toBoolean(text));
    } else if (code == rgnwindow) {
        // The window's shape follows its key colour by itself.
    } else if (code == close) {
        del();
    } else if (code == flipspeed || code == setFlipspeedCode) {
        setFlipspeed(std::atoi(text));
    } else if (code == showwindow) {
        showWindow(text);
    } else if (code == topmost) {
        setTOPMOST(StringMethod::toBoolean(text));
    } else if (code == allocConsole) {
        // The console belongs to the screen's window, whichever window asks for it.
        Window* screenWindow = ItemRuntime::screen;
        // Falls back to this window's own handle as long as there is no screen.
        toggleDebugConsole(screenWindow ? screenWindow->getHWnd() : getHWnd());
        System::Print(".................\n");
    } else if (code == chkSameProcessCode) {
        // With close given as true, chkSameProcess goes on to listen under this name whether or
        // not an earlier instance was found.
        chkSameProcess(text, true);
        setTitle(text);
    } else if (code == createProcessCode) {
        PARAM values[2];
        const int count = Item::getParamByStr("ss", text, values);
        // Script that came from the network never starts programs.
        if (script::isRemoteScript(this) || (caller != nullptr && script::isRemoteScript(caller))) {
            System::Print("createProcess refused: script from the network [%s]\n", text);
        } else if (count >= 1) {
            createProcess(values[0].text, count >= 2 ? values[1].text : nullptr);
        }
    } else if (code == movein) {
        // The comparison ignores case. Any other text changes nothing but still counts as handled.
        if (::strcasecmp(text, "SCREEN") == 0) {
            setKeepInScreen(true);
            System::Print("Window mov in screen");
        }
    } else if (code == alwaysactive) {
        const bool on = StringMethod::toBoolean(text);
        state_->alwaysActive = on ? 1 : 0;
        System::Print("set window alwaysactive=%s\n", on ? "true" : "false");
        if (on) {
            // The latest window to ask takes the role, replacing the one that held it.
            window_input::setAlwaysActiveWindow(this);
        } else if (window_input::alwaysActiveWindow() == this) {
            // Given up only by the window that holds it, so switching the option off elsewhere
            // does not take the role from another window.
            window_input::setAlwaysActiveWindow(nullptr);
        }
    } else if (code == opendebugkey) {
        window_input::setDebugKeys(StringMethod::toBoolean(text));
    } else if (code == enableMouse) {
        setEnableMouse(StringMethod::toBoolean(text));
    } else if (code == big5language) {
        System::sm_bBig5Language = StringMethod::toBoolean(text) ? 1 : 0;
    } else if (code == fulljpeglib) {
        System::LoadFullJpegCode();
    } else if (code == freeFileDelay) {
        setFileReleaseDelay(std::atoi(text));
    } else if (code == fscale) {
        PARAM values[2];
        // Both numbers are required; with only one the scale stays as it was.
        if (Item::getParamByStr("ii", text, values) == 2) setScaleSize(values[0].value, values[1].value);
    } else if (code == minarea || code == maxarea) {
        PARAM values[2];
        // As with the scale, an incomplete pair leaves the limits unchanged.
        if (Item::getParamByStr("ii", text, values) == 2) {
            if (code == minarea) {
                setMinArea(values[0].value, values[1].value);
            } else {
                setMaxArea(values[0].value, values[1].value);
            }
        }
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

// Makes a further window under the screen and returns it, or null when there is no screen or the
// new element is not a Window. The second parameter is accepted but not used.
Window* Window::open(const char* file, const char*, const char* script) {
    Window* screen = ItemRuntime::screen;
    if (screen == nullptr) return nullptr;
    auto* window = dynamic_cast<Window*>(screen->NEW("window", nullptr, true));
    if (window == nullptr) return nullptr;
    // The script runs before the file is imported, so what it sets is already in place when the
    // file's elements are created.
    if (script != nullptr && script[0] != '\0') window->zml(script, nullptr);
    if (file != nullptr && file[0] != '\0') window->import(file, 0);
    return window;
}

bool Window::chkSameProcess(const char* title, bool close) {
    const std::string name = title ? title : "";
    const bool found = single_instance::askEarlier(name, close);
    // found stays true after the earlier instance was asked to close, so the caller still learns
    // that there was one.
    if (found) System::Print("find ago window del it\n");
    // This instance is the one a later start finds (unless the earlier one still listens).
    if (!found || close) single_instance::listen(name, getHWnd());
    return found;
}

// Reports the outcome twice, as the return value and as a script event on this window. A null
// program takes the error path without a start being tried.
bool Window::createProcess(const char* program, const char* args) {
    if (program != nullptr && System::createProcess(program, args)) {
        scriptprc("OnCreateProcessOk");
        return true;
    }
    System::Print("createProcess[%s] err\n", args ? args : "");
    scriptprc("OnCreateProcessErr");
    return false;
}

void Window::addMessageHook(std::function<int(HWND, UINT, WPARAM, LPARAM)> hook) {
    // An empty function is dropped here, because calling it in WndProc would throw. Hooks are
    // asked in the order they were added.
    if (hook) state_->hooks.push_back(std::move(hook));
}

// When set, WM_DISPLAYCHANGE does not take the window out of the top-most band.
void Window::setKeepTopmostMark(bool keep) { state_->keepTopmostMark = keep ? 1 : 0; }
// When set, WM_SIZE hides the window on minimising, so it also leaves the taskbar.
void Window::setHideWhenMinimised(bool hide) { state_->hideWhenMinimised = hide ? 1 : 0; }

std::string Window::overlayText(const OverlayFigures& figures, std::int64_t runMs) {
    const WindowState& s = *state_;
    const std::int64_t seconds = runMs / 1000;
    const std::int64_t sinceUpdate = System::currentTimeMillis() - s.lastUpdateEnd;
    // One buffer is reused for each line and appended to the text before the next is formatted.
    // snprintf cuts a longer line off at 511 bytes instead of overrunning.
    char line[512];
    std::string text;
    std::snprintf(line, sizeof line, " 版本:%s 编译:%s,%s\r\n", figures.edition.c_str(), __DATE__, __TIME__);
    text += line;
    // Both figures are divided down to whole megabytes, so anything below 1048576 bytes shows as
    // 0.
    std::snprintf(line, sizeof line, " 文件:%u/%lldM\r\n", File::getAllMemFileSize() / 1048576u,
                  static_cast<long long>(File::getLoadedBytes() / 1048576));
    text += line;
    // Hours are not wrapped into days, minutes and seconds stay below 60. A run of 3725000 ms is
    // 3725 seconds and shows as 1;2:5.
    std::snprintf(line, sizeof line, " 运行时间[%lld;%lld:%lld] S=%u %lld \r\n", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  static_cast<unsigned>(getUpdateCount()), static_cast<long long>(sinceUpdate));
    text += line;
    std::snprintf(line, sizeof line, " FPS=%d D=%d MOUSE:%d/%d\r\n", s.measuredFps, s.frameMs, s.mouseX, s.mouseY);
    text += line;
    std::snprintf(line, sizeof line, " OBJS=%d ACTIVE=%lu SOCKETS=%lu\r\n", ItemSystem::OBJECTCOUNT,
                  figures.activeObjects, figures.socketCount);
    text += line;
    std::snprintf(line, sizeof line, " IO READ:%luK/%lu OUT:%luK/%lu\r\n", figures.readBytes / 1024, figures.readSpeed,
                  figures.sentBytes / 1024, figures.sentSpeed);
    text += line;
    return text;
}

// The pointer refers to a static string, so it holds only until the next call, which clears and
// refills that string. With the overlay off the text is empty.
const char* Window::getSystemDebugMsg() {
    static std::string text;
    text.clear();
    if (!window_input::overlay()) return text.c_str();
    // Without a source, or with an empty one, default-constructed figures are shown, so the
    // window's own lines still appear.
    const OverlayFigures figures = overlaySource() ? overlaySource()() : OverlayFigures{};
    text = overlayText(figures, System::currentTimeMillis() - programStart);
    return text.c_str();
}

void Window::outsysmsg(Graphics* graphics) {
    if (graphics == nullptr) return;
    static Graphics* picture = nullptr;
    // Made on the first call and kept for the rest of the run, so later paints only redraw its
    // content. All windows share it.
    if (picture == nullptr) picture = new Graphics(0, 280, 92);
    picture->reset();
    picture->fillRect(0, 0, 280, 92, 0, 0);
    picture->font(6, 12, 400, 0, 0, "宋体", -1, 0xEEEEEE, 0);
    picture->drawString(getSystemDebugMsg(), 4, 8, 6, 12, 0xFFFFFF);
    // The far corner is 279 and 91 because coordinates start at 0 in a picture of 280 by 92. Drawn
    // after the text so that the border stays whole.
    picture->box(0, 0, 279, 91, 0xC8C8C8, 0);
    graphics->drawGraphics(picture, 1, 1, 0, 0, 0, -1, -1, 50, 0, nullptr);
}
