// Compiles arbitrary bytes and runs them on a small element tree. Methods that reach outside the
// process (files, links, the trace log) are answered by the fuzz element itself, and a work budget
// stops scripts that multiply their own work (a class body making two instances of itself, ...).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/items/Item.h"
#include "core/script/ClassLib.h"
#include "core/script/DefineTable.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "platform/msgbox.h"

namespace {

int g_work = 0;
constexpr int kWorkBudget = 20000;

void spend() {
    if (++g_work > kWorkBudget) System::SYSTEMWILLEXIT = 1;
}

class FuzzItem : public Item {
public:
    Item* clone() override {
        spend();
        return new FuzzItem();
    }
    const char* getClassName() override { return "FuzzItem"; }
    bool __willSaveScriptParam() override { return true; }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        spend();
        for (const char* method : {"note", "import", "load", "importone", "LOADHTTPED", "trace", "href", "test",
                                   "threadfun", "parent"}) {
            if (code == System::hascord(method)) return 1;
        }
        return Item::fun(code, args, caller);
    }
    using Item::fun;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        setenv("QEL_HEADLESS", "1", 1);
        System::addClass("f", new FuzzItem());
        System::addClass("DIV", new FuzzItem());
        ClassLib::registerClass();
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    auto* root = new FuzzItem();
    root->setName("root");
    g_work = 0;
    Zml::run(text.c_str(), nullptr, root);
    System::SYSTEMWILLEXIT = 0;
    root->delAllChild();
    root->__tidy();
    delete root;
    script::clearDefines();
    platform::clearRecordedMessageBoxes();
    return 0;
}
