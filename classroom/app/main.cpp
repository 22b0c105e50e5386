// "ClassRoom.exe zqclassroom://...?addr=...&port=...&token=...&room=...": the classroom window.
#include <cstdio>

#include "ClassroomApp.h"
#include "LaunchParams.h"

int main(int argc, char** argv) {
    // Output goes to a log file when a test or a desktop session starts us: line by line, so that the
    // log shows how far the program got even when it is stopped or hangs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string_view url = argc > 1 ? argv[1] : "";
    return classroom::runClassroomApp(classroom::launchTextOf(url));
}
