// Script method dispatch: the argument parser, the typed values, and the methods every element answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/items/SoundManager.h"
#include "core/system/System.h"
#include "platform/msgbox.h"

namespace {

struct ParseCase {
    const char* signature;
    const char* args;
    int expectedCount;
    // Per cell: "d:<int>", "f:<float>", "s:<text>", "v:<bytes>" or "-" (nothing stored).
    std::vector<std::string> cells;
};

std::string describeCell(char letter, const PARAM& cell) {
    switch (letter) {
        case 'd':
        case 'i':
            return "d:" + std::to_string(cell.value);
        case 'f':
            return "f:" + std::to_string(cell.real);
        case 's':
            return cell.text ? "s:" + std::string(cell.text) + "#" + std::to_string(cell.value) : "s:<null>";
        case 'v':
            return cell.text ? "v:" + std::string(cell.text, static_cast<std::size_t>(cell.value)) : "v:<null>";
        default:
            return "-";
    }
}

TEST(ParamParser, SignaturesAndArgumentTexts) {
    const ParseCase cases[] = {
        {"ds", "12,abc", 2, {"d:12", "s:abc#3"}},
        {"ss", "\"a,b\",c", 2, {"s:a,b#3", "s:c#1"}},
        {"sv", "x,1,2,\"3\"", 2, {"s:x#1", "v:1,2,\"3\""}},
        {"dd", "f(3,4)", 2, {"d:3", "d:4"}},
        {"ds", "", 0, {}},
        {"d", "7", 1, {"d:7"}},
        // The last letter takes the rest of the text, commas included.
        {"ds", "1,a,b,c", 2, {"d:1", "s:a,b,c#5"}},
        // Fewer arguments than letters: a smaller count.
        {"ddd", "1,2", 2, {"d:1", "d:2"}},
        // Texts are not trimmed.
        {"ss", " a , b", 2, {"s: a #3", "s: b#2"}},
        {"fd", "1.5,9", 2, {"f:1.500000", "d:9"}},
        // A quoted last argument ends at its closing quote; an empty pair of quotes is an empty text.
        {"s", "\"q\" tail", 1, {"s:q#1"}},
        {"ss", "\"\",x", 2, {"s:#0", "s:x#1"}},
        // A quote that never closes runs to the end.
        {"ss", "\"open,end", 1, {"s:open,end#8"}},
        // Other letters consume an argument and store nothing.
        {"xd", "skip,5", 2, {"-", "d:5"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.signature) + " / " + c.args);
        PARAM cells[8];
        const int count = Item::getParamByStr(c.signature, c.args, cells);
        EXPECT_EQ(count, c.expectedCount);
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(describeCell(c.signature[i], cells[i]), c.cells[i]) << "cell " << i;
        }
    }
}

TEST(ParamParser, RawRestHasExactlyItsLengthAndAnExplicitLengthLimitsTheText) {
    PARAM cells[2];
    ASSERT_EQ(Item::getParamByStr("sv", "x,1,2,\"3\"", cells), 2);
    EXPECT_EQ(cells[1].value, 7);
    EXPECT_EQ(std::memcmp(cells[1].text, "1,2,\"3\"", 7), 0);

    PARAM limited[2];
    // Only the first 4 bytes are looked at.
    EXPECT_EQ(Item::getParamByStr("dd", "12,3456", limited, 4), 2);
    EXPECT_EQ(limited[0].value, 12);
    EXPECT_EQ(limited[1].value, 3);
}

TEST(ParamParser, SignatureAboveThirtyLettersIsRefused) {
    platform::clearRecordedMessageBoxes();
    PARAM cells[31];
    const std::string signature(31, 's');
    EXPECT_EQ(Item::getParamByStr(signature.c_str(), "a,b", cells), -1);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("n=31"), std::string::npos);
    EXPECT_EQ(cells[0].text, nullptr);
    const std::string thirty(30, 'd');
    EXPECT_EQ(Item::getParamByStr(thirty.c_str(), "1,2", cells), 2);
}

