// The classroom column headless against a recording room-control table: chat lines, sending, the
// member refresh with its block list, Mike On/Off, link selection, the microphone and the class timer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ChatColumn.h"
#include "platform/gbk.h"
#include "platform/opener.h"
#include "testsupport/TemporaryFolder.h"

using namespace classroom;

namespace {

// The room as the table shows it; each operation the column calls is a line of calls.
struct FakeRoom {
    std::vector<room::RoomUser> users;
    // Pointers into users, rebuilt by every GetUserList call. Adding to or replacing users may
    // leave them dangling, so the list holds only until users changes.
    std::vector<const room::RoomUser*> list;
    // Makes GetUserList return a null list, which differs from an empty room, where the list still
    // holds its closing null pointer.
    bool listNull = false;
    int inRoom = 1;
    int teacher = 0;
    // What SendChat answers: 0 is a refusal. The attempt is recorded in calls either way.
    int sendResult = 1;
    bool selfKnown = true;
    room::RoomUser self;
    std::vector<std::string> calls;
};
// The table's functions capture nothing and so reach the running test's room through this pointer.
// SetUp points it at the fixture's room and TearDown clears it; a table call outside that span
// would dereference null.
FakeRoom* fake = nullptr;

// Builds the table so that actions (mute, unmute, open, close, both sends) leave a line in calls,
// while queries leave none. Tests can therefore compare calls as a whole without counting how
// often the column looks things up.
room::RoomControl recordingControl() {
    room::RoomControl c{};
    c.IsInRoom = [] { return fake->inRoom; };
    c.IsTeacher = [] { return fake->teacher; };
    c.MuteMicrophone = [] { fake->calls.push_back("mute"); };
    c.UnmuteMicrophone = [] { fake->calls.push_back("unmute"); };
    // Copies the first record with this id. An unknown id returns 0 and leaves *out as it was.
    c.GetUser = [](std::uint32_t id, room::RoomUser* out) {
        for (const auto& u : fake->users) {
            if (u.id == id) {
                *out = u;
                return 1;
            }
        }
        return 0;
    };
    c.GetSelf = [](room::RoomUser* out) {
        if (!fake->selfKnown) return 0;
        *out = fake->self;
        return 1;
    };
    c.CloseUserVoice = [](std::uint32_t id) {
        fake->calls.push_back("close " + std::to_string(id));
        return 1;
    };
    c.OpenUserVoice = [](std::uint32_t id) {
        fake->calls.push_back("open " + std::to_string(id));
        return 1;
    };
    c.SendTeacherText = [](const char* text) {
        fake->calls.push_back("teacher " + std::string(text));
        return 1;
    };
    // The list is an array of pointers ended by a null one. The array belongs to the fake and is
    // refilled on the next call, so the caller must not keep it.
    c.GetUserList = []() -> const room::RoomUser* const* {
        if (fake->listNull) return nullptr;
        fake->list.clear();
        for (const auto& u : fake->users) fake->list.push_back(&u);
        fake->list.push_back(nullptr);
        return fake->list.data();
    };
    // Recorded before the result is returned, so a refused message appears in calls as well.
    c.SendChat = [](const char* text) {
        fake->calls.push_back("chat " + std::string(text));
        return fake->sendResult;
    };
    return c;
}

// Makes a member record. The account is held in two parts that the column shows as joined decimal
// numbers: 101 and 234567 read 101234567. Role 1 marks a teacher, and state 1 a member whose voice
// is on.
room::RoomUser user(std::uint32_t id, std::uint16_t high, std::uint32_t low, const std::string& name,
                    std::uint8_t role = 0, std::uint8_t state = 0) {
    room::RoomUser u;
    u.id = id;
    u.accountHigh = high;
    u.accountLow = low;
    // The name is cut to the field's size and no terminator is added, so a name that fills the
    // field ends without a NUL. The tests use this to check that reading stops at the field's end.
    std::memcpy(u.name, name.data(), std::min(name.size(), sizeof u.name));
    u.role = role;
    u.state = state;
    return u;
}

// Each test gets its own room, control table and list of message boxes, and builds its columns
// with make(). The room must be filled before the column call that reads it, since the fake
// answers with its state at that moment.
class Column : public ::testing::Test {
protected:
    void SetUp() override { fake = &room; }
    void TearDown() override { fake = nullptr; }
    // The message box service notes "text|caption" in boxes and answers IDOK at once, so no dialog
    // waits for a user. It captures the fixture, so a column must not outlive its test.
    ChatColumn make(std::vector<std::string> blocks = {}) {
        return ChatColumn(control, std::move(blocks),
                          FrameServices{[this](HWND, std::string_view text, std::string_view caption, UINT) {
                                            boxes.push_back(std::string(text) + "|" + std::string(caption));
                                            return IDOK;
                                        },
                                        nullptr});
    }
    FakeRoom room;
    // Built while fake is still null, which works because filling the table calls none of its
    // functions.
    room::RoomControl control = recordingControl();
    std::vector<std::string> boxes;
};

using Runs = std::vector<ChatRun>;

// Typed text reaches the input as UTF-8 whatever the execution character set.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
constexpr auto Notice = ChatFormat::Notice, System = ChatFormat::System, Teacher = ChatFormat::Teacher,
               Member = ChatFormat::Member;

}  // namespace

