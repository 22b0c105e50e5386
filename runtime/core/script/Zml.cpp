// Zml: compiling texts and files and running them; the define table's script-facing names.
#include "core/script/Zml.h"

#include <cstring>

#include "core/files/File.h"
#include "core/files/ReadPurpose.h"
#include "core/items/Item.h"
#include "core/items/ItemSystem.h"
#include "core/script/Compiler.h"
#include "core/script/DefineTable.h"
#include "core/script/Markup.h"
#include "core/script/ScriptOrigin.h"
#include "core/script/ScriptState.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace {

Zml::MarkupCompiler g_markupCompiler = script::compileMarkup;

// The current folder is the file cache's: relative names in scripts and files resolve against it.
std::string currentFolder() {
    const char* folder = File::getCurPath();
    return folder ? folder : "";
}
void setCurrentFolder(const char* folder) { File::setCurPath(folder); }

// The text of a script file as StringMethod::loadTxt gives it (free with System::deletebuf), loaded
// through the file cache to run: a pack entry runs only when it matches its checksum, whatever its name
// says, and is checked in the one read that loads it. Null, with size 0, when there is nothing to run.
char* loadScriptText(const char* name, int& size) {
    size = 0;
    File source(name, "rb", 300000, files::ReadPurpose::kScript);
    if (source.size() < 1 || !source.getFileBuf()) return nullptr;
    auto* text = static_cast<char*>(System::newbuf(source.size() + 1));
    if (!text) return nullptr;
    size = source.size();
    std::memcpy(text, source.getFileBuf(), static_cast<std::size_t>(size));
    text[size] = '\0';
    return StringMethod::toTxt(text, size);
}

void normalise(std::string& path) {
    String text(path);
    System::getFilePath(text, false);
    path = text.getString();
}

script::CompileContext makeContext() {
    script::CompileContext context;
    context.currentFolder = currentFolder();
    // The program's folder itself: a Linux program name has no extension, so cutting the file name off
    // the program's path by its look would keep it.
    String program(platform::toGbkName(platform::programFolder()) + "/");
    System::getFilePath(program, true);
    context.programFolder = program.getString();
    context.normalisePath = normalise;
    context.report = [](const std::string& text) { System::Print("%s", text.c_str()); };
    return context;
}

bool containsAny(const char* text, const char* a, const char* b) {
    return text && (std::strstr(text, a) || std::strstr(text, b));
}

// The script layer gives elements their script members, and lets them define names ("ISSERVER"),
// without the element library depending on this one.
const bool g_defineHookInstalled = [] {
    script::installScriptLayer();
    ItemRuntime::define = [](const char* name, const char* value) { Zml::define(name, value); };
    return true;
}();

}  // namespace

Zml::Zml(const char* file, Item* item, const char* folder) { load(file, item, folder); }

void Zml::loadFetched(Item* item, const char* localFile, const char* address) {
    if (!item || !localFile) return;
    std::int64_t started = platform::monotonicMs();
    load(localFile, item, address);
    std::int64_t took = platform::monotonicMs() - started;
    if (took > 200) System::Print("解释延时:%d [%s]\n", static_cast<int>(took), localFile);
}

void Zml::setMarkupCompiler(MarkupCompiler compiler) { g_markupCompiler = compiler; }

void Zml::define(const char* name, const char* value) {
    if (!name) return;
    script::defineText(name, value ? value : "");
}

const std::string* Zml::getdefine(const char* name) { return name ? script::findDefine(name) : nullptr; }

bool Zml::compileText(const char* file, const char* text, WordList& words, LineTable* lines) {
    if (!text) return true;
    if (containsAny(file, ".htm", ".xml") || text[0] == '<') {
        if (g_markupCompiler) return g_markupCompiler(file, text, words, lines);
        System::Print("markup text needs the markup converter [%s]\n", file ? file : "");
        return true;
    }
    script::compileScriptText(text, makeContext(), words, lines);
    return true;
}

void Zml::run(const char* text, const char* file, Item* item) {
    if (!text || !item) return;
    WordList words;
    LineTable lines;
    compileText(file, text, words, &lines);
    runScript(item, words, 0, file, false, &lines, nullptr, nullptr);
}

void Zml::load(const char* file, Item* item, const char* folder) {
    if (!file) return;
    std::string name = file;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\') {
            name[i] = '/';
        } else if (platform::isGbkLead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
            ++i;  // a trail byte 0x5C is part of its character, not a separator
        }
    }
    int size = 0;
    char* text = loadScriptText(name.c_str(), size);
    if (!text) {
        System::Alert("can not open file[%s]", name.c_str());
        return;
    }
    std::string remembered = currentFolder();
    setCurrentFolder(folder ? folder : name.c_str());
    std::string normalised = name;
    normalise(normalised);
    if (script::isNetworkAddress(folder)) {
        // Script fetched from the network: the element that runs it, and what it creates, are not
        // script of the installation.
        const std::string* interned = script::internFileName(normalised);
        script::markRemoteScript(interned);
        item->__setCreateFile(interned);
    }
    run(text, normalised.c_str(), item);
    setCurrentFolder(remembered.c_str());
    System::deletebuf(text);
}
