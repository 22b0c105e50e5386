#pragma once
// A page of the real runtime for the widget tests, headless: one screen for the program (it registers
// the runtime's classes; the module registered the client's as it loaded), a page element under it
// per test, the skin classes the widgets create by name defined by script on the page, a manual clock,
// a work area and a cursor the test sets, and the IM folder pointing at a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "chatdesk/Classes.h"
#include "chatdesk/Module.h"
#include "core/files/File.h"
#include "core/items/Item.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace widgettest {

inline Screen*& programScreen() {
    static Screen* screen = nullptr;
    return screen;
}

// The screen lives until the program ends.
class ScreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        platform::useManualClock(100000);
        programScreen() = new Screen(nullptr, 800, 600, 1);
        // The screen registered the runtime's classes; the client's go in again after them, as when
        // the runtime loads the module.
        chatdesk::registerClientClasses();
    }
    void TearDown() override {
        Screen* screen = programScreen();
        programScreen() = nullptr;
        if (screen != nullptr) {
            screen->delAllChild();
            screen->__tidy();
            delete screen;
        }
        // What the runtime keeps until its shut-down: connection kinds, cached files and pictures.
        Graphics::releaseAllImages();
        System::releaseSystemMem();
        File::releaseAllMemFile();
        IoConnect::releaseRegistry();
        UdpsConnect::releaseRegistry();
        platform::useRealClock();
    }
};
inline ::testing::Environment* const screenEnvironment = ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);

class WidgetPage : public ::testing::Test {
protected:
    void SetUp() override {
        Screen* screen = programScreen();
        ASSERT_NE(screen, nullptr);
        const std::string folder = imFolder.path().string();
        std::snprintf(chatdesk::moduleState().folder, sizeof chatdesk::moduleState().folder, "%s", folder.c_str());
        // The library started with the module, in its own folder (the program folder): what a widget
        // stores through it (a main window's place at its end) goes to this test's folder instead.
        imFolderSetting.emplace("QEL_IM_FOLDER", folder);
        if (wobbin::ImSession* session = chatdesk::im()) ASSERT_GE(session->Initialize(session), 0);
        platform::setHeadlessWorkArea(RECT{0, 0, 640, 450});
        platform::setCursorPos(0, 0);
        page = screen->NEW("item", nullptr, true);
        ASSERT_NE(page, nullptr);
        page->setName("page");
        page->setPos(0, 0);
        page->setSize(640, 450);
        // The caption class of the buttons; what it draws is the skin's affair.
        page->zml("class BN_Text text{}");
    }

    void TearDown() override {
        platform::setHeadlessWorkArea(RECT{});
        if (page != nullptr) {
            page->delAllChild();
            page->del();
        }
        pass();
        pass();
    }

    // One update pass of the screen after ms of the manual clock (tidies run every 3 s of it).
    void pass(int ms = 1100) {
        platform::advanceManualClock(ms);
        programScreen()->update();
    }

    // A script method by name, as a script calls it.
    static std::intptr_t call(Item* element, const char* method, const char* args = "") {
        return element->fun(method, args, nullptr);
    }

    // Runs script on the page and one pass (new elements finish their creation in their first pass);
    // the element of that name afterwards.
    Item* build(const char* script, const char* name) {
        page->zml(script);
        pass();
        return page->find(name, true);
    }

    static std::string source(Item* element) {
        const char* text = element != nullptr ? element->getSrc() : nullptr;
        return text != nullptr ? text : "";
    }

    std::string picture(const char* folder, const char* file) const {
        return imFolder.path().string() + "\\Skins\\Default\\Img\\" + folder + "\\" + file;
    }

    testsupport::TemporaryFolder imFolder;
    std::optional<testsupport::ScopedSetting> imFolderSetting;
    Item* page = nullptr;
};

}  // namespace widgettest
