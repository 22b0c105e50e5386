#pragma once
// The script layer of the element chain: procedures, script classes and variables (kept in the
// element's ScriptSymbolTable), creation of children by class name, imports, links, saved properties.
// Virtual operations 21 to 28 of the chain's table are declared here, in the contracted order.
//
// The script library (runtime/core/script) owns this layer's behaviour. The element library defines
// the data, the by-name call and small defaults, marked "default" below; the script library sits above
// this one and installs its behaviour for those members through ScriptLayer when it loads, so the
// element library links and runs on its own. Members marked "script library" have no definition here:
// only the script library calls them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/items/ItemMethod.h"

class QEL2_API ItemScript : public ItemMethod {
public:
    using SavedProperties = std::vector<std::pair<std::string, std::string>>;

    // Flag bits.
    static constexpr std::uint32_t FLAG_AUTO_ADD_TO_VAR = 1u << 0;
    static constexpr std::uint32_t FLAG_GET_ZML = 1u << 1;

    ItemScript();
    // Copies the class name, flags and line; the symbol table and saved properties stay with the original.
    ItemScript(const ItemScript& other);
    ItemScript& operator=(const ItemScript& other);
    ~ItemScript() override;

    // --- Virtual operations, in table order ---
    virtual void getZmlstring(const char* indent, String* out);       // default: nothing written
    virtual void import(const char* file, int mode);                  // default: nothing
    virtual bool setHref(const char* url, const char* target, const char* script);  // default: false
    // The code of name, then fun by code; results of 0 and below become FUN_NOT_HANDLED.
    virtual std::intptr_t fun(const char* name, const char* args, Item* caller);
    virtual bool __willSaveScriptParam();                             // default: the parent's answer
    // The entry of every script call by name (kind '=' for assignments).
    // kind: '=' for an assignment, '(' (or 0) for a call.
    virtual std::intptr_t __scriptfun(const char* name, const char* args, unsigned char kind, Item* caller,
                                      std::string* file, int line);   // default: __fun only
    virtual void __addScriptClass(const char* name, const char* base,
                                  std::vector<std::string>* body);    // default: frees body
    virtual void __OnAddScriptClass(const char* name, const char* base, std::vector<std::string>* body);
    // The script-layer methods ("onclick", "href", "zml", ...).
    std::intptr_t fun(int code, const char* args, Item* caller) override;  // default: not handled

    // --- Running script ---
    // Runs the element's own procedure name; false when it has none.
    bool scriptprc(const char* name, std::vector<VARCLASS*>* values = nullptr,
                   Item* caller = nullptr);                           // default: false
    // Runs script text on this element.
    void zml(const char* text, const char* file = nullptr);          // default: nothing
    // fun by code of name; results below 1 become FUN_NOT_HANDLED.
    std::intptr_t __fun(const char* name, const char* args, Item* caller, std::string* file, int line);
    // fun on this element and then on each ancestor until one handles the code.
    std::intptr_t callParentFun(int code, const char* args, Item* caller, Event* event = nullptr);
    std::intptr_t callParentFun(const char* name, const char* args, Item* caller, Event* event = nullptr);
    void scriptprcallsub(const char* name, const char* args);        // script library
    void funtoallsub(const char* name, const char* args, Item* caller);  // script library

    // --- Creating elements ---
    Item* NEW(const char* className, Item* scope = nullptr, bool showError = true);  // default: built-ins only
    Item* NEW(int lib, const char* className, bool showError);       // script library
    Item* attach(const char* className, const char* script);         // script library
    void inClass(const char* className);                              // script library
    std::vector<std::string>* __getClassDefine(const char* className);  // script library
    void importone(const char* file);                                 // default: nothing

    // --- Variables (script library) ---
    void setVar(const char* name, const char* text);
    void setVar(const char* name, const Item* element);
    void setVarPt(const char* name, void* pointer, bool own);
    void setVar(const char* name, int value);
    void setVar(const char* name, float value);
    void* getVar(const char* name);                                   // default: null
    // The stored value of a variable, or null.
    VARCLASS* getVarClass(const char* name);                          // default: null
    const char* getVarString(const char* name);
    int getVar_int(const char* name);
    float getVar_Float(const char* name);

