// The classroom protocol against the frame tables: what the control writes, what each incoming frame
// changes and raises, and how the stream splits into frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "RoomDispatch.h"
#include "RoomDoubles.h"

using namespace room;
using roomtest::RecordingEvents;
using roomtest::RecordingVoiceSide;
using roomtest::SeenEvent;

namespace {

// The length written at offset 2 is that of the whole frame, these 6 header bytes included, and
// the payload starts at 6. Bytes a test doesn't set stay 0. total must be at least 6, or the
// writes here would pass the end.
Bytes header(std::uint8_t category, std::uint8_t type, std::size_t total) {
    Bytes frame(total, 0);
    frame[0] = category;
    frame[1] = type;
    writeU32(frame.data() + 2, static_cast<std::uint32_t>(total));
    return frame;
}

RoomUser user(std::uint32_t id, const char* name, std::uint8_t role = 0, std::uint8_t state = 0) {
    RoomUser u;
    u.id = id;
    // strncpy fills the rest of the 24-byte field with zeros. A name of 24 characters or more
    // would get no NUL, which the record format allows.
    std::strncpy(u.name, name, sizeof u.name);
    u.role = role;
    u.state = state;
    return u;
}

// The length is the 6-byte header plus one 38-byte member record.
Bytes entered(const RoomUser& u) {
    Bytes frame = header(2, 5, 44);
    writeRoomUser(u, frame.data() + 6);
    return frame;
}

Bytes left(std::uint32_t id) {
    Bytes frame = header(2, 6, 10);
    writeU32(frame.data() + 6, id);
    return frame;
}

// The 16-bit count sits at 6 and the records follow from 8 without gaps. Two users give 8 + 76 =
// 84 bytes, with records at 8 and 46.
Bytes memberList(const std::vector<RoomUser>& users) {
    Bytes frame = header(2, 4, 8 + 38 * users.size());
    writeU16(frame.data() + 6, static_cast<std::uint16_t>(users.size()));
    for (std::size_t i = 0; i < users.size(); ++i) writeRoomUser(users[i], frame.data() + 8 + 38 * i);
    return frame;
}

// Result at 6, role at 7, voice server address at 8 to 11, three ports at 14, 16 and 18, and the
// room info block from 21. The bytes between these stay 0.
Bytes enterReply(std::uint8_t result, std::uint8_t role) {
    Bytes frame = header(2, 2, 578);
    frame[6] = result;
    frame[7] = role;
    const std::uint8_t server[4] = {10, 1, 2, 3};
    std::memcpy(frame.data() + 8, server, 4);
    const std::uint16_t ports[3] = {5001, 5002, 5003};
    for (int i = 0; i < 3; ++i) {  // network order
        // The high byte goes first, unlike the lengths and ids: 5001 is 0x1389, so 0x13 lands at
        // 14 and 0x89 at 15.
        frame[14 + 2 * i] = static_cast<std::uint8_t>(ports[i] >> 8);
        frame[15 + 2 * i] = static_cast<std::uint8_t>(ports[i]);
    }
    std::strcpy(reinterpret_cast<char*>(frame.data()) + 21 + kClassPageOffset, "http://class/page.htm");
    return frame;
}

// Joins the dispatcher to recording doubles without threads or a socket, so a fed frame has had
// its whole effect when feed returns. dispatch uses the members above it and must stay declared
// after them; its lambda captures this, so a Harness must not be copied or moved.
struct Harness {
    RoomState state;
    RecordingEvents events;
    RecordingVoiceSide voice;
    std::vector<Bytes> sent;
    RoomDispatch dispatch{state, events, voice, [this](const Bytes& frame) {
                              // Keeps the frame instead of writing it to a connection, and the 1
                              // returned below reports success.
                              sent.push_back(frame);
                              return 1;
                          }};
    // Hands over one whole frame directly. Splitting a stream into frames is parse's work and is
    // tested on its own.
    void feed(const Bytes& frame) { dispatch.dispatch(frame.data(), frame.size()); }
};

std::vector<std::uint32_t> orderedIds(RoomState& state) {
    std::vector<std::uint32_t> ids;
    // The list is an array of pointers that ends with a null entry; it carries no count.
    for (const RoomUser* const* entry = state.buildOrderedList(); *entry != nullptr; ++entry) ids.push_back((*entry)->id);
    return ids;
}

}  // namespace

