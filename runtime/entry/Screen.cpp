#include "entry/Screen.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <deque>
#include <mutex>

#include "entry/BuiltInPictures.h"
#include "core/items/SoundManager.h"
#include "render/dllbox/DllBox.h"
#include "render/images/FillImgs.h"
#include "render/images/Images.h"
#include "render/pictures/PictureLoader.h"
#include "render/textruns/CharClass.h"
#include "render/tray/ShellNotify.h"
#include "render/windows/PopupMenu.h"
#include "entry/Plugins.h"
#include "entry/Runtime.h"
#include "core/files/File.h"
#include "core/items/Event.h"
#include "core/items/ItemSystem.h"
#include "core/script/ClassLib.h"
#include "core/script/Zml.h"
#include "net/connect/Io.h"
#include "net/connect/Io2.h"
#include "net/connect/IoConnect.h"
#include "net/netclasses/Computing.h"
#include "net/netclasses/NetTestClasses.h"
#include "core/system/DebugConsole.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "elements/html/HtmlElements.h"
#include "elements/html/HtmlRegistration.h"
#include "net/web/LoadFiles.h"
#include "net/web/UpdateSource.h"
#include "net/web/DownLoad.h"
#include "net/web/WebFile.h"
#include "net/web/WebFileLib.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/glyphs.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/surfaces/WndGraph.h"
#include "render/text/GlyphCache.h"
#include "render/textelements/Text.h"
#include "render/windows/MsWindow.h"
#include "elements/sound/SoundElements.h"
#include "render/windows/ScrollBar.h"
#include "render/windows/WindowState.h"

Screen* Screen::screen = nullptr;
HINSTANCE Screen::hInstance = nullptr;
std::int64_t Screen::CURUPDATETIME = 0;
int Screen::FPS = 0;
std::uint32_t Screen::MAXACTIVEOBJECTCOUNT = 0;

// The built-in scroll-bar script ("RC:/scrolldefine.zml"), embedded at build time.
extern const unsigned char kScrollBarScript[];
extern const std::size_t kScrollBarScriptSize;

