#include "core/entry/Runtime.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/entry/CommandLine.h"
#include "core/entry/Plugins.h"
#include "core/entry/Screen.h"
#include "core/files/File.h"
#include "render/graphics/Graphics.h"
#include "render/images/Images.h"
#include "core/script/DefineTable.h"
#include "core/system/System.h"
#include "net/connect/Io2.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "net/web/WebFileLib.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "render/graphics/Graphics.h"

namespace entry {
namespace {

// The signal that ends the wait of a caller that runs the runtime on its own thread: the screen's third
// update pass, or the end of the start-up, whichever comes first.
struct StartSignal {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};
StartSignal& startSignal() {
    static auto* signal = new StartSignal();
    return *signal;
}

void signalStarted() {
    {
        std::lock_guard lock(startSignal().mutex);
        startSignal().done = true;
    }
    startSignal().changed.notify_all();
}

bool firstStart = true;
std::string startFile;

int elapsedSince(std::int64_t start) { return static_cast<int>(System::currentTimeMillis() - start); }

void exitRuntime() {
    System::Print("系统结束 PRCACTIVE=%d\n", stateWord().load());
    if (Screen* screen = Screen::screen) {
        screen->del();
        delete screen;
    }
    // The loaded pictures outlive the elements that showed them; the loader thread goes first.
    Images::stopLoaderThread();
    Graphics::releaseAllImages();
    System::releaseSystemMem();
    File::releaseAllMemFile();
    script::clearDefines();
    WebFileLib::releaseAll();
    IoConnect::releaseRegistry();
    Graphics::releaseAllImages();
    UdpsConnect::releaseRegistry();
    Io2::releaseRegistry();
    ItemIo::releaseSendBuffer();
    plugins::releaseModuleList();
}

}  // namespace

std::atomic<int>& stateWord() {
    static std::atomic<int> word{0};
    return word;
}

RuntimeArguments& arguments() {
    static auto* args = new RuntimeArguments();
    return *args;
}

void noteScreenUpdate(std::uint32_t updateCount) {
    if (updateCount >= 3) signalStarted();
}

int initRuntime(const char* command, HINSTANCE module, int show) {
    const std::string stars(50, '*');
    System::Print("%s\n", stars.c_str());
    System::Print("*   %s              *\n", Screen::editionText());
    System::Print("*   系统编译时间：%s %s\n", __DATE__, __TIME__);
    System::Print("%s\n", stars.c_str());
    if (firstStart) {
        firstStart = false;
        startFile = "index.gml";
    }
    const std::string programPath = platform::toGbkName(platform::programPath());

    RuntimeArguments& args = arguments();
    args.pieces.clear();
    args.text = command ? command : "";
    System::Print("args:[%s]\n", args.text.c_str());
    const CommandLine line = splitCommandLine(args.text);
    args.pieces = line.pieces;
    args.parentWindow = line.parentWindow;
    System::currentTimeMillis();
    System::Print("exe:%s\n", programPath.c_str());

    std::error_code error;
    const std::filesystem::path currentFolder = std::filesystem::current_path(error);
    const StartFile choice = chooseStartFile(args.pieces, startFile, currentFolder);
    if (choice.choice == StartChoice::AssociateFileTypes) {
        System::createFileType(programPath.c_str(), "gml");
        System::createFileType(programPath.c_str(), "zpk");
        platform::messageBox(nullptr, "成功将gml和zpk文件与程序关联，程序退出。", "成功", MB_OK);
        return 0;
    }
    startFile = choice.name;

    std::string& systemPath = System::getSystemPath();
    systemPath = normalizeFileName(platform::toGbkName(currentFolder)) + "/";
    System::Print("当前目录:%s\n", systemPath.c_str());

    if (startFile != "no") {
        startFile = startFileLoadName(startFile, systemPath);
        File file(startFile.c_str(), "rb", 300000);
        if (file.size() <= 0) {
            platform::messageBox(nullptr, "无法载入启动文件[" + startFile + "]", "系统错误", MB_OK | MB_ICONERROR);
            return 0;
        }
        args.screenStartFile = startFile;
    }

    std::int64_t began = System::currentTimeMillis();
    Screen* screen = new Screen(module, 800, 600, show != 0 ? 1 : 0);
    System::Print("init screen timeuse:%d\n", elapsedSince(began));

    began = System::currentTimeMillis();
    plugins::loadPlugin("qel2ex.dll");
    plugins::loadAllPlugins("*.zll");
    System::Print("init dll timeuse:%d\n", elapsedSince(began));

    stateWord().store(1);
    screen->main_entry_point(1, startFile.c_str());
    exitRuntime();
    return stateWord().load();
}

int startScreenThread(const char* command, HINSTANCE module) {
    {
        std::lock_guard lock(startSignal().mutex);
        startSignal().done = false;
    }
    // The thread keeps its own copy of the command: the caller's text may be gone once we return.
    try {
        std::thread runtime([text = std::string(command ? command : ""), module] {
            initRuntime(text.c_str(), module, 0);
            signalStarted();
        });
        runtime.detach();
    } catch (const std::system_error&) {
        System::Alert("SREENTHREAD start thread err!!!");
        return 0;
    }
    std::unique_lock lock(startSignal().mutex);
    startSignal().changed.wait(lock, [] { return startSignal().done; });
    return 0;
}

}  // namespace entry
