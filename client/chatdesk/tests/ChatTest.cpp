// The chat window against imserver: what goes out, what the panes show, history, keys, fonts, colour,
// the panels it leads to, and peers whose names and markup are hostile.
#include <cstdio>
#include <fstream>

#include "PeopleFixture.h"
#include "platform/dialogs.h"
#include "platform/gbk.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <tuple>

namespace peopletest {
namespace {

// Runs the client's chat dialog against a test server and compares what reaches the server with
// what the panes show. startOnline logs Ann in as user 1, fakeOnline makes a friend present,
// openChat leaves the dialog in chat_, and type and callScript act as the user and the skin.
// Incoming messages are ordered with server_->control and awaited through chatEvents_;
// Screen::update then lets a new dialog finish building. Key states and colour answers are shared
// by the whole process, so the fixture resets them. A test that deletes its dialog runs __tidy
// before it opens another or reuses the row.
constexpr int kVkReturn = 0x0D, kVkControl = 0x11, kVkMenu = 0x12;

class ChatTest : public PeopleTest {
protected:
    void SetUp() override {
        PeopleTest::SetUp();
        // An answer left from an earlier test would be taken by the next colour chooser, and a key
        // left down would turn plain keys into shortcuts.
        platform::clearColourAnswers();
        for (int key : {kVkControl, kVkMenu}) platform::setKeyDown(key, false);
    }
    void TearDown() override {
        // A failed assertion leaves a test early, possibly between a key's press and its release,
        // so the keys are let go here too.
        for (int key : {kVkControl, kVkMenu}) platform::setKeyDown(key, false);
        PeopleTest::TearDown();
    }
    // History lines of Ann's chat with a friend, as the library writes them.
    void writeHistory(const std::string& account, const std::vector<std::tuple<std::int64_t, int, std::string>>& lines) {
        // One line for each message: time, direction, then x and the markup in hex, so that quotes
        // and line breaks cannot upset the format. Time 0, direction 1 and the markup A give "0 1
        // x41".
        std::string text;
        for (const auto& [time, direction, markup] : lines)
            text += std::to_string(time) + " " + std::to_string(direction) + " x" + hexOf(markup) + "\n";
        // The folder is named after Ann's own account and the file after the friend's.
        writeFile(folder_.path() / "101234" / "History" / (account + ".txt"), text);
    }
    // The search moves on by one character after a hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // The input's text without the break an editor always ends in.
    std::string inputText() {
        std::string text = paneText(input());
        // Removes one break at most, so breaks the user typed before it are kept.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string inputMarkup() {
        // The editor may return null, which becomes an empty string.
        const char* markup = input()->getAllSubZmlString();
        return markup ? markup : "";
    }
};

TEST_F(ChatTest, SendingPutsTheInputsMarkupAtTheServerAndTheOwnHeaderInThePane) {
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2), nullptr);
    EXPECT_TRUE(chat_->complete());
    type("你好 a");
    // Taken before sending, because sending empties the input.
    const std::string markup = inputMarkup();
    ASSERT_NE(markup.find("appstr=\"你好 a\";"), std::string::npos) << markup;
    EXPECT_TRUE(callScript(chat_, "SendSingleMsg"));
    std::string seen;
    // The message carries the sender's number, 1 for Ann, and then the markup with one space
    // added, all in hex. The same space counts towards the length limit tested further down.
    EXPECT_TRUE(pumpUntilReceived(2, " c003:" + u32Hex(1) + ":" + hexOf(markup + " "), &seen)) << seen;
    const std::string shown = paneText(pane("nChatNoteEdit"));
    // rfind with position 0 tests only the start of the text, so this asks for a prefix.
    EXPECT_EQ(shown.rfind("Ann ", 0), 0u) << shown;
    EXPECT_NE(shown.find("你好 a"), std::string::npos) << shown;
    EXPECT_EQ(inputText(), "") << "the input is emptied";
    EXPECT_TRUE(input()->isFocus());
}