namespace {

std::atomic<std::uint32_t> frameCounter{0};
bool firstUpdatePrinted = false;

struct ThreadCall {
    std::string name;
    std::string args;
    Item* item = nullptr;
};

// Worker threads add calls while the user-interface thread takes them: the queue has a lock.
struct ThreadCalls {
    std::mutex mutex;
    std::deque<ThreadCall> calls;
};

ThreadCalls& threadCalls() {
    static ThreadCalls* queue = new ThreadCalls();  // calls may be queued while the process ends
    return *queue;
}

struct MainWndProperty {
    std::mutex mutex;
    std::string name;
    void* value = nullptr;
};

MainWndProperty& mainWndProperty() {
    static MainWndProperty* property = new MainWndProperty();
    return *property;
}

bool queueThreadFun(Item* item, const char* name, const char* args) {
    Screen::addThreadFun(item, name, args);
    return true;
}

void registerBuiltInClasses() {
    IoConnect::registerKinds();  // the five connection kinds come before the element classes
    System::addClass("item", new Item());
    System::addClass("CharClass", new CharClass());
    System::addClass("FillImgs", new FillImgs());
    System::addClass("window", new Window());
    System::addClass("images", new Images());
    System::addClass("img", new Images());
    System::addClass("titlewindow", new Window(true));
    System::addClass("shellnotify", new ShellNotify());
    ShellNotify::installNotificationRoute();
    System::addClass("download", new DownLoad());
    registerTextClasses();
    registerScrollBarClasses();
    registerLoadFilesClass();
    popupmenu::installDrawing();  // popup menus drawn as lists when there is a display
    // "autoAddFile" learns the fetched web files from the cache, in key order.
    LoadFiles::setFetchedFiles([] {
        std::vector<LoadFiles::FetchedFile> files;
        std::lock_guard lock(WebFileLib::mapLock());
        for (const auto& [key, file] : WebFileLib::WebFileMap) {
            if (!file) continue;
            LoadFiles::FetchedFile fetched;
            fetched.url = file->getUrl(&fetched.created);
            files.push_back(std::move(fetched));
        }
        return files;
    });
    // Pages that ask for a fresh copy drop the cached one.
    html::setRemoveCachedPage([](const char* url) { WebFileLib::remove(url); });
    auto* classLibrary = new ClassLib();
    classLibrary->setIndex(-1);
    System::addClass("classlib", classLibrary);
    System::addClass("dllbox", new DllBox());
    registerSoundClasses();
    // A DllBox's "media" plays through the sound manager, with the main window named in its parameters.
    DllBox::setMediaHandler([](const char* file, Item* box) {
        if (!g_SoundMgr) return;
        if (Window* main = Window::getMainWidow()) g_SoundMgr->getSoundParam()->window = main->getHWnd();
        g_SoundMgr->mediaCommand(file, box, 0, 3);
    });
    System::addClass("io", new Io());
    System::addClass("io2", new Io2());
}

// What the network elements report of the screen in their system report.
Io::ScreenFigures screenFigures() {
    Io::ScreenFigures figures;
    figures.maxActiveObjects = Screen::MAXACTIVEOBJECTCOUNT;
    figures.fps = static_cast<std::uint32_t>(Screen::FPS);
    return figures;
}

// The traffic sample the byte rates are measured against.
struct TrafficSample {
    bool taken = false;
    std::uint32_t time = 0;
    std::uint32_t read = 0;
    std::uint32_t sent = 0;
};

TrafficSample& trafficSample() {
    static TrafficSample sample;
    return sample;
}

void takeTrafficSample(std::uint32_t now) {
    TrafficSample& sample = trafficSample();
    sample.taken = true;
    sample.time = now;
    sample.read = Io::READLENGTH;
    sample.sent = Io::SENDLENGTH;
}

void updateTrafficAverages(std::uint32_t now) {
    TrafficSample& sample = trafficSample();
    const std::uint32_t elapsed = now - sample.time;
    if (elapsed > 1000) {
        Io::average_READLENGTH = (Io::READLENGTH - sample.read) * 1000u / elapsed;
        Io::average_SENDLENGTH = (Io::SENDLENGTH - sample.sent) * 1000u / elapsed;
    }
    if (elapsed > 3000) {
        takeTrafficSample(now);
    }
}

void runScrollBarScript(Screen& screen) {
    registerFileResource(1197, "GML", reinterpret_cast<const char*>(kScrollBarScript), kScrollBarScriptSize);
    auto* file = new File(300000);  // kept by the memory file cache, as every resource is
    file->loadFileOfResource("RC:/scrolldefine.zml", 1197, "GML", Screen::hInstance);
    screen.zml(file->getFileBuf(), "RC:/scrolldefine.zml");
}

// The name of the program's copy: a Windows program "x.exe" becomes "x.ex_"; our programs have no
// extension, so they get ".ex_" added. Either way the copy's own name holds ".ex_".
std::string programCopyName(const std::string& program) {
    std::string extension = program.size() >= 4 ? program.substr(program.size() - 4) : std::string();
    for (char& c : extension) c = platform::asciiLower(c);
    if (extension == ".exe") return program.substr(0, program.size() - 1) + "_";
    return program + ".ex_";
}

// "chkNoExe": the program runs as a copy of itself, so that the original file can be replaced while it
// runs (by an update); the copy goes on, the original ends.
void startProgramCopy(Screen& screen) {
    const std::string program = platform::toGbkName(platform::programPath());
    if (program.find(".ex_") != std::string::npos) return;
    File original(program.c_str(), "rb", 300000);
    const std::string copy = programCopyName(program);
    std::FILE* out = platform::openFile(copy, "wb");
    bool written = out != nullptr;
    if (out) {
        const std::size_t size = original.size() > 0 ? static_cast<std::size_t>(original.size()) : 0;
        written = std::fwrite(original.getFileBuf(), 1, size, out) == size;
        written = std::fclose(out) == 0 && written;
    }
    if (!written) {
        screen.alert("无法启动程序，请检查是否已经启动!");
        return;
    }
    // Without the program's own permissions the copy could not run.
    std::error_code ignored;
    std::filesystem::permissions(platform::resolve(copy),
                                 std::filesystem::status(platform::programPath(), ignored).permissions(), ignored);
    if (!System::createProcess(copy.c_str(), entry::arguments().text.c_str())) {
        screen.alert("无法启动程序!");
        return;
    }
    screen.del();
}

}  // namespace

