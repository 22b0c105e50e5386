// A widget method called by script with any argument text, on a page of the real runtime (a headless
// screen): the first byte picks the method, the rest is its argument text. After the call the widget's
// mouse, drag and key handlers run and the page has two passes. The page is made again for each input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chatdesk/widgets/Button.h"
#include "chatdesk/widgets/ComboBox.h"
#include "chatdesk/widgets/DragBar.h"
#include "chatdesk/widgets/Drawers.h"
#include "chatdesk/widgets/List.h"
#include "chatdesk/widgets/ListControl.h"
#include "chatdesk/widgets/Menu.h"
#include "core/files/File.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "platform/window.h"
#include "qel2ex/Scroll.h"
#include "render/graphics/Graphics.h"
#include "testsupport/FuzzSandbox.h"

// LeakSanitizer looks this hook up by its unmangled name, hence the C linkage. A leak whose stack
// passes through libfontconfig is dropped from the report; a leak elsewhere still fails the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The module's IM folder: the widgets build their picture paths on it. The fuzz target runs the widgets
// without the module (and its IM library), so the folder is the sandbox's.
namespace chatdesk {
const char* GetImFolder() { return "."; }
}  // namespace chatdesk

namespace {

// One script call: target is looked up on the page with find, name goes to that widget's fun. A
// target must be a name in kPage or one given at run time, as row0 and drop are.
struct Method {
    const char* target;
    const char* name;
};

// The first input byte is taken modulo the table's size, so with these 33 entries byte 33 picks
// list.init again and byte 255 picks entry 24, bar.ShowFontBar. Inserting or moving an entry
// changes which method a saved input calls.
const Method kMethods[] = {
    {"list", "init"},       {"list", "single"},         {"list", "batch"},         {"list", "delrow"},
    {"list", "subsrc"},     {"lc", "compart"},          {"lc", "single"},          {"lc", "batch"},
    {"cb", "list"},         {"drop", "combo"},          {"drop", "reset"},         {"menu", "childlist"},
    {"menu", "word"},       {"m0", "forbid"},           {"m0", "id"},              {"m0", "subname"},
    {"dm", "add"},          {"dm", "classname"},        {"dm", "tname"},           {"dm", "space"},
    {"dc", "SetChildHeight"}, {"dc", "SetChildInterval"}, {"dc", "AttachExpandItem"}, {"bar", "ChatInitializtion"},
    {"bar", "ShowFontBar"}, {"bar", "ShowAllChatNote"}, {"bar", "ReSetEdit"},      {"btn", "Init"},
    {"btn", "Caption"},     {"btn", "SetForbidState"},  {"chk", "SetCheck"},       {"nav", "front"},
    {"row0", "SetCurSel"},
};

// The pieces join into one string with no separator between them, so each must end where the
// script may go straight on. Names here have to agree with the targets in kMethods and the class
// names in registerWidgets; classes stand ahead of the items that use them.
constexpr const char* kPage =
    "class Row CV_ListItem{size(200,20);new text{name=cell;size(100,20)}}"
    "class Head item{size(300,20);new text{name=l0} new CV_ListControlDrag{name=s0;pos(100,0);size(3,20)}"
    "new item{name=b1;pos(104,0);new text{name=l1}}}"
    "class Drop CV_ListBox{size(100,100);new CV_List{name=dl;init(Row,cell)} combo(dl,60)}"
    "class DrawerRow CV_Drawer{size(150,20);new text{name=title} new img{name=DrawerLeft}}"
    "class Pop CV_Menu{size(50,50);word(label);new CV_MenuItem{name=p0;id(3);new text{name=label}} childlist(1,p0)}"
    "class BN_Text text{}"
    "new item{name=box;size(300,50);new CV_List{name=list;new CScroll{name=bar0;size(10,50)} init(Row,cell,0,bar0)"
    "single(first)}}"
    "new item{name=area;size(300,200);new CV_ListControl{name=lc;init(Row,cell)}}"
    "new CV_ComboBox{name=cb;pos(10,10);size(120,20);list(Drop,100)}"
    "new item{name=owner;size(20,20);new CV_Menu{name=menu;size(60,60);word(label);"
    "new CV_MenuItem{name=m0;size(60,20);id(0);subname(Pop);new text{name=label}} childlist(1,m0)}}"
    "new CV_DrawerManager{name=dm;size(150,400);classname(DrawerRow);tname(title);"
    "new item{name=c1} new item{name=c2} add(A,c1,10)}"
    "new CV_ColligateDrawer{name=nav;size(150,400);classname(DrawerRow);tname(title);new item{name=c3} add(B,c3,10)}"
    "new CV_DrawerContainer{name=dc;size(200,300);new CV_DrawerCtrl{name=t1} new item{name=p1}}"
    "new window{name=chat;size(453,405);new item{name=nLower;size(400,300)} new item{name=nUpper;size(400,200)}"
    "new CV_DragBar{name=bar;size(400,5);new item{name=nHandle}"
    "ChatInitializtion(60,50,-30,nTool,nUpper,nLower,nHandle,100,40,0,h,m,f,r,n)}}"
    "new CV_Button{name=btn;size(80,20);Init()}"
    "new CV_CheckBox{name=chk}";

// The instance is created only when the name is still unknown, so registering a name twice neither
// replaces the first entry nor allocates a second one. System receives the raw pointer and nothing
// here deletes it.
template <class Class>
void registerClass(const char* name) {
    if (System::getClassModl(name) == nullptr) System::addClass(name, new Class());
}

// Has to run before kPage is parsed, since the page names these classes as bases and in its new
// items.
void registerWidgets() {
    using namespace chatdesk;
    registerClass<CV_Drawer>("CV_Drawer");
    registerClass<CV_DrawerManager>("CV_DrawerManager");
    registerClass<CV_ColligateDrawer>("CV_ColligateDrawer");
    registerClass<CV_Menu>("CV_Menu");
    registerClass<CV_MenuItem>("CV_MenuItem");
    registerClass<CV_ListItem>("CV_ListItem");
    registerClass<CV_List>("CV_List");
    registerClass<CV_ListBox>("CV_ListBox");
    registerClass<CV_ComboBox>("CV_ComboBox");
    registerClass<CV_ListControlDrag>("CV_ListControlDrag");
    registerClass<CV_ListControl>("CV_ListControl");
    registerClass<CV_CheckBox>("CV_CheckBox");
    registerClass<CV_Button>("CV_Button");
    registerClass<CV_DragBar>("CV_DragBar");
    registerClass<CV_DrawerContainer>("CV_DrawerContainer");
    registerClass<CV_DrawerCtrl>("CV_DrawerCtrl");
    registerClass<CScroll>("CScroll");
}

}  // namespace

