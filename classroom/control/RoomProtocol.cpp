/*
 * Turns the program's requests into outgoing frames and converts member records between their wire
 * bytes and RoomUser. The frame builders start from makeFrame, whose header is complete and whose
 * payload is zero, so they copy in just their own fields and a text's closing NUL is already
 * there. The readers and writers of records check no lengths: the caller must supply 38 accessible
 * bytes.
 */
#include "RoomProtocol.h"

#include <cstring>

#include "platform/gbk.h"

namespace room {

RoomUser readRoomUser(const std::uint8_t* p) {
    RoomUser user;
    user.id = readU32(p);
    user.accountHigh = readU16(p + 4);
    user.accountLow = readU32(p + 6);
    std::memcpy(user.name, p + 10, kNameSize);
    user.role = p[34];
    user.state = p[35];
    user.reserved = readU16(p + 36);
    return user;
}

void writeRoomUser(const RoomUser& user, std::uint8_t* p) {
    writeU32(p, user.id);
    writeU16(p + 4, user.accountHigh);
    writeU32(p + 6, user.accountLow);
    std::memcpy(p + 10, user.name, kNameSize);
    p[34] = user.role;
    p[35] = user.state;
    writeU16(p + 36, user.reserved);
}

// The view points into user, so it must not outlive that record.
std::string_view userName(const RoomUser& user) {
    const void* end = std::memchr(user.name, 0, kNameSize);
    return {user.name, end ? static_cast<std::size_t>(static_cast<const char*>(end) - user.name) : kNameSize};
}

Bytes makeFrame(FrameKind kind, std::size_t payloadLength) {
    Bytes frame(kHeaderSize + payloadLength, 0);
    // The kind goes out high byte first, unlike the little-endian length: kEnterRequest, 0x0201,
    // becomes the bytes 2 and 1, and with its 4-byte payload the length field reads 10.
    frame[0] = static_cast<std::uint8_t>(kind >> 8);
    frame[1] = static_cast<std::uint8_t>(kind & 0xFF);
    writeU32(frame.data() + 2, static_cast<std::uint32_t>(frame.size()));
    return frame;
}

Bytes loginFrame(std::string_view token) {
    // At most 40 bytes pass, so the 41-byte field keeps at least one zero after the token.
    if (token.size() > kMaxTokenLength) return {};
    Bytes frame = makeFrame(kLoginRequest, kTokenField);
    std::memcpy(frame.data() + kHeaderSize, token.data(), token.size());
    return frame;
}

Bytes enterFrame(std::uint32_t roomNumber) {
    Bytes frame = makeFrame(kEnterRequest, 4);
    writeU32(frame.data() + 6, roomNumber);
    return frame;
}

Bytes memberRequestFrame() { return makeFrame(kMemberRequest, 0); }
Bytes leaveFrame() { return makeFrame(kLeave, 0); }
Bytes pingFrame() { return makeFrame(kPing, 0); }
Bytes pongFrame() { return makeFrame(kPong, 0); }

std::size_t chatLength(std::string_view text, bool teacher) {
    if (teacher || text.size() < kChatLimit) return text.size();
    return platform::isGbkLead(static_cast<unsigned char>(text[kChatLimit - 1])) ? kChatLimit - 1 : kChatLimit;
}

Bytes chatFrame(std::string_view text, std::uint32_t ownId, bool teacher) {
    const std::size_t n = chatLength(text, teacher);
    // Kind, sender, text and NUL: "hi" gives a payload of 1 + 4 + 2 + 1 = 8 bytes and a frame of
    // 14.
    Bytes frame = makeFrame(kChat, 1 + 4 + n + 1);
    frame[6] = 0;  // kind 0: an ordinary chat line
    writeU32(frame.data() + 7, ownId);
    std::memcpy(frame.data() + 11, text.data(), n);
    return frame;
}

Bytes teacherTextFrame(std::string_view text) {
    Bytes frame = makeFrame(kTeacherText, text.size() + 1);
    std::memcpy(frame.data() + kHeaderSize, text.data(), text.size());
    return frame;
}

Bytes voiceFrame(FrameKind openOrClose, std::uint32_t memberId) {
    Bytes frame = makeFrame(openOrClose, 4);
    writeU32(frame.data() + 6, memberId);
    return frame;
}

}  // namespace room