// The kind picks the form: 2 is a notice, 1 a system line, 0 a chat line shaped by the sender's
// role. A teacher's line is one run; a member's is three, with the name and account in the middle
// as a link. Sender 0 is nobody in the room, yet kinds 1 and 2 still show their text.
TEST_F(Column, ChatLinesInTheirForms) {
    room.users = {user(7, 101, 234567, "李雷"), user(8, 12, 5, "Ms Wang", 1)};
    struct Case {
        std::int32_t kind;
        std::uint32_t sender;
        Runs expected;
    } cases[] = {
        {2, 0, {{"  教师 王 进入课堂\r\n", Notice}}},
        {1, 0, {{"  [系统消息]: 教师 王 进入课堂\r\n", System}}},
        {0, 8, {{"  教师 Ms Wang: 教师 王 进入课堂\r\n", Teacher}}},
        {0, 7, {{"  ", Member}, {"李雷(101234567)", Member, true}, {": 教师 王 进入课堂\r\n", Member}}},
        {0, 9, {}},  // unknown sender
        {3, 7, {}},
        {-1, 7, {}},
    };
    // A new column for every case, so the history holds that case's runs and nothing from the one
    // before.
    for (const Case& c : cases) {
        ChatColumn column = make();
        column.addChatLine(c.kind, c.sender, "教师 王 进入课堂");
        EXPECT_EQ(column.history(), c.expected) << c.kind << " " << c.sender;
    }
    ChatColumn column = make();
    column.addNotice("Your microphone is on, you can talk now.");
    EXPECT_EQ(column.history(), (Runs{{"  Your microphone is on, you can talk now.\r\n", Notice}}));
    EXPECT_EQ(chatColour(Teacher), 0x5FB816u);
    EXPECT_EQ(chatColour(Member), 0xA9411Cu);
    EXPECT_EQ(chatColour(Notice), 0xA51EA3u);
    EXPECT_EQ(chatColour(System), 0x0000FFu);
}

TEST_F(Column, NameOfTwentyFourBytesWithoutNulAndInvalidGbk) {
    // The first name is 24 bytes long; the second holds bytes that form no GBK character. Both
    // must come out byte for byte.
    room.users = {user(7, 101, 1, std::string(24, 'N')), user(8, 101, 2, "\xFF\x81\x30")};
    room.users[0].role = 0;
    ChatColumn column = make();
    // A lone lead byte as the whole message: a reader that steps by whole characters must not run
    // past the end.
    column.addChatLine(0, 7, "\x81");
    column.addChatLine(0, 8, "\xFE");
    // Two member lines of three runs each, so the links stand at 1 and 4. The account parts are
    // joined without padding: 101 and 1 give 1011.
    ASSERT_EQ(column.history().size(), 6u);
    EXPECT_EQ(column.history()[1].text, std::string(24, 'N') + "(1011)");
    EXPECT_EQ(column.history()[4].text, "\xFF\x81\x30(1012)");
}