TEST_F(ChatTest, AHistoryLineOfTimeZeroGetsTheFixedStyleAndTheFriendsName) {
    // Fixes the header's exact markup: face and size, colour, then name and time closed by a line
    // break. The pane checks below look for the same parts after a real load.
    EXPECT_EQ(chatHeader("Bob", chatTimeText(0).c_str()),
              "font=\"宋体,-1,12\";color=#FF; appstr=\"Bob 01/01/70 00:00:00\r\n\";");
    startOnline();
    fakeOnline(2);
    writeHistory("105678", {{0, 1, "appstr=\"hi\";"}});
    ASSERT_NE(openChat(2), nullptr);
    EXPECT_TRUE(callScript(chat_, "LoadChatLog"));
    Typeset* history = pane("nAllChatNoteEdit");
    const std::string shown = paneText(history);
    EXPECT_EQ(shown.rfind("Bob 01/01/70 00:00:00", 0), 0u) << shown;
    EXPECT_NE(shown.find("hi"), std::string::npos);
    // The first character belongs to the header, so its font shows whether the header's style was
    // applied: 宋体 and 12, as in the markup above.
    auto* first = dynamic_cast<Character*>(history->getChild()->elementAt(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getFont()->face, "宋体");
    EXPECT_EQ(first->getFont()->height, 12);
}

TEST_F(ChatTest, AFriendInStateZeroGetsNothingAndTheInputIsReadOnly) {
    startOnline();
    ASSERT_NE(openChat(4), nullptr);  // Dee never logs in
    EXPECT_TRUE(input()->editState()->readOnly);
    // The text goes in although the editor is read-only, so what is tested next is that
    // SendSingleMsg itself refuses a friend who is offline.
    type("hello");
    callScript(chat_, "SendSingleMsg");
    EXPECT_EQ(paneText(pane("nChatNoteEdit")), "");
    EXPECT_EQ(inputText(), "hello") << "the input is left as it was";
    chat_->refresh();
    EXPECT_EQ(src(chat_, "nFrm_Title"), "与 Dee 聊天中(对方不在线))");
}

TEST_F(ChatTest, AFriendGoingOfflineChangesTheTitleAndLocksTheInput) {
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2), nullptr);
    // Refreshed once while Bob is online, so that the title and the lock are known to change
    // because of the event and not because of the first refresh.
    ASSERT_NE(chat_->refresh(), nullptr);
    EXPECT_EQ(src(chat_, "nFrm_Title"), "与 Bob 聊天中");
    EXPECT_FALSE(input()->editState()->readOnly);
    // The presence event reaches the open dialog through the friend's row.
    ASSERT_EQ(server_->control("presence 2 0"), "ok");
    // Waits for the client's own record of Bob before looking at the dialog, which tells a lost
    // event apart from a title that was not updated.
    ASSERT_TRUE(pumpUntil([&] { return peerState(2) == 0; }));
    EXPECT_TRUE(pumpUntil([&] { return src(chat_, "nFrm_Title") == "与 Bob 聊天中(对方不在线))"; }))
        << src(chat_, "nFrm_Title");
    EXPECT_TRUE(input()->editState()->readOnly);
}