// The lengths are written as text plus fixed part: chat adds 12 for the header, kind, 4-byte id
// and closing NUL, so "hello" gives 17. Teacher text adds 7, the header and the NUL, so ten
// characters also give 17.
TEST(RoomFrames, WrittenFramesMatchTheTable) {
    struct Case {
        const char* name;
        Bytes frame;
        std::size_t length;
        std::uint8_t category, type;
    };
    const Case cases[] = {
        {"login", loginFrame("tok"), 47, 1, 1},
        {"enter", enterFrame(0x01020304), 10, 2, 1},
        {"member request", memberRequestFrame(), 6, 2, 3},
        {"leave", leaveFrame(), 6, 2, 10},
        {"chat", chatFrame("hello", 77, false), 5 + 12, 3, 1},
        {"teacher text", teacherTextFrame("http://x/y"), 10 + 7, 4, 3},
        {"open voice", voiceFrame(kOpenVoice, 9), 10, 4, 1},
        {"close voice", voiceFrame(kCloseVoice, 9), 10, 4, 2},
        {"ping", pingFrame(), 6, 0, 1},
        {"pong", pongFrame(), 6, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.frame.size(), c.length);
        EXPECT_EQ(c.frame[0], c.category);
        EXPECT_EQ(c.frame[1], c.type);
        EXPECT_EQ(readU32(c.frame.data() + 2), c.length);
    }
    const Bytes login = loginFrame("tok");
    // The explicit length of 4 takes the NUL into the comparison; built from a plain literal, the
    // expected string would end before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login.data()) + 6, 4), std::string("tok\0", 4));
    // The token occupies 6 to 8, so everything from 9 to the end of the 47-byte frame must be
    // zero, with no leftover memory sent along.
    for (std::size_t i = 9; i < 47; ++i) EXPECT_EQ(login[i], 0) << i;
    EXPECT_EQ(readU32(enterFrame(0x01020304).data() + 6), 0x01020304u);
    const Bytes chat = chatFrame("hello", 77, false);
    EXPECT_EQ(chat[6], 0);  // kind
    EXPECT_EQ(readU32(chat.data() + 7), 77u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chat.data()) + 11, 6), std::string("hello\0", 6));
    const Bytes text = teacherTextFrame("http://x/y");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()) + 6, 11), std::string("http://x/y\0", 11));
    EXPECT_EQ(readU32(voiceFrame(kCloseVoice, 9).data() + 6), 9u);
    // Shows the byte order of the length: 6 is written as 6, 0, 0, 0, lowest byte first.
    EXPECT_EQ(pongFrame(), (Bytes{0, 2, 6, 0, 0, 0}));
}

// The field runs from 6 to 46, 41 bytes. Forty characters leave one for the NUL; with 41 there is
// none, and the frame comes back empty rather than holding a shortened token.
TEST(RoomFrames, TokenMustFitItsField) {
    EXPECT_EQ(loginFrame(std::string(40, 'k')).size(), 47u);
    EXPECT_TRUE(loginFrame(std::string(41, 'k')).empty());
}

