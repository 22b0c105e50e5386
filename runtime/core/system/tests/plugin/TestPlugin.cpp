// A plug-in for the boundary test: it links qel2 and, when asked after loading, registers an element
// class and hashes a name through qel2's exports.
#include "core/items/Item.h"
#include "core/system/System.h"
#include "platform/export.h"

namespace {

class PluginElement : public Item {
public:
    explicit PluginElement(int* destroyed) : destroyed_(destroyed) {}
    ~PluginElement() override { ++*destroyed_; }
    Item* clone() override { return new PluginElement(destroyed_); }
    const char* getClassName() override { return "PluginElement"; }

private:
    int* destroyed_;
};

}  // namespace

// Registers "PluginElement" (each destroyed object counts into destroyed) and returns the prototype.
extern "C" QEL_EXPORT void* qelTestPluginRegister(int* destroyed, int* windowCode) {
    auto* prototype = new PluginElement(destroyed);
    if (!System::addClass("PluginElement", prototype)) {
        delete prototype;
        return nullptr;
    }
    *windowCode = System::hascord("window");
    return static_cast<Item*>(prototype);
}