TEST_F(ChatTest, AMessageOpensTheFriendsDialogMinimisedShowingItAndOneDeletedIsMadeAgain) {
    startOnline();
    fakeOnline(2);
    CV_PeerCtrl* bob = FindFriendRow(main_->friendTree(), 2);
    ASSERT_NE(bob, nullptr);
    // No dialog yet, so the one found later can only come from the message.
    ASSERT_EQ(bob->chatDialog(), nullptr);
    ASSERT_EQ(server_->control("chat 2 1 appstr=\"hello\";"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return chatEvents_ == 1; }));
    chat_ = dynamic_cast<CV_DlgChat*>(bob->chatDialog());
    ASSERT_NE(chat_, nullptr) << "the row opens the chat dialog class itself";
    EXPECT_EQ(chat_->peer(), 2);
    // Made, first shown by the window loop, then minimised again.
    for (int pass = 0; pass < 3; ++pass) Screen::screen->update();
    EXPECT_TRUE(platform::isIconic(chat_->getHWnd()));
    EXPECT_EQ(platform::getWindowOwner(chat_->getHWnd()), nullptr) << "a chat stands on its own";
    EXPECT_NE(paneText(pane("nChatNoteEdit")).find("hello"), std::string::npos);

    // The dialog closed for good: the row lets go of it and the next message opens a new one.
    chat_->del();
    // del only marks the dialog; the tidy frees it and makes the row forget it. Without this the
    // next message would still find the old one.
    main_->__tidy();
    EXPECT_EQ(bob->chatDialog(), nullptr);
    // The dialog is gone, so the fixture must not keep its pointer.
    chat_ = nullptr;
    ASSERT_EQ(server_->control("chat 2 1 appstr=\"again\";"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return chatEvents_ == 2; }));
    chat_ = dynamic_cast<CV_DlgChat*>(bob->chatDialog());
    ASSERT_NE(chat_, nullptr);
    Screen::screen->update();
    Screen::screen->update();
    const std::string shown = paneText(pane("nChatNoteEdit"));
    EXPECT_NE(shown.find("again"), std::string::npos) << shown;
    // The dialog is a new one: the text shown in the deleted one does not come back.
    EXPECT_EQ(shown.find("hello"), std::string::npos) << shown;
}

TEST_F(ChatTest, OfTwoMessagesBeforeTheDialogIsCompleteOnlyTheSecondShows) {
    startOnline();
    fakeOnline(2);
    // With false the dialog is left unfinished, so arriving messages have no pane to go to and
    // have to wait.
    ASSERT_NE(openChat(2, false), nullptr);
    ASSERT_EQ(server_->control("chat 2 1 appstr=\"first\";"), "ok");
    ASSERT_EQ(server_->control("chat 2 1 appstr=\"second\";"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return chatEvents_ == 2; }));
    EXPECT_FALSE(chat_->complete());
    // There is room for one waiting message and a newer one replaces it, so "first" is lost.
    EXPECT_EQ(chat_->pendingMessage(), "appstr=\"second\";");
    Screen::screen->update();
    Screen::screen->update();
    const std::string shown = paneText(pane("nChatNoteEdit"));
    EXPECT_NE(shown.find("Bob "), std::string::npos) << shown;
    EXPECT_NE(shown.find("second"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("first"), std::string::npos) << shown;
    // Showing the message also clears it, so it cannot appear a second time.
    EXPECT_EQ(chat_->pendingMessage(), "");
}

TEST_F(ChatTest, ALongPendingMessageIsKeptWhole) {
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2, false), nullptr);
    const std::string text(2000, 'q');
    ASSERT_EQ(server_->control("chat 2 1 appstr=\"" + text + "\";"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return chatEvents_ == 1; }));
    // The 10 extra bytes are the markup around the text: eight for appstr=" and two for the
    // closing quote and semicolon, 2010 in all.
    EXPECT_EQ(chat_->pendingMessage().size(), text.size() + 10);
    Screen::screen->update();
    Screen::screen->update();
    EXPECT_NE(paneText(pane("nChatNoteEdit")).find(text), std::string::npos);
}