// The steps share one column, so its history, the room's calls and the boxes carry over from one
// to the next. Later checks therefore look at the last entry, or clear or count beforehand.
TEST_F(Column, Sending) {
    room.self = user(42, 101, 234567, "me");
    const std::string dbcs500 = [] {
        std::string s;
        for (int i = 0; i < 500; ++i) s += "中";
        return s;
    }();
    ChatColumn column = make();
    // Empty does nothing.
    column.Send();
    EXPECT_TRUE(room.calls.empty());

    // 1000 bytes go as 798 on a whole character; as a teacher the echo is what went.
    room.self.role = 1;
    // The input takes UTF-8, so the GBK sample is converted first. Its 500 characters are within
    // the input's limit of 800; the cut happens on sending.
    ASSERT_TRUE(column.setInputUtf8(platform::gbkToUtf8(dbcs500)));
    column.Send();
    ASSERT_EQ(room.calls.size(), 1u);
    // 399 characters of two bytes fill the 798 exactly, so nothing is split here.
    EXPECT_EQ(room.calls[0], "chat " + dbcs500.substr(0, 798));
    EXPECT_TRUE(column.input().empty());
    ASSERT_EQ(column.history().size(), 1u);
    EXPECT_EQ(column.history()[0], (ChatRun{"  教师 me: " + dbcs500.substr(0, 798) + "\r\n", Teacher}));

    // Byte 797 leading a character: 797 go.
    std::string odd = "a" + dbcs500;
    // The leading "a" moves every double-byte character to an odd offset: 1 + 2 * 398 = 797 bytes
    // are whole, and the next character would need bytes 797 and 798.
    ASSERT_TRUE(column.setInputUtf8(platform::gbkToUtf8(odd)));
    column.Send();
    EXPECT_EQ(room.calls.back(), "chat " + odd.substr(0, 797));

    // A member's echo is cut as the room cuts it (100 bytes, 99 on a split character).
    room.self.role = 0;
    ASSERT_TRUE(column.setInputUtf8(platform::gbkToUtf8(odd)));
    column.Send();
    // The last of the line's three runs. Here 1 + 2 * 49 = 99 bytes are whole, and a 100th would
    // be half a character.
    EXPECT_EQ(column.history().back().text, ": " + odd.substr(0, 99) + "\r\n");

    // With single-byte text the limit itself is reached: 1000 is cut to 798, and 798 passes uncut.
    EXPECT_EQ(sendLength(std::string(1000, 'x')), 798u);
    EXPECT_EQ(sendLength(std::string(798, 'x')), 798u);

    // Outside a room: dropped and emptied.
    room.inRoom = 0;
    room.calls.clear();
    ASSERT_TRUE(column.setInputUtf8("hello"));
    column.Send();
    EXPECT_TRUE(room.calls.empty());
    EXPECT_TRUE(column.input().empty());

    // A refusal: its box, no echo.
    room.inRoom = 1;
    room.sendResult = 0;
    // Counted before the refusal and used again for the next step, since neither may add a run.
    const std::size_t lines = column.history().size();
    ASSERT_TRUE(column.setInputUtf8("hello"));
    column.Send();
    EXPECT_EQ(boxes, (std::vector<std::string>{"发送信息失败|ClassRoom"}));
    EXPECT_EQ(column.history().size(), lines);

    // No own record: sent, nothing echoed.
    room.sendResult = 1;
    // The echo is built from the own record's name and role. Without that record the message still
    // goes out, but there is nothing to build the line from.
    room.selfKnown = false;
    ASSERT_TRUE(column.setInputUtf8("hello"));
    column.Send();
    EXPECT_EQ(room.calls.back(), "chat hello");
    EXPECT_EQ(column.history().size(), lines);
}

TEST_F(Column, InputRefusesBeyond800CharactersAndOutsideGbk) {
    ChatColumn column = make();
    std::string typed;
    // 800 characters are 1600 bytes in GBK, which shows that the limit counts characters, not
    // bytes.
    for (int i = 0; i < 800; ++i) typed += utf8(u8"中");
    EXPECT_TRUE(column.setInputUtf8(typed));
    EXPECT_FALSE(column.setInputUtf8(typed + "a"));
    // A refused text leaves the former input whole instead of being cut to fit.
    EXPECT_EQ(column.input().size(), 1600u);
    EXPECT_FALSE(column.setInputUtf8("\xF0\x9F\x98\x80"));  // an emoji has no GBK form
    // 0xC3 opens a two-byte sequence whose second byte is absent.
    EXPECT_FALSE(column.setInputUtf8("\xC3"));              // broken UTF-8
    EXPECT_EQ(column.input().size(), 1600u);
}

