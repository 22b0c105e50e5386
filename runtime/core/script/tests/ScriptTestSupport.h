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
#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "testsupport/PrintedLines.h"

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

using testsupport::clearPrinted;
using testsupport::printed;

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

// The recorded calls as one line, so a mismatch shows the whole sequence.
inline std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& entry : list) out += entry + " ";
    return out;
}

// A test with the recording classes registered, no defines, nothing recorded or printed yet, and a
// recording root element named "root" that is freed with its tree afterwards.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerClasses();
        script::clearDefines();
        calls().clear();
        clearPrinted();
        root = new Recorder();
        root->setName("root");
    }
    void TearDown() override {
        destroyTree(root);
        script::clearDefines();
    }
    Item* root = nullptr;
};

}  // namespace scripttest
