// Element script state: saved properties and markup output, handlers, links, file loading, imports
// and the step debugger.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "ScriptTestSupport.h"
#include "testsupport/TemporaryFolder.h"
#include "core/files/File.h"
#include "core/files/PackData.h"
#include "core/items/Event.h"
#include "core/script/Compiler.h"
#include "core/script/KeyState.h"
#include "core/script/RunnerParts.h"
#include "core/system/String.h"
#include "platform/msgbox.h"
#include "platform/opener.h"
#include "platform/paths.h"

namespace {

using scripttest::calls;
using scripttest::joined;

// The base SetUp must run first, because it creates root and empties the call log that the tests
// read. The opened links and message boxes are recorded outside the fixture, so they are cleared
// here and a test that counts them starts from zero. The "sub" folder is made ahead for the test
// that loads a script from a subfolder.
class ScriptStateTest : public scripttest::RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        platform::clearRecordedOpenedUrls();
        platform::clearRecordedMessageBoxes();
        std::filesystem::create_directories(folder / "sub");
    }
    std::string write(const std::string& name, const std::string& text) { return temporary.write(name, text); }
    testsupport::TemporaryFolder temporary;
    // Must stay declared after temporary: members are initialised in declaration order, and this
    // one calls into it.
    const std::filesystem::path& folder = temporary.path();
};

TEST_F(ScriptStateTest, SavedPropertiesReadBackUnchanged) {
    Zml::run("new rec{name=a;size(1,2);size(3,4);fillimg='say \"hi\"';arg=\"it's\";___hidden=1}x;", nullptr, root);
    Item* element = root->find("a", true);
    ASSERT_NE(element, nullptr);
    String markup;
    element->getZmlstring("", &markup);
    // size was set twice but appears once, with the later value 3,4, and ___hidden does not appear
    // at all. The quote character depends on the value: fillimg contains double quotes and is
    // wrapped in single ones, while arg contains an apostrophe and is wrapped in double ones.
    EXPECT_EQ(markup.getString(), "<rec name=\"a\" size=\"3,4\" fillimg='say \"hi\"' arg=\"it's\">");
    // Each attribute, read back by the tokenizer and the runner's quote rule, gives the value stored.
    std::string attributes = markup.getString().substr(5, markup.getString().size() - 6);
    WordList words;
    script::compileScriptText(attributes, script::CompileContext{}, words, nullptr);
    // Four attributes give eight words, name and value in turn, so value i sits at 2 * i + 1: for
    // i = 1 that is word 3, the size value. The assertion stops the test before the loop could
    // index past a shorter list.
    ASSERT_EQ(words.size(), 8u);
    const std::vector<std::string> values = {"a", "3,4", "say \"hi\"", "it's"};
    for (size_t i = 0; i < values.size(); ++i) {
        std::string value = words[2 * i + 1];
        script::stripQuotes(value);
        EXPECT_EQ(value, values[i]);
    }
}

TEST_F(ScriptStateTest, MarkupOutputOfASubtree) {
    Zml::run("new rec{name=a;new rec{name=b}new rec{name=c;setGetZmlOff=1}}x;", nullptr, root);
    Item* a = root->find("a", true);
    ASSERT_NE(a, nullptr);
    // c is switched out of the markup, so the expected text holds only b, indented by one space on
    // its own CR LF line.
    root->find("c", true)->setGetZml(false);
    String out;
    // The event carries the address of out as an integer, so out has to stay alive until the
    // handler has returned.
    Event event(Event::EVENT_SAVEXML, reinterpret_cast<std::intptr_t>(&out), 1);
    a->__OnGetHtmlEvent(&event);
    EXPECT_EQ(out.getString(), "<rec name=\"a\">\r\n <rec name=\"b\"></rec>\r\n</rec>");
    EXPECT_EQ(event.y, 2);
}

