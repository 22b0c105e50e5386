#pragma once
// The classroom server's framed protocol: every frame is a 6-byte header (category, type, u32 total
// length including the header) and its payload. Integers are little-endian; IPv4 addresses and UDP
// ports are in network byte order, as the socket layer uses them. Texts are GBK ending in a NUL.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace room {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kRoomUserSize = 38;
inline constexpr std::size_t kRoomInfoSize = 557;
inline constexpr std::size_t kNameSize = 24;
inline constexpr std::size_t kTokenField = 41;
inline constexpr std::size_t kMaxTokenLength = kTokenField - 1;
// The offset inside RoomInfo of the class page address the classroom program opens.
inline constexpr std::size_t kClassPageOffset = 356;
// A non-teacher's chat is cut to this many bytes (one less when the last would split a character).
inline constexpr std::size_t kChatLimit = 100;

// Frame kinds as (category << 8 | type).
enum FrameKind : std::uint16_t {
    kPing = 0x0001,
    kPong = 0x0002,
    kLoginRequest = 0x0101,
    kLoginReply = 0x0103,
    kEnterRequest = 0x0201,
    kEnterReply = 0x0202,
    kMemberRequest = 0x0203,
    kMemberList = 0x0204,
    kMemberEntered = 0x0205,
    kMemberLeft = 0x0206,
    kMemberState = 0x0207,
    kVoiceTarget = 0x0208,
    kVoiceStop = 0x0209,
    kLeave = 0x020A,
    kChat = 0x0301,
    kOpenVoice = 0x0401,
    kCloseVoice = 0x0402,
    kTeacherText = 0x0403,
};

// The least total length of each incoming frame the control reads fields of; shorter ones are ignored.
inline constexpr std::size_t kLoginReplyLength = 11;
inline constexpr std::size_t kEnterReplyLength = 578;
inline constexpr std::size_t kMemberListLength = 8;
inline constexpr std::size_t kMemberEnteredLength = 44;
inline constexpr std::size_t kMemberLeftLength = 10;
inline constexpr std::size_t kMemberStateLength = 15;
inline constexpr std::size_t kVoiceTargetLength = 12;
inline constexpr std::size_t kChatLeastLength = 12;
inline constexpr std::size_t kTeacherTextLeastLength = 7;

// A member as the server describes it: 38 bytes on the wire, read and written field by field (the
// u32 at offset 6 is unaligned there); in memory a plain struct.
struct RoomUser {
    std::uint32_t id = 0;            // 0
    std::uint16_t accountHigh = 0;   // 4: account number, first part
    std::uint32_t accountLow = 0;    // 6: account number, second part
    char name[kNameSize] = {};       // 10: GBK, NUL-terminated only when shorter than 24 bytes
    std::uint8_t role = 0;           // 34: 1 teacher
    std::uint8_t state = 0;          // 35: non-zero puts the member near the front
    std::uint16_t reserved = 0;      // 36: the server's
};

inline std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Network-order fields are kept as the socket layer keeps them: the bytes as they stand.
inline std::uint32_t readNetU32(const std::uint8_t* p) {
    std::uint32_t value;
    __builtin_memcpy(&value, p, 4);
    return value;
}
inline std::uint16_t readNetU16(const std::uint8_t* p) {
    std::uint16_t value;
    __builtin_memcpy(&value, p, 2);
    return value;
}
inline void writeU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

RoomUser readRoomUser(const std::uint8_t* p);
void writeRoomUser(const RoomUser& user, std::uint8_t* p);
// The name's bytes up to its NUL or its 24th byte.
std::string_view userName(const RoomUser& user);

// A frame with its header filled and payloadLength zero bytes after it.
Bytes makeFrame(FrameKind kind, std::size_t payloadLength);
inline FrameKind frameKind(const std::uint8_t* frame) {
    return static_cast<FrameKind>(frame[0] << 8 | frame[1]);
}

// Login [1][1]: the token and its NUL in a 41-byte field; empty when the token does not fit.
Bytes loginFrame(std::string_view token);
Bytes enterFrame(std::uint32_t roomNumber);
Bytes memberRequestFrame();
Bytes leaveFrame();
Bytes pingFrame();
Bytes pongFrame();
// How many bytes of a chat text go out: a teacher's all; others' at most 100, or 99 when byte 99
// starts a double-byte character.
std::size_t chatLength(std::string_view text, bool teacher);
Bytes chatFrame(std::string_view text, std::uint32_t ownId, bool teacher);
Bytes teacherTextFrame(std::string_view text);
Bytes voiceFrame(FrameKind openOrClose, std::uint32_t memberId);

}  // namespace room
