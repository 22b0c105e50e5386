#include "core/entry/Screen.h"

#include <atomic>
#include <cstdlib>

#include "core/entry/BuiltInPictures.h"
#include "core/entry/Plugins.h"
#include "core/entry/Runtime.h"
#include "core/files/File.h"
#include "core/items/ItemSystem.h"
#include "core/script/ClassLib.h"
#include "core/script/Zml.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/glyphs.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/surfaces/WndGraph.h"
#include "render/text/GlyphCache.h"
#include "render/textelements/Text.h"
#include "render/windows/MsWindow.h"
#include "render/windows/WindowState.h"

Screen* Screen::screen = nullptr;
HINSTANCE Screen::hInstance = nullptr;
std::int64_t Screen::CURUPDATETIME = 0;
int Screen::FPS = 0;
std::uint32_t Screen::MAXACTIVEOBJECTCOUNT = 0;

namespace {

std::atomic<std::uint32_t> frameCounter{0};
bool firstUpdatePrinted = false;

void registerBuiltInClasses() {
    System::addClass("item", new Item());
    System::addClass("window", new Window());
    System::addClass("titlewindow", new Window(true));
    registerTextClasses();
    auto* classLibrary = new ClassLib();
    classLibrary->setIndex(-1);
    System::addClass("classlib", classLibrary);
}

// The built-in scroll-bar script: its classes come with the scroll bar; until then it defines nothing.
constexpr char kScrollBarScript[] = "// systemscroll, SystemScrollBarX and SystemScrollBarY\n";

void runScrollBarScript(Screen& screen) {
    registerFileResource(1197, "GML", kScrollBarScript, sizeof kScrollBarScript - 1);
    auto* file = new File(300000);  // kept by the memory file cache, as every resource is
    file->loadFileOfResource("RC:/scrolldefine.zml", 1197, "GML", Screen::hInstance);
    screen.zml(file->getFileBuf(), "RC:/scrolldefine.zml");
}

}  // namespace

Screen::Screen() = default;

Screen::Screen(HINSTANCE module, int width, int height, unsigned char visible) {
    hInstance = module;
    setName("SCREEN");
    if (screen != nullptr) {
        alert("只能打开一个screen实例");
        return;
    }
    screen = this;
    registered_ = true;
    ItemRuntime::screen = this;
    Window::setPluginLoader(&plugins::loadPlugin);
    loadBuiltInPictures();
    registerBuiltInClasses();
    setSize(width, height);
    if (!visible) setVisible(false);
    createFont();
    OnCreat();
    runScrollBarScript(*this);
}

Screen::~Screen() {
    del();
    __tidy();
    delAllChild();
    // The glyphs of every font drawn go with the screen.
    GlyphCache::instance().releaseAll();
    if (screen == this) {
        screen = nullptr;
        ItemRuntime::screen = nullptr;
    }
}

int Screen::ISTHISCLASS(int code) {
    static const int screenCode = System::hascord("Screen");
    return code == screenCode ? 1 : Window::ISTHISCLASS(code);
}

std::uint32_t Screen::frameNumber() { return frameCounter; }

void Screen::update() {
    ItemSystem::ACTIVEOBJECTCOUNT = 0;
    if (isDestroyed()) return;
    const std::intptr_t parent = entry::arguments().parentWindow;
    if (parent != 0 && !platform::isWindow(platform::windowFromNumber(parent))) {
        del();
        return;
    }
    CURUPDATETIME = System::currentTimeMillis();
    Window::update();
    if (getUpdateCount() == 1 && !firstUpdatePrinted) {
        firstUpdatePrinted = true;
        System::Print("文件清理频率=%u\n", 10000u);
    }
    FPS = state().measuredFps;
    ++frameCounter;
    // Repaint requests mark elements with the frame they belong to.
    Item2D::setFrameNumber(frameCounter);
    MAXACTIVEOBJECTCOUNT = static_cast<std::uint32_t>(ItemSystem::ACTIVEOBJECTCOUNT);
    entry::noteScreenUpdate(getUpdateCount());
}