TEST_F(ScriptStateTest, HandlersFromText) {
    // With a quoted argument onclick only stores the text as a handler. Nothing is recorded until
    // scriptprc runs it.
    Zml::run("onclick('note(5)');x;", nullptr, root);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(root->scriptprc("OnClick"));  // names ignore case
    // With empty parentheses onclick() runs the stored handler instead of replacing it. That is
    // the second note(5) in the expected list; the first came from scriptprc("OnClick").
    Zml::run("onclick();onMouseOver('note(6)');x;", nullptr, root);
    EXPECT_TRUE(root->scriptprc("onmouseover"));
    EXPECT_EQ(joined(calls()), joined({"root:note(5)", "root:note(5)", "root:note(6)"}));
}

TEST_F(ScriptStateTest, InClassAttachAndCallsToChildren) {
    // inClass(K) runs the body of K on root itself, so note(k) is recorded under root, while the
    // attach script runs on the new child, already named t when note(att) is reached.
    Zml::run("class K rec{note(k)} inClass(K);attach(\"rec\",\"name=t;note(att)\");x;", nullptr, root);
    EXPECT_EQ(joined(calls()), joined({"root:note(k)", "t:note(att)"}));
    calls().clear();
    // p is defined on t alone. Both calls below start at root but reach its children, so root
    // records nothing of its own.
    Zml::run("set t void p(){note(sub)}", nullptr, root);
    root->scriptprcallsub("p", nullptr);
    root->funtoallsub("note", "all", nullptr);
    EXPECT_EQ(joined(calls()), joined({"t:note(sub)", "t:note(all)"}));
    // Cleared so that the count of one below can only come from the unknown class.
    platform::clearRecordedMessageBoxes();
    root->inClass("Missing");
    ASSERT_EQ(platform::recordedMessageBoxes().size(), 1u);
    EXPECT_NE(platform::recordedMessageBoxes()[0].text.find("inClass(Missing) err!"), std::string::npos);
}

TEST_F(ScriptStateTest, AttachedChildrenFillTheirParentUnlessSized) {
    struct Case {
        const char* script;  // null: attach with the class alone
        bool fullSize;
        int width, height;  // when not full size
    };
    // Either dimension in the script is enough to turn off the 100 by 100 percent fill. A zero in
    // a row that is not full size means that the dimension is not checked, as with the height of
    // "width(30)".
    const Case cases[] = {
        {nullptr, true, 0, 0},
        {"name=x", true, 0, 0},
        {"width(30);height(20)", false, 30, 20},
        {"width(30)", false, 30, 0},
        {"height(20)", false, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script ? c.script : "(no script)");
        Item* child = root->attach("rec", c.script);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->getParent(), root);
        EXPECT_EQ(child->getPossitionType(), 2) << "attached placement";
        int widthPercent = 0, heightPercent = 0;
        // Full size needs all three: getAutoSize answers true and both percentages are 100. The
        // combined result is compared with the flag, so a sized child fails if it still fills its
        // parent.
        EXPECT_EQ(child->getAutoSize(widthPercent, heightPercent) && widthPercent == 100 && heightPercent == 100,
                  c.fullSize);
        if (!c.fullSize) {
            if (c.width) EXPECT_EQ(child->getWidth(), c.width);
            if (c.height) EXPECT_EQ(child->getHeight(), c.height);
        }
    }
    EXPECT_EQ(root->attach("NoSuchClass", nullptr), nullptr);
}

TEST_F(ScriptStateTest, LinksOpenOnlyWebAndMailAddresses) {
    struct Link {
        const char* url;
        bool opened;
    };
    // The last row starts like a web address but has a space and further words after it, and it
    // must not be opened either.
    const Link links[] = {{"http://example.com/a?b=1", true}, {"https://example.com/", true},
                          {"file:///etc/passwd", false}, {"/usr/bin/xterm", false},
                          {"http://x.com/ -e sh", false}};
    for (const Link& link : links) {
        SCOPED_TRACE(link.url);
        platform::clearRecordedOpenedUrls();
        // The result is true for refused addresses as well, so it cannot tell whether anything was
        // opened. Only the recorded list shows that, and it is cleared for each row.
        EXPECT_TRUE(root->setHref(link.url, "_ie", nullptr));
        EXPECT_EQ(platform::recordedOpenedUrls().size(), link.opened ? 1u : 0u);
    }
    platform::clearRecordedOpenedUrls();
    EXPECT_TRUE(root->setHref("mailto:teacher@example.com", nullptr, nullptr));
    EXPECT_EQ(platform::recordedOpenedUrls(), std::vector<std::string>{"mailto:teacher@example.com"});
    EXPECT_FALSE(root->setHref(nullptr, nullptr, nullptr));
}

