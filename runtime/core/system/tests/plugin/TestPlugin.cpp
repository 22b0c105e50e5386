// A plug-in for the boundary test: it links qel2 and, when asked after loading, registers a class and
// hashes a name through qel2's exports.
#include "core/items/ItemBase.h"
#include "core/system/System.h"
#include "platform/export.h"

namespace {

class PluginElement : public ItemBase {
public:
    explicit PluginElement(int* destroyed) : destroyed_(destroyed) {}
    ~PluginElement() override { ++*destroyed_; }

private:
    int* destroyed_;
};

}  // namespace

// Registers "PluginElement" (its destructor counts into destroyed) and returns the prototype.
extern "C" QEL_EXPORT void* qelTestPluginRegister(int* destroyed, int* windowCode) {
    auto* prototype = new PluginElement(destroyed);
    if (!System::addClass("PluginElement", prototype)) {
        delete prototype;
        return nullptr;
    }
    *windowCode = System::hascord("window");
    return static_cast<ItemBase*>(prototype);
}
