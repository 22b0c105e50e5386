// A plug-in for the loader's tests: when loaded it registers a prototype under a class name that every
// test plug-in shares and one of its own, as plug-ins do from their library entry.
#include "core/items/Item.h"
#include "core/system/System.h"

namespace {

class Prototype : public Item {
public:
    Item* clone() override { return new Prototype(); }
};

Prototype* shared = nullptr;

__attribute__((constructor)) void registerClasses() {
    shared = new Prototype();
    System::addClass("SharedPluginClass", shared);
    System::addClass(PLUGIN_OWN_CLASS, new Prototype());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* pluginSharedPrototype() { return shared; }
