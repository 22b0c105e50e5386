#include "ClassroomApp.h"

#include "ChatColumn.h"

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ClassroomColumn.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "LaunchParams.h"
#include "MainFrame.h"
#include "MixerControl.h"
#include "RoomControl.h"
#include "Schemereg.h"
#include "StartTip.h"
#include "UiLog.h"
#include "platform/dynlib.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/window.h"

namespace classroom {
namespace {

MainFrame* g_frame = nullptr;

// The instance's claim on the user's hand-off socket: the hand-offs it receives go to the frame.
LRESULT instanceProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kLaunchParamsMessage) {
        if (g_frame != nullptr) return g_frame->WindowProc(message, wParam, lParam);
        // No frame to take it: the block is still this process's to free (only a handed one is).
        UP_FreeData(reinterpret_cast<void*>(wParam));
        return 0;
    }
    return platform::defWindowProc(window, message, wParam, lParam);
}

HWND g_instance = nullptr;

// A second start: its launch text goes to the running classroom (with its NUL; an empty text only
// brings that window to the front), and it ends.
int handOver(std::optional<std::string_view> launchText) {
    std::string block(launchText.value_or(""));
    block.push_back('\0');
    const bool sent = schemereg::sendToListeningWindow(kLaunchParamsMessage, block.data(),
                                                       static_cast<std::uint32_t>(std::min<std::size_t>(block.size(), 0xFFFFFFFFu)));
    uiLog(sent ? "second start: handed over" : "second start: not handed over");
    return 0;
}

int finish(int code) {
    UP_StopReceivingData();
    // Nothing is handed any more: what arrived before and waits in the queue is freed, not leaked.
    releaseHandOffs(g_instance);
    platform::destroyWindow(g_instance);
    g_instance = nullptr;
    uiLog("exit " + std::to_string(code));
    return code;
}

}  // namespace

void releaseHandOffs(HWND instance) {
    if (instance == nullptr) return;
    MSG message;
    while (platform::peekMessage(&message, instance, platform::PM_REMOVE)) {
        if (message.message == kLaunchParamsMessage) UP_FreeData(reinterpret_cast<void*>(message.wParam));
    }
}

std::unique_ptr<FrontEnd> loadFrontEnd() {
    if (platform::isHeadless()) return nullptr;
    void* module = platform::loadLibrary(platform::programFolder() / kFrontEndModule);
    if (module == nullptr) return nullptr;
    auto create = reinterpret_cast<CreateFrontEndFunction>(platform::findSymbol(module, kFrontEndEntry));
    return std::unique_ptr<FrontEnd>(create != nullptr ? create() : nullptr);
}

