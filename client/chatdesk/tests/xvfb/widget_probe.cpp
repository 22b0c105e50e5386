// A window with the client's widgets for the test under a virtual display: an element that opens a
// context menu (with a submenu) on a right click, a combo box with three rows and a list control with
// three rows. The window prints what changes: menus shown and hidden (with their places), the menu
// callback, the drop-down, the combo box's text, the highlighted drop-down row and the list control's
// focused row. It runs its message loop until it is ended.
#include <cstdio>
#include <map>
#include <string>

#include "chatdesk/Classes.h"
#include "core/files/File.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "platform/window.h"

namespace {

// Flushes after each line because stdout to a pipe or file is block buffered; without it a waiting
// test would not see the line in time.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void chosen(int item, void*) { say("chose " + std::to_string(item)); }

// Its address is what the menu gets as the callback's context; chosen ignores the pointer and the
// value is not read here.
int context = 1;

// Opens its menu at the pointer on a right click.
class MenuOwner : public Item {
public:
    // Returns a blank MenuOwner with nothing copied from this one; main registers an instance
    // under the name the page creates it by.
    Item* clone() override { return new MenuOwner(); }
    bool OnMouseUpR(MouseEvent* event, int x, int y) override {
        if (auto* menu = dynamic_cast<chatdesk::CV_Menu*>(find("menu", true))) {
            POINT cursor{};
            // The pointer is read before the menu opens, so the printed line holds both places and
            // a test can compare them.
            platform::getCursorPos(&cursor);
            menu->SetCallback(chosen, &context);
            menu->Popup(0, 0, chatdesk::CV_Menu::kAtCursor);
            say("menu opened at " + std::to_string(menu->getX()) + " " + std::to_string(menu->getY()) + " cursor " +
                std::to_string(cursor.x) + " " + std::to_string(cursor.y));
        }
        return Item::OnMouseUpR(event, x, y);
    }
};

// Classes come before the elements that name them. Row calls its text "cell", the name both
// init(Row,cell) calls pass. In combo(dl,100) the list is dl and the height limit 100; with no
// third argument the value comes from cell 0. In list(Drop,0) the edge is 0, so a click at x 1 or
// more opens the drop-down.
constexpr char kPage[] =
    "class BN_Text text{}"
    "class Row CV_ListItem{size(150,20);bgcolor(#ffffff);new text{name=cell;size(150,20)}}"
    "class Drop CV_ListBox{size(150,100);bgcolor(#ffffff);new CV_List{name=dl;init(Row,cell)} combo(dl,100)}"
    "class SubMenu CV_Menu{size(80,40);bgcolor(#ffffff);word(label);"
    "new CV_MenuItem{name=s0;pos(0,0);size(80,20);bgcolor(#ffffff);id(10);new text{name=label;src(Ten)}} childlist(1,s0)}"
    "class TestMenu CV_Menu{size(100,60);bgcolor(#ffffff);word(label);"
    "new CV_MenuItem{name=i0;pos(0,0);size(100,20);bgcolor(#ffffff);id(0);new text{name=label;src(Zero)}}"
    "new CV_MenuItem{name=i1;pos(0,20);size(100,20);bgcolor(#ffffff);id(1);subname(SubMenu);new text{name=label;src(More)}}"
    "childlist(2,\"i0|i1\")}"
    "bgcolor(#dddddd);"
    "new MenuOwner{name=owner;pos(20,20);size(120,60);bgcolor(#ff0000);new TestMenu{name=menu}}"
    "new CV_ComboBox{name=cb;pos(200,20);size(150,20);bgcolor(#ffffff);list(Drop,0)}"
    "new item{name=area;pos(20,150);size(300,100);new CV_ListControl{name=lc;init(Row,cell)}}";

class ProbeScreen : public Screen {
public:
    ProbeScreen() : Screen(nullptr, 480, 320, 1) {}
    void update() override {
        // The base pass goes first so that the report shows the state it leaves, and a screen
        // destroyed by then is not searched.
        Screen::update();
        if (isDestroyed()) return;
        report("menu", find("menu", true));
        // This is the menu item that has the submenu, not the MenuOwner; if it is not found, the
        // submenu counts as hidden.
        Item* owner = find("i1", true);
        auto* item = dynamic_cast<chatdesk::CV_MenuItem*>(owner);
        report("submenu", item != nullptr ? item->GetSubmenu() : nullptr);
        auto* combo = dynamic_cast<chatdesk::CV_ComboBox*>(find("cb", true));
        if (combo != nullptr && combo->dropDown() != nullptr) {
            chatdesk::CV_ListBox* drop = combo->dropDown();
            report("dropdown", drop);
            const char* text = combo->getSrc();
            change(comboText_, std::string("combo text ") + (text ? text : ""));
            // A hovered row is known by the background CV_ListBox::OnMouseMove gives it; -1 means
            // that no row has that colour.
            int hovered = -1;
            for (int i = 0; drop->list() != nullptr && i < drop->list()->GetRowCount(); ++i) {
                if (drop->list()->GetRow(i)->getBgColor() == chatdesk::CV_ListBox::kHoverBackground) hovered = i;
            }
            change(hovered_, "hovered row " + std::to_string(hovered));
        }
        if (auto* control = dynamic_cast<chatdesk::CV_ListControl*>(find("lc", true))) {
            int focused = -1;
            for (int i = 0; i < control->GetRowCount(); ++i) {
                if (control->GetRow(i)->isFocus()) focused = i;
            }
            change(focused_, "focused row " + std::to_string(focused));
        }
    }

private:
    // An element counts as shown when it exists, is visible and is active. The place is part of
    // the compared text, so a menu that moves from 40 50 to 41 50 while open prints a second
    // "shown" line.
    void report(const char* name, Item* element) {
        // The first lookup of a name creates an empty string, which differs from both states, so
        // the starting state is printed even when it is "hidden".
        std::string& last = shown_[std::string(name)];
        const std::string now = element != nullptr && element->isVisible() && element->isActive()
                                    ? std::string(name) + " shown " + std::to_string(element->getX()) + " " +
                                          std::to_string(element->getY())
                                    : std::string(name) + " hidden";
        change(last, now);
    }
    static void change(std::string& last, const std::string& now) {
        if (now != last) say(now);
        last = now;
    }
    std::map<std::string, std::string> shown_;
    std::string comboText_, hovered_, focused_;
};

}  // namespace

// Classes are registered before the page is read, since the page creates elements by those names.
// The rows are added after that, as the page has none, and "ready" comes last so that a test
// waiting for it finds the lists filled.
int main() {
    auto* screen = new ProbeScreen();
    System::addClass("MenuOwner", new MenuOwner());
    chatdesk::registerClientClasses();
    screen->setTitle("widgetprobe");
    screen->zml(kPage, "widgetprobe.zml");
    screen->update();
    if (auto* combo = dynamic_cast<chatdesk::CV_ComboBox*>(screen->find("cb", true))) {
        if (combo->dropDown() != nullptr && combo->dropDown()->list() != nullptr) {
            // The combo box does not open a drop-down without rows, so these must be in place
            // before the first click.
            for (const char* text : {"apple", "banana", "cherry"}) combo->dropDown()->list()->AddRow(text, -1, 0);
        }
    }
    if (auto* control = dynamic_cast<chatdesk::CV_ListControl*>(screen->find("lc", true))) {
        for (const char* text : {"one", "two", "three"}) control->AddTextRow(text, 0);
    }
    say("ready");
    screen->__systemupdateall();
    return 0;
}
