#include "entry/Runtime.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "entry/CommandLine.h"
#include "entry/Plugins.h"
#include "entry/Screen.h"
#include "core/files/File.h"
#include "core/items/Item.h"
#include "render/graphics/Graphics.h"
#include "render/images/Images.h"
#include "core/script/DefineTable.h"
#include "core/script/ScriptOrigin.h"
#include "core/script/Zml.h"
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
    int runningThreads = 0;  // runtime threads that have not finished their shut-down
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

std::atomic<bool> runtimeClaimed{false};

bool firstStart = true;
std::string startFile;

// Hears the web-file cache fetch the start file.
class StartFileFetch : public Item {
public:
    void OnDownload(WebFile*, const char*, const char* localFile, int, int percent, const char*) override {
        std::lock_guard lock(mutex_);
        if (percent == 100) {
            local_ = localFile ? localFile : "";
            done_ = true;
        } else if (percent < 0) {
            done_ = true;
        }
        changed_.notify_all();
    }
    // The local copy, or empty when the first attempt failed.
    std::string wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        return local_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::string local_;
};

// Receivers of start-file fetches that the web-file cache still held when the fetch was over: kept
// alive until every web file has stopped (releaseRuntime), so that a late release never reaches a
// freed receiver.
std::vector<StartFileFetch*>& heldFetches() {
    static auto* held = new std::vector<StartFileFetch*>();
    return *held;
}
std::mutex heldFetchesLock;
int startFetchReleaseWaitMs = 5000;

// A start file named by a web address (the user's own choice) is fetched into the cache before the
// start-file check; each attempt is bounded by the transfer's connect and stall limits.
std::string fetchStartFile(const std::string& address) {
    auto* receiver = new StartFileFetch();
    WebFileLib::load(0, receiver, address.c_str(), 0, 0, nullptr, "start");
    std::string local = receiver->wait();
    if (local.empty()) {
        WebFileLib::releaseAll();  // no further attempt may reach the receiver
    } else {
        // The web file lets go of its users right after the final message.
        for (int waited = 0; waited < startFetchReleaseWaitMs && receiver->islock(); waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (receiver->islock()) {
        std::lock_guard lock(heldFetchesLock);
        heldFetches().push_back(receiver);
    } else {
        delete receiver;
    }
    return local;
}

// Frees the held receivers once no web file can reach them any more.
void releaseHeldFetches() {
    std::lock_guard lock(heldFetchesLock);
    std::erase_if(heldFetches(), [](StartFileFetch* receiver) {
        if (receiver->islock()) return false;
        delete receiver;
        return true;
    });
}

int elapsedSince(std::int64_t start) { return static_cast<int>(System::currentTimeMillis() - start); }

void exitRuntime() {
    System::Print("系统结束 PRCACTIVE=%d\n", stateWord().load());
    if (Screen* screen = Screen::screen) {
        screen->del();
        delete screen;
    }
    releaseRuntime();
}

}  // namespace

void releaseRuntime() {
    // The loaded pictures outlive the elements that showed them; the loader thread goes first.
    Images::stopLoaderThread();
    Graphics::releaseAllImages();
    System::releaseSystemMem();
    File::releaseAllMemFile();
    script::clearDefines();
    WebFileLib::releaseAll();
    releaseHeldFetches();
    IoConnect::releaseRegistry();
    Graphics::releaseAllImages();
    UdpsConnect::releaseRegistry();
    Io2::releaseRegistry();
    ItemIo::releaseSendBuffer();
    plugins::releaseModuleList();
}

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

    std::string fetchedFrom;
    if (script::isNetworkAddress(startFile.c_str())) {
        const std::string local = fetchStartFile(startFile);
        if (local.empty()) {
            platform::messageBox(nullptr, "无法载入启动文件[" + startFile + "]", "系统错误", MB_OK | MB_ICONERROR);
            return 0;
        }
        fetchedFrom = startFile;
        startFile = local;
    }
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
    if (fetchedFrom.empty()) {
        screen->main_entry_point(1, startFile.c_str());
    } else {
        // Run as network script, with the address's folder as its folder.
        Zml::loadFetched(screen, startFile.c_str(), fetchedFrom.substr(0, fetchedFrom.rfind('/') + 1).c_str());
        screen->main_entry_point(1, "no");
    }
    exitRuntime();
    return stateWord().load();
}

bool claimRuntime() {
    bool expected = false;
    return runtimeClaimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void releaseRuntimeClaim() { runtimeClaimed.store(false, std::memory_order_release); }

void setStartFetchReleaseWait(int ms) { startFetchReleaseWaitMs = ms; }

std::size_t heldStartFetchCount() {
    std::lock_guard lock(heldFetchesLock);
    return heldFetches().size();
}

int startScreenThread(const char* command, HINSTANCE module) {
    {
        std::lock_guard lock(startSignal().mutex);
        startSignal().done = false;
    }
    // The thread keeps its own copy of the command: the caller's text may be gone once we return.
    {
        std::lock_guard lock(startSignal().mutex);
        ++startSignal().runningThreads;
    }
    try {
        std::thread runtime([text = std::string(command ? command : ""), module] {
            initRuntime(text.c_str(), module, 0);
            releaseRuntimeClaim();
            {
                std::lock_guard lock(startSignal().mutex);
                --startSignal().runningThreads;
            }
            signalStarted();
        });
        runtime.detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(startSignal().mutex);
            --startSignal().runningThreads;
        }
        releaseRuntimeClaim();
        System::Alert("SREENTHREAD start thread err!!!");
        return 0;
    }
    std::unique_lock lock(startSignal().mutex);
    startSignal().changed.wait(lock, [] { return startSignal().done; });
    return 0;
}

bool waitForRuntimeThreads(int timeoutMs) {
    std::unique_lock lock(startSignal().mutex);
    return startSignal().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [] { return startSignal().runningThreads == 0; });
}

}  // namespace entry
