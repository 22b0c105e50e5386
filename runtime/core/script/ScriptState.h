#pragma once
// The script library's reach into an element's script state (the ItemScript layer): its symbol table,
// procedures and variables, and the kind of a call by name.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Qel2Export.h"
#include "core/items/ItemScript.h"
#include "core/script/ScriptSymbolTable.h"

namespace script {

// The element's table, made on first use when create is set.
QEL2_API ScriptSymbolTable* symbolsOf(ItemScript* element, bool create);
// Stores a procedure (the body list passes to the table); paramText null: no parameter list.
QEL2_API void addProcedure(ItemScript* element, const char* name, WordList* body, const char* paramText);
// The stored variable, or null.
QEL2_API VARCLASS* variableOf(ItemScript* element, const char* name);
QEL2_API void setVariable(ItemScript* element, const char* name, std::unique_ptr<VARCLASS> value);
// The record of a script class visible from element (its own table, then its ancestors'), or null.
QEL2_API std::shared_ptr<WordList> classRecordOf(ItemScript* element, const char* name);
// A value as markup output writes it: quoted with a quote character it does not contain (the language
// has no escapes); a value holding both loses its double quotes.
QEL2_API std::string quoteValue(const std::string& value);

// The third parameter of __scriptfun: whether the call is an assignment ("name=value") or a call.
template <class> struct CallKindOf;
template <class C, class R, class A1, class A2, class K, class... Rest>
struct CallKindOf<R (C::*)(A1, A2, K, Rest...)> {
    using type = K;
};
using CallKind = typename CallKindOf<decltype(&ItemScript::__scriptfun)>::type;
template <class Kind = CallKind>
inline Kind callKind(unsigned char character) {
    if constexpr (std::is_same_v<Kind, bool>) {
        return character == '=';
    } else {
        return static_cast<Kind>(character);
    }
}
template <class Kind>
inline bool isAssignment(Kind kind) {
    if constexpr (std::is_same_v<Kind, bool>) {
        return kind;
    } else {
        return kind == '=';
    }
}

// Installs this library's behaviour of the element script members into the element library (at
// start-up, before any script runs).
void installScriptLayer();

// That behaviour, one function per member of ScriptLayer.
namespace layer {
void getZmlstring(Item* e, const char* indent, String* out);
void import(Item* e, const char* file, int mode);
bool setHref(Item* e, const char* url, const char* target, const char* script);
std::intptr_t scriptfun(Item* e, const char* name, const char* args, CallKind kind, Item* caller, std::string* file,
                        int line);
void addScriptClass(Item* e, const char* name, const char* base, std::vector<std::string>* body);
std::intptr_t fun(Item* e, int code, const char* args, Item* caller);
bool scriptprc(Item* e, const char* name, std::vector<VARCLASS*>* values, Item* caller);
void zml(Item* e, const char* text, const char* file);
Item* NEW(Item* e, const char* className, Item* scope, bool showError);
void importone(Item* e, const char* file);
void setVarElement(Item* e, const char* name, const Item* element);
void onGetHtmlEvent(Item* e, Event* event);
}  // namespace layer

}  // namespace script