    // --- Saved properties and markup output ---
    void __addScriptParam(const char* name, const char* value);      // script library
    void __printzml();                                                // script library
    void __OnGetHtmlEvent(Event* event);                              // default: nothing
    const std::string* getCreateFile();                               // script library
    void __setCreateFile(const std::string* file) { createFile_ = file; }
    // This element's own creating file (getCreateFile also asks the ancestors).
    const std::string* getOwnCreateFile() const { return createFile_; }
    // Stores a procedure (the table takes body).
    void __addScriptPrc(const char* name, std::vector<std::string>* body, const char* paramText);  // script library

    // --- Plain state ---
    void setZmlClassName(const char* name) { scriptClassName_ = name ? name : ""; }
    // The script class name, or the built-in class name when it is empty.
    const char* getZmlClassName();
    void autoAddToVar(bool on) { setFlag(FLAG_AUTO_ADD_TO_VAR, on); }
    bool isAutoAddToVar() const { return (flags_ & FLAG_AUTO_ADD_TO_VAR) != 0; }
    void setGetZml(bool on) { setFlag(FLAG_GET_ZML, on); }
    bool isGetZml() const { return (flags_ & FLAG_GET_ZML) != 0; }

    ScriptSymbolTable* getSymbolTable() const { return symbolTable_; }
    // The symbol table, made first when create is set.
    ScriptSymbolTable* getScriptSymbolTable(bool create);             // script library
    void setSymbolTable(ScriptSymbolTable* table);
    SavedProperties* getSavedProperties() const { return savedProperties_; }
    SavedProperties& savedProperties();
    int getSourceLine() const { return sourceLine_; }
    void setSourceLine(int line) { sourceLine_ = line; }

private:
    void setFlag(std::uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

    SavedProperties* savedProperties_ = nullptr;
    // An interned name of the define table; not owned.
    const std::string* createFile_ = nullptr;
    std::string scriptClassName_;
    ScriptSymbolTable* symbolTable_ = nullptr;
    std::uint32_t flags_ = FLAG_GET_ZML;
    std::int32_t sourceLine_ = -1;
};

// Frees a symbol table (the script library's; the default frees nothing, since without the script
// library no table is ever made).
void deleteScriptSymbolTable(ScriptSymbolTable* table);

// The script library's behaviour of the members marked "default" above, one entry each; the element is
// passed first. A null entry keeps the default.
struct ScriptLayer {
    void (*getZmlstring)(Item* element, const char* indent, String* out) = nullptr;
    void (*import)(Item* element, const char* file, int mode) = nullptr;
    bool (*setHref)(Item* element, const char* url, const char* target, const char* script) = nullptr;
    std::intptr_t (*scriptfun)(Item* element, const char* name, const char* args, unsigned char kind, Item* caller,
                               std::string* file, int line) = nullptr;
    void (*addScriptClass)(Item* element, const char* name, const char* base, std::vector<std::string>* body) = nullptr;
    std::intptr_t (*fun)(Item* element, int code, const char* args, Item* caller) = nullptr;
    bool (*scriptprc)(Item* element, const char* name, std::vector<VARCLASS*>* values, Item* caller) = nullptr;
    void (*zml)(Item* element, const char* text, const char* file) = nullptr;
    Item* (*NEW)(Item* element, const char* className, Item* scope, bool showError) = nullptr;
    void (*importone)(Item* element, const char* file) = nullptr;
    void (*setVarElement)(Item* element, const char* name, const Item* value) = nullptr;
    VARCLASS* (*getVarClass)(Item* element, const char* name) = nullptr;
    void (*onGetHtmlEvent)(Item* element, Event* event) = nullptr;
    void (*deleteSymbolTable)(ScriptSymbolTable* table) = nullptr;
};
// Installs the script library's behaviour (once, when that library loads).
QEL2_API void setScriptLayer(const ScriptLayer& layer);
