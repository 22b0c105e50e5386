// Compiles arbitrary bytes and runs them on an element under a real headless screen, with the real
// element methods. Files stay inside a throwaway folder (the current folder, every drive letter and the
// registry store point into it), programs and links are only recorded (headless), plug-ins are never
// loaded, and element threads are not started (a run would depend on timing). A work budget stops
// scripts that multiply their own work (a class body making two instances of itself, ...).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "entry/Screen.h"
#include "core/files/File.h"
#include "core/items/Item.h"
#include "core/script/ClassLib.h"
#include "core/script/DefineTable.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "platform/msgbox.h"
#include "render/windows/Window.h"
#include "testsupport/FuzzSandbox.h"

namespace {

int g_work = 0;
constexpr int kWorkBudget = 20000;

void spend() {
    if (++g_work > kWorkBudget) System::SYSTEMWILLEXIT = 1;
}

class FuzzItem : public Item {
public:
    Item* clone() override {
        spend();
        return new FuzzItem();
    }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        spend();
        static const int threadfun = System::hascord("threadfun");
        if (code == threadfun) return 1;
        return Item::fun(code, args, caller);
    }
    using Item::fun;
};

// A class library runs script of its own ("scriptprc" on it): a procedure that calls itself twice there
// doubles its work at every level up to the run-depth limit, so it pays into the budget too.
class FuzzClassLib : public ClassLib {
public:
    Item* clone() override {
        spend();
        return new FuzzClassLib();
    }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        spend();
        return ClassLib::fun(code, args, caller);
    }
    using ClassLib::fun;
};

class FuzzWindow : public Window {
public:
    explicit FuzzWindow(bool titled) : Window(titled), titled_(titled) {}
    Item* clone() override {
        spend();
        return new FuzzWindow(titled_);
    }

private:
    bool titled_;
};

Screen* makeScreen() {
    auto* screen = new Screen(nullptr, 320, 240, 1);
    Window::setPluginLoader(nullptr);
    System::addClass("item", new FuzzItem());
    System::addClass("f", new FuzzItem());
    System::addClass("DIV", new FuzzItem());
    System::addClass("window", new FuzzWindow(false));
    System::addClass("titlewindow", new FuzzWindow(true));
    System::addClass("classlib", new FuzzClassLib());
    // Page tags are classes too ("A", "B", "P" ...); here they stay budgeted elements: pages have a
    // target of their own.
    for (const char* tag : {"DIVITEM", "FONT", "TYPESET", "TABLE", "TR", "TD", "A", "OPTION", "IMG", "ZML", "IFRAME",
                            "SCRIPT", "JAVASCRIPT", "NOBR", "STYLE", "TITLE", "B", "LINK", "BR", "P", "PRE", "COL",
                            "LABEL", "BUTTON", "META", "BASE", "!DOCTYPE", "AREA", "HTML", "BODY"}) {
        System::addClass(tag, new FuzzItem());
    }
    return screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        setenv("QEL_HEADLESS", "1", 1);
        testsupport::enterFuzzSandbox("qel-run-fuzz");
        ClassLib::registerClass();
        makeScreen();
        // Shut-down as the runtime does it, before the file cache's own statics go (registered after
        // them, so it runs first): the leak check at exit then sees only what inputs leaked.
        std::atexit([] {
            delete Screen::screen;
            System::releaseSystemMem();
            File::releaseAllMemFile();
            IoConnect::releaseRegistry();
            UdpsConnect::releaseRegistry();
        });
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    g_work = 0;
    auto* root = new FuzzItem();
    root->setName("root");
    Screen::screen->append(root);
    Zml::run(text.c_str(), nullptr, root);
    System::SYSTEMWILLEXIT = 0;
    // What the input made goes; a screen the script closed or restarted is replaced.
    Screen::screen->delAllChild();
    Screen::screen->__tidy();
    if (Screen::screen->isDestroyed()) {
        delete Screen::screen;
        makeScreen();
    }
    script::clearDefines();
    platform::clearRecordedMessageBoxes();
    return 0;
}