TEST_F(ChatTest, LoadingHistoryTwiceShowsTheLastHundredOnceAndAllShowsAll) {
    startOnline();
    fakeOnline(2);
    std::vector<std::tuple<std::int64_t, int, std::string>> lines;
    // The numbers run from 0 to 149, and odd ones have direction 1, the friend's. The angle
    // brackets make each line countable and keep <49> from matching inside a longer number.
    for (int i = 0; i < 150; ++i) lines.emplace_back(1000 + i, i % 2, "appstr=\"<" + std::to_string(i) + ">\";");
    writeHistory("105678", lines);
    ASSERT_NE(openChat(2), nullptr);
    callScript(chat_, "LoadChatLog");
    // The second load must replace the first; if it added to it, 200 lines would be counted.
    callScript(chat_, "LoadChatLog");
    std::string shown = paneText(pane("nAllChatNoteEdit"));
    // The last hundred of 150 are 50 to 149, so 49 is the last one left out, and half of them are
    // odd.
    EXPECT_EQ(count(shown, "<"), 100);
    EXPECT_EQ(shown.find("<49>"), std::string::npos);
    EXPECT_NE(shown.find("<50>"), std::string::npos);
    // Odd lines are the friend's.
    EXPECT_EQ(count(shown, "Bob "), 50);
    EXPECT_EQ(count(shown, "Ann "), 50);
    EXPECT_LT(shown.find("Bob "), shown.find("<51>"));
    callScript(chat_, "LoadAllChatLog");
    shown = paneText(pane("nAllChatNoteEdit"));
    EXPECT_EQ(count(shown, "<"), 150);
}

TEST_F(ChatTest, CtrlZEmptiesAndCtrlEnterAndAltSSend) {
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2), nullptr);
    input()->setFocus(true);
    type("undo me");
    // Stays down for both Z and Return, and is released before the second text so that the next
    // Return counts as Enter alone.
    platform::setKeyDown(kVkControl, true);
    chat_->OnKeyDown('Z');
    EXPECT_EQ(inputText(), "");
    type("one");
    chat_->OnKeyDown(kVkReturn);
    platform::setKeyDown(kVkControl, false);
    EXPECT_TRUE(pumpUntilReceived(2, hexOf("appstr=\"one\";")));
    type("two");
    chat_->OnKeyDown(kVkReturn);  // Enter alone does not send
    platform::setKeyDown(kVkMenu, true);
    chat_->OnKeyDown('S');
    platform::setKeyDown(kVkMenu, false);
    EXPECT_TRUE(pumpUntilReceived(2, hexOf("appstr=\"two\";")));
    EXPECT_EQ(count(paneText(pane("nChatNoteEdit")), "Ann "), 2);
}

TEST_F(ChatTest, AnAccountNumberAboveTwoToTheThirtyFirstShowsUnsigned) {
    startOnline();
    fakeOnline(3);
    ASSERT_NE(openChat(3), nullptr);
    chat_->refresh();
    // After the leading 10 the number is 3000000000, above 2147483647. Read as a signed 32-bit
    // value it would appear as -1294967296.
    EXPECT_EQ(src(chat_, "nDlgChat_FriendName"), "发送到：Cy (103000000000)");
}

TEST_F(ChatTest, SevenHundredNinetyNineBytesGoAndEightHundredAreRefused) {
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2), nullptr);
    // The input of n letters: its markup and the space make the message.
    auto fill = [&](std::size_t messageBytes) {
        input()->ClearAll();
        type("a");
        // Measures the markup around the text with a single letter in it. If that markup takes 30
        // bytes, one letter gives 31; adding the space and taking off the letter leaves 31. For
        // 799 bytes 768 letters are typed, and 30 + 768 + 1 = 799.
        const std::size_t overhead = inputMarkup().size() + 1 - 1;
        input()->ClearAll();
        type(std::string(messageBytes - overhead, 'a').c_str());
        return inputMarkup() + " ";
    };
    const std::string fits = fill(799);
    // Checks the arithmetic of fill, since the limit is only tested if the message has exactly
    // this length.
    ASSERT_EQ(fits.size(), 799u);
    callScript(chat_, "SendSingleMsg");
    EXPECT_TRUE(pumpUntilReceived(2, hexOf(fits)));
    const std::string tooLong = fill(800);
    ASSERT_EQ(tooLong.size(), 800u);
    callScript(chat_, "SendSingleMsg");
    EXPECT_EQ(takeMessages(chat_), std::vector<std::string>{kMessageTooLong});
    EXPECT_EQ(inputMarkup() + " ", tooLong) << "the input keeps its text";
    EXPECT_TRUE(pumpUntil([&] { return !received(2).empty(); }));
    // The first message was already fetched above, so a bare "ok" means the server holds nothing
    // more for Bob.
    EXPECT_EQ(received(2), "ok") << "nothing went out";
    // The refused message has not been shown as sent either: the one header is that of the first
    // message.
    EXPECT_EQ(count(paneText(pane("nChatNoteEdit")), "Ann "), 1);
}

