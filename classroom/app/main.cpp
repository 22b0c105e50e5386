// "ClassRoom.exe zqclassroom://...?addr=...&port=...&token=...&room=...": the classroom window.
#include "ClassroomApp.h"
#include "LaunchParams.h"

int main(int argc, char** argv) {
    const std::string_view url = argc > 1 ? argv[1] : "";
    return classroom::runClassroomApp(classroom::launchTextOf(url));
}
