#pragma once
// The entry of every script into the runtime: compiles text (files, property texts, handler texts) into
// word lists and runs them on an element. Zml keeps no state of its own; the define table is
// process-wide (DefineTable.h).
#include <string>
#include <vector>

#include "core/Qel2Export.h"
#include "core/script/WordList.h"

class Item;
class String;
class VARCLASS;

class QEL2_API Zml {
public:
    // Loads file and runs it on item (load).
    Zml(const char* file, Item* item, const char* folder);
    ~Zml() {}
    Zml(const Zml&) {}
    Zml& operator=(const Zml&) { return *this; }

    // Reads file (backslashes read as slashes) and runs it on item with the file cache's current folder
    // set to folder (or to the file's own folder when folder is null) for the time of the run.
    static void load(const char* file, Item* item, const char* folder);
    // Compiles text with a line table and runs it on item; file (may be null) names the source.
    static void run(const char* text, const char* file, Item* item);
    // A page fetched from address and saved as localFile runs on item, with address as its folder and
    // marked as network script. The download layer calls this on the user-interface thread with the
    // two texts as data (the script method "LOADHTTPED" comes here too).
    static void loadFetched(Item* item, const char* localFile, const char* address);
    static void define(const char* name, const char* value);
    // The stored text of name, or null for a null or undefined name.
    static const std::string* getdefine(const char* name);

    // Compiles text: markup (a file name holding ".htm" or ".xml", or text beginning with '<') goes to
    // the markup converter, everything else to the tokenizer. Always true.
    static bool compileText(const char* file, const char* text, WordList& words, LineTable* lines);

    // Scans markup html and appends the same page written as script text to out. Always true.
    static bool chgHtmlToZml(const char* html, String& out);

    // Runs words on item from index start. names/values: the parameters of the running procedure.
    // 0 at the normal end; -1 when start is past the list, on an unbalanced '}', or when the element
    // restored by '}' is null.
    static int runScript(Item* item, WordList& words, int start, const char* file, unsigned char flag,
                         LineTable* lines, WordList* names, std::vector<VARCLASS*>* values);

    // Not 0: the step debugger stops before every source line.
    static int scriptsteprun;

    // The markup scanner compiles markup from the start; a replacement converter may be set here.
    using MarkupCompiler = bool (*)(const char* file, const char* text, WordList& words, LineTable* lines);
    static void setMarkupCompiler(MarkupCompiler compiler);
};
