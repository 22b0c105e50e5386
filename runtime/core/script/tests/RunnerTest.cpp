// The runner on real elements: a recording element class sees the calls the script makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ScriptTestSupport.h"
#include "core/script/RunnerParts.h"
#include "core/script/ScriptState.h"

namespace {

using scripttest::calls;
using scripttest::joined;

// Runs scripts on a tree of recording elements and compares the calls they receive, in order and
// with the receiving element's name, and where it matters the printed messages. Statements are
// rows of RunCase that RunnerTest::check runs one after another; the other tests run whole texts
// and then look at the variables, class records and elements left behind. Within a test the runs
// share one root, so what an earlier text defines is still there for a later one. Calls and
// printed text pile up until they are cleared.
struct RunCase {
    const char* name;
    const char* script;
    std::vector<std::string> expected;  // the recorded calls, in order
    const char* printedPart;            // a text System::Print must have shown, or null
};

class RunnerTest : public scripttest::RecordingTest {
protected:
    // Passes no file name and no caller-made root: everything goes to the fixture's root, where
    // variables and procedures stay for the next run of the same test.
    void run(const char* text) { Zml::run(text, nullptr, root); }
    void check(const RunCase& c) {
        SCOPED_TRACE(c.name);
        // Both records are emptied first, as the rows share them; otherwise the calls of the row
        // before would be compared again.
        calls().clear();
        scripttest::clearPrinted();
        run(c.script);
        EXPECT_EQ(joined(calls()), joined(c.expected));
        if (c.printedPart) {
            EXPECT_NE(scripttest::printed().find(c.printedPart), std::string::npos) << scripttest::printed();
        }
    }
};

// A closing brace without an opening one ends the run, so "note(1)}note(2);" records one call. A
// last word that stands alone doesn't run either; the "x;" at the end of many scripts is such a
// word and records nothing.
TEST_F(RunnerTest, Statements) {
    // The order of rows matters because they share a root. "condition on a set variable" leaves v
    // on it, so the rows that need v to be missing come before. A new row that relies on a missing
    // variable, element or define should use a name of its own.
    const std::vector<RunCase> cases = {
        {"blocks restore the element", "new rec{name=a;note(1);new rec{name=b;note(2)}note(3)}note(4);",
         {"a:note(1)", "b:note(2)", "a:note(3)", "root:note(4)"}, nullptr},
        {"new without braces applies until the closing brace", "{new rec name=c note(1)}note(2);",
         {"c:note(1)", "root:note(2)"}, nullptr},
        {"missing class: the block applies to the current element", "new nosuch{note(1)}note(2);",
         {"root:note(1)", "root:note(2)"}, nullptr},
        {"quotes: one quoted string loses its quotes, two keep them",
         "fillimg='RC:/x/bg_2.tga';arg('x','y');arg(\"a b\");x;", {"root:fillimg(RC:/x/bg_2.tga)", "root:arg('x','y')", "root:arg(a b)"},
         nullptr},
        {"goto forward", "note(1);goto done;note(2);:done note(3);", {"root:note(1)", "root:note(3)"}, nullptr},
        {"goto to a missing label skips the rest", "note(1);goto nowhere;note(2);note(3);", {"root:note(1)"}, nullptr},
        {"condition == on a missing variable skips", "if (v==abc){note(1)}note(2);", {"root:note(2)"}, nullptr},
        {"condition != on a missing variable runs", "if (v!=abc){note(1)}note(2);", {"root:note(1)", "root:note(2)"}, nullptr},
        {"condition on a set variable", "var v=abc;if (v==abc){note(1)}if (v!=abc){note(2)}if (\"v\"==\"abd\"){note(3)}note(4);",
         {"root:note(1)", "root:note(4)"}, nullptr},
        {"condition through a path", "new rec{name=k;var w=9}if (k.w==9){note(1)}note(2);", {"root:note(1)", "root:note(2)"},
         nullptr},
        {"if without a blank is a call", "if(v==abc);x;", {}, "no this fun[if] [v==abc]"},
        {"#ifdef takes the first branch", "#define K 1 #ifdef K note(1) #else note(2) #endif note(3);",
         {"root:note(1)", "root:note(3)"}, nullptr},
        {"#ifndef takes the second branch", "#define K 1 #ifndef K note(1) #else note(2) #endif note(3);",
         {"root:note(2)", "root:note(3)"}, nullptr},
        {"#undef", "#define K 1 #undef K #ifdef K note(1) #endif note(2);", {"root:note(2)"}, nullptr},
        {"an inner #ifdef ends the outer block at its #endif",
         "#define K 1 #ifdef K #ifdef K note(1) #endif note(2) #else note(3) #endif note(4);",
         {"root:note(1)", "root:note(2)", "root:note(3)", "root:note(4)"}, nullptr},
        {"#ifdef without #endif", "#define K 1 #ifdef K note(1) #else note(2) note(3);", {"root:note(1)"}, nullptr},
        {"a define is not substituted in the text that makes it", "#define C Blue note($[C]);",
         {"root:note($[C])"}, "[C] no define"},
        {"unbalanced closing brace", "note(1)}note(2);", {"root:note(1)"}, nullptr},
        {"path to a child", "new rec{name=p;new rec{name=q}}p.q.note(7);", {"q:note(7)"}, nullptr},
        {"path part that names nothing", "nosuch.note(7);x;", {}, "no this object[nosuch]"},
        {"too deep a path is skipped, not fatal", "a.b.c.d.e.f.g.h.i.note(1);note(2);", {"root:note(2)"}, nullptr},
        {"too deep a set path is skipped", "set a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s note(1);",
         {"root:note(1)"}, nullptr},
        {"set makes a named element current", "new rec{name=s}set s note(1);", {"s:note(1)"}, nullptr},
        {"set of a missing element", "set nobody note(1);", {"root:note(1)"}, nullptr},
        {"last word never runs alone", "note(1);note", {"root:note(1)"}, nullptr},
        {"return ends the run", "note(1);return;note(2);", {"root:note(1)"}, nullptr},
        {"markup element without its class makes a DIV", "N! nosuch {name=d;note(1)}note(2);",
         {"d:note(1)", "root:note(2)"}, "无此类[ nosuch]"},
        {"a procedure body ending in a nested block's brace", "void p(){new rec{name=q;note(1)}} p();note(2);",
         {"q:note(1)", "root:note(2)"}, nullptr},
        {"path parts keep two-byte characters whose trail byte is '['", "new rec{name=\x81[}\x81[.note(1);x;",
         {"\x81[:note(1)"}, nullptr},
    };
    for (const auto& c : cases) check(c);
}

// A call of a plain method name goes straight to the element; every call must reach the same element
// with the same name, arguments and printed texts as through the path walk.
TEST_F(RunnerTest, CallShortcutAgreesWithThePathWalk) {
    const std::string longName(70, 'n');
    // The rows mix plain method names with what the path walk has to sort out: dotted paths,
    // procedures, parameters that name an element, and names with quotes, brackets or two-byte
    // characters. Each row has to record at least one call, which is checked below.
    const std::vector<std::string> scripts = {
        "note(1);size(2,3);fillimg='RC:/x/bg.tga';arg('x','y');arg(\"a b\");arg('');arg(\"\");x;",
        "note=5;zero(1);missing(2);" + longName + "(3);x;",
        "new rec{name=a;note(1);new rec{name=b;note(2)}note(3)}a.note(4);a.b.note(5);x;",
        "void p(a,b,c){note(a);arg(b);arg(c)} p(1,2,3);p(1);p('q',\"r\",s);x;",
        "void z(){note(9)} zero(1);var t=7;note(t);x;",
        "function q(t){t.note(x);note(t)} new rec{name=z}q(z);q(\"zz\");x;",
        "new rec{name=\x81[}\x81[.note(1);\x81note(2);no\"te(3);[note](4);x;",
        "new rec{name=w;void r(e){e.note(1);note(2)}}w.r(this);w.r();x;",
    };
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        std::vector<std::string> recorded[2];
        std::string shown[2];
        for (int shortcut = 0; shortcut < 2; ++shortcut) {
            // The first pass takes the path walk and the second the shortcut. The switch is
            // global, so it is put back after the loop for the tests that follow.
            script::callShortcut = shortcut == 1;
            calls().clear();
            scripttest::clearPrinted();
            // Each pass gets a tree of its own. On a shared one the second pass would find the
            // elements, variables and procedures of the first and could differ for that reason
            // alone.
            Item* tree = new scripttest::Recorder();
            tree->setName("root");
            Zml::run(script.c_str(), nullptr, tree);
            recorded[shortcut] = calls();
            // Without the printed lines' running numbers.
            std::istringstream lines(scripttest::printed());
            // Cuts the leading digits and blanks, so "12 no this fun" becomes "no this fun". For a
            // line of nothing else the search gives npos, and substr would throw; min turns that
            // into the line's length and so an empty text.
            for (std::string line; std::getline(lines, line);)
                shown[shortcut] += line.substr(std::min(line.find_first_not_of("0123456789 \t"), line.size())) + "\n";
            scripttest::destroyTree(tree);
        }
        script::callShortcut = true;
        // Two empty records would agree as well, so this makes sure that the script did something.
        EXPECT_FALSE(recorded[1].empty());
        EXPECT_EQ(joined(recorded[1]), joined(recorded[0]));
        EXPECT_EQ(shown[1], shown[0]);
    }
}

