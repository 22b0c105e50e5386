// A plug-in built as its own shared library and loaded by full path registers an Item class; the
// core's calls reach the plug-in's overrides through the shared virtual table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/system/System.h"
#include "platform/dynlib.h"
#include "platform/paths.h"

namespace {

void* loadPlugin() {
    static void* library = [] {
        // The build puts the plug-in in "plugin" beside this program; QEL_ITEMS_TEST_PLUGIN overrides.
        const char* setting = std::getenv("QEL_ITEMS_TEST_PLUGIN");
        const std::filesystem::path path =
            setting ? std::filesystem::path(setting) : platform::programFolder() / "plugin" / "libitems_test_plugin.so";
        std::string error;
        void* handle = platform::loadLibrary(path, &error);
        if (!handle) {
            ADD_FAILURE() << "cannot load the test plug-in " << path << ": " << error;
        }
        return handle;
    }();
    return library;
}

Item* asItem(void* object) { return static_cast<Item*>(static_cast<ItemBase*>(object)); }

TEST(PluginClass, RegistersFromItsLibraryEntryAndIsCloned) {
    ASSERT_NE(loadPlugin(), nullptr);
    Item* prototype = asItem(System::getClassModl("pluginwidget"));
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->getName(), "PluginWidget");

    std::unique_ptr<Item> element(asItem(System::newClass("PluginWidget")));
    ASSERT_NE(element, nullptr);
    EXPECT_NE(element.get(), prototype);
    EXPECT_EQ(element->getCloneSource(), prototype);
    EXPECT_STREQ(element->getClassName(), "PluginWidget");
    EXPECT_STREQ(element->GetRecordName(), "item");
}

TEST(PluginClass, CoreCallsReachTheOverrides) {
    ASSERT_NE(loadPlugin(), nullptr);
    std::unique_ptr<Item> element(asItem(System::newClass("PluginWidget")));
    ASSERT_NE(element, nullptr);

    // By name through the core's ItemScript::fun, then by code into the plug-in's fun.
    EXPECT_EQ(element->fun("answer", nullptr, nullptr), 42);
    EXPECT_EQ(element->fun("ANSWER", nullptr, nullptr), 42);
    // Codes the plug-in does not know go down the chain and come back unhandled.
    EXPECT_EQ(element->fun(System::hascord("nosuchmethod"), nullptr, nullptr), FUN_NOT_HANDLED);
    // ...and codes the core knows are answered by the core below the plug-in.
    EXPECT_EQ(element->fun("setname", "fromscript", nullptr), 1);
    EXPECT_STREQ(element->getName(), "fromscript");

    EXPECT_TRUE(element->ISTHISCLASS(System::hascord("PluginWidget")));
    EXPECT_TRUE(element->ISTHISCLASS(System::hascord("Item")));
    EXPECT_EQ(element->getThisClassInTop(System::hascord("pluginwidget")), element.get());
    int value = 0;
    EXPECT_EQ(element->getParam("zoom", &value, nullptr), 1);
    EXPECT_EQ(value, 7);
}

TEST(PluginClass, TreeOperationsOfTheCoreCallThePluginsUpdateAndDelete) {
    ASSERT_NE(loadPlugin(), nullptr);
    Item root;
    Item* element = asItem(System::newClass("PluginWidget"));
    ASSERT_NE(element, nullptr);
    root.append(element);
    for (int pass = 0; pass < 3; ++pass) {
        root.update();
    }
    EXPECT_EQ(element->fun("passes", nullptr, nullptr), 3);

    // The plug-in's OnDelete refuses: the core's del and tidy keep the element.
    element->fun("refusedelete", "1", nullptr);
    EXPECT_FALSE(element->del());
    root.__tidy();
    EXPECT_EQ(root[0], element);
    element->fun("refusedelete", "0", nullptr);
    EXPECT_TRUE(element->del());
    root.__tidy();
    EXPECT_EQ(root.getChild()->size(), 0);
}

}  // namespace
