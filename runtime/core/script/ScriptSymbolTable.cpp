#include "core/script/ScriptSymbolTable.h"

#include "core/items/ItemScript.h"
#include "platform/gbk.h"

bool ScriptNameLess::operator()(std::string_view a, std::string_view b) const {
    return platform::gbkCompareNoCase(a, b) < 0;
}

void ScriptSymbolTable::addProcedure(std::string_view name, std::shared_ptr<WordList> body,
                                     const char* parameterText) {
    Procedure procedure;
    procedure.body = std::move(body);
    if (parameterText) {
        procedure.parameterNames = std::make_shared<WordList>();
        std::string current;
        for (const char* p = parameterText;; ++p) {
            if (*p == '\0' || *p == ' ' || *p == ',') {
                if (!current.empty()) procedure.parameterNames->push_back(current);
                current.clear();
                if (*p == '\0') break;
            } else {
                current.push_back(*p);
            }
        }
    }
    auto found = procedures_.find(name);
    if (found != procedures_.end()) {
        found->second = std::move(procedure);
    } else {
        procedures_.emplace(std::string(name), std::move(procedure));
    }
}

ScriptSymbolTable::Procedure* ScriptSymbolTable::findProcedure(std::string_view name) {
    auto found = procedures_.find(name);
    return found == procedures_.end() ? nullptr : &found->second;
}

void ScriptSymbolTable::addClass(std::string_view name, std::shared_ptr<WordList> record) {
    auto found = classes_.find(name);
    if (found != classes_.end()) {
        found->second = std::move(record);
    } else {
        classes_.emplace(std::string(name), std::move(record));
    }
}

std::shared_ptr<WordList> ScriptSymbolTable::findClass(std::string_view name) {
    auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : found->second;
}

void ScriptSymbolTable::setVariable(std::string_view name, std::unique_ptr<VARCLASS> value) {
    auto found = variables_.find(name);
    if (found != variables_.end()) {
        // The old value goes first: it may own an object that the new value's owner replaces.
        found->second.reset();
        if (value) {
            found->second = std::move(value);
        } else {
            variables_.erase(found);
        }
        return;
    }
    if (value) variables_.emplace(std::string(name), std::move(value));
}

VARCLASS* ScriptSymbolTable::findVariable(std::string_view name) {
    auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : found->second.get();
}
