// The identity of every element class the start-up registers: what the script runtime relies on when
// it creates an element from a class name and tests or writes it back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "core/files/File.h"
#include "core/items/Item.h"
#include "core/items/ItemBase.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "platform/clock.h"

namespace {

// Every class name the screen's start-up registers.
const char* const kRegisteredNames[] = {
    "item", "window", "titlewindow", "FillImgs", "images", "img", "shellnotify", "download", "text",
    "edit", "scrollbar", "ScrollOneBar", "loadfiles", "classlib", "dllbox", "io", "io2", "Computing",
    "Map25dLayer", "UpdateSource", "p2p", "p2p_client", "ShareMan", "ShareMan_client", "IoTest",
    "SYS_servermanage", "SYS_addIoSee", "SYS_seeIo", "MYIO2", "CTESTUDP", "TESTUPDATE", "HTML", "BODY",
    "FONT", "DIVITEM", "TYPESET", "A", "B", "BR", "P", "PRE", "NOBR", "HR", "IMG", "FORM", "INPUT",
    "SELECT", "OPTION", "WEBMENU", "TABLE", "TR", "TD", "IFRAME", "STYLE", "SCRIPT", "JAVASCRIPT", "ZML",
    "TITLE", "LINK", "OBJECT", "EMBED", "PARAM",
};

TEST(ElementIdentity, EveryRegisteredClassClonesItselfAndAnswersItsOwnClassTest) {
    platform::useManualClock(1000);
    auto* screen = new Screen(nullptr, 160, 120, 0);
    ASSERT_EQ(Screen::screen, screen);
    const int itemCode = System::hascord("Item");

    for (const char* name : kRegisteredNames) {
        SCOPED_TRACE(name);
        void* registered = System::getClassModl(name);
        ASSERT_NE(registered, nullptr);
        // As the script runtime takes a prototype.
        Item* prototype = static_cast<ItemBase*>(registered)->GETITEM();
        std::unique_ptr<Item> element(prototype->clone());
        ASSERT_NE(element, nullptr);
        // A clone of the class itself, never of a base, and with the prototype's names.
        EXPECT_EQ(typeid(*element), typeid(*prototype));
        EXPECT_STREQ(element->getClassName(), prototype->getClassName());
        ASSERT_NE(element->GetRecordName(), nullptr);
        EXPECT_STREQ(element->GetRecordName(), prototype->GetRecordName());
        // The class test knows the class by its own name and still reaches Item at the chain's end.
        EXPECT_EQ(element->ISTHISCLASS(System::hascord(element->getClassName())), 1);
        EXPECT_EQ(element->ISTHISCLASS(itemCode), 1);
        EXPECT_EQ(element->ISTHISCLASS(System::hascord("NoSuchElementClass")), 0);
    }

    delete screen;
    System::releaseSystemMem();
    IoConnect::releaseRegistry();
    UdpsConnect::releaseRegistry();
    File::releaseAllMemFile();
    platform::useRealClock();
}

}  // namespace