// A member's text is cut to 100 bytes, or to 99 when byte 99 would be the first half of a two-byte
// character. In the split case the pair lies at 99 and 100, so 99 bytes are sent. With the pair at
// 98 and 99 it is whole within the limit, so 100 are. A teacher's text is not cut.
TEST(RoomFrames, ChatIsCutForMembersOnly) {
    std::string plain(150, 'a');
    std::string split = plain;
    split[99] = static_cast<char>(0xB0);  // a GBK lead byte at 99 would be cut in half at 100
    split[100] = static_cast<char>(0xA1);
    std::string trailAt99 = plain;
    trailAt99[98] = static_cast<char>(0xB0);
    trailAt99[99] = static_cast<char>(0x40);  // 0x40 is no lead byte: the cut stays at 100
    struct Case {
        const char* name;
        std::string text;
        bool teacher;
        std::size_t sent;
    };
    const Case cases[] = {
        {"member 150", plain, false, 100},
        {"member lead at 99", split, false, 99},
        {"member trail at 99", trailAt99, false, 100},
        {"member 99", std::string(99, 'a'), false, 99},
        {"member 100", std::string(100, 'a'), false, 100},
        {"teacher 150", plain, true, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = chatFrame(c.text, 5, c.teacher);
        ASSERT_EQ(frame.size(), c.sent + 12);
        EXPECT_EQ(std::memcmp(frame.data() + 11, c.text.data(), c.sent), 0);
        EXPECT_EQ(frame.back(), 0);
    }
}

// The record is laid out as id at 0, accountHigh at 4, accountLow at 6, name at 10, role at 34,
// state at 35 and reserved at 36, with numbers lowest byte first. The value 0x5566 therefore
// appears as 0x66, 0x55.
TEST(RoomUserRecord, FieldsSitAtTheirOffsets) {
    RoomUser u = user(0x11223344, "abc", 1, 7);
    u.accountHigh = 0x5566;
    u.accountLow = 0xA1B2C3D4;
    u.reserved = 0x0102;
    std::uint8_t wire[38];
    writeRoomUser(u, wire);
    const std::uint8_t expected[] = {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0xD4, 0xC3, 0xB2, 0xA1, 'a', 'b', 'c'};
    EXPECT_EQ(std::memcmp(wire, expected, sizeof expected), 0);
    EXPECT_EQ(wire[34], 1);
    EXPECT_EQ(wire[35], 7);
    EXPECT_EQ(wire[36], 0x02);
    EXPECT_EQ(wire[37], 0x01);
    const RoomUser back = readRoomUser(wire);
    EXPECT_EQ(back.accountLow, 0xA1B2C3D4u);
    EXPECT_EQ(userName(back), "abc");
}

// Members with a nonzero role or state come after the own entry, last listed first. Here 2 has a
// role and 4 a state, so they come out as 4, 2, and the plain member 1 follows.
TEST(RoomStateOrder, OwnFirstThenFlaggedReversedThenOthers) {
    Harness h;
    h.state.setOwnId(3);
    h.feed(memberList({user(1, "A"), user(2, "T", 1), user(3, "own"), user(4, "B", 0, 1)}));
    EXPECT_EQ(orderedIds(h.state), (std::vector<std::uint32_t>{3, 4, 2, 1}));
}

// The list itself is not null even when nobody is in it, so a caller may read its first entry
// straight away.
TEST(RoomStateOrder, EmptyListIsJustItsEnd) {
    RoomState state;
    EXPECT_EQ(*state.buildOrderedList(), nullptr);
}

// Ids are not made unique: a repeated entry adds a second record, and one leave frame removes one
// record, the earliest. Each of the three frames raises its own members change.
TEST(RoomDispatchFrames, SecondEnterOfAnIdIsKeptAndLeaveRemovesTheFirst) {
    Harness h;
    RoomUser first = user(8, "first");
    RoomUser second = user(8, "second");
    h.feed(entered(first));
    h.feed(entered(second));
    h.feed(left(8));
    const auto members = h.state.members();
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(userName(members[0]), "second");
    EXPECT_EQ(h.events.take().size(), 3u);
}

TEST(RoomDispatchFrames, EmptyMemberListEmptiesAndRaises) {
    Harness h;
    h.feed(memberList({user(1, "A"), user(2, "B")}));
    h.events.take();
    // A count of 0 is a valid list of 8 bytes. It replaces the old members and is still announced.
    h.feed(memberList({}));
    EXPECT_TRUE(h.state.members().empty());
    EXPECT_EQ(h.events.take(), (std::vector<SeenEvent>{{RE_MEMBERS_CHANGED, 0, 0, 0, {}}}));
}

TEST(RoomDispatchFrames, StateChangesOnlyForAttributeOneOfAListedMember) {
    Harness h;
    h.feed(memberList({user(1, "A")}));
    h.events.take();
    // The member's id is at 6, the attribute at 10 and the new value at 14.
    auto stateFrame = [](std::uint32_t id, std::uint32_t attribute, std::uint8_t value) {
        Bytes frame = header(2, 7, 15);
        writeU32(frame.data() + 6, id);
        writeU32(frame.data() + 10, attribute);
        frame[14] = value;
        return frame;
    };
    // Three frames that must change nothing and raise nothing: another attribute, a state for an
    // id that isn't listed, and a leave for an id that isn't listed.
    h.feed(stateFrame(1, 2, 9));
    h.feed(stateFrame(99, 1, 9));
    h.feed(left(99));
    EXPECT_EQ(h.state.members()[0].state, 0);
    EXPECT_TRUE(h.events.take().empty());
    h.feed(stateFrame(1, 1, 9));
    EXPECT_EQ(h.state.members()[0].state, 9);
    EXPECT_EQ(h.events.take().size(), 1u);
}

// The leave frame carries just the id, so the name in the second text has to come from the stored
// record before that is removed. Each message has kind 2 and sender 0 and comes before its members
// change.
TEST(RoomDispatchFrames, TeacherPresenceIsAnnounced) {
    Harness h;
    // A 24-byte name has no NUL: the text takes exactly its 24 bytes.
    RoomUser teacher = user(5, "");
    std::memset(teacher.name, 'N', sizeof teacher.name);
    teacher.role = 1;
    h.feed(entered(teacher));
    h.feed(left(5));
    const std::string name(24, 'N');
    const std::vector<SeenEvent> expected = {
        {RE_MESSAGE, 0, 2, 0, "教师 " + name + " 进入课堂"},
        {RE_MEMBERS_CHANGED, 0, 0, 0, {}},
        {RE_MESSAGE, 0, 2, 0, "教师 " + name + " 离开课堂"},
        {RE_MEMBERS_CHANGED, 0, 0, 0, {}},
    };
    EXPECT_EQ(h.events.take(), expected);
}

TEST(RoomDispatchFrames, LoginAndEnterReplies) {
    Harness h;
    Bytes login = header(1, 3, 11);
    // The byte at 6 is the login result, left at 0, and the assigned id follows at 7.
    writeU32(login.data() + 7, 42);
    h.feed(login);
    EXPECT_EQ(h.state.ownId(), 42u);

    h.feed(enterReply(3, 1));  // refused: only the event
    EXPECT_FALSE(h.state.inRoom());
    EXPECT_TRUE(h.voice.calls().empty());
    EXPECT_TRUE(h.sent.empty());

    h.feed(enterReply(0, 1));
    EXPECT_TRUE(h.state.isTeacher());
    ASSERT_NE(h.state.roomInfo(), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(h.state.roomInfo()) + kClassPageOffset, "http://class/page.htm");
    // One process for each port in the reply, with the id from the login. The order matters: had
    // the login not come first, the id passed on would be 0.
    EXPECT_EQ(h.voice.calls(), (std::vector<std::string>{"process 10.1.2.3:5001 id 42", "process 10.1.2.3:5002 id 42",
                                                         "process 10.1.2.3:5003 id 42"}));
    EXPECT_EQ(h.sent, (std::vector<Bytes>{memberRequestFrame()}));
    EXPECT_EQ(h.events.take(), (std::vector<SeenEvent>{{RE_LOGIN_RESULT, 0, 0, 0, {}},
                                                       {RE_ENTER_RESULT, 3, 0, 0, {}},
                                                       {RE_ENTER_RESULT, 0, 0, 0, {}}}));

    h.state.reset();  // what LeaveRoom and Disconnect do
    EXPECT_EQ(h.state.ownId(), 0u);
    EXPECT_EQ(h.state.roomInfo(), nullptr);
    EXPECT_FALSE(h.state.isTeacher());
    EXPECT_EQ(h.state.role(), 0);
}

TEST(RoomDispatchFrames, NoVoiceProcessesWithoutAudioDevices) {
    Harness h;
    h.voice.capable = false;
    h.feed(enterReply(0, 0));
    EXPECT_TRUE(h.state.inRoom());
    EXPECT_TRUE(h.voice.calls().empty());
    // The one frame is the member request. Missing audio devices hold back the voice processes but
    // not the entry itself.
    EXPECT_EQ(h.sent.size(), 1u);
}

// Both targets reach the voice side, but the first fails to start sending and raises nothing, so a
// single RE_MICROPHONE_ON stands against two "send" calls.
TEST(RoomDispatchFrames, MicrophoneOnOnlyWhenSendingStarts) {
    Harness h;
    Bytes target = header(2, 8, 12);
    const std::uint8_t address[6] = {127, 0, 0, 1, 0x13, 0x88};  // port 5000, network order
    std::memcpy(target.data() + 6, address, 6);
    h.voice.sendingWorks = false;
    h.feed(target);
    EXPECT_TRUE(h.events.take().empty());
    h.voice.sendingWorks = true;
    h.feed(target);
    h.feed(header(2, 9, 6));
    EXPECT_EQ(h.voice.calls(), (std::vector<std::string>{"send 127.0.0.1:5000", "send 127.0.0.1:5000", "stop release"}));
    EXPECT_EQ(h.events.take(), (std::vector<SeenEvent>{{RE_MICROPHONE_ON, 0, 0, 0, {}}, {RE_MICROPHONE_OFF, 0, 0, 0, {}}}));
}

TEST(RoomDispatchFrames, TextsRunToTheirNulOrTheFrameEnd) {
    Harness h;
    Bytes chat = header(3, 1, 11 + 5);
    chat[6] = 1;
    writeU32(chat.data() + 7, 12);
    std::memcpy(chat.data() + 11, "hello", 5);  // no NUL before the end
    h.feed(chat);
    Bytes text = header(4, 3, 6 + 8);
    // Copies exactly 8 bytes, without the literal's own terminator. The text must stop at the NUL
    // after "ab", and the rest of the payload is dropped.
    std::memcpy(text.data() + 6, "ab\0cdefg", 8);
    h.feed(text);
    EXPECT_EQ(h.events.take(), (std::vector<SeenEvent>{{RE_MESSAGE, 0, 1, 12, "hello"}, {RE_TEACHER_TEXT, 0, 0, 0, "ab"}}));
}

// The table gives the least length for each kind that carries a payload. One byte less must leave
// no trace; the exact length must have an effect, which shows that the limit isn't too strict
// either.
TEST(RoomDispatchFrames, FramesOneByteShortAreIgnored) {
    struct Case {
        std::uint8_t category, type;
        std::size_t least;
    };
    const Case cases[] = {{1, 3, 11}, {2, 2, 578}, {2, 4, 8}, {2, 5, 44}, {2, 6, 10},
                          {2, 7, 15}, {2, 8, 12}, {3, 1, 12}, {4, 3, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.category) + "/" + std::to_string(c.type));
        Harness h;
        h.feed(memberList({user(1, "A", 1)}));
        h.events.take();
        Bytes frame = header(c.category, c.type, c.least - 1);
        // The guards keep these writes inside the shortened frames; a leave frame cut to 9 bytes
        // has no room for an id at 6 to 9. Where they fit, the frame refers to a listed member, so
        // it is its length that makes it ignored.
        if (frame.size() > 10) writeU32(frame.data() + 6, 1);  // an id that is listed
        if (frame.size() > 14) writeU32(frame.data() + 10, 1);
        h.feed(frame);
        EXPECT_TRUE(h.events.take().empty());
        EXPECT_EQ(h.state.members().size(), 1u);
        EXPECT_TRUE(h.voice.calls().empty());
        EXPECT_TRUE(h.sent.empty());
        // The same frame at its least length is acted on.
        Bytes whole = header(c.category, c.type, c.least);
        // For an enter reply this puts 1 in the result byte, a refusal, which still raises its
        // event. For a state frame it names member 1 and, with the next line, attribute 1.
        if (whole.size() >= 10) writeU32(whole.data() + 6, 1);
        if (whole.size() >= 14) writeU32(whole.data() + 10, 1);
        h.feed(whole);
        EXPECT_FALSE(h.events.take().empty() && h.voice.calls().empty());
    }
}

