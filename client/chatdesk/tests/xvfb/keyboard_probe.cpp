// A window with a password field and the soft keyboard beside it, for the test under a virtual display.
// It prints how long the password is and, once it is three characters long, whether those are the
// labels of keys 0, 1 and 2; never the password itself. It runs its message loop until it is ended.
#include <cstdio>
#include <string>

#include "chatdesk/Classes.h"
#include "entry/Screen.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// 47 keys in rows of 16, each a text in a box that takes the click, then Shift, Space and BackSpace.
std::string page() {
    std::string text = "class BN_Text text{}class CDlgSoftKeyboard CV_DlgSoftKeyboard{title(softkeys);size(360,110);"
                       "bgcolor(#ffffff);";
    for (int i = 0; i < chatdesk::CV_DlgSoftKeyboard::kKeys; ++i) {
        const std::string n = std::to_string(i);
        text += "new item{name=k" + n + ";pos(" + std::to_string(4 + i % 16 * 22) + "," + std::to_string(4 + i / 16 * 22) +
                ");size(20,20);bgcolor(#cccccc);new text{name=nKey" + n + ";size(20,20)}}";
    }
    text += "new item{name=nKeyShift;pos(4,74);size(60,20);bgcolor(#aaaaaa)}"
            "new item{name=nKeySpace;pos(70,74);size(60,20);bgcolor(#aaaaaa)}"
            "new item{name=nKeyBackSpace;pos(136,74);size(60,20);bgcolor(#aaaaaa)}}"
            "bgcolor(#dddddd);new edit{name=nLogin_PassWord;pos(10,10);size(200,20);bgcolor(#ffffff)}";
    return text;
}

class ProbeScreen : public Screen {
public:
    ProbeScreen() : Screen(nullptr, 300, 120, 1) {}
    void update() override {
        Screen::update();
        if (isDestroyed()) return;
        Item* field = find("nLogin_PassWord", true);
        const char* password = field ? field->getSrc() : nullptr;
        const std::string typed = password ? password : "";
        const std::string now = "password length " + std::to_string(typed.size());
        if (now != last_) {
            say(now);
            last_ = now;
            auto* keyboard = dynamic_cast<chatdesk::CV_DlgSoftKeyboard*>(find("softkeys", true));
            if (keyboard && typed.size() == 3 && keyboard->keys().size() >= 3) {
                std::string labels;
                for (int i = 0; i < 3; ++i) labels += keyboard->keys()[i]->getSrc() ? keyboard->keys()[i]->getSrc() : "";
                say(typed == labels ? "password is keys 0 1 2" : "password is other keys");
            }
        }
    }

private:
    std::string last_;
};

}  // namespace

int main() {
    auto* screen = new ProbeScreen();
    chatdesk::registerClientClasses();
    screen->setTitle("keyprobe");
    screen->zml(page().c_str(), "keyprobe.zml");
    if (Item* keyboard = screen->NEW("CDlgSoftKeyboard", nullptr, false)) {
        keyboard->setName("softkeys");
        keyboard->setPos(320, 0);
    }
    screen->update();
    say("ready");
    screen->__systemupdateall();
    return 0;
}
