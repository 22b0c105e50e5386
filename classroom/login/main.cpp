// "Elevun.exe": the learner's login through the instant-messaging library ("Wobbin.dll", loaded by full
// path from the program folder) and the online-classroom page.
#include <cstdio>
#include <poll.h>

#include <vector>

#include "ElevunApp.h"
#include "ElevunFrontEnd.h"
#include "EventLoop.h"
#include "FrontEnd.h"
#include "platform/dynlib.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/window.h"

int main() {
    // Output goes to a log file when a test or a desktop session starts us: line by line, so that the
    // log shows how far the program got even when it is stopped or hangs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::watchStopSignals();
    void* library = platform::loadLibrary(platform::programFolder() / "Wobbin.dll");
    using Factory = std::int32_t (*)(const wobbin::Guid*, wobbin::ImSession**);
    auto factory = library != nullptr ? reinterpret_cast<Factory>(platform::findSymbol(library, "_GetParleeClassObject")) : nullptr;
    wobbin::ImSession* session = nullptr;
    if (factory == nullptr || factory(&wobbin::kImSessionId, &session) != 0 || session == nullptr) return 0;  // silently

    // With a display, the windows of the front-end module (loaded by full path, only then).
    std::unique_ptr<elevun::ElevunFrontEnd> frontEnd;
    if (!platform::isHeadless()) {
        if (void* module = platform::loadLibrary(platform::programFolder() / "libqelclassroomui.so")) {
            auto create = reinterpret_cast<elevun::CreateElevunFrontEndFunction>(
                platform::findSymbol(module, elevun::kElevunFrontEndEntry));
            if (create != nullptr) frontEnd.reset(create());
        }
        // A display but no windows: said plainly, before the library starts its network.
        if (!frontEnd) {
            platform::messageBox(nullptr, classroom::kIncompleteInstallation, elevun::kProgramTitle, MB_OK);
            return 1;
        }
    }
    elevun::ElevunServices services;
    services.messageBox = [](HWND owner, std::string_view text, std::string_view caption, UINT type) {
        return platform::messageBox(owner, text, caption, type);
    };
    // Headless there is no dialog: without a saved automatic login the program ends.
    services.loginDialog = [&frontEnd](const std::vector<std::string>& accounts, const elevun::LoginCheck& check) {
        return frontEnd ? frontEnd->loginDialog(accounts, elevun::kProgramTitle, check)
                        : std::optional<std::pair<std::string, std::string>>();
    };
    if (frontEnd) {
        services.frameView = [&frontEnd](int x, int y, platform::web::ViewListener* listener) {
            return frontEnd->showFrame(x, y, elevun::kFrameTitle, listener);
        };
        services.titleChanged = [&frontEnd](std::string_view title) { frontEnd->setTitle(title); };
        services.about = [&frontEnd](std::string_view caption, std::string_view text) { frontEnd->showAbout(caption, text); };
    }
    elevun::ElevunApp app(session, services);
    if (frontEnd) frontEnd->setCommandHandler([&app](int command) { app.OnCommand(command); });
    if (!app.Start() || !app.CreateFrame()) return 0;

    std::unique_ptr<classroom::EventLoop> headlessLoop;
    classroom::EventLoop* loop = frontEnd ? &frontEnd->loop() : (headlessLoop = classroom::makePollLoop()).get();
    std::vector<int> wakes;
    for (const int descriptor : {platform::messageQueueDescriptor(), platform::stopSignalDescriptor()}) {
        if (descriptor >= 0) wakes.push_back(loop->watch(descriptor, POLLIN, [] {}));
    }
    while (platform::stopSignal() == 0 && platform::isWindow(app.window()) && !(frontEnd && frontEnd->closeRequested())) {
        MSG message;
        bool quit = false;
        while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) {
            if (message.message == WM_QUIT) quit = true;
            platform::dispatchMessage(&message);
        }
        if (quit) break;
        app.Pump();
        loop->runOnce(app.PumpPending() ? 0 : -1);
    }
    for (const int wake : wakes) loop->remove(wake);
    if (frontEnd) frontEnd->setCommandHandler(nullptr);
    app.Exit();
    return 0;
}