TEST(RoomDispatchFrames, ShortMemberListIsIgnoredWhole) {
    Harness h;
    h.feed(memberList({user(1, "A")}));
    h.events.take();
    Bytes frame = memberList({user(2, "B"), user(3, "C")});
    // 65535 records would need 8 + 38 × 65535 = 2490338 bytes, while the frame has 84.
    writeU16(frame.data() + 6, 65535);  // far more than the frame holds
    h.feed(frame);
    frame = memberList({user(2, "B"), user(3, "C")});
    frame.pop_back();
    // The header is made to agree with the 83 bytes, so the frame is consistent and just its last
    // record is one byte short. The complete record of B must not be taken on its own.
    writeU32(frame.data() + 2, static_cast<std::uint32_t>(frame.size()));
    h.feed(frame);
    EXPECT_EQ(h.state.members().size(), 1u);
    EXPECT_TRUE(h.events.take().empty());
}

TEST(RoomParse, SplitsAnyWayGiveEachFrameOnce) {
    Bytes stream;
    auto add = [&](const Bytes& frame) { stream.insert(stream.end(), frame.begin(), frame.end()); };
    add(entered(user(1, "A")));
    add(pingFrame());
    add(memberList({user(2, "B"), user(3, "C")}));
    add(pongFrame());
    Bytes chat = header(3, 1, 14);
    chat[11] = 'x';
    add(chat);
    // The stream is 154 bytes long, so this tries 155 cuts, through headers and payloads alike. At
    // 0 and at the end one of the two pieces is empty, and parse must accept that as well.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Harness h;
        std::vector<std::uint8_t> buffer(1024);
        std::size_t fill = 0;
        for (auto [from, to] : {std::pair{std::size_t{0}, cut}, std::pair{cut, stream.size()}}) {
            // parse takes fill by reference, uses up whole frames and leaves an unfinished one at
            // the start of the buffer, so the next piece is appended at fill.
            std::memcpy(buffer.data() + fill, stream.data() + from, to - from);
            fill += to - from;
            ASSERT_EQ(h.dispatch.parse(buffer.data(), fill, buffer.size()), RoomDispatch::Parse::Ok);
        }
        EXPECT_EQ(fill, 0u);
        EXPECT_EQ(h.events.take().size(), 3u);  // entered, list, chat
        // The incoming ping is answered with one pong; the incoming pong gets no answer.
        EXPECT_EQ(h.sent, (std::vector<Bytes>{pongFrame()}));
        // The list of B and C replaces A, who had entered before it.
        EXPECT_EQ(h.state.members().size(), 2u);
    }
}