// The input counts as its edit control does: a double-byte character and a CR LF line end are one
// character each, so Ctrl+Enter's new line fits while one character is left of the 800.
TEST_F(Column, CtrlEnterCountsTheLineEndAsOneCharacter) {
    struct Case {
        int typed;  // double-byte characters before Ctrl+Enter
        bool newLine;
    } cases[] = {{798, true}, {799, true}, {800, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ChatColumn column = make();
        std::string typed;
        for (int i = 0; i < c.typed; ++i) typed += utf8(u8"中");
        ASSERT_TRUE(column.setInputUtf8(typed));
        // The key counts as handled even when the line end no longer fits; the input's size tells
        // the two outcomes apart.
        EXPECT_TRUE(column.OnKey(0x0D, true));
        // With 799 characters, 1598 bytes grow to 1600. With 800, the size stays at 1600.
        EXPECT_EQ(column.input().size(), static_cast<std::size_t>(c.typed) * 2 + (c.newLine ? 2 : 0));
        // The line end, once in, counts as one character against the limit too.
        EXPECT_EQ(column.setInputUtf8(typed + "\r\n"), c.typed < 800);
    }
}

TEST_F(Column, Refresh) {
    room.users = {user(1, 101, 1, "T1", 1), user(2, 101, 2, "blocked", 0, 1), user(3, 101, 3, "a", 0, 2),
                  user(4, 101, 4, "T2", 1), user(5, 101, 5, "b")};
    room.teacher = 1;
    // Block entries are joined account numbers: "1012" is 101 and 2, the second user. "999999"
    // matches nobody and must do no harm.
    ChatColumn column = make({"1012", "999999"});
    column.refreshMembers();
    EXPECT_TRUE(column.teacherToolsShown());
    // With two teachers in the list, the later one gives the label.
    EXPECT_EQ(column.teacherLabel(), "Teacher：T2");
    // Five records less two teachers and one blocked member leave two rows, in the room's order.
    ASSERT_EQ(column.rows().size(), 2u);
    EXPECT_EQ(column.rows()[0].id, 3u);
    EXPECT_EQ(column.rows()[0].state, 2);
    EXPECT_EQ(column.rows()[1].id, 5u);
    // Rows are copies: the room's records change, the rows keep their values until the next refresh.
    room.users[2].state = 0;
    // Three bytes, so the terminator is copied along and the name ends after "zz".
    std::memcpy(room.users[2].name, "zz", 3);
    EXPECT_EQ(column.rows()[0].state, 2);
    EXPECT_EQ(room::userName(column.rows()[0]), "a");
    // A blocked member's chat still shows.
    column.addChatLine(0, 2, "hi");
    // One member line is three runs: the block list keeps a user out of the rows, not out of the
    // history.
    EXPECT_EQ(column.history().size(), 3u);

    room.teacher = 0;
    room.listNull = true;
    // A null list empties the rows and the label left by the refresh before, instead of keeping
    // them.
    column.refreshMembers();
    EXPECT_FALSE(column.teacherToolsShown());
    EXPECT_TRUE(column.rows().empty());
    EXPECT_TRUE(column.teacherLabel().empty());
}

TEST_F(Column, MikeOnAndOff) {
    room.users = {user(3, 101, 3, "on", 0, 1), user(4, 101, 4, "off", 0, 0)};
    ChatColumn column = make();
    column.refreshMembers();
    column.MikeOn();  // no row selected
    column.MikeOff();
    EXPECT_TRUE(room.calls.empty());
    EXPECT_TRUE(boxes.empty());
    column.selectRow(0);
    column.MikeOn();
    column.MikeOff();
    column.selectRow(1);
    // Row 1 has its voice off, so this asks the room to open it. The fake leaves the state
    // unchanged, so Mike Off right after still finds it off and shows its box.
    column.MikeOn();
    column.MikeOff();
    EXPECT_EQ(boxes, (std::vector<std::string>{"此用户已经开启了语音|ClassRoom", "此用户未开启语音|ClassRoom"}));
    EXPECT_EQ(room.calls, (std::vector<std::string>{"close 3", "open 4"}));
}

// The teacher's right button: the menu opens only over a row, and Mike On then acts on that row, not
// on the one selected before; beside the rows, or for a member, nothing opens and nothing is asked.
TEST_F(Column, TeacherMenuOnlyOverARowActsOnThatRow) {
    room.users = {user(3, 101, 3, "first", 0, 0), user(4, 101, 4, "second", 0, 0)};
    room.teacher = 1;
    ChatColumn column = make();
    column.refreshMembers();
    column.selectRow(0);
    struct Case {
        int teacher;
        int row;
        bool opens;
        int selectedAfter;
        std::vector<std::string> mikeOnCalls;
    } cases[] = {{1, -1, false, 0, {}}, {1, 2, false, 0, {}}, {0, 1, false, 0, {}}, {1, 1, true, 1, {"open 4"}}};
    // The cases are a click beside the rows (-1), one past the last of two rows (2), a member over
    // a valid row, and a teacher over a valid row.
    for (const Case& c : cases) {
        SCOPED_TRACE("teacher " + std::to_string(c.teacher) + " row " + std::to_string(c.row));
        room.teacher = c.teacher;
        room.calls.clear();
        // Back to row 0 before each case, so a selection of 1 afterwards can come only from the
        // menu.
        column.selectRow(0);
        const bool opened = column.memberMenu(c.row);
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(column.selectedRow(), c.selectedAfter);
        if (opened) column.mikeOnClicked();  // the menu's first command; a closed menu has none
        EXPECT_EQ(room.calls, c.mikeOnCalls);
    }
    // Both members have their voice off, so Mike On never meets the "already on" box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Column, LinkSelectsTheAccountsRow) {
    // Both accounts read 101234567 when joined. A link is split after three digits, into 101 and
    // 234567, so it means row 1 and never the account 10 with 1234567.
    room.users = {user(1, 10, 1234567, "ten"), user(2, 101, 234567, "one")};
    ChatColumn column = make();
    column.refreshMembers();
    struct Case {
        const char* link;
        int row;
    } cases[] = {
        {"one(101234567)", 1}, {"x(y)(101234567)", 1}, {"(101234567)", 1}, {"ten(101234567", -1},
        {"a(101)", -1},        {"a(1011)", -1},         {"a(000234567)", -1}, {"a(1010)", -1},
        {"a(10x234567)", -1},  {"", -1},                {")", -1},
    };
    for (const Case& c : cases) {
        // Selection is cleared first, so a link that finds nothing must show -1 rather than the
        // row of the case before.
        column.selectRow(-1);
        column.SelectByLink(c.link);
        EXPECT_EQ(column.selectedRow(), c.row) << c.link;
    }
    std::uint16_t high = 0;
    std::uint32_t low = 0;
    // The first three digits are the high part, and the rest is 4294967295, the largest value 32
    // bits hold. One more is refused instead of wrapping to 0.
    EXPECT_TRUE(parseLinkAccount("(9994294967295)", high, low));
    EXPECT_EQ(low, 4294967295u);
    EXPECT_FALSE(parseLinkAccount("(9994294967296)", high, low));
    EXPECT_FALSE(parseLinkAccount("(" + std::string(128, '1') + ")", high, low));
    // A link text of a megabyte: nothing found, nothing broken.
    EXPECT_FALSE(column.SelectByLink(std::string(1 << 20, '(') + ")"));
    EXPECT_FALSE(column.SelectByLink("(" + std::string(1 << 20, '1') + ")"));
}

TEST_F(Column, MicrophoneAndTimer) {
    ChatColumn column = make();
    column.ClickMicrophone();
    column.ClickMicrophone();
    // A notice is only text in the history: this one says the microphone is off, yet the state
    // stays at 0, where two clicks have left it.
    column.addNotice("Your microphone is off, you cannot talk.");
    EXPECT_EQ(column.microphoneState(), 0);
    EXPECT_EQ(room.calls, (std::vector<std::string>{"mute", "unmute"}));

    // A tick before the timer is started counts nothing.
    column.Tick();
    EXPECT_EQ(column.timerText(), "00:00:00");
    column.ClickTimer();
    EXPECT_EQ(column.timerCaption(), "Stop Timing");
    for (int i = 0; i < 3600; ++i) column.Tick();
    EXPECT_EQ(column.timerText(), "01:00:00");
    // 359999 seconds are 99 * 3600 + 59 * 60 + 59, the last value the display can show. The next
    // tick must stay there.
    for (int i = 3600; i < 359999; ++i) column.Tick();
    EXPECT_EQ(column.timerText(), "99:59:59");
    column.Tick();
    EXPECT_EQ(column.timerText(), "99:59:59");
    column.ClickTimer();
    // Stopping also sets the time back to zero, so the elapsed time is gone once the button is
    // pressed.
    EXPECT_EQ(column.timerText(), "00:00:00");
    EXPECT_EQ(column.timerCaption(), "Start Timing");
    EXPECT_EQ(formatElapsed(3661), "01:01:01");
    EXPECT_EQ(formatElapsed(360000), "99:59:59");
}

TEST_F(Column, SloganOpensOnlyAWebHomePage) {
    testsupport::TemporaryFolder folder;
    ClassroomSettings settings;
    settings.Load(folder.write("Classroom.ini", "[Options]\r\nSloganText=Learn English\r\nHomePage=https://www.example.com/\r\n"));
    ChatColumn column = make();
    column.setSlogan(settings.text("SloganText"), settings.text("HomePage"));
    EXPECT_EQ(column.slogan(), "Learn English");
    // The record of opened addresses is shared beyond this test, so it is emptied before the click
    // that is checked.
    platform::clearRecordedOpenedUrls();
    EXPECT_TRUE(column.ClickSlogan());
    for (const char* page : {"file:///etc/passwd", "javascript:alert(1)", "", "mailto:a@b.c"}) {
        column.setSlogan("x", page);
        EXPECT_FALSE(column.ClickSlogan()) << page;
    }
    // The refused pages must also leave no trace here, not merely return false.
    EXPECT_EQ(platform::recordedOpenedUrls(), std::vector<std::string>{"https://www.example.com/"});
    EXPECT_EQ(settings.text("Missing"), "");
}

TEST_F(Column, Keys) {
    room.self = user(42, 101, 234567, "me");
    ChatColumn column = make();
    ASSERT_TRUE(column.setInputUtf8("a"));
    EXPECT_TRUE(column.OnKey(0x1B, false));  // Esc: swallowed, nothing else
    EXPECT_EQ(column.input(), "a");
    EXPECT_TRUE(column.OnKey(0x0D, true));   // Ctrl+Enter: a new line in the input
    EXPECT_EQ(column.input(), "a\r\n");
    EXPECT_TRUE(room.calls.empty());
    EXPECT_TRUE(column.OnKey(0x09, false));  // Tab: to the history and back
    EXPECT_FALSE(column.inputFocused());
    // Enter sends even while the history has the focus, and the line end typed before goes out as
    // part of the text.
    EXPECT_TRUE(column.OnKey(0x0D, false));  // Enter sends, the input has the focus again
    EXPECT_TRUE(column.inputFocused());
    EXPECT_EQ(room.calls, std::vector<std::string>{"chat a\r\n"});
    EXPECT_TRUE(column.input().empty());
    EXPECT_FALSE(column.OnKey(0x41, false));
}

namespace {

// The front end's drawing as the column drives it: each call a line.
class RecordingSurface final : public ColumnSurface {
public:
    // Of the whole layout only the history's left edge is noted, enough to see that a new size was
    // applied.
    void place(const ColumnLayout& layout, const ColumnMetrics& metrics) override {
        calls.push_back("place " + std::to_string(metrics.width) + "x" + std::to_string(metrics.height) + " history " +
                        std::to_string(layout.history.left));
    }
    void appendHistory(const std::string& text, std::uint32_t colour, bool link) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06X", colour);
        calls.push_back("append " + std::string(hex) + (link ? " link " : " ") + text);
    }
    void setRows(const std::vector<MemberRow>& rows, int selected, bool teacherMenu) override {
        std::string line = "rows";
        for (const MemberRow& row : rows) line += " " + row.gbkName + (row.voice ? "*" : "");
        calls.push_back(line + " selected " + std::to_string(selected) + (teacherMenu ? " menu" : ""));
    }
    void setTeacherLabel(const std::string& text) override { calls.push_back("label " + text); }
    void setInput(const std::string& text) override { calls.push_back("input " + text); }
    void setTools(bool shown, const std::string& text, const std::string& caption) override {
        calls.push_back("tools " + std::string(shown ? "shown " : "hidden ") + text + " " + caption);
    }
    void setMicrophone(int state) override { calls.push_back("microphone " + std::to_string(state)); }
    void setSlogan(const std::string& text) override { calls.push_back("slogan " + text); }
    void setVolumes(SliderModel* speaker, SliderModel* microphone) override {
        calls.push_back(std::string("volumes") + (speaker ? " speaker" : "") + (microphone ? " microphone" : ""));
    }
    void volumesChanged() override { calls.push_back("volumes moved"); }
    // From here on the queries answer "nothing on screen", so the column gets no position, row or
    // pixel from this drawing.
    std::unique_ptr<platform::web::View> createSecondView(platform::web::ViewListener*) override { return nullptr; }
    bool linkOnScreen(int, int&, int&) override { return false; }
    int shownSelection() override { return -1; }
    std::string shownRowText(int) override { return {}; }
    bool probe(int, int, std::uint32_t&) override { return false; }
    bool originOnScreen(int&, int&) override { return false; }
    bool rowOnScreen(int, int&, int&) override { return false; }
    bool grab(const RECT&, std::vector<std::uint32_t>&) override { return false; }
    std::string pageCaption() override { return {}; }
    std::string inputFont() override { return {}; }
    std::string historyFont() override { return {}; }
    std::string sendTip(int&) override { return {}; }
    std::vector<std::string> calls;
};

}  // namespace