TEST(ParamValues, AssignmentCopiesTheTextAndReleaseFreesCells) {
    PARAM a;
    a.set("hello", -1);
    PARAM b;
    b = a;
    ASSERT_NE(b.text, a.text);
    EXPECT_STREQ(b.text, "hello");
    EXPECT_EQ(b.value, 5);
    PARAM cells[3];
    for (PARAM& cell : cells) {
        cell.set("x", 1);
    }
    cells[0].release(2);
    EXPECT_EQ(cells[0].text, nullptr);
    EXPECT_EQ(cells[1].text, nullptr);
    EXPECT_STREQ(cells[2].text, "x");
}

class OwnedObject : public VARPT {
public:
    explicit OwnedObject(bool* destroyed) : destroyed_(destroyed) {}
    ~OwnedObject() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

TEST(ParamValues, VariablesReadTheirKindAndOwnedObjectsDieWithThem) {
    bool destroyed = false;
    {
        VARCLASS owned(new OwnedObject(&destroyed), true);
        EXPECT_EQ(owned.kind, VARCLASS::POINTER);
    }
    EXPECT_TRUE(destroyed);

    VARCLASS text("abc");
    VARCLASS number(12);
    VARCLASS real(2.5f);
    EXPECT_STREQ(text.getString(), "abc");
    EXPECT_STREQ(static_cast<const char*>(text.getPointer()), "abc");
    EXPECT_EQ(number.getInt(), 12);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(number.getPointer()), 12);
    EXPECT_FLOAT_EQ(real.getFloat(), 2.5f);

    platform::clearRecordedMessageBoxes();
    EXPECT_EQ(number.getString(), nullptr);
    EXPECT_EQ(text.getInt(), 0);
    EXPECT_EQ(text.getFloat(), 0.0f);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Var getString err,no string type=2");
    EXPECT_EQ(boxes[1].text, "Var getint err,no string type=0");
    EXPECT_EQ(boxes[2].text, "Var getFloat err,no string type=0");
}

TEST(ItemMethods, EnableUpdateTakesVisibleAndBooleans) {
    struct Case {
        const char* args;
        int state;
    } cases[] = {{"Visible", 4}, {"false", 3}, {"true", 2}, {"VISIBLE", 4}, {"1", 2}, {"no", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Item item;
        item.enableUpdate(c.state == 2 ? 0 : 1);  // start from another state
        EXPECT_EQ(item.fun("enableupdate", c.args, nullptr), 1);
        EXPECT_EQ(item.getEnableUpdate(), c.state);
    }
    Item untouched;
    untouched.fun(System::hascord("enableupdate"), nullptr, nullptr);
    EXPECT_EQ(untouched.getEnableUpdate(), 2);
}

TEST(ItemMethods, SetParamTimerNeedsFourArguments) {
    Item item;
    EXPECT_EQ(item.fun(System::hascord("setParamTimer"), "setpos,0", nullptr), -1000);
    EXPECT_EQ(item.fun(System::hascord("setParamTimer"), "setpos,0,1", nullptr), 1);
    EXPECT_EQ(item.getChild(), nullptr);
    EXPECT_EQ(item.fun(System::hascord("setparamtimer"), "setpos,\"0,0\",\"10,10\",100", nullptr), 1);
    ASSERT_NE(item.getChild(), nullptr);
    EXPECT_EQ(item.getChild()->size(), 1);
}

// Records the calls of one method by code.
class ProcedureRecorder : public Item {
public:
    using Item::fun;
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        if (code == System::hascord("proc")) {
            received.push_back(args ? args : "<null>");
            return 1;
        }
        return Item::fun(code, args, caller);
    }
    std::vector<std::string> received;
};

TEST(ItemMethods, RandprcWithOneChoiceAlwaysCallsItAndNeedsTwoParts) {
    ProcedureRecorder item;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(item.fun("randprc", "proc,a", nullptr), 1);
    }
    EXPECT_EQ(item.received, std::vector<std::string>(5, "a"));

    item.received.clear();
    for (int i = 0; i < 40; ++i) {
        item.fun("randprc", "proc,x,y,z", nullptr);
    }
    ASSERT_EQ(item.received.size(), 40u);
    for (const std::string& choice : item.received) {
        EXPECT_TRUE(choice == "x" || choice == "y" || choice == "z") << choice;
    }

    itemtest::takePrintedLines();
    item.received.clear();
    item.fun("randprc", "proc", nullptr);
    EXPECT_TRUE(item.received.empty());
    EXPECT_TRUE(itemtest::printedLineContains(itemtest::takePrintedLines(), "randprc err param count must >2"));
}