// fontconfig's families on a configuration of the one CJK font the machine has.
class ChatFontTest : public ChatTest {
protected:
    static void SetUpTestSuite() {
        // Static because the environment variable keeps pointing into this folder for as long as
        // the process runs; a local one would be removed when this function returns.
        static testsupport::TemporaryFolder fonts;
        const std::string conf = "<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/wqy</dir><cachedir>" +
                                 (fonts.path() / "cache").string() + "</cachedir></fontconfig>";
        // Must come before the reinitialisation, which reads the variable, and before the client
        // starts. The fc-list command inherits it, so both sides see the same fonts.
        setenv("FONTCONFIG_FILE", fonts.write("fonts.conf", conf).c_str(), 1);
        FcInitReinitialize();
        ChatTest::SetUpTestSuite();
    }
    // Asks the fc-list tool for the expected names, apart from the client's own way of listing
    // them, and brings its output into the form the list shows: one GBK name a row, sorted,
    // without duplicates.
    static std::vector<std::string> fcList() {
        std::vector<std::string> names;
        FILE* out = popen("fc-list :lang=zh-cn family", "r");
        // The empty result is caught by the assertion at the start of the test.
        if (!out) return names;
        char line[1024];
        while (std::fgets(line, sizeof line, out)) {
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // A line may hold several names for one family, separated by commas: "A,B" gives A and
            // B. Without a further comma the end is the line's length, so start goes past it and
            // the loop stops.
            for (std::size_t start = 0; start <= text.size();) {
                std::size_t end = text.find(',', start);
                if (end == std::string::npos) end = text.size();
                std::string gbk;
                // Empty pieces and names that GBK cannot express are left out.
                if (end > start && platform::utf8ToGbkStrict(text.substr(start, end - start), gbk)) names.push_back(gbk);
                start = end + 1;
            }
        }
        pclose(out);
        std::sort(names.begin(), names.end());
        // unique removes neighbours only, so the names must be sorted first. The comparison is
        // exact, so the widget has to list its faces in this same order.
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }
    std::vector<std::string> rows(const char* name) {
        std::vector<std::string> texts;
        auto* list = dynamic_cast<CV_List*>(chat_->find(name, true));
        // A list that is not found gives no rows and no crash; comparing with expected rows then
        // fails in the test.
        for (int i = 0; list && i < list->GetRowCount(); ++i) texts.push_back(list->GetCell(i, 0)->getSrc());
        return texts;
    }
};

TEST_F(ChatFontTest, SelectFontListsFontconfigsChineseFacesAndTheSizes) {
    const std::vector<std::string> expected = fcList();
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty()) << "fc-list found no Chinese face in the fixture";
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2), nullptr);
    callScript(chat_, "SelectFont");
    EXPECT_EQ(rows("nChat_FontTypeList"), expected);
    EXPECT_EQ(rows("nChat_FontSizeList"),
              (std::vector<std::string>{"12", "14", "16", "18", "20", "22", "24", "26", "28", "30"}));
    EXPECT_EQ(src(chat_, "nChat_FontFaceName"), "宋体");
    EXPECT_EQ(src(chat_, "nChat_FontSize"), "12");
    // The labels are only the choice; this call carries them over to the input's font.
    callScript(chat_, "OnFontChange");
    EXPECT_EQ(input()->getCurrFont()->face, "宋体");
    EXPECT_EQ(input()->getCurrFont()->height, 12);
}