Screen::Screen() = default;

Screen::Screen(HINSTANCE module, int width, int height, unsigned char visible) {
    hInstance = module;
    MsWindow::setNativeWindowInstance(module);
    setName("SCREEN");
    if (screen != nullptr) {
        alert("只能打开一个screen实例");
        return;
    }
    screen = this;
    registered_ = true;
    ItemRuntime::screen = this;
    ItemRuntime::addThreadFun = &queueThreadFun;
    ItemIo::loadWebFile = [](Item* receiver, const char* url, int checkSize, int compareLength, const char* tag) {
        return WebFileLib::load(0, receiver, url, checkSize, compareLength, nullptr, tag);
    };
    Window::setPluginLoader(&plugins::loadPlugin);
    loadBuiltInPictures();
    pictures::installPictureReaders();
    installTextRuns();
    registerBuiltInClasses();
    Io::setScreenFiguresSource(&screenFigures);
    // A peer's '?' is answered with the element's window's debug text.
    Io::setDebugTextSource([](Item* element) {
        Window* window = element ? element->getWindow() : nullptr;
        const char* text = window ? window->getSystemDebugMsg() : nullptr;
        return std::string(text ? text : "");
    });
    registerComputingClasses();
    registerUpdateSourceClass();
    WebFileLib::setWebPath("http://", "temporaryinternetfiles/");
    registerHtmlElementClasses();
    registerHtmlDocumentClasses();
    registerNetTestClasses();
    setSize(width, height);
    if (!visible) setVisible(false);
    createFont();
    OnCreat();
    runScrollBarScript(*this);
    // The debug overlay's figures from the layers above the window.
    Window::setOverlayFigures([] {
        Window::OverlayFigures figures;
        figures.edition = Screen::editionText();
        figures.socketCount = Io::SOCKETCOUNT;
        figures.readBytes = Io::READLENGTH;
        figures.readSpeed = Io::getNetSpeed_rd();
        figures.sentBytes = Io::SENDLENGTH;
        figures.sentSpeed = Io::getNetSpeed_wt();
        figures.activeObjects = Screen::MAXACTIVEOBJECTCOUNT;
        return figures;
    });
    // The console's "show the element tree" command shows the tree of this screen as script text.
    DebugConsole::setTreeTextSource([] {
        String text;
        if (Screen::screen != nullptr) {
            Event save(Event::EVENT_SAVEXML, reinterpret_cast<std::intptr_t>(&text));
            Screen::screen->outEvent(&save, true, false);
        }
        return text.getString();
    });
}

