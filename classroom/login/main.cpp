// "Elevun.exe": the learner's login through the instant-messaging library ("Wobbin.dll", loaded by full
// path from the program folder) and the online-classroom page.
#include <poll.h>

#include <vector>

#include "ElevunApp.h"
#include "EventLoop.h"
#include "platform/dynlib.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/window.h"

int main() {
    platform::watchStopSignals();
    void* library = platform::loadLibrary(platform::programFolder() / "Wobbin.dll");
    using Factory = std::int32_t (*)(const wobbin::Guid*, wobbin::ImSession**);
    auto factory = library != nullptr ? reinterpret_cast<Factory>(platform::findSymbol(library, "_GetParleeClassObject")) : nullptr;
    wobbin::ImSession* session = nullptr;
    if (factory == nullptr || factory(&wobbin::kImSessionId, &session) != 0 || session == nullptr) return 0;  // silently

    elevun::ElevunServices services;
    services.messageBox = [](HWND owner, std::string_view text, std::string_view caption, UINT type) {
        return platform::messageBox(owner, text, caption, type);
    };
    // No login dialog is drawn in this build: without a saved automatic login the program ends.
    services.loginDialog = [](const std::vector<std::string>&) { return std::optional<std::pair<std::string, std::string>>(); };
    elevun::ElevunApp app(session, services);
    if (!app.Start() || !app.CreateFrame()) return 0;

    auto loop = classroom::makePollLoop();
    for (const int descriptor : {platform::messageQueueDescriptor(), platform::stopSignalDescriptor()}) {
        if (descriptor >= 0) loop->watch(descriptor, POLLIN, [] {});
    }
    while (platform::stopSignal() == 0 && platform::isWindow(app.window())) {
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
    app.Exit();
    return 0;
}