// libFuzzer calls this again and again in one process, so whatever global state one input leaves
// is seen by the next. That is why the page, and the exit flag at the end, are put back each time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static local runs its initialiser once, on the first call. The headless switch is set
    // before Screen is constructed, and the classes are registered before a page is parsed.
    static const bool ready = [] {
        setenv("QEL_HEADLESS", "1", 1);
        testsupport::enterFuzzSandbox("chatdesk-widget-fuzz");
        new Screen(nullptr, 800, 600, 1);
        registerWidgets();
        // The work area is smaller than the 800x600 screen and has the page's own size, which
        // leaves screen positions that lie outside it.
        platform::setHeadlessWorkArea(RECT{0, 0, 640, 450});
        // Runs at normal process exit. Screen is deleted first, while the images and the system
        // memory are still there, and the shared stores are released after it.
        std::atexit([] {
            delete Screen::screen;
            Graphics::releaseAllImages();
            System::releaseSystemMem();
            File::releaseAllMemFile();
            IoConnect::releaseRegistry();
            UdpsConnect::releaseRegistry();
        });
        return true;
    }();
    (void)ready;
    if (Screen::screen == nullptr || size == 0) return 0;
    const Method& method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
    // Holds every remaining byte, but fun receives c_str(), so the method sees the text only up to
    // the first zero byte: "ab", zero, "cd" arrives as "ab". A one-byte input gives an empty
    // argument.
    const std::string args(reinterpret_cast<const char*>(data) + 1, size - 1);

    Item* page = Screen::screen->NEW("item", nullptr, true);
    if (page == nullptr) return 0;
    page->setSize(640, 450);
    page->zml(kPage);
    Screen::screen->update();
    // The row is made from class Row by the list's init, so the script gives it no name of its own
    // that kMethods could use. Without a first row, row0 is not found and the call is left out.
    if (Item* rowList = page->find("list", true)) {
        if (auto* list = dynamic_cast<chatdesk::CV_List*>(rowList)) {
            if (Item* row = list->GetRow(0)) row->setName("row0");
        }
    }
    if (auto* combo = dynamic_cast<chatdesk::CV_ComboBox*>(page->find("cb", true))) {
        if (combo->dropDown() != nullptr) combo->dropDown()->setName("drop");
    }
    Item* target = page->find(method.target, true);
    if (target != nullptr) {
        target->fun(method.name, args.c_str(), nullptr);
        target = page->find(method.target, true);  // a failed "childlist" deletes the menu
    }
    if (target != nullptr && target->isActive()) {
        // Roughly one gesture: hover, press, drag 300 up, release. The drag is longer than most
        // widgets here are tall, so positions beyond the edges are tried too.
        target->OnMouseOver();
        target->OnMouseDownL(nullptr, 150, 5);
        target->OnDrag(0, -300);
        target->OnDraged();
        target->OnMouseUpL(nullptr, 5, 25);
        target->OnMouseUpR(nullptr, 5, 5);
        target->OnMouseMove(nullptr, 5, 5);
        target->OnKeyDown(40);
        target->OnKeyDown(38);
        target->OnMouseOut();
        if (auto* manager = dynamic_cast<chatdesk::CV_DrawerManager*>(target)) {
            // The count is read again on each round, so the loop follows a drawer list that the
            // argument or Expand itself has changed.
            for (int p = 0; p < manager->drawerCount(); ++p) manager->Expand(p);
        }
        if (auto* menu = dynamic_cast<chatdesk::CV_Menu*>(target)) {
            menu->Popup(3, 4, 0);
            menu->Popup(0, 0, 2);
            if (chatdesk::CV_MenuItem* item = menu->ItemAt(0)) item->OnMouseOver();
            // (700, 500) lies inside the screen but outside the 640x450 work area. The cursor and
            // the focus thus leave the menu while it may still be popped up, and the update below
            // runs in that state.
            platform::setCursorPos(700, 500);
            platform::setFocus(Screen::screen->getHWnd());
        }
    }
    Screen::screen->update();
    page->delAllChild();
    page->del();
    Screen::screen->__tidy();
    Screen::screen->update();
    Screen::screen->__tidy();
    // Cleared after each input, so an exit request raised by one call does not carry over into the
    // next.
    System::SYSTEMWILLEXIT = 0;
    return 0;
}