TEST_F(ChatFontTest, AFilledFaceListChangesNothingNotEvenTheSizes) {
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2), nullptr);
    // One row put in beforehand makes the list count as filled. SelectFont then stops before the
    // sizes and the labels, which therefore stay empty.
    dynamic_cast<CV_List*>(chat_->find("nChat_FontTypeList", true))->AddRow("Mine", -1, 0);
    callScript(chat_, "SelectFont");
    EXPECT_EQ(rows("nChat_FontTypeList"), std::vector<std::string>{"Mine"});
    EXPECT_TRUE(rows("nChat_FontSizeList").empty());
    EXPECT_EQ(src(chat_, "nChat_FontFaceName"), "");
}

TEST_F(ChatTest, TheColourChosenColoursNewTextOfTheInput) {
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2), nullptr);
    // The log of requests may hold entries of earlier tests, so only the increase is checked.
    const auto before = platform::colourRequests().size();
    callScript(chat_, "ChooseFontColor");
    ASSERT_EQ(platform::colourRequests().size(), before + 1);
    EXPECT_EQ(platform::colourRequests().back().initial, RGB(255, 255, 255));
    EXPECT_TRUE(chat_->choosingColour());
    // The chooser does not block: the call returns at once, and the dialog asks for the answer on
    // each later update.
    Screen::screen->update();
    EXPECT_TRUE(chat_->choosingColour()) << "no answer yet: the chooser stays open";
    platform::queueColourAnswer(RGB(255, 0, 0));
    Screen::screen->update();
    EXPECT_FALSE(chat_->choosingColour());
    // Compared through colourValue so that both sides use the input's own form of a colour, which
    // need not equal RGB().
    EXPECT_EQ(input()->getCurrFont()->color, input()->colourValue("#ff0000"));
    type("r");
    EXPECT_NE(inputMarkup().find("color="), std::string::npos);
}

TEST_F(ChatTest, ADialogDeletedWhileTheChooserIsOpenTakesNoColour) {
    startOnline();
    fakeOnline(2);
    ASSERT_NE(openChat(2), nullptr);
    callScript(chat_, "ChooseFontColor");
    ASSERT_EQ(platform::openColourChooserCount(), 1);
    chat_->del();
    Screen::screen->update();
    // The dialog is freed here, and the chooser must already have let go of it.
    main_->__tidy();
    EXPECT_EQ(platform::openColourChooserCount(), 0) << "the chooser went with the dialog";
    // An answer that comes too late: the update below must not hand it to the freed dialog.
    platform::queueColourAnswer(RGB(1, 2, 3));
    Screen::screen->update();
    chat_ = nullptr;
    // Nobody took the answer, so it is removed before another test's chooser can find it.
    platform::clearColourAnswers();
}

TEST_F(ChatTest, ThePhoneServiceFillsThePadAndTheSongServiceTheReceiver) {
    startOnline();
    fakeOnline(2);
    fakeOnline(3);
    ASSERT_NE(openChat(2), nullptr);
    // Hidden first, so that its being visible afterwards is the work of the phone service.
    main_->find("nParlee_DlgDock", true)->setVisible(false);
    callScript(chat_, "_CallPhoneService");
    EXPECT_EQ(src(main_, "nPhone_PhoneNum"), "105678");
    EXPECT_TRUE(main_->isShown());
    Item* pad = main_->find("nChannel_Phone", true);
    EXPECT_TRUE(pad->isVisible());
    Item* dock = main_->find("nParlee_DlgDock", true);
    EXPECT_TRUE(dock->isVisible()) << "shown floating";
    EXPECT_EQ(pad->getParent(), dock->find("nDlgDock_Client", true)) << "the pad floats in the dock window";
    EXPECT_EQ(src(dock, "nFrm_Title"), "浮动窗口---网络电话");
    callScript(chat_, "_CallOrderSongService");
    Item* receiver = main_->find("nSongPanle_ReceiverEd", true);
    EXPECT_EQ(src(main_, "nSongPanle_ReceiverEd"), "请输入对方Parlee号或电话号码，多个号码用\",\"隔开，手机前加0，固话前加区号")
        << "Bob has no phone: the song panel's own hint";
    // 8421504 is 0x808080, the grey of a hint. The real number at the end of the test has colour
    // 0, so the hint's look must be undone as well.
    EXPECT_EQ(receiver->getColor(), 8421504);
    // One level deeper than the pad: the receiver lies in the song panel, and it is the panel that
    // sits in the dock.
    EXPECT_EQ(receiver->getParent()->getParent(), dock->find("nDlgDock_Client", true)) << "the song panel floats";
    // The dock shows one panel at a time, so the pad has to return to its former parent when the
    // song panel comes.
    EXPECT_EQ(pad->getParent(), main_->find("nParlee_Panels", true)) << "the pad went home";
    chat_->del();
    main_->__tidy();
    ASSERT_NE(openChat(3), nullptr);
    callScript(chat_, "_CallOrderSongService");
    EXPECT_EQ(src(main_, "nSongPanle_ReceiverEd"), "103000000000");
    EXPECT_EQ(receiver->getColor(), 0);
}

