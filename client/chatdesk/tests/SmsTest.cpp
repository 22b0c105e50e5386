// Short messages: the panel's tip, receiver check and parts as the server takes them, and the inbox's
// pages, ticks, reading, deleting and answering, with messages pushed by the server.
#include <iconv.h>

#include <random>

#include "MessagingFixture.h"

namespace messagingtest {
namespace {

using chatdesk_sms = MessagingTest;

// The count is of pieces, not bytes: repeat("字", 60) is 60 characters but 120 bytes in GBK, so the
// tests can state lengths in the characters that the split counts. A count of 0 gives an empty
// text.
std::string repeat(const char* piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// A GBK text decodes whole: no double-byte character is split.
bool decodesAsGbk(const std::string& bytes) {
    // iconv reports -1 both for an invalid sequence and for a lead byte cut off at the end, so a
    // split character shows up either way. If the converter can't be opened the answer is false,
    // which makes the caller's check fail instead of passing untested.
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv wants a pointer to non-const input, hence the copy. In UTF-8 a GBK character takes at
    // most 4 bytes, so four times the input can't run out of room and a -1 speaks for the input
    // alone. The extra 4 bytes keep the buffer non-empty for an empty text.
    std::string in = bytes;
    std::string out(bytes.size() * 4 + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size(), room = out.size();
    const bool whole = iconv(converter, &from, &left, &to, &room) != static_cast<std::size_t>(-1) && left == 0;
    iconv_close(converter);
    return whole;
}

// Starts messaging but does not log in. Tests that look at what reached the server call logIn
// themselves; those that look only at fields, tips or messages can do without it.
class SmsPanelTest : public chatdesk_sms {
protected:
    void SetUp() override {
        chatdesk_sms::SetUp();
        startMessaging();
    }
    void type(const char* name, const std::string& text) { setSrc(panel_, name, text); }
    // Hands over the messages shown since the last call, so a test that checks several sends in
    // turn has to take them after each one, or the next comparison sees the old ones too.
    std::vector<std::string> messages() { return takeMessages(panel_); }
};

// With the header of 10, a part of 69 characters has room for 59: 59 gives one part and 60 gives
// two. Part 2 holds 69 - 5 = 64, so two parts end at 59 + 64 = 123 characters and 128 needs a
// third. An empty text still counts as one part.
TEST_F(SmsPanelTest, TipCountsThePartsTheSplitMakes) {
    struct Case {
        int characters;
        const char* tip;
    };
    // A header of 10 characters ("123456789:"); with 128 the split needs a third part, since parts
    // 2.. give five characters to their number.
    const Case cases[] = {{0, "分1条发送,每条0.1元"}, {59, "分1条发送,每条0.1元"}, {60, "分2条发送,每条0.1元"},
                          {128, "分3条发送,每条0.1元"}};
    type("nSmPanel_SenderName", "123456789");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        type("nSmPanel_SendContent", repeat("字", c.characters));
        ASSERT_TRUE(callScript(panel_, "UpdateDivisionSmNum"));
        EXPECT_EQ(src(panel_, "nSmPanel_SmTip"), c.tip);
    }
}

// Setting a field's text does not by itself change the tip, so the tip shows which event recounted
// it. The old "2" has to survive the key pressed in the receiver field, though the content is by
// then one character long; the same key with the focus in the content field brings it down to 1.
TEST_F(SmsPanelTest, TipFollowsAReleaseOnThePanelAndKeysInTheTextFields) {
    type("nSmPanel_SenderName", "123456789");
    type("nSmPanel_SendContent", repeat("a", 60));
    panel_->OnMouseUpL(nullptr, 0, 0);
    EXPECT_EQ(src(panel_, "nSmPanel_SmTip"), "分2条发送,每条0.1元");
    type("nSmPanel_SendContent", "a");
    childOf(panel_, "nSM_ReceiverEd")->setFocus(true);
    panel_->OnKeyUp('A');
    EXPECT_EQ(src(panel_, "nSmPanel_SmTip"), "分2条发送,每条0.1元") << "a key in the receiver field";
    childOf(panel_, "nSmPanel_SendContent")->setFocus(true);
    panel_->OnKeyUp('A');
    EXPECT_EQ(src(panel_, "nSmPanel_SmTip"), "分1条发送,每条0.1元");
}

TEST_F(SmsPanelTest, PartsReachTheServerWithHeaderNumberAndReplyNote) {
    ASSERT_TRUE(logIn());
    type("nSM_ReceiverEd", "13800000000");
    type("nSmPanel_SenderName", "Ann");
    type("nSmPanel_SendContent", repeat("a", 100));
    setCheck(childOf(panel_, "nSmPanel_ShowAccount"), true);
    ASSERT_TRUE(callScript(panel_, "SendSM"));
    EXPECT_EQ(messages(), std::vector<std::string>{"短信请求已发出，如发送失败将提示信息!"});
    auto records = sent("sent-sms", 2);
    ASSERT_EQ(records.size(), 2u);
    // Part 1: the 12-character header and 57 characters, full; part 2: its number, the 43 left and the
    // note, since 21 of its 69 characters were free.
    EXPECT_EQ(smsRecord(records[0]), std::make_pair(std::string("13800000000"), "Ann(101234):" + repeat("a", 57)));
    EXPECT_EQ(smsRecord(records[1]).second, "（第2条）" + repeat("a", 43) + " 可直接回复");

    setCheck(childOf(panel_, "nSmPanel_ShowAccount"), false);
    type("nSmPanel_SendContent", "hi");
    ASSERT_TRUE(callScript(panel_, "SendSM"));
    // The server's records add up over the test: asking for 3 waits for the two earlier parts plus
    // the new one, which is therefore at index 2. Without the account the header is just "Ann:",
    // and the short text leaves ample room for the note.
    records = sent("sent-sms", 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(smsRecord(records[2]).second, "Ann:hi 可直接回复");
}

TEST_F(SmsPanelTest, AClickOnTheSendButtonSendsTheTypedText) {
    // This goes the whole way from a mouse click in the main window to the server's record, where
    // the other tests call the script or send() directly. The window has to be shown and the
    // screen updated before the click, so that the button has a place on it.
    ASSERT_TRUE(logIn());
    // Only the SMS panel lies under the button.
    childOf(main_, "nChannel_OrderSong")->setVisible(false);
    childOf(main_, kPhonebookTreeName)->setVisible(false);
    main_->setVisible(true);
    Screen::screen->update();
    type("nSM_ReceiverEd", "13800000000");
    type("nSmPanel_SenderName", "Ann");
    type("nSmPanel_SendContent", "clicked");
    ASSERT_NE(main_->getHWnd(), nullptr);
    clickOn(main_, childOf(panel_, "nSmPanel_SendBN"));
    EXPECT_EQ(messages(), std::vector<std::string>{"短信请求已发出，如发送失败将提示信息!"});
    const auto records = sent("sent-sms", 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(smsRecord(records[0]), std::make_pair(std::string("13800000000"), std::string("Ann:clicked 可直接回复")));
}

// Random texts of ASCII and GBK characters: every part within 69 characters and 139 bytes, whole GBK,
// and the parts' bodies put together give the text back.
TEST(chatdesk_sms_parts, RandomTextsSplitIntoWholePartsThatGiveTheTextBack) {
    // The fixed seed makes each run produce the same 300 texts, so a failing round, named by the
    // trace, can be repeated.
    std::mt19937 random(41);
    const std::string header = "小明(101234):";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Lengths run from 0 to 699 characters. The header has 11, so nine parts hold at most 58 +
        // 8 * 64 = 570; longer texts reach part 10, whose number takes a sixth character.
        const int length = static_cast<int>(random() % 700);
        for (int i = 0; i < length; ++i) {
            if (random() % 3 == 0) {
                text += static_cast<char>(' ' + random() % 95);
            } else {
                text += static_cast<char>(0xB0 + random() % 0x27);  // the first hanzi rows of GB2312, all assigned
                text += static_cast<char>(0xA1 + random() % 0x5E);
            }
        }
        SCOPED_TRACE(round);
        const auto parts = SplitSmsParts(header, text);
        std::string bodies;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string& part = parts[i];
            // Both limits are checked because they differ for double-byte text: 69 hanzi already
            // take 138 bytes, while 69 ASCII characters take only 69.
            EXPECT_LE(GbkCharacterCount(part), kSmsPartCharacters);
            EXPECT_LT(part.size(), kSmsPartBytes);
            EXPECT_TRUE(decodesAsGbk(part));
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "（第%zu条）", i + 1);
            const std::string start = i == 0 ? header : prefix;
            // rfind with position 0 looks only at the start of the part, so this is a "starts
            // with" test. It is an ASSERT because the substr below cuts by the length of that
            // start.
            ASSERT_EQ(part.rfind(start, 0), 0u);
            std::string body = part.substr(start.size());
            const std::string note = " 可直接回复";
            // The note has 6 characters, so adding 6 back gives the room the part had before it,
            // and the note counts as added only if that was at least 10. A part of 54 characters
            // with the note had 69 - 54 + 6 = 21 free, so it is cut off; a full part gives 6, so
            // the same words at its end would belong to the text and stay.
            if (body.size() >= note.size() && body.compare(body.size() - note.size(), note.size(), note) == 0 &&
                kSmsPartCharacters - GbkCharacterCount(part) + 6 >= 10)
                body.resize(body.size() - note.size());
            bodies += body;
        }
        EXPECT_EQ(bodies, text);
    }
}

TEST_F(SmsPanelTest, TooLongATextIsRefusedAndNothingIsSent) {
    ASSERT_TRUE(logIn());
    type("nSM_ReceiverEd", "13800000000");
    type("nSmPanel_SenderName", "Ann");
    type("nSmPanel_SendContent", repeat("a", 800));
    // A refused text makes send() return 0 and shows one message.
    EXPECT_EQ(panel_->send(), 0u);
    EXPECT_EQ(messages(), std::vector<std::string>{kSmsTooLong});
    // What the server takes next is the first thing it took.
    type("nSmPanel_SendContent", "ok");
    EXPECT_EQ(panel_->send(), 1u);
    const auto records = sent("sent-sms", 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(smsRecord(records[0]).second, "Ann:ok 可直接回复");
}

TEST_F(SmsPanelTest, NumbersOf013And0159LoseTheirTrunkZeroAndEveryReceiverOfALongListGetsAll) {
    ASSERT_TRUE(logIn());
    type("nSmPanel_SenderName", "A");
    type("nSmPanel_SendContent", "x");
    // The line break after the first comma is dropped and does not become part of the second
    // number. The third number, with 0158, keeps its zero, which shows that the zero is taken off
    // by prefix and not from every number that starts with 01.
    type("nSM_ReceiverEd", "013800000001,\r\n015900000002,015800000003");
    // The result is 1 although three receivers get the text, and again 1 for forty below, so it
    // does not count receivers.
    ASSERT_EQ(panel_->send(), 1u);
    auto records = sent("sent-sms", 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(smsRecord(records[0]).first, "13800000001");
    EXPECT_EQ(smsRecord(records[1]).first, "15900000002");
    EXPECT_EQ(smsRecord(records[2]).first, "015800000003");

    // 40 numbers take 479 characters, beyond the field's first 255: every one receives.
    std::string list;
    for (int i = 0; i < 40; ++i) list += (i ? "," : "") + std::to_string(13800000000LL + i);
    type("nSM_ReceiverEd", list);
    ASSERT_EQ(panel_->send(), 1u);
    // The three records from the first send are still in the list: 3 + 40 = 43, and the new ones
    // start at index 3, in the order of the typed list.
    records = sent("sent-sms", 43);
    ASSERT_EQ(records.size(), 43u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(smsRecord(records[3 + i]).first, std::to_string(13800000000LL + i));
}

TEST_F(SmsPanelTest, ReceiverChecks) {
    struct Case {
        std::string receivers;
        const char* message;
        bool focused;  // the receiver field has the focus afterwards
    };
    // A null message marks receivers that pass. Line breaks vanish without separating numbers,
    // only the ASCII comma separates, and two commas in a row make an empty receiver, which is an
    // error. The long list is 46 * 11 + 6 = 512 characters.
    const Case cases[] = {
        {"008613800000000", "国际电话号码不能作为接收者", true},
        {"13800000000\r\n13900000000", "短信接收者的电话号码超长", false},  // one number of 22 digits
        {"1380000000\r\n1", nullptr, false},                                // one of 11: passes
        {"12345", "请设置短信的接收者", true},
        {"1380000000a", "短信的接收者输入有误，请重新设置", true},
        {"13800000000，13900000000", "短信的接收者输入有误，请重新设置", true},
        {repeat("1234567890,", 46) + "123456", "短信的接收者过多或名字过长", true},  // 512 kept
        {"13800000000,,13900000000", "接收者信息输入有错", true},
        {"1234567890123456", "短信接收者的账号超长", true},
    };
    type("nSmPanel_SendContent", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receivers);
        type("nSM_ReceiverEd", c.receivers);
        // The focus is moved away first, so that finding it in the receiver field afterwards can
        // only come from send().
        childOf(panel_, "nSmPanel_SendContent")->setFocus(true);
        panel_->send();
        const auto shown = messages();
        ASSERT_EQ(shown.size(), 1u);
        if (c.message) {
            EXPECT_EQ(shown[0], c.message);
            EXPECT_EQ(childOf(panel_, "nSM_ReceiverEd")->isFocus(), c.focused);
        } else {
            // This test does not log in, so the confirmation tells only that the receivers passed
            // the checks, not that a server took the text.
            EXPECT_EQ(shown[0], "短信请求已发出，如发送失败将提示信息!");
        }
    }
    type("nSM_ReceiverEd", "");
    panel_->send();
    EXPECT_EQ(messages(), std::vector<std::string>{"请输入接收者号码"});
}

// The hint is real text in the field, told apart by its colour. It has to go when the focus comes,
// or it would stand in front of the typed number; a number already there must stay.
TEST_F(SmsPanelTest, ReceiverHintComesAndGoesWithTheFocus) {
    type("nSM_ReceiverEd", "");
    callScript(panel_, "OnLostfocusReceiver");
    Item* field = childOf(panel_, "nSM_ReceiverEd");
    EXPECT_EQ(fieldText(field), kSmsReceiverHint);
    EXPECT_EQ(field->getColor(), kSmsHintColour);
    callScript(panel_, "OnFocusReceiver");
    EXPECT_EQ(fieldText(field), "");
    EXPECT_EQ(field->getColor(), kSmsReceiverColour);
    type("nSM_ReceiverEd", "138");
    callScript(panel_, "OnFocusReceiver");
    EXPECT_EQ(fieldText(field), "138");
}

TEST_F(SmsPanelTest, SenderNameIsTheOwnNicknameOnlyWhenEmpty) {
    ASSERT_TRUE(logIn());
    callScript(panel_, "ShowNickName");
    EXPECT_EQ(src(panel_, "nSmPanel_SenderName"), "Ann");
    type("nSmPanel_SenderName", "Me");
    callScript(panel_, "ShowNickName");
    EXPECT_EQ(src(panel_, "nSmPanel_SenderName"), "Me");
}

TEST_F(SmsPanelTest, EveryLoginSignsWithTheNicknameOfWhoLoggedIn) {
    recordEvents(main_);
    ASSERT_TRUE(logIn());
    ASSERT_TRUE(pumpUntilEvent(1225000));
    EXPECT_EQ(src(panel_, "nSmPanel_SenderName"), "Ann");
    type("nSmPanel_SenderName", "Me");
    ASSERT_GE(real_.Logout(&real_), 0);
    // The second login starts only once the first session is offline, and the seen events are
    // cleared after that. Otherwise the wait for 1225 below would be met by the event of the first
    // login, before the name was replaced.
    ASSERT_TRUE(pumpUntil([&] { return !online(); }));
    seenEvents().clear();
    ASSERT_TRUE(logIn("105678", "pw2"));
    ASSERT_TRUE(pumpUntilEvent(1225000));
    EXPECT_EQ(src(panel_, "nSmPanel_SenderName"), "Bob") << "the name typed before is replaced";
}

// The own data (1227) and the contact list (1290) coming again run the same set-up: the panel signs
// with the own nickname again.
TEST_F(SmsPanelTest, OwnDataAndContactListEventsSignWithTheNicknameToo) {
    recordEvents(main_);
    ASSERT_TRUE(logIn());
    // Waiting for the login's own set-up keeps it from running late and overwriting the "Me" typed
    // in the loop, which would hide whether the pushed event did the work.
    ASSERT_TRUE(pumpUntilEvent(1225000));
    for (int code : {1227, 1290}) {
        SCOPED_TRACE(code);
        type("nSmPanel_SenderName", "Me");
        // Cleared before the server is told to push, so the wait can end only on the new event.
        // The recorded value is the event code times 1000.
        seenEvents().clear();
        ASSERT_EQ(server_->control("event 1 " + std::to_string(code) + " 0 0"), "ok");
        ASSERT_TRUE(pumpUntilEvent(code * 1000L));
        EXPECT_EQ(src(panel_, "nSmPanel_SenderName"), "Ann");
    }
}

// ---------------------------------------------------------------------------------------------------
// The inbox

class SmsInboxTest : public chatdesk_sms {
protected:
    void SetUp() override {
        chatdesk_sms::SetUp();
        startMessaging();
        inbox_ = smsInbox(true);
        ASSERT_NE(inbox_, nullptr);
        inbox_->showWindow("show");
        ASSERT_TRUE(onScreen(inbox_));
        list_ = inbox_->list();
        ASSERT_NE(list_, nullptr);
        // The list keeps ten rows whatever the number of messages; a page fills them from the top
        // and blanks the rest. The row numbers in the tests below rely on this.
        ASSERT_EQ(list_->GetRowCount(), 10);
    }
    void add(int count) {
        for (int i = 0; i < count; ++i) {
            // Numbering goes on from the messages already there, so add(10) and then add(1) ends
            // with "text 10". While nothing has been deleted, message i has the text "text i" and
            // the source "1380000000" followed by i.
            const std::string n = std::to_string(inbox_->messageCount());
            inbox_->addMessage(("1380000000" + n).c_str(), ("text " + n).c_str());
        }
    }
    // A row holds the address of the inbox's own record, not a copy, and null when no message
    // falls on it; check for null before reading through it.
    auto* record(int row) { return reinterpret_cast<const SmsInboxRecord*>(list_->GetRow(row)->GetData()); }
    std::string cell(int row, int index) { return fieldText(list_->GetRow(row)->GetCell(index)); }

    CV_DlgSmChat* inbox_ = nullptr;
    CV_ListControl* list_ = nullptr;
};

TEST_F(SmsInboxTest, PagesOfTen) {
    add(10);
    // Ten messages fill page 1 exactly, so there is no empty second page to go to. The eleventh
    // opens page 2, where row 0 shows message (2 - 1) * 10 + 0 = 10.
    callScript(inbox_, "NextPage");
    EXPECT_EQ(inbox_->page(), 1);
    add(1);
    callScript(inbox_, "NextPage");
    EXPECT_EQ(inbox_->page(), 2);
    EXPECT_EQ(cell(0, 3), "text 10");
    EXPECT_EQ(record(0), &inbox_->message(10));
    EXPECT_EQ(record(1), nullptr);
    EXPECT_EQ(cell(1, 2), "");
    EXPECT_EQ(list_->GetRow(1)->GetCell(0)->getAlpha(), 100);
    EXPECT_EQ(list_->GetRow(0)->GetCell(1)->getAlpha(), 0);
    callScript(inbox_, "NextPage");
    EXPECT_EQ(inbox_->page(), 2);
    callScript(inbox_, "PrevPage");
    EXPECT_EQ(inbox_->page(), 1);
    // On page 1 nothing is redrawn: a changed cell stays as it is.
    setFieldText(list_->GetRow(0)->GetCell(3), "changed");
    callScript(inbox_, "PrevPage");
    EXPECT_EQ(inbox_->page(), 1);
    EXPECT_EQ(cell(0, 3), "changed");
}

TEST_F(SmsInboxTest, TickingAndOpeningActOnTheSelectedRowOnly) {
    add(3);
    // Ticking needs both the selected row and the focus in that same row's cell 0. The mouse
    // position plays no part: the handlers get 0, 0 and still act on row 1.
    ASSERT_EQ(list_->SelectRow(list_->GetRow(1)), 1);
    // The tick cell of another row has the focus: nothing flips.
    list_->GetRow(0)->GetCell(0)->setFocus(true);
    inbox_->OnMouseUpL(nullptr, 0, 0);
    EXPECT_EQ(inbox_->message(0).ticked, 0);
    EXPECT_EQ(inbox_->message(1).ticked, 0);
    list_->GetRow(1)->GetCell(0)->setFocus(true);
    inbox_->OnMouseUpL(nullptr, 0, 0);
    EXPECT_EQ(inbox_->message(1).ticked, 1);
    EXPECT_NE(std::string(list_->GetRow(1)->GetCell(0)->getSrc()).find("CheckBox_Sel.gif"), std::string::npos);

    // Opening marks the message read, shows its text and source in the inbox and updates the
    // unread number on the SMS panel: 3 - 1 = 2.
    inbox_->OnLBDClick(nullptr, 0, 0);
    EXPECT_EQ(inbox_->message(1).read, 1);
    EXPECT_EQ(inbox_->message(0).read, 0);
    EXPECT_EQ(src(inbox_, "nSmChat_MsgCntent"), "text 1");
    EXPECT_EQ(src(inbox_, "nSmChat_SrcPhoneNum"), "13800000001");
    EXPECT_EQ(src(panel_, "nPanelSM_UnreadNum"), "（2）");
}

TEST_F(SmsInboxTest, DeletingTickedReadOrAll) {
    add(12);
    callScript(inbox_, "NextPage");
    // Even a deletion that removes nothing goes back to page 1 from page 2.
    callScript(inbox_, "DelSel");  // nothing ticked: all stay, page 1
    EXPECT_EQ(inbox_->messageCount(), 12u);
    EXPECT_EQ(inbox_->page(), 1);

    list_->SelectRow(list_->GetRow(2));
    list_->GetRow(2)->GetCell(0)->setFocus(true);
    inbox_->OnMouseUpL(nullptr, 0, 0);
    list_->SelectRow(list_->GetRow(4));
    inbox_->OnLBDClick(nullptr, 0, 0);
    // Message 2 is ticked and message 4 is open, so the unread number goes 12, 11 on opening, 10
    // on deleting message 2. The shown text is emptied although message 4 itself stays.
    callScript(inbox_, "DelSel");
    EXPECT_EQ(inbox_->messageCount(), 11u);
    EXPECT_EQ(src(inbox_, "nSmChat_MsgCntent"), "");
    EXPECT_EQ(src(panel_, "nPanelSM_UnreadNum"), "（10）");
    // Message 4 goes as the only read one. What remains starts 0, 1, 3, 5, so row 3 shows "text
    // 5".
    callScript(inbox_, "DelRead");
    EXPECT_EQ(inbox_->messageCount(), 10u);
    EXPECT_EQ(cell(3, 3), "text 5");
    callScript(inbox_, "ClearAll");
    EXPECT_EQ(inbox_->messageCount(), 0u);
    EXPECT_EQ(record(0), nullptr);
    EXPECT_EQ(src(panel_, "nPanelSM_UnreadNum"), "（0）");
}

TEST_F(SmsInboxTest, ReplyNeedsAShownMessageAndThenFillsTheReceiverAndFloatsThePanel) {
    callScript(inbox_, "Reply");
    EXPECT_EQ(takeMessages(inbox_), std::vector<std::string>{"你打算回复哪条短信呢？\n请双击选择一条短信"});
    add(1);
    list_->SelectRow(list_->GetRow(0));
    inbox_->OnLBDClick(nullptr, 0, 0);
    // The panel starts hidden and away from the corner, so that being visible at 0, 0 afterwards
    // is the work of Reply and not its earlier state.
    panel_->setVisible(false);
    panel_->setPos(30, 40);
    callScript(inbox_, "Reply");
    EXPECT_EQ(src(panel_, "nSM_ReceiverEd"), "13800000000");
    EXPECT_FALSE(onScreen(inbox_));
    EXPECT_EQ(platform::getWindowOwner(inbox_->getHWnd()), nullptr) << "the inbox stands on its own";
    EXPECT_TRUE(main_->isShown());
    EXPECT_TRUE(childOf(main_, "nChannel_IM")->isVisible());
    EXPECT_TRUE(panel_->isVisible());
    EXPECT_EQ(panel_->getX(), 0);
    EXPECT_EQ(panel_->getY(), 0);
    Item* dock = childOf(main_, "nParlee_DlgDock");
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(panel_->getParent(), childOf(dock, "nDlgDock_Client")) << "the panel floats in the dock window";
    EXPECT_EQ(src(dock, "nFrm_Title"), "浮动窗口---手机短信");
}

TEST_F(SmsInboxTest, AMessagePushedByTheServerAppendsAnUnreadRow) {
    ASSERT_TRUE(logIn());
    // One message is there before the push, so finding the new one at index 1 shows that it is
    // appended and leaves the first in place.
    add(1);
    ASSERT_EQ(server_->control("sms 1 " + hex("13911112222") + " " + hex("你好")), "ok");
    ASSERT_TRUE(pumpUntil([&] { return inbox_->messageCount() == 2; }));
    EXPECT_STREQ(inbox_->message(1).source, "13911112222");
    EXPECT_EQ(inbox_->message(1).content, "你好");
    EXPECT_EQ(inbox_->message(1).read, 0);
    EXPECT_EQ(inbox_->message(1).ticked, 0);
    EXPECT_EQ(cell(1, 3), "你好");
    EXPECT_EQ(src(panel_, "nPanelSM_UnreadNum"), "（2）");
}

// Outside input the panel and the inbox take: a pushed message with a 21-byte source and 64 KB of
// content, a source ending in a lone lead byte, receivers of 100 KB.
TEST_F(SmsInboxTest, BadInput) {
    const std::string source(21, '9'), content(64 * 1024, 'x');
    // The event carries bare addresses as integers, so both strings must outlive the call. The
    // source is cut to 20 bytes, while the content is kept at its full length.
    wobbin::ImEvent pushed{wobbin::kEventShortMessage, reinterpret_cast<std::intptr_t>(source.c_str()),
                           reinterpret_cast<std::intptr_t>(content.c_str())};
    EXPECT_EQ(routeShortMessageEvent(pushed), 1);
    EXPECT_EQ(std::string(inbox_->message(0).source), std::string(20, '9'));
    EXPECT_EQ(inbox_->message(0).content.size(), content.size());
    // A lone lead byte at the end is a character of its own; a pair that would pass byte 20 stays out.
    inbox_->addMessage("1234567890123456789\xB0", "\xB0");
    EXPECT_EQ(std::string(inbox_->message(1).source), "1234567890123456789\xB0");
    // Ten pairs make 20 bytes and the lone lead byte is the 21st, so it is dropped. In the next
    // call 19 digits leave one byte free, too little for a pair, and the source ends at 19 instead
    // of keeping half a character.
    inbox_->addMessage("\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4", "");
    EXPECT_EQ(std::strlen(inbox_->message(2).source), 20u);
    inbox_->addMessage("1234567890123456789\xC4\xE3", "");
    EXPECT_EQ(std::string(inbox_->message(3).source), "1234567890123456789");
    // An event with null addresses is turned down with 0 and adds no row, so the count stays at
    // the four messages added above.
    EXPECT_EQ(routeShortMessageEvent(wobbin::ImEvent{wobbin::kEventShortMessage, 0, 0}), 0);
    EXPECT_EQ(inbox_->messageCount(), 4u);

    setSrc(panel_, "nSM_ReceiverEd", std::string(100 * 1024, '1'));
    setSrc(panel_, "nSmPanel_SendContent", "x");
    EXPECT_EQ(panel_->send(), 0u);
    EXPECT_EQ(takeMessages(panel_), std::vector<std::string>{"短信的接收者过多或名字过长"});
    setSrc(panel_, "nSmPanel_SenderName", "\xB0");
    // The lone bytes count as one character each: the header has 2 characters and the text 301.
    // Part 1 takes 67 and parts 2 to 4 take 64 each, 259 together, so the last 42 need a fifth
    // part.
    setSrc(panel_, "nSmPanel_SendContent", std::string(300, 'a') + "\xB0");
    panel_->updateTip();
    EXPECT_EQ(src(panel_, "nSmPanel_SmTip"), "分5条发送,每条0.1元");
}

}  // namespace
}  // namespace messagingtest
