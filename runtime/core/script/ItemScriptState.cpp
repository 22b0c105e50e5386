// The element script state: procedures, script classes, variables, creation of children by class name,
// and the call by name that every script statement ends in.
#include <set>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/items/Item.h"
#include "core/script/ClassLib.h"
#include "core/script/DefineTable.h"
#include "core/script/ScriptState.h"
#include "core/script/Zml.h"
#include "core/system/String.h"
#include "core/system/System.h"

namespace script {

ScriptSymbolTable* symbolsOf(ItemScript* element, bool create) {
    if (!element) return nullptr;
    ScriptSymbolTable* table = element->getSymbolTable();
    if (!table && create) {
        table = new ScriptSymbolTable(static_cast<Item*>(element));
        element->setSymbolTable(table);
    }
    return table;
}

void addProcedure(ItemScript* element, const char* name, WordList* body, const char* paramText) {
    std::shared_ptr<WordList> owned(body);
    if (!element || !name) return;
    symbolsOf(element, true)->addProcedure(name, std::move(owned), paramText);
}

VARCLASS* variableOf(ItemScript* element, const char* name) {
    ScriptSymbolTable* table = symbolsOf(element, false);
    return (table && name) ? table->findVariable(name) : nullptr;
}

void setVariable(ItemScript* element, const char* name, std::unique_ptr<VARCLASS> value) {
    if (!element || !name) return;
    if (!value && !symbolsOf(element, false)) return;
    symbolsOf(element, true)->setVariable(name, std::move(value));
}

std::shared_ptr<WordList> classRecordOf(ItemScript* element, const char* name) {
    if (!name) return nullptr;
    for (Item* at = static_cast<Item*>(element); at; at = at->getParent()) {
        if (ScriptSymbolTable* table = at->getSymbolTable()) {
            if (auto record = table->findClass(name)) return record;
        }
    }
    return nullptr;
}

}  // namespace script

using script::symbolsOf;

// --- Creating elements ---

namespace {

Item* asItem(void* prototypeClone) { return static_cast<ItemBase*>(prototypeClone)->GETITEM(); }

// Gives a new child its script class name, puts it under parent and tells it it was made.
void adopt(Item* parent, Item* child, const char* className) {
    child->setZmlClassName(className);
    parent->append(child, nullptr, 1);
    child->OnCreat();
}

}  // namespace

namespace script::layer {

Item* NEW(Item* e, const char* className, Item* scope, bool showError) {
    if (!className || !*className) return nullptr;
    if (className[0] == '?') return ClassLib::newClass(className, e);
    if (void* built = System::newClass(className)) {
        Item* child = asItem(built);
        adopt(e, child, className);
        return child;
    }
    std::shared_ptr<WordList> record = script::classRecordOf(scope ? scope : e, className);
    if (!record || record->empty()) {
        System::Print("NEW:no this class[%s]", className);
        return nullptr;
    }
    void* base = System::newClass((*record)[0].c_str());
    if (!base) {
        if (showError) {
            e->alert("error:@@NEW[%s] has error,can not find base class[%s]!", className, (*record)[0].c_str());
        } else {
            System::Print("can not find base class[%s]!", className);
        }
        return nullptr;
    }
    Item* child = asItem(base);
    adopt(e, child, className);
    // The record stays alive for the run even if the class body redefines its own class.
    Zml::runScript(child, *record, 1, nullptr, false, nullptr, nullptr, nullptr);
    return child;
}

}  // namespace script::layer

Item* ItemScript::NEW(int lib, const char* className, bool) { return ClassLib::NEW(self(), lib, className); }

Item* ItemScript::attach(const char* className, const char* script) {
    Item* child = NEW(className, nullptr, false);
    if (!child) return nullptr;
    if (script) child->zml(script);
    int widthSet = 0, heightSet = 0;
    child->__getHasSetSize(widthSet, heightSet);
    if (!widthSet && !heightSet) child->setSize("100%", "100%");
    child->setPossitionType(2);
    return child;
}

void ItemScript::inClass(const char* className) {
    std::shared_ptr<WordList> record = script::classRecordOf(this, className);
    if (!record) {
        const std::string* file = getCreateFile();
        self()->alert("[%s] inClass(%s) err!", file ? file->c_str() : "", className ? className : "");
        return;
    }
    Zml::runScript(self(), *record, 1, nullptr, false, nullptr, nullptr, nullptr);
}

std::vector<std::string>* ItemScript::__getClassDefine(const char* className) {
    return script::classRecordOf(this, className).get();
}

