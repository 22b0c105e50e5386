/*
 * Cuts a received byte stream into frames and turns each complete one into state changes, voice
 * calls and events. parse answers pings itself through writer_, ignores pongs and hands other
 * kinds to dispatch, which checks the length before a handler reads fixed offsets. Handlers update
 * state_ first and then raise the matching event. A login reply has to come before an enter reply,
 * because the voice start uses the own id stored at login.
 */
#include "RoomDispatch.h"

#include <cstring>
#include <string>

namespace room {

namespace {

// A text from start to its NUL or the frame's end, whichever comes first.
std::string_view frameText(const std::uint8_t* start, const std::uint8_t* end) {
    // The view points into the receive buffer, so it must be copied before parse moves the bytes;
    // ClassroomCtrl does so when it queues the event. Without a NUL the text runs to the frame's
    // end.
    const auto* text = reinterpret_cast<const char*>(start);
    const std::size_t room = static_cast<std::size_t>(end - start);
    const void* nul = std::memchr(text, 0, room);
    return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : room};
}

std::string teacherPresence(const RoomUser& user, bool entered) {
    std::string text = "教师 ";
    text += userName(user);
    text += entered ? " 进入课堂" : " 离开课堂";
    return text;
}

}  // namespace

// On return, fill counts the bytes kept at the start of buffer. With 50 bytes holding a frame of
// 20 and the first 30 of a frame of 40, the first is dispatched, the 30 move to the front and fill
// becomes 30.
RoomDispatch::Parse RoomDispatch::parse(std::uint8_t* buffer, std::size_t& fill, std::size_t capacity) {
    std::size_t position = 0;
    Parse outcome = Parse::Ok;
    while (fill - position >= kHeaderSize) {
        const std::uint8_t* frame = buffer + position;
        const std::uint32_t length = readU32(frame + 2);
        // The length includes the header. A smaller value, such as 0, would never advance
        // position, and one above capacity could never arrive whole.
        if (length < kHeaderSize || length > capacity) {
            outcome = Parse::BadLength;
            break;
        }
        if (length > fill - position) break;
        switch (frameKind(frame)) {
            case kPing:
                writer_(pongFrame());
                break;
            case kPong:
                break;
            default:
                dispatch(frame, length);
                break;
        }
        position += length;
    }
    if (outcome == Parse::BadLength) {
        // Frame boundaries are lost after a bad length, so the remaining bytes are dropped; frames
        // ahead of it have already been handled.
        fill = 0;
        return outcome;
    }
    if (position > 0) {
        std::memmove(buffer, buffer + position, fill - position);
        fill -= position;
    }
    return outcome;
}

void RoomDispatch::dispatch(const std::uint8_t* frame, std::size_t length) {
    const std::uint8_t* end = frame + length;
    switch (frameKind(frame)) {
        case kLoginReply: {
            if (length < kLoginReplyLength) return;
            const std::uint8_t result = frame[6];
            // The id is stored before the event is raised, and a refused login leaves it
            // unchanged.
            if (result == 0) state_.setOwnId(readU32(frame + 7));
            events_.raise(RE_LOGIN_RESULT, result);
            return;
        }
        case kEnterReply:
            if (length >= kEnterReplyLength) enterReply(frame);
            return;
        case kMemberList:
            if (length >= kMemberListLength) memberList(frame, length);
            return;
        case kMemberEntered:
            if (length >= kMemberEnteredLength) memberEntered(frame);
            return;
        case kMemberLeft:
            if (length >= kMemberLeftLength) memberLeft(frame);
            return;
        case kMemberState:
            if (length < kMemberStateLength) return;
            // setMemberState runs only when the field at offset 10 is 1, and the event follows
            // only if it returns true.
            if (readU32(frame + 10) == 1 && state_.setMemberState(readU32(frame + 6), frame[14])) {
                events_.raise(RE_MEMBERS_CHANGED, 0);
            }
            return;
        case kVoiceTarget:
            if (length < kVoiceTargetLength) return;
            if (voice_.startSending(readNetU32(frame + 6), readNetU16(frame + 10))) {
                events_.raise(RE_MICROPHONE_ON, 0);
            }
            return;
        case kVoiceStop:
            // Needs no length check, since nothing past the header is read.
            voice_.stopSending(true);
            events_.raise(RE_MICROPHONE_OFF, 0);
            return;
        case kChat:
            if (length < kChatLeastLength) return;
            events_.raiseMessage(frame[6], readU32(frame + 7), frameText(frame + 11, end));
            return;
        case kTeacherText:
            if (length < kTeacherTextLeastLength) return;
            events_.raiseTeacherText(frameText(frame + 6, end));
            return;
        default:
            return;  // requests the server echoes and kinds this control does not know
    }
}

void RoomDispatch::enterReply(const std::uint8_t* frame) {
    const std::uint8_t result = frame[6];
    if (result != 0) {
        events_.raise(RE_ENTER_RESULT, result);
        return;
    }
    state_.enter(frame + 21, frame[7]);
    if (voice_.audioCapable()) {
        const std::uint32_t server = readNetU32(frame + 8);
        const std::uint32_t ownId = state_.ownId();
        for (std::size_t offset : {14, 16, 18}) {
            const std::uint16_t port = readNetU16(frame + offset);
            // Swaps the two bytes; the cast drops the bits above 16: 0x1F90 becomes 0x901F.
            voice_.startVoiceProcess(server, static_cast<std::uint16_t>(port << 8 | port >> 8), ownId);
        }
    }
    writer_(memberRequestFrame());
    events_.raise(RE_ENTER_RESULT, 0);
}

void RoomDispatch::memberList(const std::uint8_t* frame, std::size_t length) {
    const std::size_t count = readU16(frame + 6);
    // A list shorter than its count says is taken for nothing: half a list would mislead more.
    if (length < kMemberListLength + kRoomUserSize * count) return;
    // Built completely before it replaces the old members in one call.
    std::vector<RoomUser> members;
    members.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        members.push_back(readRoomUser(frame + kMemberListLength + kRoomUserSize * i));
    }
    state_.replaceMembers(std::move(members));
    events_.raise(RE_MEMBERS_CHANGED, 0);
}

void RoomDispatch::memberEntered(const std::uint8_t* frame) {
    const RoomUser user = readRoomUser(frame + kHeaderSize);
    if (user.role == 1) events_.raiseMessage(kMessageTeacherPresence, 0, teacherPresence(user, true));
    state_.appendMember(user);
    events_.raise(RE_MEMBERS_CHANGED, 0);
}

void RoomDispatch::memberLeft(const std::uint8_t* frame) {
    // Looked up before removal because the teacher's message needs the name; an unknown id raises
    // nothing.
    const auto user = state_.findMember(readU32(frame + 6));
    if (!user) return;
    if (user->role == 1) events_.raiseMessage(kMessageTeacherPresence, 0, teacherPresence(*user, false));
    state_.removeMember(user->id);
    events_.raise(RE_MEMBERS_CHANGED, 0);
}

}  // namespace room
