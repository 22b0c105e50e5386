#include "core/items/ItemScript.h"

#include "core/items/Item.h"
#include "core/system/System.h"

namespace {

// Empty until the script library installs its behaviour; constant-initialised, so an element made
// during another library's static start-up sees either the defaults or the whole table.
constinit ScriptLayer scriptLayer;

}  // namespace

void setScriptLayer(const ScriptLayer& layer) { scriptLayer = layer; }

ItemScript::ItemScript() = default;

ItemScript::ItemScript(const ItemScript& other) : ItemMethod(other) { *this = other; }

ItemScript& ItemScript::operator=(const ItemScript& other) {
    if (this == &other) {
        return *this;
    }
    ItemMethod::operator=(other);
    scriptClassName_ = other.scriptClassName_;
    createFile_ = other.createFile_;
    flags_ = other.flags_;
    sourceLine_ = other.sourceLine_;
    return *this;
}

ItemScript::~ItemScript() {
    delete savedProperties_;
    if (symbolTable_) {
        deleteScriptSymbolTable(symbolTable_);
    }
}

void ItemScript::setSymbolTable(ScriptSymbolTable* table) {
    if (symbolTable_ && symbolTable_ != table) {
        deleteScriptSymbolTable(symbolTable_);
    }
    symbolTable_ = table;
}

ItemScript::SavedProperties& ItemScript::savedProperties() {
    if (!savedProperties_) {
        savedProperties_ = new SavedProperties();
    }
    return *savedProperties_;
}

const char* ItemScript::getZmlClassName() {
    return scriptClassName_.empty() ? self()->getClassName() : scriptClassName_.c_str();
}

std::intptr_t ItemScript::fun(const char* name, const char* args, Item* caller) {
    if (!name) {
        return FUN_NOT_HANDLED;
    }
    const std::intptr_t result = self()->fun(System::hascord(name), args, caller);
    return result > 0 ? result : FUN_NOT_HANDLED;
}

std::intptr_t ItemScript::__fun(const char* name, const char* args, Item* caller, std::string* file, int line) {
    if (!name) {
        return FUN_NOT_HANDLED;
    }
    static const int posCode = System::hascord("pos");
    static const int setposCode = System::hascord("setpos");
    const int code = System::hascord(name);
    const std::intptr_t result = self()->fun(code, args, caller);
    if (file && (code == posCode || code == setposCode)) {
        createFile_ = file;
        sourceLine_ = line;
    }
    return result < 1 ? FUN_NOT_HANDLED : result;
}

std::intptr_t ItemScript::callParentFun(int code, const char* args, Item* caller, Event*) {
    Item* from = caller ? caller : self();
    for (Item* element = self(); element; element = element->getParent()) {
        const std::intptr_t result = element->fun(code, args, from);
        if (result != FUN_NOT_HANDLED) {
            return result;
        }
        if (element->getParent() == element) {
            break;
        }
    }
    return FUN_NOT_HANDLED;
}

std::intptr_t ItemScript::callParentFun(const char* name, const char* args, Item* caller, Event* event) {
    return name ? callParentFun(System::hascord(name), args, caller, event) : FUN_NOT_HANDLED;
}

// ---- The script library's behaviour when installed, the element library's defaults otherwise ----

void ItemScript::getZmlstring(const char* indent, String* out) {
    // No script layer: nothing to write.
    if (scriptLayer.getZmlstring) scriptLayer.getZmlstring(self(), indent, out);
}

void ItemScript::import(const char* file, int mode) {
    // No script layer: nothing to import.
    if (scriptLayer.import) scriptLayer.import(self(), file, mode);
}

bool ItemScript::setHref(const char* url, const char* target, const char* script) {
    // No script layer: links are not followed.
    return scriptLayer.setHref ? scriptLayer.setHref(self(), url, target, script) : false;
}

bool ItemScript::__willSaveScriptParam() {
    Item* parent = getParent();
    return parent ? parent->__willSaveScriptParam() : false;
}

std::intptr_t ItemScript::__scriptfun(const char* name, const char* args, unsigned char kind, Item* caller,
                                      std::string* file, int line) {
    if (scriptLayer.scriptfun) return scriptLayer.scriptfun(self(), name, args, kind, caller, file, line);
    // No procedures or variables: a call by name reaches the built-in methods only.
    return __fun(name, args, caller, file, line);
}

void ItemScript::__addScriptClass(const char* name, const char* base, std::vector<std::string>* body) {
    if (scriptLayer.addScriptClass) {
        scriptLayer.addScriptClass(self(), name, base, body);
        return;
    }
    // No class table: the body is freed as the runner expects.
    delete body;
}

void ItemScript::__OnAddScriptClass(const char*, const char*, std::vector<std::string>*) {}

std::intptr_t ItemScript::fun(int code, const char* args, Item* caller) {
    // No script layer: no script-layer methods.
    return scriptLayer.fun ? scriptLayer.fun(self(), code, args, caller) : FUN_NOT_HANDLED;
}

bool ItemScript::scriptprc(const char* name, std::vector<VARCLASS*>* values, Item* caller) {
    // No procedures: nothing runs.
    return scriptLayer.scriptprc ? scriptLayer.scriptprc(self(), name, values, caller) : false;
}

void ItemScript::zml(const char* text, const char* file) {
    // No runner: the text is not run.
    if (scriptLayer.zml) scriptLayer.zml(self(), text, file);
}

Item* ItemScript::NEW(const char* className, Item* scope, bool showError) {
    if (refuseNewChild(className)) return nullptr;
    if (scriptLayer.NEW) return scriptLayer.NEW(self(), className, scope, showError);
    // Built-in classes only: the clone is named by its class and appended.
    if (!className || !className[0]) {
        return nullptr;
    }
    Item* child = static_cast<Item*>(static_cast<ItemBase*>(System::newClass(className)));
    if (!child) {
        System::Print("NEW:no this class[%s]", className);
        return nullptr;
    }
    child->setZmlClassName(className);
    append(child, nullptr, 1);
    child->OnCreat();
    return child;
}

void ItemScript::importone(const char* file) {
    // No compiler: nothing to import.
    if (scriptLayer.importone) scriptLayer.importone(self(), file);
}

void* ItemScript::getVar(const char* name) {
    VARCLASS* value = getVarClass(name);
    return value ? value->getPointer() : nullptr;
}

VARCLASS* ItemScript::getVarClass(const char* name) {
    // No variables without the script layer.
    return scriptLayer.getVarClass ? scriptLayer.getVarClass(self(), name) : nullptr;
}

void ItemScript::setVar(const char* name, const Item* element) {
    if (scriptLayer.setVarElement) scriptLayer.setVarElement(self(), name, element);
}

void ItemScript::__OnGetHtmlEvent(Event* event) {
    // No markup output without the script layer.
    if (scriptLayer.onGetHtmlEvent) scriptLayer.onGetHtmlEvent(self(), event);
}

void deleteScriptSymbolTable(ScriptSymbolTable* table) {
    // No table is ever made without the script library.
    if (scriptLayer.deleteSymbolTable) scriptLayer.deleteSymbolTable(table);
}
