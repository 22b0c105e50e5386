#pragma once
// An element's own script names: procedures, script classes and variables. Made on the element's
// first use and freed with it. Names are compared without regard to ASCII case, both bytes of a GBK
// character exactly.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/Qel2Export.h"
#include "core/items/Param.h"
#include "core/script/WordList.h"

class Item;

struct ScriptNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

class QEL2_API ScriptSymbolTable {
public:
    struct Procedure {
        std::shared_ptr<WordList> body;
        std::shared_ptr<WordList> parameterNames;  // null when the definition had no parameter text
    };

    explicit ScriptSymbolTable(Item* owner) : owner_(owner) {}
    virtual ~ScriptSymbolTable() = default;
    ScriptSymbolTable(const ScriptSymbolTable&) = delete;
    ScriptSymbolTable& operator=(const ScriptSymbolTable&) = delete;

    Item* owner() const { return owner_; }

    // Takes body; a procedure of that name is replaced. parameterText is split at blanks and commas.
    void addProcedure(std::string_view name, std::shared_ptr<WordList> body, const char* parameterText);
    Procedure* findProcedure(std::string_view name);

    // A class record: word 0 is the built-in base class, then the bodies of the chain, deepest first.
    void addClass(std::string_view name, std::shared_ptr<WordList> record);
    // Shared: a run keeps the words it executes alive even when the script redefines the name meanwhile.
    std::shared_ptr<WordList> findClass(std::string_view name);

    // Takes value; a variable of that name is deleted first. A null value removes the variable.
    void setVariable(std::string_view name, std::unique_ptr<VARCLASS> value);
    VARCLASS* findVariable(std::string_view name);

    size_t procedureCount() const { return procedures_.size(); }

private:
    Item* owner_;
    std::map<std::string, Procedure, ScriptNameLess> procedures_;
    std::map<std::string, std::shared_ptr<WordList>, ScriptNameLess> classes_;
    std::map<std::string, std::unique_ptr<VARCLASS>, ScriptNameLess> variables_;
};