std::intptr_t Screen::fun(int code, const char* args, Item* caller) {
    static const int updateCode = System::hascord("UPDATE");
    static const int timespeed = System::hascord("timespeed");
    static const int saveLanguage = System::hascord("saveLanguageFile");
    static const int languageFile = System::hascord("languagefile");
    static const int restart = System::hascord("RESTARTSYSTEM");
    static const int detecthash = System::hascord("detecthash");
    static const int scriptsteprun = System::hascord("scriptsteprun");
    static const int checkJava = System::hascord("CheckMsJavaVM");
    static const int repaintBoxes = System::hascord("SHOWREPAINTBOX");
    const char* text = args ? args : "";
    if (code == updateCode) {
        update();
    } else if (code == timespeed) {
        System::Print("加速齿轮设置:%s\n", text);
        System::setTimeSpeed(static_cast<float>(std::atof(text)));
    } else if (code == saveLanguage) {
        System::setSaveLanguageFile(text);
    } else if (code == languageFile) {
        System::loadLanguageFile(text);
    } else if (code == restart) {
        if (screen != nullptr) screen->RESTARTSYSTEM();
    } else if (code == detecthash) {
        System::setDetectHash(StringMethod::toBoolean(text));
    } else if (code == scriptsteprun) {
        Zml::scriptsteprun = StringMethod::toBoolean(text) ? 1 : 0;
        if (Zml::scriptsteprun) fun("allocConsole", "", nullptr);
    } else if (code == checkJava) {
        // The old Microsoft Java machine lived below the Windows folder (the folder of drive C here).
        scriptprc(platform::exists("c:/windows/java/Packages") ? "CheckMsJavaVM_OK" : "CheckMsJavaVM_NO");
    } else if (code == System::hascord("addfont")) {
        // The font's families join the face lookup of the glyph rasteriser for this process.
        System::Print("AddFontResource:%s", text);
        if (!platform::addFontFile(platform::resolve(text).string())) System::Print("addfont: not a font file: %s\n", text);
    } else if (code == repaintBoxes) {
        if (WndGraph* surface = state().surface) surface->setShowRepaintBoxes(StringMethod::toBoolean(text));
        return Window::fun(code, args, caller);
    } else {
        return Window::fun(code, args, caller);
    }
    return 1;
}

bool Screen::del() {
    if (isDestroyed()) return false;
    if (!Window::del()) {
        platform::sleepMs(20);
        return false;
    }
    if (MsWindow* native = __getMsWindow()) native->detach();
    int running = 1;
    entry::stateWord().compare_exchange_strong(running, 2);
    return true;
}

bool Screen::OnDelete() { return Window::OnDelete(); }

void Screen::run(int index) {
    if (index == 6 || index == 7) {
        main_entry_point(1, entry::arguments().screenStartFile.c_str());
        return;
    }
    Window::run(index);
}

Item* Screen::clone() { return new Screen(); }
const char* Screen::getClassName() { return "Screen"; }
bool Screen::canRelease() { return true; }

void Screen::OnCreateWindow() {}

bool Screen::OnClose() {
    if (!Window::OnClose()) return false;
    platform::postQuitMessage(0);
    return true;
}

void Screen::main_entry_point(int run, const char* startFile) {
    if (startFile != nullptr && std::string_view(startFile) != "no") {
        import(startFile, 0);
    }
    if (run == 0) return;
    __systemupdateall();
    System::WILLEXIT();
    del();
    ItemSystem::__tidy();
}

namespace {
char edition[] = "tovvena 2.0 for Linux 07/3/12";
}

char* Screen::getEdions() { return edition; }
const char* Screen::editionText() { return edition; }

void Screen::RESTARTSYSTEM() {
    System::Print("系统 WILLRESTARTSYSTEM=true\n");
    del();
    entry::stateWord().store(-1);
}

std::string* Screen::getArgs() { return &entry::arguments().text; }
std::vector<std::string>* Screen::getArgsArray() { return &entry::arguments().pieces; }
