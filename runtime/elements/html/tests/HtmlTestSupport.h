#pragma once
// One headless screen for the whole test program (a process has one), with the page classes
// registered by its start-up, and helpers to load a page under it and run update passes.
#include <gtest/gtest.h>

#include <string>

#include "entry/Screen.h"
#include "core/files/File.h"
#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "net/connect/IoConnect.h"
#include "render/graphics/Graphics.h"
#include "net/connect/UdpsConnect.h"
#include "platform/msgbox.h"

namespace htmltest {

class ScreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override { screen = new Screen(nullptr, 640, 480, 0); }
    void TearDown() override {
        delete screen;
        screen = nullptr;
        Graphics::releaseAllImages();
        // What shut-down releases after the screen.
        System::releaseSystemMem();
        IoConnect::releaseRegistry();
        UdpsConnect::releaseRegistry();
        File::releaseAllMemFile();
    }
    static inline Screen* screen = nullptr;
};

inline ::testing::Environment* const screenEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);

// A test that loads pages under the screen and removes them afterwards.
class PageTest : public ::testing::Test {
protected:
    Screen* screen() { return ScreenEnvironment::screen; }
    // Runs markup on the screen and answers the element made by its first tag.
    Item* load(const std::string& page, int passes = 3) {
        Child* child = screen()->getChild();
        const int before = child ? child->size() : 0;
        Zml::run(page.c_str(), "page.htm", screen());
        child = screen()->getChild();
        Item* made = child && child->size() > before ? child->elementAt(before) : nullptr;
        pages_.push_back(made);
        for (int i = 0; i < passes; ++i) screen()->update();
        return made;
    }
    void passes(int count) {
        for (int i = 0; i < count; ++i) screen()->update();
    }
    void TearDown() override {
        for (Item* page : pages_) {
            if (page) page->del();
        }
        screen()->__tidy();
        platform::clearRecordedMessageBoxes();
    }
    std::vector<Item*> pages_;
};

}  // namespace htmltest
