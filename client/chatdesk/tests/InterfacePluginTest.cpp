// The plug-in that takes the address of every runtime member plug-ins build on (interface/
// InterfacePlugin.cpp): it built, so each member exists and is exported; here it loads with every
// symbol bound at once, still names the members (the list was not emptied) and makes, clones and frees
// an element of each class it derives from a runtime base.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(chatdesk_module_interface, ThePluginLoadsWithEverySymbolBoundAndMakesAnElementOfEachBase) {
    void* library = ::dlopen(INTERFACE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Count = int (*)();
    auto total = reinterpret_cast<Count>(::dlsym(library, "interfaceMemberTotal"));
    auto make = reinterpret_cast<Count>(::dlsym(library, "interfaceMakeElements"));
    ASSERT_NE(total, nullptr);
    ASSERT_NE(make, nullptr);
    EXPECT_GT(total(), 150);
    EXPECT_EQ(make(), 8);
}

}  // namespace