TEST(ItemMethods, AlertShowsScriptTextLiterallyWithTheCaptionRule) {
    Item item;
    platform::clearRecordedMessageBoxes();
    item.fun("alert", "title@@body %s %n", nullptr);
    item.fun("alert", "plain", nullptr);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "title");
    EXPECT_EQ(boxes[0].text, "body %s %n");
    EXPECT_EQ(boxes[1].caption, "提示");
    EXPECT_EQ(boxes[1].text, "plain");
}

TEST(ItemMethods, NamesTimersAndMiscellaneousMethods) {
    Item root;
    Item* child = root.NEW("Item");
    ASSERT_EQ(child, nullptr) << "no class is registered under \"Item\" in this test";
    auto* element = new Item();
    root.append(element);
    EXPECT_EQ(element->fun("id", "button", nullptr), 1);
    EXPECT_STREQ(element->getName(), "button");
    EXPECT_EQ(element->fun("setdrag", "parent", nullptr), 1);
    EXPECT_EQ(element->getDragMode(), 2);
    element->fun("drag", "bogus", nullptr);
    EXPECT_EQ(element->getDragMode(), 2);
    EXPECT_EQ(element->fun("cursor", "hand", nullptr), 1);
    EXPECT_STREQ(element->getCursor(), "hand");
    EXPECT_EQ(element->fun("capturemouse", "true", nullptr), 1);
    EXPECT_TRUE(element->isCaptureMouse());
    EXPECT_EQ(element->fun("group", "1", nullptr), 1);
    EXPECT_TRUE(element->isGroup());
    EXPECT_EQ(element->fun("enablechild", "3", nullptr), 1);
    EXPECT_EQ(element->isEnableChild(), 3);
    EXPECT_EQ(element->fun("exit", nullptr, nullptr), 1);
    EXPECT_EQ(element->fun(System::hascord("threadfun"), "onlyone", nullptr), -1);
    EXPECT_EQ(element->fun(System::hascord("replaceSrc"), "a", nullptr), -1);
    EXPECT_EQ(element->fun("setpos", "12,34", nullptr), 1);
    EXPECT_EQ(element->getX(), 12);
    EXPECT_EQ(element->getY(), 34);
    EXPECT_EQ(element->fun("focus", "true", nullptr), 1);
    EXPECT_TRUE(element->isFocus());

    // "parent" looks in the element's subtree, then its window, then the screen.
    Item screen;
    ItemRuntime::screen = itemAsWindow(&screen);
    Item other;
    other.setName("target");
    screen.append(&other);
    EXPECT_EQ(element->fun("parent", "target", nullptr), 1);
    EXPECT_EQ(element->getParent(), &other);
    itemtest::takePrintedLines();
    element->fun("parent", "nowhere", nullptr);
    EXPECT_EQ(element->getParent(), &other);
    EXPECT_TRUE(itemtest::printedLineContains(itemtest::takePrintedLines(), "ser parent err no [nowhere]"));

    EXPECT_EQ(element->fun("del", nullptr, nullptr), 1);
    EXPECT_TRUE(element->isDestroyed());
    other.__tidy();
    screen.remove(&other);
    ItemRuntime::screen = nullptr;
}

// A sound manager that records what the element layer asks of it.
class RecordingSoundManager : public C3DSoundMgr {
public:
    SOUNDPARAM* getSoundParam() override { return &parameters; }
    void* get3DBufferParam() override { return nullptr; }
    void* getListenerParam() override { return nullptr; }
    bool applyListenerParam() override { return false; }
    std::int64_t playSound(const char* file, Item*) override {
        log.push_back(std::string("play ") + file);
        return 0;
    }
    int mediaCommand(const char* file, Item*, int fromScript, int flags) override {
        log.push_back("media " + std::string(file) + " " + std::to_string(fromScript) + " " + std::to_string(flags));
        return -1;
    }
    void shutdown() override {}
    void update() override {}
    std::uint32_t getLength(std::int64_t, Item*) override { return 0; }
    void stopSound(std::int64_t id, Item*) override { log.push_back("stop " + std::to_string(id)); }
    void stopMedia(std::int64_t id, Item*) override { log.push_back("stopmedia " + std::to_string(id)); }
    void setMaxVolume(float volume, int which) override {
        log.push_back("max " + std::to_string(volume) + " " + std::to_string(which));
    }
    SOUNDPARAM parameters;
    std::vector<std::string> log;
};

