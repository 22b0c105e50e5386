// The script-layer methods every element answers ("onclick", "href", "zml", "import", ...).
#include <cstring>
#include <memory>

#include "core/items/Item.h"
#include "core/script/Compiler.h"
#include "core/script/ScriptState.h"
#include "core/script/Zml.h"
#include "core/system/String.h"
#include "core/system/System.h"

namespace {

struct MethodCodes {
    int onclick = System::hascord("onclick");
    int onDblClick = System::hascord("onDblClick");
    int onMouseDown = System::hascord("onMouseDown");
    int onMouseDownL = System::hascord("OnMouseDownL");
    int onMouseOut = System::hascord("onMouseOut");
    int onMouseOver = System::hascord("onMouseOver");
    int onfocus = System::hascord("onfocus");
    int onblur = System::hascord("onblur");
    int autoAddToVar = System::hascord("autoAddToVar");
    int href = System::hascord("href");
    int scriptprc = System::hascord("scriptprc");
    int loadHttped = System::hascord("LOADHTTPED");
    int load = System::hascord("load");
    int import = System::hascord("import");
    int inClass = System::hascord("inClass");
    int zml = System::hascord("zml");
    int scriptprcallsub = System::hascord("scriptprcallsub");
    int attach = System::hascord("attach");
    int funtoallsub = System::hascord("funtoallsub");
    int trace = System::hascord("trace");
};

const MethodCodes& codes() {
    static const MethodCodes table;
    return table;
}

bool hasText(const char* text) { return text && *text; }

// A handler text becomes the procedure name: compiled without a line table, no parameters.
void defineHandler(ItemScript* element, const char* procedure, const char* text) {
    auto body = std::make_unique<WordList>();
    Zml::compileText(nullptr, text, *body, nullptr);
    script::addProcedure(element, procedure, body.release(), nullptr);
}

// With text: the text becomes procedure defineAs; without: procedure runAs runs.
void handler(ItemScript* element, const char* args, const char* defineAs, const char* runAs) {
    if (hasText(args)) {
        defineHandler(element, defineAs, args);
    } else {
        element->scriptprc(runAs, nullptr, nullptr);
    }
}

// Parses "ss" (the second text runs to the end); true when both are present.
bool splitTwo(const char* args, std::string& first, std::string& rest) {
    first.clear();
    rest.clear();
    if (!args) return false;
    PARAM parameters[2];
    int count = Item::getParamByStr("ss", args, parameters, -1);
    if (count >= 1 && parameters[0].text) first = parameters[0].text;
    if (count >= 2 && parameters[1].text) rest = parameters[1].text;
    return count >= 2;
}

}  // namespace

namespace script::layer {

std::intptr_t fun(Item* e, int code, const char* args, Item* caller) {
    const MethodCodes& c = codes();
    if (code == c.onclick) {
        handler(e, args, "onclick", "onclick");
    } else if (code == c.onDblClick) {
        handler(e, args, "OnLBDClick", "onDblClick");
    } else if (code == c.onMouseDown || code == c.onMouseDownL) {
        handler(e, args, "OnMouseDownL", "OnMouseDownL");
    } else if (code == c.onMouseOut) {
        handler(e, args, "OnMouseOut", "onMouseOut");
    } else if (code == c.onMouseOver) {
        handler(e, args, "OnMouseOver", "onMouseOver");
    } else if (code == c.onfocus) {
        if (args) defineHandler(e, "OnFocus", args);
    } else if (code == c.onblur) {
        if (args) defineHandler(e, "OnLostFocus", args);
    } else if (code == c.autoAddToVar) {
        e->autoAddToVar(StringMethod::toBoolean(args));
    } else if (code == c.href) {
        std::string url;
        std::string options;
        if (!splitTwo(args, url, options)) {
            e->setHref(url.empty() ? args : url.c_str(), nullptr, nullptr);
        } else if (size_t at = options.find("target="); at != std::string::npos) {
            std::string rest = options.substr(at + 7);
            size_t comma = rest.find(',');
            std::string target = rest.substr(0, comma);
            std::string script = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
            e->setHref(url.c_str(), target.c_str(), comma == std::string::npos ? nullptr : script.c_str());
        } else {
            e->setHref(url.c_str(), nullptr, options.c_str());
        }
    } else if (code == c.scriptprc) {
        e->scriptprc(args, nullptr, nullptr);
    } else if (code == c.loadHttped) {
        std::string file;
        std::string address;
        if (!splitTwo(args, file, address)) {
            System::Print("LOADHTTPED err\n");
            return FUN_NOT_HANDLED;
        }
        Zml::loadFetched(e, file.c_str(), address.c_str());
    } else if (code == c.load || code == c.import) {
        PARAM parameters[2];
        if (args && Item::getParamByStr("si", args, parameters, -1) == 2 && parameters[0].text) {
            e->import(parameters[0].text, parameters[1].value);
        } else {
            e->import(args, 0);
        }
    } else if (code == c.inClass) {
        e->inClass(args);
    } else if (code == c.zml) {
        e->zml(args);
    } else if (code == c.scriptprcallsub) {
        std::string name;
        std::string arguments;
        if (splitTwo(args, name, arguments)) {
            e->scriptprcallsub(name.c_str(), arguments.c_str());
        } else {
            e->scriptprcallsub(args, nullptr);
        }
    } else if (code == c.attach) {
        std::string className;
        std::string script;
        if (splitTwo(args, className, script)) {
            e->attach(className.c_str(), script.c_str());
        } else {
            e->attach(args, nullptr);
        }
    } else if (code == c.funtoallsub) {
        std::string name;
        std::string arguments;
        if (splitTwo(args, name, arguments)) {
            e->funtoallsub(name.c_str(), arguments.c_str(), nullptr);
        } else {
            e->funtoallsub(args, nullptr, nullptr);
        }
    } else if (code == c.trace) {
        System::trace("%s", args ? args : "");
    } else {
        return FUN_NOT_HANDLED;
    }
    (void)caller;
    return 1;
}

}  // namespace script::layer