TEST_F(ChatTest, HostileNamesShowLiterally) {
    // The name contains a quote and a semicolon, which would end the appstr text early and leave
    // del(); to be run as a command. The header must not contain that sequence unaltered.
    EXPECT_EQ(chatHeader("a\";del();\"", "t").find("a\";"), std::string::npos);
    startOnline();
    for (std::uint32_t user : {5u, 6u}) {
        SCOPED_TRACE(user);
        // User 5 has account 105555 and user 6 has 106666.
        const std::string account = "10" + std::to_string(user * 1111);
        writeHistory(account, {{0, 1, "appstr=\"m\";"}});
        ASSERT_NE(openChat(user), nullptr);
        callScript(chat_, "LoadChatLog");
        const std::string shown = paneText(pane("nAllChatNoteEdit"));
        const std::string name = user == 5 ? "a\";del();\"" : "$x";
        EXPECT_EQ(shown.rfind(name + " 01/01/70 00:00:00", 0), 0u) << shown;
        // Each round deletes its dialog, so the next friend's is opened from the same clean start.
        chat_->del();
        main_->__tidy();
    }
}

// A skin that asks for the message pane's reports hears each entry as "<friend>:<the pane in hex>", a
// hostile name included (hex keeps the peer's quotes out of the script's text); "ReportPane(0)" stops it.
TEST_F(ChatTest, ASkinAskingForItHearsWhatTheMessagePaneShows) {
    std::string dialogs = kPeopleSkin;
    const std::string chatClass = "class CDlgChat CV_DlgChat{size(300,300);";
    // Inserted right behind the class's opening brace, so the handler and the text element belong
    // to the dialog. The text searched for must match kPeopleSkin exactly; if it is not found, the
    // insertion lands somewhere else.
    dialogs.insert(dialogs.find(chatClass) + chatClass.size(),
                   "void OnPaneText(t){nPaneShown.setSrc(t)}ReportPane(1)new text{name=nPaneShown;size(200,20)}");
    startOnline(dialogs);
    // Takes two digits at a time: "6869" becomes "hi". A single digit left at the end is ignored.
    auto decoded = [](const std::string& hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    };
    struct Case {
        std::uint32_t user;
        std::string name;
    };
    // chatEvents_ counts over the whole test, so each wait asks for one more than the messages so
    // far.
    int messages = 0;
    for (const Case& c : {Case{2, "Bob"}, Case{5, "a\";del();\""}}) {
        SCOPED_TRACE(c.name);
        fakeOnline(c.user);
        ASSERT_EQ(server_->control("chat " + std::to_string(c.user) + " 1 appstr=\"hello\";"), "ok");
        ASSERT_TRUE(pumpUntil([&] { return chatEvents_ == messages + 1; }));
        ++messages;
        CV_PeerCtrl* row = FindFriendRow(main_->friendTree(), c.user);
        ASSERT_NE(row, nullptr);
        chat_ = dynamic_cast<CV_DlgChat*>(row->chatDialog());
        ASSERT_NE(chat_, nullptr);
        for (int pass = 0; pass < 3; ++pass) Screen::screen->update();
        const std::string prefix = std::to_string(c.user) + ":";
        const std::string reported = src(chat_, "nPaneShown");
        ASSERT_EQ(reported.rfind(prefix, 0), 0u) << reported;
        // Nothing but hex digits may follow the prefix, so no character of the peer's name or text
        // reaches the script as it is.
        EXPECT_EQ(reported.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << reported;
        const std::string shown = decoded(reported.substr(prefix.size()));
        EXPECT_EQ(shown, paneText(pane("nChatNoteEdit")));
        EXPECT_EQ(shown.rfind(c.name + " ", 0), 0u) << shown;
        EXPECT_NE(shown.find("\nhello"), std::string::npos) << shown;
    }
    // The own entry is heard too, below the friend's.
    type("back");
    callScript(chat_, "SendSingleMsg");
    // chat_ is now the dialog of user 5, so the two characters cut off are "5:".
    std::string shown = decoded(src(chat_, "nPaneShown").substr(2));
    EXPECT_LT(shown.find("hello"), shown.find("Ann ")) << shown;
    EXPECT_NE(shown.find("back"), std::string::npos) << shown;
    callScript(chat_, "ReportPane", "0");
    ASSERT_EQ(server_->control("chat 5 1 appstr=\"unheard\";"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return chatEvents_ == messages + 1; }));
    EXPECT_NE(paneText(pane("nChatNoteEdit")).find("unheard"), std::string::npos);
    // The pane has the new message but the skin's text still holds the last report, so the call
    // with 0 stopped only the reports.
    EXPECT_EQ(decoded(src(chat_, "nPaneShown").substr(2)), shown);
}