namespace script::layer {

void addScriptClass(Item* e, const char* name, const char* base, std::vector<std::string>* body) {
    std::unique_ptr<WordList> words(body);
    if (!name || !base) return;
    std::shared_ptr<WordList> baseRecord = script::classRecordOf(e, base);
    auto record = std::make_shared<WordList>();
    if (baseRecord) {
        *record = *baseRecord;
    } else if (System::getClassModl(base)) {
        record->push_back(base);
    } else {
        System::Alert("can not find [%s]'s base class[%s]", name, base);
        return;
    }
    if (words) record->insert(record->end(), words->begin(), words->end());
    symbolsOf(e, true)->addClass(name, std::move(record));
}

// --- Running script ---

void zml(Item* e, const char* text, const char*) {
    if (!text || !*text) return;
    Zml::run(text, nullptr, e);
}

bool scriptprc(Item* e, const char* name, std::vector<VARCLASS*>* values, Item*) {
    ScriptSymbolTable* table = symbolsOf(e, false);
    ScriptSymbolTable::Procedure* procedure = (table && name) ? table->findProcedure(name) : nullptr;
    if (!procedure || !procedure->body) return false;
    // Copies of the shared lists: the body may redefine this very procedure while it runs.
    std::shared_ptr<WordList> body = procedure->body;
    std::shared_ptr<WordList> names = procedure->parameterNames;
    Zml::runScript(e, *body, 0, nullptr, false, nullptr, names.get(), values);
    return true;
}

std::intptr_t scriptfun(Item* e, const char* name, const char* args, script::CallKind kind, Item* caller,
                        std::string* file, int line) {
    if (!name) return FUN_NOT_HANDLED;
    const char* text = args ? args : "";
    if (script::isAssignment(kind) && script::variableOf(e, name)) {
        e->setVar(name, text);
        e->__addScriptParam(name, text);
        return 1;
    }
    std::intptr_t result = e->__fun(name, args, caller, file, line);
    if (result != FUN_NOT_HANDLED) {
        e->__addScriptParam(name, text);
        return result;
    }
    ScriptSymbolTable* table = symbolsOf(e, false);
    if (table && table->findProcedure(name)) {
        std::vector<std::string> parts;
        if (*text) StringMethod::split(text, ',', parts);
        std::vector<std::unique_ptr<VARCLASS>> owned;
        std::vector<VARCLASS*> values;
        for (const std::string& part : parts) {
            if (part == "this") {
                owned.push_back(std::make_unique<VARCLASS>(static_cast<void*>(caller ? caller : e), false));
            } else {
                owned.push_back(std::make_unique<VARCLASS>(part.c_str()));
            }
            values.push_back(owned.back().get());
        }
        e->scriptprc(name, &values, caller);
        e->__addScriptParam(name, text);
        return 0;
    }
    if (e->isAutoAddToVar()) {
        e->setVar(name, text);
        e->__addScriptParam(name, text);
        return 0;
    }
    System::Print("no this fun[%s] [%s]\n", name, text);
    return FUN_NOT_HANDLED;
}

}  // namespace script::layer

void ItemScript::scriptprcallsub(const char* name, const char* args) {
    Child* children = getChild();
    if (!children || !name) return;
    Event event(Event::EVENT_SCRIPTCALLSUB, reinterpret_cast<std::intptr_t>(name),
                reinterpret_cast<std::intptr_t>(args));
    children->outEvent(&event, true, true);
}

void ItemScript::funtoallsub(const char* name, const char* args, Item* caller) {
    if (!name) return;
    Event event(Event::EVENT_RUNFUN, System::hascord(name), reinterpret_cast<std::intptr_t>(args),
                caller ? caller : self());
    self()->outEventToChild(&event, true, false);
}

namespace script::layer {

void importone(Item* e, const char* file) {
    if (!file) return;
    static std::set<std::string> imported;
    if (!imported.insert(file).second) return;
    System::Print("importone %s\n", file);
    Zml(file, e, nullptr);
}

}  // namespace script::layer

// --- Variables ---

void ItemScript::setVar(const char* name, const char* text) {
    script::setVariable(this, name, text ? std::make_unique<VARCLASS>(text) : nullptr);
}

namespace script::layer {

void setVarElement(Item* e, const char* name, const Item* element) {
    // Entered in the safe-reference registry, so a path through the variable can tell whether the
    // element is still alive.
    if (element) ItemActive::REF(const_cast<Item*>(element));
    script::setVariable(e, name, element ? std::make_unique<VARCLASS>(const_cast<Item*>(element), false) : nullptr);
}

}  // namespace script::layer

void ItemScript::setVarPt(const char* name, void* pointer, bool own) {
    script::setVariable(this, name, pointer ? std::make_unique<VARCLASS>(pointer, own) : nullptr);
}

void ItemScript::setVar(const char* name, int value) { script::setVariable(this, name, std::make_unique<VARCLASS>(value)); }

void ItemScript::setVar(const char* name, float value) {
    script::setVariable(this, name, std::make_unique<VARCLASS>(value));
}

const char* ItemScript::getVarString(const char* name) {
    VARCLASS* value = script::variableOf(this, name);
    return (value && value->kind == VARCLASS::TEXT) ? value->text.c_str() : nullptr;
}

int ItemScript::getVar_int(const char* name) {
    VARCLASS* value = script::variableOf(this, name);
    return value ? value->getInt() : 0;
}

float ItemScript::getVar_Float(const char* name) {
    VARCLASS* value = script::variableOf(this, name);
    return value ? value->getFloat() : 0.0f;
}

const std::string* ItemScript::getCreateFile() {
    for (Item* at = self(); at; at = at->getParent()) {
        if (const std::string* file = static_cast<ItemScript*>(at)->getOwnCreateFile()) return file;
    }
    return nullptr;
}


void ItemScript::__addScriptPrc(const char* name, std::vector<std::string>* body, const char* paramText) {
    script::addProcedure(this, name, body, paramText);
}

ScriptSymbolTable* ItemScript::getScriptSymbolTable(bool create) { return symbolsOf(this, create); }

namespace script {

void installScriptLayer() {
    ScriptLayer layer;
    layer.getZmlstring = layer::getZmlstring;
    layer.import = layer::import;
    layer.setHref = layer::setHref;
    layer.scriptfun = layer::scriptfun;
    layer.addScriptClass = layer::addScriptClass;
    layer.fun = layer::fun;
    layer.scriptprc = layer::scriptprc;
    layer.zml = layer::zml;
    layer.NEW = layer::NEW;
    layer.importone = layer::importone;
    layer.setVarElement = layer::setVarElement;
    layer.getVarClass = [](Item* element, const char* name) { return variableOf(element, name); };
    layer.onGetHtmlEvent = layer::onGetHtmlEvent;
    layer.deleteSymbolTable = [](ScriptSymbolTable* table) { delete table; };
    setScriptLayer(layer);
}

}  // namespace script
