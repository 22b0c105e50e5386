// qel2 as plug-ins see it: a shared library whose System members are exported with C++ linkage, and
// a plug-in loaded by full path that registers a class across the boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/items/Item.h"
#include "core/system/DebugConsole.h"
#include "core/system/System.h"
#include "platform/dynlib.h"

namespace {

TEST(Qel2Exports, SystemMembersHaveCplusplusNames) {
    std::string error;
    void* qel2 = platform::loadLibrary(QEL2_LIBRARY, &error);
    ASSERT_NE(qel2, nullptr) << error;
    using Hash = int (*)(const char*, int);
    auto hascord = reinterpret_cast<Hash>(platform::findSymbol(qel2, "_ZN6System7hascordEPKci"));
    ASSERT_NE(hascord, nullptr);
    EXPECT_EQ(hascord("abc", -1), 6382179);
    EXPECT_NE(platform::findSymbol(qel2, "_ZN6System8addClassEPKcPv"), nullptr);
    EXPECT_NE(platform::findSymbol(qel2, "_ZN6System5PrintEPKcz"), nullptr);
    EXPECT_NE(platform::findSymbol(qel2, "_ZN6System17currentTimeMillisEv"), nullptr);
    EXPECT_EQ(platform::findSymbol(qel2, "hascord"), nullptr) << "no C name";
    platform::freeLibrary(qel2);
}

TEST(Qel2Exports, PluginRegistersAClassAcrossTheBoundary) {
    std::string error;
    void* plugin = platform::loadLibrary(QEL_SYSTEM_TEST_PLUGIN, &error);
    ASSERT_NE(plugin, nullptr) << error;
    using Register = void* (*)(int*, int*);
    auto registerClass = reinterpret_cast<Register>(platform::findSymbol(plugin, "qelTestPluginRegister"));
    ASSERT_NE(registerClass, nullptr);

    int destroyed = 0;
    int windowCode = 0;
    void* prototype = registerClass(&destroyed, &windowCode);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(windowCode, 1194509884);
    EXPECT_EQ(windowCode, System::hascord("window"));
    EXPECT_EQ(System::getClassModl("pluginelement"), prototype) << "one registry for the whole process";
    auto* element = static_cast<Item*>(prototype);
    EXPECT_STREQ(element->getName(), "PluginElement");

    auto* made = static_cast<Item*>(System::newClass("PLUGINELEMENT"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, element);
    EXPECT_STREQ(made->getClassName(), "PluginElement") << "cloned by the plug-in's own class";
    EXPECT_EQ(made->getCloneSource(), element);
    delete made;
    EXPECT_EQ(destroyed, 1);

    System::releaseSystemMem();  // deletes the prototype through its virtual destructor
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(System::getClassModl("PluginElement"), nullptr);
    // The plug-in stays loaded: plug-in libraries are never unloaded.
}

TEST(Qel2ExportsDeathTest, UnloadingTheLibraryIsPrinted) {
    // The process ends and qel2 with it; the first line that passes the print switch is never shown.
    EXPECT_EXIT(
        {
            if (toggleDebugPrint() == 0) toggleDebugPrint();
            System::Print("hidden\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "DLL_PROCESS_DETACH");
}

}  // namespace