TEST_F(ChatTest, HostileMarkupShowsOnlyTextAndRunsNothing) {
    startOnline();
    fakeOnline(2);
    const std::string bigFace(10 * 1024, 'F');
    // One megabyte in a single history line, expected back complete further down.
    const std::string bigText(1024 * 1024, 't');
    // Each line tries another way out of plain text: commands, an import, a new element, a
    // variable, a missing quote, an overlong face name and a huge text. The short letters behind
    // the commands show that the rest of the line is still read.
    writeHistory("105678", {{0, 1, "zml=\"new window{name=zmlWindow}\";appstr=\"A\";"},
                            {0, 1, "import=\"/etc/passwd\";appstr=\"B\";"},
                            {0, 1, "new window{name=newWindow};appstr=\"C\";"},
                            {0, 1, "appstr=\"$x\";"},
                            {0, 1, "appstr=\"unterminated;"},
                            {0, 1, "font=\"" + bigFace + ",-1,12\";appstr=\"D\";"},
                            {0, 1, "appstr=\"" + bigText + "\";"}});
    ASSERT_NE(openChat(2), nullptr);
    callScript(chat_, "LoadAllChatLog");
    const std::string shown = paneText(pane("nAllChatNoteEdit"));
    EXPECT_NE(shown.find("$x"), std::string::npos) << "'$' is never expanded";
    for (const char* text : {"A", "B", "C", "D"}) EXPECT_NE(shown.find(text), std::string::npos) << text;
    EXPECT_NE(shown.find(bigText), std::string::npos);
    EXPECT_EQ(shown.find("[*]"), std::string::npos) << "no element besides text";
    // Searched from the screen and not from the dialog, because a window made by the markup could
    // hang anywhere below it.
    EXPECT_EQ(Screen::screen->find("zmlWindow", true), nullptr);
    EXPECT_EQ(Screen::screen->find("newWindow", true), nullptr);
}

}  // namespace
}  // namespace peopletest