TEST(RoomParse, ImpossibleLengthsAreReported) {
    // A length below 6 cannot hold its own header, and 1025 is the first that could never fit the
    // 1024-byte buffer.
    for (std::uint32_t length : {0u, 1u, 5u, 1025u, 1000000u}) {
        SCOPED_TRACE(length);
        Harness h;
        std::uint8_t buffer[1024] = {2, 9};
        writeU32(buffer + 2, length);
        // The header alone is enough to reject the length. Waiting for the rest of such a frame
        // would never end.
        std::size_t fill = 6;
        EXPECT_EQ(h.dispatch.parse(buffer, fill, sizeof buffer), RoomDispatch::Parse::BadLength);
        EXPECT_TRUE(h.events.take().empty());
    }
}

// Every byte the server sends is outside input: random frames of every known kind, of every length,
// must be read within their bounds (the sanitizers watch) and never crash.
TEST(RoomParse, RandomFramesOfEveryKindStayInBounds) {
    // The fixed seed makes each run use the same sequence, so a failure can be repeated.
    std::mt19937 random(1234);
    const std::pair<std::uint8_t, std::uint8_t> kinds[] = {{0, 1}, {0, 2}, {1, 3}, {2, 2}, {2, 4}, {2, 5}, {2, 6},
                                                          {2, 7}, {2, 8}, {2, 9}, {3, 1}, {4, 3}, {9, 9}};
    // One harness serves all rounds, so members and room state left by earlier frames are there
    // when later ones arrive.
    Harness h;
    for (int round = 0; round < 400; ++round) {
        const auto [category, type] = kinds[random() % std::size(kinds)];
        // Lengths run from 6 to 705, which puts enter replies on both sides of their 578 bytes.
        const std::size_t length = 6 + random() % 700;
        Bytes frame = header(category, type, length);
        for (std::size_t i = 6; i < length; ++i) frame[i] = static_cast<std::uint8_t>(random());
        // Exactly-sized heap copy, so a read past the end is caught.
        auto exact = std::make_unique<std::uint8_t[]>(length);
        std::memcpy(exact.get(), frame.data(), length);
        h.dispatch.dispatch(exact.get(), length);
        // Whatever arrived, the handed-out list holds each listed record once.
        std::size_t listed = 0;
        for (const RoomUser* const* entry = h.state.buildOrderedList(); *entry != nullptr; ++entry) ++listed;
        ASSERT_EQ(listed, h.state.members().size());
    }
}

// The page text is read as a C string, so the stored block needs a zero byte right after its
// kRoomInfoSize bytes. Without it, strlen would run on into whatever follows.
TEST(RoomDispatchFrames, ClassPageWithoutNulEndsWithItsBlock) {
    Harness h;
    Bytes reply = enterReply(0, 0);
    std::memset(reply.data() + 21, 'x', kRoomInfoSize);  // no NUL anywhere in RoomInfo
    h.feed(reply);
    ASSERT_NE(h.state.roomInfo(), nullptr);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(h.state.roomInfo()) + kClassPageOffset),
              kRoomInfoSize - kClassPageOffset);
}