// With a drawing attached, it shows what the column holds and every change after; the user's acts come
// back through the column's actions; the drawing's size rules the layout, not the frame's window.
TEST_F(Column, DrawingFollowsTheColumnAndReportsTheUsersActs) {
    room.users = {user(7, 101, 234567, "lilei", 0, 1), user(8, 12, 5, "wang", 1), user(9, 102, 345678, "hanmei")};
    room.self = user(9, 102, 345678, "hanmei");
    ChatColumn column = make();
    column.setSlogan("Learn", "https://www.example.com/");
    column.addNotice("hi");
    RecordingSurface surface;
    // Attaching replays the present state in full: the notice and slogan set earlier arrive now,
    // and the size is 0x0 because none has been reported.
    column.attach(&surface);
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"append A51EA3   hi\r\n", "slogan Learn", "label ", "input ",
                                                       "microphone 0", "rows selected -1", "tools hidden 00:00:00 Start Timing",
                                                       "place 0x0 history 0"}));
    surface.calls.clear();

    column.OnSize(300, 200);  // the frame's window: ignored while drawn
    EXPECT_TRUE(surface.calls.empty());
    column.columnResized(600, 500);
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"place 600x500 history 21"}));
    EXPECT_EQ(column.layout().history.left, 21);
    surface.calls.clear();

    column.refreshMembers();
    column.addChatLine(0, 7, "ok");
    // The link's account is lilei's, row 0, so the rows are sent again with the new selection.
    column.linkClicked("lilei(101234567)");
    EXPECT_EQ(surface.calls,
              (std::vector<std::string>{"label Teacher：wang", "rows lilei* hanmei selected -1",
                                        "tools hidden 00:00:00 Start Timing", "append A9411C   ",
                                        "append A9411C link lilei(101234567)", "append A9411C : ok\r\n",
                                        "rows lilei* hanmei selected 0"}));
    EXPECT_EQ(column.selectedRow(), 0);
    surface.calls.clear();

    EXPECT_FALSE(column.inputChanged("\xF0\x9F\x98\x80"));  // outside GBK: refused
    // Text that comes from the drawing is not sent back to it. The first "input" line below stems
    // from Ctrl+Enter, where the column itself changed the text.
    EXPECT_TRUE(column.inputChanged("hello"));
    EXPECT_TRUE(column.inputKey(0x0D, true));  // Ctrl+Enter: a new line, shown
    column.sendClicked();
    column.microphoneClicked();
    // The echo ends in two line ends, the one typed and the one that closes every chat line. Then
    // the input is emptied.
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"input hello\r\n", "append A9411C   ",
                                                       "append A9411C link hanmei(102345678)",
                                                       "append A9411C : hello\r\n\r\n", "input ", "microphone 1"}));
    EXPECT_EQ(room.calls, (std::vector<std::string>{"chat hello\r\n", "mute"}));
    // The surface is declared after the column and so destroyed before it; detaching keeps the
    // column from holding a pointer to a dead object.
    column.attach(nullptr);
}
