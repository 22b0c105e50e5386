// A window of the platform layer that asks for a chooser over itself and prints the answer: the
// choosers' test under a virtual display drives the chooser with xdotool.
// Arguments: "folder" or "open", the start folder.
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace {

LRESULT probeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::defWindowProc(window, message, wParam, lParam);
}

void pumpFor(int ms) {
    const auto end = platform::monotonicMs() + ms;
    MSG message;
    while (platform::monotonicMs() < end) {
        while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) platform::dispatchMessage(&message);
        platform::waitMessage(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    platform::registerWindowClass("chooserprobe", probeProcedure, nullptr);
    HWND owner = platform::createWindow(0, "chooserprobe", "chooserprobe",
                                        platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE, 40, 40, 300, 200, nullptr);
    pumpFor(500);  // the window is mapped before the chooser stands over it
    std::optional<std::string> chosen;
    if (mode == "folder") {
        platform::FolderRequest request;
        request.owner = owner;
        request.title = "pickfolder";
        request.startFolder = argv[2];
        chosen = platform::chooseFolder(request);
    } else {
        platform::OpenFileRequest request;
        request.owner = owner;
        request.title = "pickfile";
        request.filters = {{"Lesson packs (*.zpk)", "*.zpk"}, {"All files", "*.*"}};
        request.startFolder = argv[2];
        chosen = platform::chooseFileToOpen(request);
    }
    std::printf("%s %s\n", chosen ? "chosen" : "cancelled", chosen ? chosen->c_str() : "");
    std::printf("requests %zu\n", platform::dialogRequests().size());
    std::fflush(stdout);
    platform::destroyWindow(owner);
    return 0;
}
