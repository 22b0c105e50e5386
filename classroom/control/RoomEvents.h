#pragma once
// What the control tells the classroom program: RoomEvent records, each one heap block of a header
// (code, a, b) followed by copies of its payloads. Where a or b carries a payload it holds the address
// of the copy inside the same block (pointer-sized, so it holds an address on 64 bit as well).
#include <cstdint>
#include <string_view>

namespace room {

enum RoomEventCode : std::int32_t {
    RE_RECEIVE_FAILED = 1,
    RE_CONNECTION_LOST = 2,
    RE_LOGIN_RESULT = 3,
    RE_ENTER_RESULT = 4,
    RE_MEMBERS_CHANGED = 5,
    RE_MICROPHONE_ON = 6,
    RE_MICROPHONE_OFF = 7,
    RE_MESSAGE = 8,
    RE_TEACHER_TEXT = 10,
};

struct RoomEvent {
    std::int32_t code;
    std::intptr_t a;
    std::intptr_t b;
};

// The payload of RE_MESSAGE: kind, sender, then the text and its NUL.
struct RoomMessage {
    std::int32_t kind;
    std::uint32_t senderId;
    char text[1];
};
inline constexpr std::size_t kRoomMessageHeader = 8;

// Message kinds the control itself raises.
inline constexpr std::int32_t kMessageTeacherPresence = 2;

// Where events raised while frames are parsed go: the control queues them for its notification thread.
class RoomEvents {
public:
    virtual ~RoomEvents() = default;
    virtual void raise(RoomEventCode code, std::intptr_t a) = 0;
    virtual void raiseMessage(std::int32_t kind, std::uint32_t senderId, std::string_view text) = 0;
    virtual void raiseTeacherText(std::string_view text) = 0;
};

}  // namespace room