Screen::~Screen() {
    del();
    if (screen == this) {
        WndGraph::setShowRepaintBoxesEverywhere(false);  // the screen's debug switch goes with it
        ItemRuntime::addThreadFun = nullptr;
        ItemIo::loadWebFile = nullptr;
        runThreadFuns();  // the screen is deleted: the calls are dropped and their elements unlocked
    }
    __tidy();
    delAllChild();
    // The glyphs of every font drawn go with the screen.
    GlyphCache::instance().releaseAll();
    if (screen == this) {
        screen = nullptr;
        ItemRuntime::screen = nullptr;
        DebugConsole::setTreeTextSource(nullptr);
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
    if (!trafficSample().taken) takeTrafficSample(static_cast<std::uint32_t>(CURUPDATETIME));
    runThreadFuns();
    if (isDestroyed()) return;
    System::beginUpdatePass(CURUPDATETIME);
    Window::update();
    System::endUpdatePass();
    if (getUpdateCount() == 1 && !firstUpdatePrinted) {
        firstUpdatePrinted = true;
        System::Print("文件清理频率=%u\n", static_cast<unsigned>(Window::fileReleaseDelay()));
    }
    updateTrafficAverages(static_cast<std::uint32_t>(CURUPDATETIME));
    FPS = state().measuredFps;
    ++frameCounter;
    // Repaint requests mark elements with the frame they belong to.
    Item2D::setFrameNumber(frameCounter);
    MAXACTIVEOBJECTCOUNT = static_cast<std::uint32_t>(ItemSystem::ACTIVEOBJECTCOUNT);
    if (HWND main = getHWnd()) {
        MainWndProperty& property = mainWndProperty();
        std::lock_guard lock(property.mutex);
        if (!property.name.empty()) {
            platform::setProp(main, property.name, static_cast<HANDLE>(property.value));
            property.name.clear();
        }
    }
    entry::noteScreenUpdate(getUpdateCount());
}

void Screen::addThreadFun(Item* item, const char* name, const char* args) {
    if (item == nullptr) return;
    item->lock();
    ThreadCalls& queue = threadCalls();
    std::lock_guard lock(queue.mutex);
    queue.calls.push_back({name ? name : "", args ? args : "", item});
}

int Screen::runThreadFuns() {
    ThreadCalls& queue = threadCalls();
    int ran = 0;
    // Only the calls queued before this pass run now; a call may queue another for the next pass.
    std::size_t count = 0;
    {
        std::lock_guard lock(queue.mutex);
        count = queue.calls.size();
    }
    for (; count > 0; --count) {
        ThreadCall call;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.calls.empty()) break;
            call = std::move(queue.calls.front());
            queue.calls.pop_front();
        }
        if (!call.item->isDestroyed() && screen != nullptr && !screen->isDestroyed()) {
            call.item->__scriptfun(call.name.c_str(), call.args.c_str(), 0, nullptr, nullptr, -1);
            ++ran;
        }
        call.item->unlock();
    }
    return ran;
}

void Screen::setMainWndProperty(const char* name, void* value) {
    MainWndProperty& property = mainWndProperty();
    std::lock_guard lock(property.mutex);
    property.name = name ? name : "";
    property.value = value;
}

void Screen::exitdll() {}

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
    static const int webpath = System::hascord("webpath");
    static const int chkNoExe = System::hascord("chkNoExe");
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
    } else if (code == webpath) {
        PARAM values[2];
        if (Item::getParamByStr("ss", text, values) == 2) WebFileLib::setWebPath(values[0].text, values[1].text);
    } else if (code == chkNoExe) {
        startProgramCopy(*this);
    } else if (code == System::hascord("addfont")) {
        // The font's families join the face lookup of the glyph rasteriser for this process.
        System::Print("AddFontResource:%s", text);
        if (!platform::addFontFile(platform::resolve(text).string())) System::Print("addfont: not a font file: %s\n", text);
    } else if (code == repaintBoxes) {
        WndGraph::setShowRepaintBoxesEverywhere(StringMethod::toBoolean(text));
        return Window::fun(code, args, caller);
    } else {
        return Window::fun(code, args, caller);
    }
    return 1;
}

bool Screen::del() {
    if (isDestroyed()) return false;
    if (DebugConsole::exists()) DebugConsole::hide();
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
    if (index == 8) {
        // The runtime runs the queue on the user-interface thread each frame; a plug-in that starts
        // this thread still sees every call run once.
        while (!isDestroyed()) {
            runThreadFuns();
            platform::sleepMs(15);
        }
        return;
    }
    Window::run(index);
}

Item* Screen::clone() { return new Screen(); }
const char* Screen::getClassName() { return "Screen"; }
// The screen is written under the record name of the window it is.
const char* Screen::GetRecordName() { return Window::GetRecordName(); }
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
