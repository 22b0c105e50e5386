// Reads arbitrary bytes as a page from the network: converter, page elements under an Html element of a
// headless screen, two update passes (layout) and a paint. The page counts as remote, so its script
// (ZML content, script links) is refused; files stay inside a throwaway folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "entry/Screen.h"
#include "core/files/File.h"
#include "core/script/DefineTable.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "elements/html/HtmlDocument.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "platform/msgbox.h"
#include "render/graphics/Graphics.h"
#include "testsupport/FuzzSandbox.h"

// Font face names in pages reach the font configuration library, which keeps what it looked up for the
// life of the process; the fuzzer's per-input leak check would count that as a leak of each new name.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

Screen* makeScreen() { return new Screen(nullptr, 320, 240, 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        setenv("QEL_HEADLESS", "1", 1);
        unsetenv("QEL_SCRIPT_ORIGINS");
        testsupport::enterFuzzSandbox("qel-page-fuzz");
        makeScreen();
        std::atexit([] {
            delete Screen::screen;
            // Built-in pictures (the form controls' among them) stay cached until shut-down.
            Graphics::releaseAllImages();
            System::releaseSystemMem();
            File::releaseAllMemFile();
            IoConnect::releaseRegistry();
            UdpsConnect::releaseRegistry();
        });
        return true;
    }();
    (void)ready;
    if (!Screen::screen) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    auto* document = new Html();
    Screen::screen->append(document);
    document->OnCreat();
    // Interned for each input: clearing the defines drops the interned names too.
    const std::string* origin = script::internFileName("http://127.0.0.1/page.htm");
    document->__setCreateFile(origin);
    Zml::run(text.c_str(), origin->c_str(), document);
    Screen::screen->update();
    Screen::screen->update();
    if (Graphics* graphics = Screen::screen->getGraph()) Screen::screen->paint(graphics);
    System::SYSTEMWILLEXIT = 0;
    // What the input made goes; a screen the page closed is replaced.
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
