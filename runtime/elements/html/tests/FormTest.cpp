// Forms: what a submission sends and where, the answer replacing the page, inputs, radios, selects,
// focus order and remembered texts. HTTP answers come from a small server on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HtmlTestSupport.h"
#include "core/script/ScriptOrigin.h"
#include "elements/html/HtmlForms.h"
#include "render/textelements/Text.h"
#include "testsupport/FileContents.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/NginxServer.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"

namespace {

// Records the thread that made it: the page's handlers create one (the class name is the label).
class ThreadProbe : public Item {
public:
    explicit ThreadProbe(std::string label) : label_(std::move(label)) {}
    // The script's "new probe_before{}" works on the registered prototype, so the copy has to take
    // the label along to tell which handler ran.
    Item* clone() override { return new ThreadProbe(label_); }
    // Recording happens on creation and not in the constructor, so the probe notes the thread on
    // which the handler's script made it. Both lists grow together, and equal indexes belong to
    // the same probe.
    void OnCreat() override {
        threads().push_back(std::this_thread::get_id());
        names().push_back(label_);
    }
    // The lists are static because the tests hold no pointer to probes that a handler creates.
    // They have no lock and so rely on handlers running on the thread that makes the update
    // passes.
    static std::vector<std::thread::id>& threads() {
        static std::vector<std::thread::id> list;
        return list;
    }
    static std::vector<std::string>& names() {
        static std::vector<std::string> list;
        return list;
    }

private:
    std::string label_;
};

class Forms : public htmltest::PageTest {
protected:
    void SetUp() override {
        // Classes are registered per process while SetUp runs per test, so a static initializer
        // keeps the prototypes from being added again.
        static const bool registered = [] {
            for (const char* label : {"before", "end", "err", "select"}) {
                System::addClass((std::string("probe_") + label).c_str(), new ThreadProbe(label));
            }
            return true;
        }();
        (void)registered;
        ThreadProbe::threads().clear();
        ThreadProbe::names().clear();
        // Printed lines and message boxes outlive a test; both are emptied so that a test sees
        // only its own.
        testsupport::takePrintedLines();
        platform::clearRecordedMessageBoxes();
    }
    template <class T>
    T* named(Item* root, const char* name) {
        // Gives null both when the name is not found and when the element is of another class. The
        // root itself must not be null.
        return dynamic_cast<T*>(root->find(name, true));
    }
    // Update passes until done answers true (at most five seconds).
    bool passUntil(const std::function<bool()>& done) {
        // The pass comes before the check because an answer reaches the page during a pass, on the
        // calling thread. Sleeping 10 ms per round leaves the request time to finish.
        for (int i = 0; i < 500; ++i) {
            passes(1);
            if (done()) return true;
            ::usleep(10000);
        }
        return false;
    }
    // The page's handler procedures: each makes a probe named after itself.
    void addHandlers(Item* form) {
        // The procedures are defined on the form itself, so this has to run after the page is
        // loaded and before the event in question. The probe classes they name were registered in
        // SetUp.
        Zml::run("void OnFormPostBefor(){new probe_before{}}"
                 "void OnFormPostEnd(){new probe_end{}}"
                 "void OnFormPostErr(){new probe_err{}}"
                 "void OnSelect(){new probe_select{}}",
                 nullptr, form);
    }
    static std::string messageBoxTexts() {
        std::string texts;
        // Each box becomes "caption|text" and a line end, so comparing the whole string also
        // checks how many boxes there were.
        for (const auto& box : platform::recordedMessageBoxes()) texts += box.caption + "|" + box.text + "\n";
        return texts;
    }
};

// This form sends user=abc&pw=s3cret&city=%D6%D0&. The check box is not ticked and the submit
// button carries no data, so neither appears, and every pair ends with an ampersand.
constexpr char kLoginForm[] =
    "<form name=login action=\"%s\">"
    "<input type=text name=user value=abc>"
    "<input type=password name=pw value=\"s3cret\">"
    "<input type=text name=city value=\"中\">"
    "<input type=checkbox name=keep value=1>"
    "<input type=submit name=go value=Send>"
    "</form>";

// The outer DIV is the fixed point of these tests: an answer replaces the page inside it, while
// the host pointer stays usable for the next lookup.
std::string page(const std::string& action) {
    std::string form = kLoginForm;
    // Only the two characters of the marker are replaced, so an action may hold percent signs
    // without being read as a format.
    form.replace(form.find("%s"), 2, action);
    return "<div name=host><html><body>" + form + "</body></html></div>";
}

TEST_F(Forms, HttpActionSendsEncodedValuesAndTheAnswerReplacesThePage) {
    webtest::FaultServer server;
    // The route is the exact request: anything else would get a 404 and no page.
    server.route("/act?user=abc&pw=s3cret&city=%D6%D0&",
                 webtest::Answer{.body = "<div name=answer><zml>name=renamed;</zml></div>"});
    Item* host = load(page(server.base() + "/act"));
    ASSERT_NE(host, nullptr);
    auto* form = named<WebForm>(host, "login");
    ASSERT_NE(form, nullptr);
    // The handlers have to be in place before the click, since the first of them runs when the
    // submission starts.
    addHandlers(form);
    auto* button = named<WebInput>(host, "go");
    ASSERT_NE(button, nullptr);
    button->click();

    ASSERT_TRUE(passUntil([&] { return host->find("answer", true) != nullptr; }));
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Compares the start of the request only, leaving the minor HTTP version open.
    EXPECT_EQ(requests[0].rfind("GET /act?user=abc&pw=s3cret&city=%D6%D0& HTTP/1.", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("User-Agent: TALVEK(0.9/;p)\r\n"), std::string::npos) << requests[0];
    // The exact list shows the order and also that the error handler did not run.
    EXPECT_EQ(ThreadProbe::names(), (std::vector<std::string>{"before", "end"}));
    // The request must not run page script on a thread of its own, so both handlers have to be
    // recorded on the test's thread.
    for (std::thread::id id : ThreadProbe::threads()) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(host->find("login", true), nullptr) << "the answer replaced the page";
    Item* answer = host->find("answer", true);
    // The origin is what stops the script: the answer's ZML would have renamed its DIV, as it does
    // in a local page.
    EXPECT_TRUE(script::isRemoteScript(answer)) << "the answer counts as network script";
    EXPECT_EQ(host->find("renamed", true), nullptr) << "so its script did not run";
    EXPECT_FALSE(testsupport::printedLineContains(testsupport::takePrintedLines(), "s3cret"));
}

// A real HTTP server sees what a submission sends: the request line and the agent, as its access log
// writes them, and GBK bytes escaped one by one.
TEST_F(Forms, NginxLogsTheRequestLineAndTheAgent) {
    // Declared before the server so that it is destroyed after it; the server keeps its files in
    // this folder.
    testsupport::TemporaryFolder folder;
    testsupport::NginxServer server(folder.path() / "nginx", true);
    ASSERT_TRUE(server.running());
    // The query is not part of the path, so this one file answers the requests of all cases.
    ASSERT_TRUE(testsupport::writeFile(server.root() / "act", "<div name=answer></div>"));
    struct Case {
        const char* name;
        const char* fields;
        const char* logged;
    } cases[] = {
        {"a text field", "<input type=text name=user value=abc>", "GET /act?user=abc& HTTP/1.0|TALVEK(0.9/;p)\n"},
        {"a Chinese value", "<input type=text name=city value=\"中\"><input type=submit value=Go>",
         "GET /act?city=%D6%D0& HTTP/1.0|TALVEK(0.9/;p)\n"},
    };
    // One server serves all cases and its log only grows, so the expected text grows along with
    // it.
    std::string expectedLog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so the names of the previous case are cleared here.
        ThreadProbe::names().clear();
        Item* host = load("<div name=host><html><body><form name=f action=\"" + server.base() + "/act\">" +
                          c.fields + "</form></body></html></div>");
        ASSERT_NE(host, nullptr);
        auto* form = named<WebForm>(host, "f");
        ASSERT_NE(form, nullptr);
        addHandlers(form);
        // Submitting directly needs no button, which is why the first case can do without one.
        form->submit();
        ASSERT_TRUE(passUntil([&] { return host->find("answer", true) != nullptr; }));
        EXPECT_EQ(ThreadProbe::names(), (std::vector<std::string>{"before", "end"}));
        expectedLog += c.logged;
        // nginx writes its line once the answer is out, which may be just after the page has it.
        passUntil([&] { return server.accessLog() == expectedLog; });
        EXPECT_EQ(server.accessLog(), expectedLog);
    }
}

TEST_F(Forms, FailedRequestReportsWithoutThePassword) {
    // No server listens on this port, so the connection fails and the error path runs.
    const int closed = testsupport::unusedLoopbackPort();
    Item* host = load(page("http://127.0.0.1:" + std::to_string(closed) + "/act"));
    ASSERT_NE(host, nullptr);
    auto* form = named<WebForm>(host, "login");
    ASSERT_NE(form, nullptr);
    addHandlers(form);
    form->submit();
    std::vector<std::string> printed;
    ASSERT_TRUE(passUntil([&] {
        // Taking the lines also removes them, so they are gathered over all rounds. Otherwise a
        // line seen in one round would be missing from the checks after the loop.
        for (const std::string& line : testsupport::takePrintedLines()) printed.push_back(line);
        return testsupport::printedLineContains(printed, "form post err:");
    }));
    // The error message repeats the query, but with the password's value written as ***; the other
    // values are not masked.
    EXPECT_TRUE(testsupport::printedLineContains(printed, "pw=***&"));
    EXPECT_FALSE(testsupport::printedLineContains(printed, "s3cret"));
    // A failed request ends with the error handler in place of the end handler, never with both.
    EXPECT_EQ(ThreadProbe::names(), (std::vector<std::string>{"before", "err"}));
    for (std::thread::id id : ThreadProbe::threads()) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_NE(host->find("login", true), nullptr) << "the page stays";
}

TEST_F(Forms, SecondSubmitWhileTheFirstIsOutSendsNothing) {
    webtest::FaultServer server;
    // The gate holds the answer back, which keeps the first submission open for as long as the
    // test needs.
    server.route("/act?user=abc&pw=s3cret&city=%D6%D0&",
                 webtest::Answer{.body = "<div name=answer></div>", .gated = true});
    Item* host = load(page(server.base() + "/act"));
    auto* form = named<WebForm>(host, "login");
    ASSERT_NE(form, nullptr);
    form->submit();
    // Without this wait the second submit could come before the first request has reached the
    // server, and the test would prove nothing.
    ASSERT_TRUE(passUntil([&] { return server.requests().size() == 1; }));
    form->submit();
    // A few passes give a wrongly accepted second submission the chance to go out before the first
    // is answered.
    passes(3);
    server.openGate();
    ASSERT_TRUE(passUntil([&] { return host->find("answer", true) != nullptr; }));
    // Counted again after the answer, when the first submission is complete.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The action decides the way: an empty one only alerts, a plain path is posted through an element
// named HTTPIO, and the path of a page file is opened like a link. No HTTPIO exists here, so the
// second case prints its masked query and then alerts.
TEST_F(Forms, OtherActionsPostThroughHttpioOrFollowAsLinks) {
    testsupport::TemporaryFolder folder;
    const std::string next = (folder.path() / "next.htm").string();
    ASSERT_TRUE(testsupport::writeFile(next, "<div name=arrived></div>"));
    struct Case {
        const char* name;
        std::string action;
        std::string printed;  // a line that must be printed, empty for none
        std::string box;      // text of the message box, empty for none
        bool followed;
    } cases[] = {
        {"no action", "", "", "system error|use model what use 'auto post' way, form do not define 'action'", false},
        {"no HTTPIO element", "cgi/act", "post:[cgi/act?user=abc&pw=***&city=%D6%D0&]",
         "系统错误|使用自动提交post模式，必须在此进程拥有一个名字为HTTPIO的io对象", false},
        {"a page action is a link", next, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes and lines of the previous case would otherwise count for this one.
        platform::clearRecordedMessageBoxes();
        testsupport::takePrintedLines();
        Item* host = load(page(c.action));
        ASSERT_NE(host, nullptr);
        auto* form = named<WebForm>(host, "login");
        ASSERT_NE(form, nullptr);
        form->submit();
        passes(2);
        const std::vector<std::string> printed = testsupport::takePrintedLines();
        if (!c.printed.empty()) {
            EXPECT_TRUE(testsupport::printedLineContains(printed, c.printed));
        }
        EXPECT_FALSE(testsupport::printedLineContains(printed, "s3cret"));
        // The whole text is compared, so an empty expectation means that no box came up at all.
        EXPECT_EQ(messageBoxTexts(), c.box.empty() ? std::string() : c.box + "\n");
        // The DIV named arrived exists only in the file the action points to, so finding it proves
        // that the page was opened.
        EXPECT_EQ(host->find("arrived", true) != nullptr, c.followed);
    }
}

TEST_F(Forms, RadiosAreClearedWithinTheirOwnForm) {
    Item* host = load(
        "<div name=host><form name=f1><input type=radio name=r value=a><input type=radio name=r value=b>"
        "<input type=checkbox name=c></form>"
        "<form name=f2><input type=radio name=r value=a></form></div>");
    ASSERT_NE(host, nullptr);
    auto inputs = [&](const char* formName) {
        std::vector<WebInput*> list;
        Child* child = host->find(formName, true)->getChild();
        // A child that is not an input becomes a null entry, so the sizes checked below count
        // children of every class.
        for (int i = 0; i < child->size(); ++i) list.push_back(dynamic_cast<WebInput*>(child->elementAt(i)));
        return list;
    };
    std::vector<WebInput*> first = inputs("f1");
    std::vector<WebInput*> second = inputs("f2");
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 1u);
    // Ticked first, so that the later clicks in the other form have the chance to clear it
    // wrongly.
    second[0]->click();
    first[0]->click();
    EXPECT_TRUE(first[0]->isChecked());
    first[1]->click();
    EXPECT_FALSE(first[0]->isChecked()) << "the same name in the same form is cleared";
    EXPECT_TRUE(first[1]->isChecked());
    EXPECT_TRUE(second[0]->isChecked()) << "another form's radio stays";
    // The picture follows the state: the plain file for a cleared radio and the _p one for a
    // ticked radio.
    EXPECT_STREQ(first[0]->getSrc(), "RC:/radio.tga");
    EXPECT_STREQ(first[1]->getSrc(), "RC:/radio_p.tga");
    // The box shares the form with two radios but reacts only to its own clicks, turning on and
    // then off.
    first[2]->click();
    EXPECT_TRUE(first[2]->isChecked());
    first[2]->click();
    EXPECT_FALSE(first[2]->isChecked()) << "a check box toggles";
}

TEST_F(Forms, BareOnclickClicksButAHandlerTextDoesNot) {
    Item* host = load("<div name=host><input type=checkbox name=bare>"
                      "<input type=checkbox name=handler onclick=\"run()\"></div>");
    ASSERT_NE(host, nullptr);
    // The attribute reaches the input under the same name as the call below. The argument makes
    // the difference: with a text it is a handler, without one it is a click.
    EXPECT_FALSE(named<WebInput>(host, "handler")->isChecked()) << "the page's handler text is no click";
    auto* bare = named<WebInput>(host, "bare");
    bare->fun("onclick", nullptr, nullptr);
    EXPECT_TRUE(bare->isChecked());
}

TEST_F(Forms, SelectShowsItsSelectedOptionAndSendsItsIndex) {
    Item* host = load(
        "<div name=host><form name=f action=act.cgi>"
        "<select name=sel><option>one</option><option selected=selected>two</option><option>three</option></select>"
        "</form></div>",
        0);
    ASSERT_NE(host, nullptr);
    auto* select = named<WebSelect>(host, "sel");
    ASSERT_NE(select, nullptr);
    // Added before the passes, because the initial choice is made during them and its OnSelect
    // call would otherwise be missed.
    addHandlers(select);
    passes(3);
    ASSERT_NE(select->getManager(), nullptr);
    // Options count from zero, so the second one has index 1.
    EXPECT_EQ(select->getSelect(), 1);
    // The index is also kept in a variable of the select, where page script can read it.
    EXPECT_EQ(select->getVar_int("SelectIndex"), 1);
    // The choice made by the markup calls the handler once, just as a user's choice would.
    EXPECT_EQ(ThreadProbe::names(), (std::vector<std::string>{"select"}));
    // The options are children of the separate list element and not of the select, so they are
    // counted there.
    EXPECT_EQ(select->getManager()->getChild()->size(), 3);
    EXPECT_FALSE(select->getManager()->isVisible());
    // Without a width of its own the select is as wide as its widest option, each option one line high.
    EXPECT_GT(select->getClientWidth(), 0);
    EXPECT_GE(select->getManager()->getWidth(), select->getClientWidth());
    const int lineHeight = select->getFontTop(nullptr)->charHeight;
    // Less than two lines high means that the option's text did not wrap in a list that is too
    // narrow.
    for (int i = 0; i < 3; ++i) EXPECT_LT(select->getOption(i)->getHeight(), 2 * lineHeight) << i;

    auto* menu = dynamic_cast<WebMenu*>(select->getManager());
    ASSERT_NE(menu, nullptr);
    // The list keeps a link back to its select, through which a choice made in the list can
    // return.
    EXPECT_EQ(menu->getCtrlBy(), select);
    select->OnMouseUpL(nullptr, 0, 0);
    EXPECT_TRUE(menu->isVisible()) << "a click opens the list";
    Item* third = select->getOption(2);
    // Stands in for a click on an option: the option tells the list, with itself as the caller,
    // and the list passes it on to the select.
    menu->fun("selected", nullptr, third);
    EXPECT_EQ(select->getSelect(), 2);

    testsupport::takePrintedLines();
    named<WebForm>(host, "f")->submit();
    // The value sent is the index 2 and not the option's text "three". The action is no web
    // address, so the query can be read from the printed line.
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "post:[act.cgi?sel=2&]"));
}

