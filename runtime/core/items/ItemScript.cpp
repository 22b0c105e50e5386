#include "core/items/ItemScript.h"

#include "core/items/Item.h"
#include "core/system/System.h"

// Members defined here with QEL_SCRIPT_DEFAULT are the element library's stand-ins for the script
// library's behaviour: weak definitions, which the script library's own definitions replace when both
// are linked into qel2.
#define QEL_SCRIPT_DEFAULT __attribute__((weak))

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

// ---- Stand-ins until the script library is linked ----

// No script layer: nothing to write.
QEL_SCRIPT_DEFAULT void ItemScript::getZmlstring(const char*, String*) {}
// No script layer: nothing to import.
QEL_SCRIPT_DEFAULT void ItemScript::import(const char*, int) {}
// No script layer: links are not followed.
QEL_SCRIPT_DEFAULT bool ItemScript::setHref(const char*, const char*, const char*) { return false; }

QEL_SCRIPT_DEFAULT bool ItemScript::__willSaveScriptParam() {
    Item* parent = getParent();
    return parent ? parent->__willSaveScriptParam() : false;
}

// No procedures or variables: a call by name reaches the built-in methods only.
QEL_SCRIPT_DEFAULT std::intptr_t ItemScript::__scriptfun(const char* name, const char* args, unsigned char, Item* caller,
                                                        std::string* file, int line) {
    return __fun(name, args, caller, file, line);
}

// No class table: the body is freed as the runner expects.
QEL_SCRIPT_DEFAULT void ItemScript::__addScriptClass(const char*, const char*, std::vector<std::string>* body) {
    delete body;
}

QEL_SCRIPT_DEFAULT void ItemScript::__OnAddScriptClass(const char*, const char*, std::vector<std::string>*) {}

// No script-layer methods.
QEL_SCRIPT_DEFAULT std::intptr_t ItemScript::fun(int, const char*, Item*) { return FUN_NOT_HANDLED; }

// No procedures: nothing runs.
QEL_SCRIPT_DEFAULT bool ItemScript::scriptprc(const char*, std::vector<VARCLASS*>*, Item*) { return false; }

// No runner: the text is not run.
QEL_SCRIPT_DEFAULT void ItemScript::zml(const char*, const char*) {}

// Built-in classes only: the clone is named by its class and appended.
QEL_SCRIPT_DEFAULT Item* ItemScript::NEW(const char* className, Item*, bool) {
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

// No compiler: nothing to import.
QEL_SCRIPT_DEFAULT void ItemScript::importone(const char*) {}

// No variables.
QEL_SCRIPT_DEFAULT void* ItemScript::getVar(const char*) { return nullptr; }
QEL_SCRIPT_DEFAULT VARCLASS* ItemScript::getVarClass(const char*) { return nullptr; }
QEL_SCRIPT_DEFAULT void ItemScript::setVar(const char*, const Item*) {}

// No markup output.
QEL_SCRIPT_DEFAULT void ItemScript::__OnGetHtmlEvent(Event*) {}

// No table is ever made without the script library.
QEL_SCRIPT_DEFAULT void deleteScriptSymbolTable(ScriptSymbolTable*) {}
