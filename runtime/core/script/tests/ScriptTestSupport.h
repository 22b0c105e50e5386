#pragma once
// A recording element class for the runner tests, the printed-line capture and tree clean-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/items/Item.h"
#include "core/files/File.h"
#include "core/script/ClassLib.h"
#include "core/script/DefineTable.h"
#include "core/script/Zml.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"

namespace scripttest {

// What the recording elements were asked, in order: "<element name>:<method>(<args>)".
inline std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

// Records the methods "note", "size", "fillimg", "arg" (answer 1) and "zero" (answers 0, so a
// procedure of that name runs after it); everything else goes on to Item.
class Recorder : public Item {
public:
    Item* clone() override { return new Recorder(); }
    const char* getClassName() override { return "Recorder"; }
    bool __willSaveScriptParam() override { return true; }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        for (const char* method : {"note", "size", "fillimg", "arg", "zero"}) {
            if (code != System::hascord(method)) continue;
            const char* name = getName();
            calls().push_back(std::string(name ? name : "-") + ":" + method + "(" + (args ? args : "") + ")");
            return std::string(method) == "zero" ? 0 : 1;
        }
        return Item::fun(code, args, caller);
    }
    using Item::fun;
};

inline void registerClasses() {
    static const bool done = [] {
        System::addClass("rec", new Recorder());
        System::addClass("DIV", new Recorder());
        ClassLib::registerClass();
        return true;
    }();
    (void)done;
}

// Lines System::Print produced since the last clear (the console stays hidden, so they queue).
inline std::string printed() {
    std::string all;
    for (const auto& line : processPrintChannel().queuedLines()) all += line + "\n";
    return all;
}
inline void clearPrinted() {
    processPrintChannel().setSwitch(true);
    // The first line that passes the switch is never shown: spend it here.
    System::Print("--\n");
    processPrintChannel().clearQueue();
}

// The file cache keeps what the tests read until the runtime shuts down; the test program ends it.
class FileCacheRelease : public ::testing::Environment {
public:
    void TearDown() override { File::releaseAllMemFile(); }
};
inline ::testing::Environment* const fileCacheRelease = ::testing::AddGlobalTestEnvironment(new FileCacheRelease);

// Frees a tree made in a test: children are deleted and tidied, then the root.
inline void destroyTree(Item* root) {
    root->delAllChild();
    root->__tidy();
    delete root;
}

}  // namespace scripttest