// The third argument is the index of the first word to run. Starting at 4, the size of the list,
// gives -1, as does starting on the "}" at 2. From 0 the run records note(1) before the "}" ends
// it with -1. Only the balanced list gives 0. The calls are not cleared in between, so the last
// check sees note(1) from the third run and note(2) from the fourth.
TEST_F(RunnerTest, RunResults) {
    WordList words = {"note(", "1", "}", "x"};
    EXPECT_EQ(Zml::runScript(root, words, 4, nullptr, false, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(Zml::runScript(root, words, 2, nullptr, false, nullptr, nullptr, nullptr), -1);  // unbalanced '}'
    EXPECT_EQ(Zml::runScript(root, words, 0, nullptr, false, nullptr, nullptr, nullptr), -1);
    WordList balanced = {"{", "note(", "2", "}", "x"};
    EXPECT_EQ(Zml::runScript(root, balanced, 0, nullptr, false, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(joined(calls()), joined({"root:note(1)", "root:note(2)"}));
}

TEST_F(RunnerTest, SelfRecursionStopsAtTheDepthBound) {
    run("void p(){note(1);p()} p();class A rec{new A} new A;x;");
    // The text itself takes one level and each body of p another, so the bound leaves
    // kMaximumRunDepth - 1 bodies that reach note. The class that makes itself has to stop too,
    // but it records nothing and doesn't change the count.
    EXPECT_EQ(calls().size(), static_cast<size_t>(script::kMaximumRunDepth - 1));
    EXPECT_NE(scripttest::printed().find("script run too deep"), std::string::npos);
}

// Words are rewritten when a text is compiled, before its "#define" has run. The define therefore
// works only from the next text on, which is why there are two runs.
TEST_F(RunnerTest, DefineReachesLaterTexts) {
    run("#define C Blue x;");
    calls().clear();
    run("note($[C]);");
    EXPECT_EQ(joined(calls()), joined({"root:note(Blue)"}));
}

TEST_F(RunnerTest, VarNewStoresTheElementInTheOuterElement) {
    // The variable belongs to the element that is current at "var", here root, and not to the new
    // one. Both "&a." and "var.a." then lead to the stored element.
    run("var a=new rec{name=x;note(1)}&a.note(2);var.a.note(3);");
    EXPECT_EQ(joined(calls()), joined({"x:note(1)", "x:note(2)", "x:note(3)"}));
    // The cast is right only because the script stored an element under this name; a text variable
    // must not be read this way.
    Item* stored = static_cast<Item*>(root->getVar("a"));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->getName(), "x");
    // When "new" fails, the "{" that follows cancels the storing: the inner element is not stored.
    run("var c=new nosuch{new rec{name=y}}x;");
    EXPECT_EQ(root->getVar("c"), nullptr);
    EXPECT_NE(root->find("y", true), nullptr);
}

TEST_F(RunnerTest, ProceduresAndParameters) {
    // p has three parameters. With two arguments it still runs, but with one it makes no call and
    // prints the count message, whose "[3 1]" matches the three parameters and the one argument.
    // In q the parameter starts a path: t stands for "z", so t.note(x) reaches the element of that
    // name.
    run("void p(a,b,c){note(a);arg(b)} p(1,2);p(1);function q(t){t.note(x)} new rec{name=z}q(z);");
    EXPECT_EQ(joined(calls()), joined({"root:note(1)", "root:arg(2)", "z:note(x)"}));
    EXPECT_NE(scripttest::printed().find("script fun:param count err note 1,[3 1]"), std::string::npos)
        << scripttest::printed();
    // "this" passes the calling element; the procedure runs on its owner.
    calls().clear();
    run("new rec{name=w;void r(e){e.note(1);note(2)}}w.r(this);");
    EXPECT_EQ(joined(calls()), joined({"root:note(1)", "w:note(2)"}));
}

TEST_F(RunnerTest, ProcedureWordsDoNotChangeBetweenRuns) {
    // The arguments must not be written into the stored body. If the first run left 1 in place of
    // a, p(2) would record note(1) again, and quotes removed once would be missing the next time.
    run("void p(a){note(a);arg('q')} p(1);p(2);");
    EXPECT_EQ(joined(calls()), joined({"root:note(1)", "root:arg(q)", "root:note(2)", "root:arg(q)"}));
}

TEST_F(RunnerTest, ClassChainsRunDeepestBaseFirst) {
    // The bodies run from the base up, A, B, C, and all before the block of "new". The name is set
    // in that block, so the class bodies still record "-" and only the last call shows "n".
    run("class A rec{note(A)} class B A{note(B)} class C B{note(C)} new C{name=n;note(own)}");
    EXPECT_EQ(joined(calls()), joined({"-:note(A)", "-:note(B)", "-:note(C)", "n:note(own)"}));
    Item* made = root->find("n", true);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getZmlClassName(), "C");
    std::vector<std::string>* record = root->__getClassDefine("c");  // names ignore case
    ASSERT_NE(record, nullptr);
    // The record of a script class starts with the name of its base.
    EXPECT_EQ((*record)[0], "rec");
}

TEST_F(RunnerTest, BuiltInClassWinsOverScriptClass) {
    // If "new rec" used the script class, note(script) would be recorded twice. The single one
    // comes from D, whose base body runs before its own.
    run("class rec rec{note(script)} new rec{name=b1} class D rec{note(D)} new D;x;");
    // "new rec" makes the built-in class; a script base of the same name still serves "D".
    EXPECT_EQ(joined(calls()), joined({"-:note(script)", "-:note(D)"}));
}

TEST_F(RunnerTest, MissingBaseDefinesNothing) {
    // The failed definition leaves no record, so "new E" has no class to make and note(1) never
    // runs.
    run("class E nobase{note(1)} new E;x;");
    EXPECT_EQ(root->__getClassDefine("E"), nullptr);
    EXPECT_TRUE(calls().empty());
}

TEST_F(RunnerTest, ScriptCallOrder) {
    // A variable takes an assignment; the built-in method is not called.
    run("var size=1;size=5;x;");
    EXPECT_STREQ(root->getVarString("size"), "5");
    EXPECT_TRUE(calls().empty());
    // A call (not an assignment) reaches the built-in method despite the variable.
    run("size(3);x;");
    EXPECT_EQ(joined(calls()), joined({"root:size(3)"}));
    // A built-in answering 0 is followed by the procedure of that name.
    calls().clear();
    // The recording element's zero method answers 0, which lets the search go on. So the built-in
    // call is recorded first and then the one from the procedure's body.
    run("void zero(){note(p)} zero(1);x;");
    EXPECT_EQ(joined(calls()), joined({"root:zero(1)", "root:note(p)"}));
    // Without method or procedure: the automatic variable, or the message.
    scripttest::clearPrinted();
    // Calls the lookup directly to see its answer, which a script run wouldn't show: a name that
    // nothing takes gives FUN_NOT_HANDLED as well as the message.
    EXPECT_EQ(root->__scriptfun("nothing", "v", script::callKind('('), nullptr, nullptr, -1), FUN_NOT_HANDLED);
    EXPECT_NE(scripttest::printed().find("no this fun[nothing] [v]"), std::string::npos);
    // Once switched on, an assignment to an unknown name makes a variable instead of the message.
    run("autoAddToVar(true);colour=red;x;");
    EXPECT_STREQ(root->getVarString("colour"), "red");
}

TEST_F(RunnerTest, ClassLibraryNames) {
    // "?2:btn" takes the class btn from the library with index 2. The library only supplies the
    // class: the new element belongs to "host", where "new" stands.
    run("new classlib{name=lib;index=2;class btn rec{note(btn)}}new rec{name=host;new ?2:btn{name=made}}x;");
    EXPECT_EQ(joined(calls()), joined({"-:note(btn)"}));
    Item* made = root->find("made", true);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getParent()->getName(), "host");
    EXPECT_EQ(ClassLib::getClassLib(2), root->find("lib", true));
    // Unknown library, a name without colon, a number beyond int (which must not wrap onto 2), a huge
    // index.
    calls().clear();
    scripttest::clearPrinted();
    // 4294967298 is 2^32 + 2 and would become 2 if cut to 32 bits, finding the library made above.
    // It is held at the largest int instead, hence 2147483647 in the message. The index 2000000000
    // fits an int but is not registered.
    run("new ?7:btn;new ?2btn;new ?4294967298:btn;new classlib{index=2000000000}x;");
    EXPECT_TRUE(calls().empty());
    EXPECT_NE(scripttest::printed().find("classlib index err 7"), std::string::npos);
    EXPECT_NE(scripttest::printed().find("classlib index err 2147483647"), std::string::npos);
    EXPECT_EQ(ClassLib::getClassLib(2000000000), nullptr);
}

TEST_F(RunnerTest, ClassLibrarySlots) {
    // Both libraries ask for slot 5. The second takes it over, while the first stays in the tree
    // as an element.
    run("new classlib{name=first;index=5}new classlib{name=second;index=5}x;");
    auto* first = static_cast<ClassLib*>(root->find("first", true));
    auto* second = static_cast<ClassLib*>(root->find("second", true));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ClassLib::getClassLib(5), second);  // the later one wins
    // 4294967301 is 2^32 + 5, so a cut to 32 bits would push the second library out of slot 5.
    run("new classlib{name=wrapped;index=4294967301}x;");
    EXPECT_EQ(ClassLib::getClassLib(5), second) << "an index beyond int does not wrap onto slot 5";
    // A library may clear the slot on its way out only while the slot still holds it. The first
    // lost slot 5 to the second, so its end must not take the second away.
    first->del();
    EXPECT_EQ(ClassLib::getClassLib(5), second);  // deleting the earlier leaves the slot
    ClassLib copy(*second);
    EXPECT_EQ(ClassLib::getClassLib(5), second);  // a copy is not registered
    // Now the slot's holder itself goes, and the slot must become null, or a later lookup would
    // give a deleted library.
    second->del();
    EXPECT_EQ(ClassLib::getClassLib(5), nullptr);
}

}  // namespace