namespace {
// The page document of the HTML layer, reduced to what an anchor link asks of it: its class.
class AnchorDocument : public Item {
public:
    int ISTHISCLASS(int code) override { return code == System::hascord("TypeSet2") ? 1 : Item::ISTHISCLASS(code); }
};
}  // namespace

TEST_F(ScriptStateTest, AnchorLinksScrollTheDocumentToTheNamedElementPastMarginsAndViews) {
    // Once parented, the document, section and anchor belong to root's tree and are freed with it
    // in TearDown.
    auto* document = new AnchorDocument();
    document->setParent(root);
    Item* section = new Item();
    section->setParent(document);
    Item* anchor = new Item();
    anchor->setName("part2");
    anchor->setParent(section);
    section->setPos(7, 100);
    const int sectionTop = 5;
    section->setMargin(nullptr, &sectionTop, nullptr, nullptr);
    section->moveViewTo(0, 30);
    anchor->setPos(3, 40);
    document->moveViewTo(12, 0);
    // The document follows the links of its text.
    EXPECT_TRUE(document->setHref("#part2", nullptr, nullptr));
    int viewX = -1, viewY = -1;
    document->getView(viewX, viewY);
    EXPECT_EQ(viewX, 12) << "only the vertical view moves";
    // The anchor's 40 inside the section is added to the section's place: its top 100, less the
    // margin 5, less the 30 its own view is scrolled, gives 65, so the view lands at 105. The
    // horizontal offsets 7 and 3 play no part.
    EXPECT_EQ(viewY, 40 + (100 - sectionTop - 30)) << "the anchor's place as the document shows it";

    // An anchor named nowhere leaves the view and alerts.
    EXPECT_TRUE(document->setHref("#nowhere", nullptr, nullptr));
    document->getView(viewX, viewY);
    EXPECT_EQ(viewY, 105);
}

TEST_F(ScriptStateTest, ScriptLinksRunOnlyForInstalledScript) {
    std::string file = write("page.gml", "new rec{name=t}x;");
    Zml::load(file.c_str(), root, nullptr);
    // Both prefixes are cut off and the rest runs as script on the element that owns the link,
    // here root, whose page was loaded from a local file.
    root->setHref("script:note(local)", "t", nullptr);
    root->setHref("javascript:note(js)", "t", nullptr);
    EXPECT_EQ(joined(calls()), joined({"root:note(local)", "root:note(js)"}));

    calls().clear();
    // This element is never parented to root, so TearDown does not reach it and the test frees it
    // itself at the end.
    auto* fetched = new scripttest::Recorder();
    // The download layer hands a fetched page over as a local file and its address.
    EXPECT_EQ(fetched->fun("LOADHTTPED", (file + ",http://example.com/pages/").c_str(), nullptr), 1);
    fetched->setHref("script:note(remote)", "t", nullptr);
    // Finding t proves that the fetched page's own script did run. Only the script links are
    // refused, and the refusal also covers elements which that page created.
    Item* made = fetched->find("t", true);
    ASSERT_NE(made, nullptr);
    made->setHref("script:note(child)", "t", nullptr);
    EXPECT_TRUE(calls().empty());
    scripttest::destroyTree(fetched);
}