int runClassroomApp(std::optional<std::string_view> launchText) {
    platform::watchStopSignals();
    platform::registerWindowClass("ClassRoomInstance", instanceProcedure, nullptr);
    HWND instance = platform::createWindow(0, "ClassRoomInstance", "", 0, 0, 0, 0, 0, platform::HWND_MESSAGE);
    g_instance = instance;
    // Claiming the socket is the instance check: of two starts at the same moment one gets it.
    if (instance == nullptr || UP_ReceiveDataForWindow(instance, kLaunchParamsMessage) == 0) {
        platform::destroyWindow(instance);
        g_instance = nullptr;
        return handOver(launchText);
    }

    LaunchParams params;
    if (launchText && !ParseLaunchText(*launchText, params)) {
        platform::messageBox(nullptr, "启动参数错误", kProgramTitle, MB_OK);
        return finish(1);
    }
    // Every relative name of the classroom (settings, block list, pictures) rests on this.
    std::error_code ignored;
    std::filesystem::current_path(platform::programFolder(), ignored);

    ClassroomSettings settings;
    settings.Load(".\\Classroom.ini");
    std::vector<std::string> blockList = ReadBlockList(".\\BlockList.txt");

    room::RoomControl* control = nullptr;
    void* roomlink = platform::loadLibrary(platform::programFolder() / "Roomlink.dll");
    if (roomlink != nullptr) {
        auto factory = reinterpret_cast<room::GetClassroomCtrlObjectFunction>(
            platform::findSymbol(roomlink, "GetClassroomCtrlObject"));
        if (factory == nullptr || factory(room::kRoomControlId, &control) < 0) control = nullptr;
    }
    if (control == nullptr) {
        platform::messageBox(nullptr, "加载控制模块失败\n程序安装不完整，请重新安装再运行", "错误", MB_OK);
        return finish(1);
    }

    // With a display, the GTK front end; without it (or without the module), the recorded one. It goes
    // after the column, whose views and drawing are its widgets.
    std::unique_ptr<FrontEnd> frontEnd = loadFrontEnd();
    if (!frontEnd && !platform::isHeadless()) {
        // A display but no windows (the module or its entry missing, or GTK could not start): said
        // plainly rather than a window that never comes, and before any connection.
        platform::messageBox(nullptr, kIncompleteInstallation, kProgramTitle, MB_OK);
        return finish(1);
    }
    ChatColumn column(*control, std::move(blockList), platformServices());
    column.setWebShare(settings.GetWebWindowSize());
    column.setSlogan(settings.text("SloganText"), settings.text("HomePage"));
    ColumnSurface* surface = frontEnd ? frontEnd->createColumn(column) : nullptr;
    WebBrowserHost::ViewFactory secondView;
    if (surface != nullptr) {
        secondView = [surface](int, int, platform::web::ViewListener* listener) { return surface->createSecondView(listener); };
    }
    column.Create(nullptr, secondView);
    column.attach(surface);
    int exitCode = 0;
    {
        MainFrame frame(*control, params, column, settings, platformServices(), frontEnd.get());
        g_frame = &frame;
        if (!frame.Create()) {
            g_frame = nullptr;
            control->Stop();
            return finish(1);
        }
        if (frontEnd) frontEnd->showMainWindow(kProgramTitle);
        frame.Present();
        std::unique_ptr<StartTip> tip;
        if (settings.dontShowStartTip() == 0) {
            tip = std::make_unique<StartTip>(settings);
            tip->Show(frame.window(), frontEnd.get());
        }
        // The loop sleeps until the platform's queue has a message (room events sent from Roomlink's
        // thread, hand-offs), a stop request, a mixer notice, a timer or the display wakes it.
        std::unique_ptr<EventLoop> headlessLoop;
        EventLoop& loop = frontEnd ? frontEnd->loop() : *(headlessLoop = makePollLoop());
        std::vector<int> wakes;
        const int queueDescriptor = platform::messageQueueDescriptor();
        // Without the queue's descriptor (none could be made) the loop looks at the queue every 20 ms.
        const int sleepBound = queueDescriptor >= 0 ? -1 : 20;
        for (const int descriptor : {queueDescriptor, platform::stopSignalDescriptor()}) {
            if (descriptor >= 0) wakes.push_back(loop.watch(descriptor, POLLIN, [] {}));
        }
        column.setLoop(&loop);
        column.openVolumes(alsaMixerDevice);
        for (;;) {
            if (platform::stopSignal() != 0) break;  // SIGTERM, SIGINT: the normal end
            MSG message;
            bool quit = false;
            while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    exitCode = static_cast<int>(message.wParam);
                    quit = true;
                    break;
                }
                platform::dispatchMessage(&message);
            }
            if (quit) break;
            frame.Pump();
            const bool tipShown = tip && tip->shown();
            if (tipShown) tip->host().pump();
            // A page engine with work left runs again at once; otherwise the pass sleeps.
            const bool pending = frame.PumpPending() || (tipShown && tip->host().pumpPending());
            loop.runOnce(pending ? 0 : sleepBound);
        }
        // The column's timer and mixer watches go before the loop that holds them.
        column.setLoop(nullptr);
        for (const int wake : wakes) loop.remove(wake);
        UP_StopReceivingData();
        g_frame = nullptr;
        // The control ends its connection and its voice processes.
        control->Stop();
    }
    return finish(exitCode);
}

}  // namespace classroom
