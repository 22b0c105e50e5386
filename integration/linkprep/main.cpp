// Linkprep: prepares the computer for the live classroom. It registers the classroom's URL scheme and
// lets the classroom and voice programs through the firewall; "/u" removes the scheme. Every failure is
// silent and the exit code is always 0: the launcher and the installer do not look at it.
#include <cstdio>
#include <cstring>
#include <string>

#include "Schemereg.h"
#include "Wallguard.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace {

constexpr const char* kScheme = "zqclassroom";

void say(const char* gbkText) {
    std::fputs(platform::gbkToUtf8(gbkText).c_str(), stdout);
    std::fflush(stdout);
}

void allow(wallguard::FirewallControl& firewall, const std::string& path, const char* name) {
    BOOL enabled = 0;
    firewall.IsAppEnabled(path.c_str(), &enabled);
    if (!enabled) firewall.AddApp(path.c_str(), name);
}

void setUp() {
    say("创建关联...\n");
    const std::filesystem::path folder = platform::programFolder();
    if (folder.empty()) return;
    const std::string folderName = platform::toGbkName(folder);
    const std::string classroom = folderName + "\\ClassRoom.exe";
    UP_SetUrlLink(kScheme, classroom.c_str());

    void* object = nullptr;
    if (GetClassObject_Wfw(wallguard::kFirewallControlId, &object) != 0 || object == nullptr) return;
    auto& firewall = *static_cast<wallguard::FirewallControl*>(object);
    if (firewall.Initialize() != S_OK) return;
    firewall.SetExceptionsAllowed(1);
    allow(firewall, classroom, "Korvane英语在线课堂");
    allow(firewall, folderName + "\\Voicelink.dll", "Korvane英语在线课堂网络管理");
}

}  // namespace

int main(int argc, char** argv) {
    const char* first = argc > 1 ? argv[1] : "";
    if (std::strlen(first) >= 2 && std::strncmp(first, "/u", 2) == 0) {
        say("删除关联...\n");
        UP_RemoveUrlLink(kScheme);
    } else {
        setUp();
    }
    return 0;
}
