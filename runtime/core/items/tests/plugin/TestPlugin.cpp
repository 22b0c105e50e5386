// A plug-in as the system's plug-ins are built: its own shared library that links qel2, derives an
// element class from Item and registers a prototype from its library entry.
#include <cstring>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "core/system/System.h"

namespace {

class PluginWidget : public Item {
public:
    QEL_ELEMENT(Item)

    void OnUpdate(std::uint32_t passCount) override {
        ++updatePasses_;
        Item::OnUpdate(passCount);
    }
    bool OnDelete() override { return !refuseDelete_; }
    int getParam(const char* name, int* value, void** extra) override {
        if (name && std::strcmp(name, "zoom") == 0) {
            *value = 7;
            return 1;
        }
        return Item::getParam(name, value, extra);
    }

private:
    int updatePasses_ = 0;
    bool refuseDelete_ = false;
};

// A plug-in class is written under Item's record name unless it names one of its own.
QEL_ELEMENT_DEFINE(PluginWidget, Item, Item::GetRecordName(), "PluginWidget")

std::intptr_t PluginWidget::fun(int code, const char* args, Item* caller) {
    static const int answerCode = System::hascord("answer");
    static const int passesCode = System::hascord("passes");
    static const int refuseCode = System::hascord("refusedelete");
    if (code == answerCode) {
        return 42;
    }
    if (code == passesCode) {
        return updatePasses_;
    }
    if (code == refuseCode) {
        refuseDelete_ = args && std::strcmp(args, "1") == 0;
        return 1;
    }
    return Item::fun(code, args, caller);
}

// The library entry: runs when the library is loaded.
__attribute__((constructor)) void registerPluginClasses() {
    System::addClass("PluginWidget", static_cast<ItemBase*>(new PluginWidget()));
}

}  // namespace