TEST_F(ScriptStateTest, LoadReadsFilesWithTheirFolder) {
    std::string file = write("sub/s.gml", "fillimg=$./img/../a.tga;note($[K]);#ifdef $./s.gml note(self) #endif new rec{name=f}x;");
    // The define has to exist before the load, since $[K] is replaced while the file is being
    // read.
    script::defineText("K", "v");
    // The path is respelled with backslashes apart from its first character. getCreateFile must
    // still give the form with forward slashes.
    std::string spelled = file;
    for (char& c : spelled) {
        if (c == '/') c = '\\';
    }
    spelled[0] = '/';  // the root stays a root
    Zml::load(spelled.c_str(), root, nullptr);
    Item* made = root->find("f", true);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->getCreateFile(), nullptr);
    EXPECT_EQ(*made->getCreateFile(), (folder / "sub/s.gml").string());
    // "$./" becomes the folder of the script and "img/.." cancels out, leaving sub/a.tga.
    // note(self) shows that the #ifdef found s.gml next to itself.
    EXPECT_EQ(joined(calls()), joined({"root:fillimg(" + (folder / "sub/a.tga").string() + ")", "root:note(v)", "root:note(self)"}));

    platform::clearRecordedMessageBoxes();
    Zml::load((folder / "missing.gml").c_str(), root, nullptr);
    ASSERT_EQ(platform::recordedMessageBoxes().size(), 1u);
    EXPECT_NE(platform::recordedMessageBoxes()[0].text.find("can not open file["), std::string::npos);
}

// A pack entry run as script is read once, and checked in that read.
TEST_F(ScriptStateTest, APackEntryRunsFromOneCheckedRead) {
    const std::string packPath = (folder / "Skin.zpk").string();
    {
        files::PackData pack(packPath);
        ASSERT_EQ(files::kPackAdded, pack.addFile(write("source", "note(packed);x;"), std::string_view("packed.txt")));
    }
    const std::string name = "zpack<" + packPath + ">://packed.txt";
    files::PackData* pack = files::findPack(name, true);
    ASSERT_NE(pack, nullptr);
    // Taken after the pack has been opened, so the difference counts only the entry reads made by
    // the load.
    const std::uint64_t before = pack->entryReads();
    Zml::load(name.c_str(), root, nullptr);
    EXPECT_EQ(joined(calls()), joined({"root:note(packed)"}));
    EXPECT_EQ(pack->entryReads(), before + 1);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    File::releaseAllMemFile();
    files::closeAllPacks();
}

TEST_F(ScriptStateTest, ProgramFolderForm) {
    Zml::run("fillimg=$/Skins/a.gml;x;", nullptr, root);
    // The program folder differs between machines, so the expected path is built at run time and
    // put through the same path clean-up.
    String expected(platform::toGbkName(platform::programFolder()) + "/Skins/a.gml");
    System::getFilePath(expected, false);
    EXPECT_EQ(joined(calls()), joined({"root:fillimg(" + expected.getString() + ")"}));
    EXPECT_EQ(calls()[0].find("$"), std::string::npos);
}

TEST_F(ScriptStateTest, ImportOneCompilesAFileOnce) {
    std::string file = write("once.gml", "note(once);x;");
    root->importone(file.c_str());
    root->importone(file.c_str());
    EXPECT_EQ(joined(calls()), joined({"root:note(once)"}));
}

std::atomic<int> g_keyPolls{0};
// Each wait sees F7 down once and then up.
bool alternatingKey(int virtualKey) { return virtualKey == 0x76 && (g_keyPolls.fetch_add(1) % 2 == 0); }

TEST_F(ScriptStateTest, StepDebuggerStopsOncePerSourceLine) {
    std::string file = write("step.gml", "note(1);note(2)\nnote(3)\n\nnote(4);x;");
    // The key source must be in place before stepping is switched on, because each stop waits for
    // it. Both are put back after the load, so that later tests run without stops.
    script::setKeyStateSource(alternatingKey);
    Zml::scriptsteprun = 1;
    g_keyPolls = 0;
    Zml::load(file.c_str(), root, nullptr);
    Zml::scriptsteprun = 0;
    script::setKeyStateSource(nullptr);
    EXPECT_EQ(joined(calls()), joined({"root:note(1)", "root:note(2)", "root:note(3)", "root:note(4)"}));
    EXPECT_EQ(g_keyPolls.load(), 3 * 2);  // lines 1, 2 and 4
    std::string shown = scripttest::printed();
    EXPECT_NE(shown.find("  1 note(1);note(2)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  4 note(4);x;"), std::string::npos) << shown;
}

}  // namespace