// The list class can be named in the markup. A name that is not registered gives an alert, and the
// select then lives on with a null list.
TEST_F(Forms, MissingListClassAlertsAndLeavesTheSelectWithoutList) {
    Item* host = load("<div name=host><select name=sel manageClass=NOLIST><option>one</option></select></div>");
    ASSERT_NE(host, nullptr);
    auto* select = named<WebSelect>(host, "sel");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->getManager(), nullptr);
    EXPECT_NE(messageBoxTexts().find("can not find manager of 'select'[NOLIST]"), std::string::npos);
    // Opening must cope with the missing list; the test passes when this call simply returns.
    select->OnMouseUpL(nullptr, 0, 0);
}

TEST_F(Forms, TabCyclesTheFieldsAndAClickedFieldTellsItsIndex) {
    Item* host = load("<div name=host><form name=f><input type=text name=a><input type=text name=b></form></div>");
    auto* form = named<WebForm>(host, "f");
    auto* a = named<WebInput>(host, "a");
    auto* b = named<WebInput>(host, "b");
    ASSERT_TRUE(form && a && b);
    EXPECT_EQ(form->getInputCount(), 3);
    // Tab indexes start at zero and follow the order of the fields in the markup.
    EXPECT_EQ(a->getTabIndex(), 0);
    EXPECT_EQ(b->getTabIndex(), 1);
    // Joins the names of all focused fields, so two focused at once would read "ab" and none would
    // read as empty.
    auto focused = [&] { return std::string(a->getControl()->isFocus() ? "a" : "") + (b->getControl()->isFocus() ? "b" : ""); };
    // The first field has the focus as soon as the page is loaded, without a key or click.
    EXPECT_EQ(focused(), "a");
    // Code 9 is Tab. The form reports it as used, while the ordinary character tried further down
    // is left for others.
    EXPECT_TRUE(form->OnKeyChar(9));
    EXPECT_EQ(focused(), "b");
    form->OnKeyChar(9);
    EXPECT_EQ(focused(), "a") << "past the last field the focus comes back";
    EXPECT_FALSE(form->OnKeyChar('x'));

    // The click lands on the field, but the index is kept by the form, so the field has to tell
    // its parent.
    b->OnMouseDownL(nullptr, 0, 0);
    EXPECT_EQ(form->getFocusIndex(), 1) << "the index travels as decimal text";
}