TEST(ItemMethods, SoundMethodsGoToTheManagerAndDoNothingWithoutIt) {
    Item item;
    ASSERT_EQ(g_SoundMgr, nullptr);
    itemtest::takePrintedLines();
    EXPECT_EQ(item.fun("snd", "a.wav", nullptr), 1);
    EXPECT_EQ(item.fun("media_file", "m.mp3", nullptr), 1);
    EXPECT_TRUE(itemtest::printedLineContains(itemtest::takePrintedLines(), "FUN_media_file [m.mp3] no g_SoundMgr"));

    RecordingSoundManager manager;
    g_SoundMgr = &manager;
    item.fun("snd_volume", "0.5", nullptr);
    item.fun("snd_pan", "-0.25", nullptr);
    item.fun("snd_loop", "3", nullptr);
    item.fun("snd", "a.wav", nullptr);
    item.fun("media", "m.mp3", nullptr);
    item.fun("media_file", "m.mp3", nullptr);
    item.fun("media_play", "m.mp3", nullptr);
    item.fun("media_resume", "m.mp3", nullptr);
    item.fun("snd_stop", "12345678901", nullptr);
    item.fun("media_stop", "7", nullptr);
    item.fun("snd_max_volume", "0.8", nullptr);
    item.playSound("b.wav", 50, -20);
    g_SoundMgr = nullptr;

    EXPECT_FLOAT_EQ(manager.parameters.volume, 0.5f);
    EXPECT_FLOAT_EQ(manager.parameters.pan, -0.2f);
    EXPECT_EQ(manager.parameters.loop, 3);
    EXPECT_EQ(manager.log, (std::vector<std::string>{"play a.wav", "media m.mp3 1 3", "media m.mp3 1 1",
                                                     "media m.mp3 1 2", "media m.mp3 1 4", "stop 12345678901",
                                                     "stopmedia 7", "max 0.800000 1", "play b.wav"}));
}


// An element with a source text, as picture and page elements have.
class SourceHolder : public Item {
public:
    void setSrc(const char* src) override { source = src ? src : ""; }
    char* getSrc() override { return source.empty() ? nullptr : source.data(); }
    std::string source;
};

TEST(ItemMethods, ReplaceSrcReplacesEveryOccurrenceAndKeepsAnEmptyResultOut) {
    SourceHolder element;
    EXPECT_EQ(element.fun("src", "skin/a.gif", nullptr), 1);
    element.fun("replaceSrc", "a,bb", nullptr);
    EXPECT_EQ(element.source, "skin/bb.gif");
    element.fun("src", "x/x/x", nullptr);
    element.fun("replaceSrc", "x,y", nullptr);
    EXPECT_EQ(element.source, "y/y/y");
    element.fun("src", "zz", nullptr);
    element.fun("replaceSrc", "zz,\"\"", nullptr);
    EXPECT_EQ(element.source, "zz") << "an empty result is not set";
}

TEST(ItemMethods, ServerModeDefinesTheScriptSymbol) {
    static std::vector<std::string> defined;
    defined.clear();
    auto* previous = ItemRuntime::define;
    ItemRuntime::define = [](const char* name, const char* value) { defined.push_back(std::string(name) + "=" + value); };
    EXPECT_FALSE(ItemSystem::ISSERVER());
    Item item;
    EXPECT_EQ(item.fun("SETSERVER", nullptr, nullptr), 1);
    EXPECT_TRUE(ItemSystem::ISSERVER());
    EXPECT_EQ(defined, (std::vector<std::string>{"ISSERVER=true"}));
    ItemSystem::M_ISSERVER = 0;
    ItemRuntime::define = previous;
}

TEST(ItemMethods, AppendStringHandsTheTextToTheTextLayer) {
    static std::vector<std::string> texts;
    texts.clear();
    auto* previous = ItemRuntime::newString;
    ItemRuntime::newString = [](const char* text, Item*, int mode, int) {
        texts.push_back(std::string(text) + "/" + std::to_string(mode));
        return true;
    };
    Item item;
    EXPECT_TRUE(item.appendString("hello", 100));
    EXPECT_EQ(texts, (std::vector<std::string>{"hello/100"}));
    ItemRuntime::newString = previous;
}

}  // namespace
