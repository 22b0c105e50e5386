// A window for the tests under a virtual display. A script lays out an element that drags itself and
// one that drags its parent; a probe element prints the movement it is told of, and the window prints
// each element's position and the dragged element whenever they change. With the argument "alert" the window shows an alert box
// once it is on the screen and prints when the box is closed; a termination request then ends it
// through its message loop, as a program does. The program runs its message loop until it is closed or
// ended.
#include <cstdio>
#include <map>
#include <string>

#include "core/system/System.h"
#include "platform/signals.h"
#include "render/graphics/Graphics.h"
#include "render/windows/Window.h"

namespace {

constexpr char kSkin[] = R"(bgcolor(#ffffff);
new item{name=mover;pos(20,20);size(60,40);bgcolor(#ff0000);drag(self)}
new item{name=frame;pos(200,100);size(150,120);bgcolor(#0000ff);
  new item{name=grip;pos(10,10);size(40,30);bgcolor(#00ff00);drag(parent)}}
)";

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Paints itself yellow and prints every movement it sees.
class MoveProbe : public Item {
public:
    Item* clone() override { return new MoveProbe(); }
    bool OnMouseMove(MouseEvent*, int x, int y) override {
        say("OnMouseMove " + std::to_string(x) + "," + std::to_string(y));
        return false;
    }
    void paint(Graphics* graphics) override {
        if (graphics) graphics->fillRect(getLeft(), getTop(), getWidth(), getHeight(), RGB(255, 255, 0), 0);
    }
};

class ProbeWindow : public Window {
public:
    explicit ProbeWindow(bool alert) : alert_(alert) {}
    void update() override {
        Window::update();
        if (isDestroyed()) return;
        if (alert_ && getUpdateCount() == 10) {
            say("alert");
            System::Alert("probe alert@@a box over the main window");
            say("alert closed");
        }
        Item* dragged = ItemEvent::__getDragItem();
        const std::string dragName = dragged ? dragged->getName() : "none";
        if (dragName != lastDrag_) say("dragging " + dragName);
        lastDrag_ = dragName;
        for (const char* name : {"mover", "frame", "grip"}) {
            Item* item = find(name, true);
            if (item == nullptr) continue;
            const std::string position = std::to_string(item->getX()) + " " + std::to_string(item->getY());
            std::string& last = positions_[name];
            if (position != last) say(std::string("pos ") + name + " " + position);
            last = position;
        }
    }

private:
    bool alert_;
    std::string lastDrag_ = "none";
    std::map<std::string, std::string> positions_;
};

}  // namespace

int main(int argc, char** argv) {
    System::addClass("item", new Item());
    const bool alert = argc > 1 && std::string(argv[1]) == "alert";
    if (alert) platform::watchStopSignals();
    auto* window = new ProbeWindow(alert);
    window->setTitle("dragprobe");
    window->setBorder("NO");
    window->setSize(400, 300);
    window->setPos(40, 40);
    window->OnCreat();
    window->OnCreated();
    window->zml(kSkin, "dragprobe.zml");
    auto* probe = new MoveProbe();
    window->append(probe);
    probe->setSize(100, 60);
    probe->setPos(20, 200);
    say("ready");
    window->__systemupdateall();
    delete window;
    System::releaseSystemMem();
    say("ended");
    return 0;
}