TEST_F(Forms, ReopenedPageRefillsItsTextFieldButNotItsPassword) {
    testsupport::TemporaryFolder folder;
    const std::string file = (folder.path() / "login.htm").string();
    // Both openings use the same file, which ties the remembered text to the page and the field.
    ASSERT_TRUE(testsupport::writeFile(
        file, "<form name=f><input type=text name=user><input type=password name=pw></form>"));
    auto open = [&] {
        // The page is loaded into a new empty host each time, so nothing can survive in the
        // elements themselves.
        Item* host = load("<div name=host></div>", 0);
        Zml::load(file.c_str(), host, nullptr);
        passes(3);
        return host;
    };
    Item* host = open();
    auto* user = named<WebInput>(host, "user");
    auto* pw = named<WebInput>(host, "pw");
    ASSERT_TRUE(user && pw);
    user->setSrc("tom");
    pw->setSrc("hidden");
    host->del();
    // The deletion needs a pass to finish, so the first page is gone before the second opens.
    passes(1);
    host = open();
    // The old pointers belong to the deleted page and must not be used again, so both fields are
    // looked up anew.
    user = named<WebInput>(host, "user");
    pw = named<WebInput>(host, "pw");
    ASSERT_TRUE(user && pw);
    EXPECT_STREQ(user->getSrc(), "tom");
    EXPECT_STREQ(pw->getSrc(), "");
}

