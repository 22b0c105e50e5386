// A window with the client's main menu bar for the test under a virtual display: two titles ("File",
// "Help"), each with a menu of one item; the Help menu's item is command 402, which opens the about
// window under the bar. The window prints the titles' places once, then what changes: each menu shown or
// hidden (with its place), the bar's open flag and the about window. It runs its message loop until it
// is ended.
#include <cstdio>
#include <map>
#include <string>

#include "chatdesk/Classes.h"
#include "core/system/System.h"
#include "entry/Screen.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

constexpr char kPage[] =
    "class FileMenu CV_Menu{size(100,20);bgcolor(#ffffff);word(label);"
    "new CV_MenuItem{name=f0;pos(0,0);size(100,20);bgcolor(#ffffff);id(104);new text{name=label;src(Nothing)}}"
    "childlist(1,f0)}"
    "class HelpMenu CV_Menu{size(100,20);bgcolor(#ffffff);word(label);"
    "new CV_MenuItem{name=h0;pos(0,0);size(100,20);bgcolor(#ffffff);id(402);new text{name=label;src(About)}}"
    "childlist(1,h0)}"
    "class CDlgAbout window{name=nAbout;size(120,60)}"
    "bgcolor(#dddddd);"
    "new CV_SystemMenuManager{name=nMenuSystem;pos(0,0);size(400,20);bgcolor(#e3e2dd)}";

class ProbeScreen : public Screen {
public:
    ProbeScreen() : Screen(nullptr, 480, 320, 1) {}
    void update() override {
        Screen::update();
        if (isDestroyed()) return;
        auto* bar = dynamic_cast<chatdesk::CV_SystemMenuManager*>(find("nMenuSystem", true));
        if (bar == nullptr) return;
        for (int i = 0; i < bar->titleCount(); ++i) report("menu" + std::to_string(i), bar->menuAt(i));
        change(open_, std::string("bar open ") + (bar->IsOpen() ? "1" : "0"));
        report("about", find("nAbout", true));
    }

private:
    void report(const std::string& name, Item* element) {
        std::string& last = shown_[name];
        const std::string now = element != nullptr && element->isVisible() && element->isActive()
                                    ? name + " shown " + std::to_string(element->getX()) + " " +
                                          std::to_string(element->getY())
                                    : name + " hidden";
        change(last, now);
    }
    static void change(std::string& last, const std::string& now) {
        if (now != last) say(now);
        last = now;
    }
    std::map<std::string, std::string> shown_;
    std::string open_;
};

}  // namespace

int main() {
    auto* screen = new ProbeScreen();
    chatdesk::registerClientClasses();
    screen->setTitle("menuprobe");
    screen->zml(kPage, "menuprobe.zml");
    screen->update();
    auto* bar = dynamic_cast<chatdesk::CV_SystemMenuManager*>(screen->find("nMenuSystem", true));
    if (bar == nullptr) {
        say("no bar");
        return 1;
    }
    bar->fun("add", "FileMenu,File,1", nullptr);
    bar->fun("add", "HelpMenu,Help,2", nullptr);
    screen->update();
    for (int i = 0; i < bar->titleCount(); ++i) {
        chatdesk::CV_SystemMenu* title = bar->titleAt(i);
        say("title " + std::to_string(i) + " " + std::to_string(title->getX()) + " " + std::to_string(title->getWidth()) +
            " " + std::to_string(title->getHeight()));
    }
    say("ready");
    screen->__systemupdateall();
    return 0;
}