TEST_F(Forms, InputKindsMakeTheirControls) {
    Item* host = load(
        "<div name=host><input type=text name=t maxLength=3><input type=password name=p>"
        "<input type=submit name=s value=OK><input type=image name=i><input name=none>"
        "<input type=bogus name=b><hr size=9></div>");
    ASSERT_NE(host, nullptr);
    struct Case {
        const char* name;
        int kind;
        // An input without a type and one with an unknown type are treated alike: kind kNone and
        // no control inside.
        const char* controlClass;  // null: no control
    } cases[] = {
        {"t", WebInput::kText, "Edit"},  {"p", WebInput::kPassword, "Edit"}, {"s", WebInput::kSubmit, "Text"},
        {"i", WebInput::kImage, "WebImg"}, {"none", WebInput::kNone, nullptr}, {"b", WebInput::kNone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* input = named<WebInput>(host, c.name);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->getKind(), c.kind);
        if (!c.controlClass) {
            EXPECT_EQ(input->getControl(), nullptr);
            // There is no control to look into, so the remaining checks would follow a null
            // pointer.
            continue;
        }
        ASSERT_NE(input->getControl(), nullptr);
        EXPECT_STREQ(input->getControl()->getClassName(), c.controlClass);
        // The control is made by the input and not by the markup, so writing the page out must
        // leave it aside.
        EXPECT_FALSE(input->getControl()->isGetZml()) << "the control is not written back";
    }
    auto* field = named<WebInput>(host, "t");
    EXPECT_EQ(field->getWidth(), 20 * field->getFontTop(nullptr)->charWidth) << "an empty field is 20 characters wide";
    EXPECT_EQ(field->getControl()->getWidth(), field->getWidth());
    auto* text = dynamic_cast<Text*>(named<WebInput>(host, "t")->getControl());
    // The maxLength of the markup ends up as the limit of the text layout inside the control.
    EXPECT_EQ(text->layout()->maxsize, 3);
    EXPECT_TRUE(dynamic_cast<Text*>(named<WebInput>(host, "p")->getControl())->layout()->password);
    auto* button = named<WebInput>(host, "s");
    EXPECT_STREQ(button->getSrc(), "OK");
    // The button is sized by its label: "OK" has two characters, so 2 * 8 = 16.
    EXPECT_EQ(button->getWidth(), 16) << "8 pixels per character";
    EXPECT_EQ(button->getBgColor(), button->toRgb("#EEEEEE"));
    Child* children = host->getChild();
    // The rule has no name to look for, so it is taken as the last child of the host and has to
    // stay last in the markup.
    auto* rule = dynamic_cast<WebHr*>(children->elementAt(children->size() - 1));
    ASSERT_NE(rule, nullptr);
    // The size=9 of the markup does not become the height.
    EXPECT_EQ(rule->getHeight(), 16);
    // The width comes from the nearest clipping ancestor, less 2 pixels, and not from the markup.
    EXPECT_EQ(rule->getWidth(), rule->__findEnableClipParent()->getClientWidth() - 2);
}

}  // namespace
