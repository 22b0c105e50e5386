#pragma once
// The interface "Roomlink.dll" hands to the classroom program: a table of operations of the one room
// control, in this order, and the factory that gives it out. The events it delivers are RoomEvent
// records (RoomEvents.h); the member records RoomUser (RoomProtocol.h).
#include <cstdint>

#include "RoomEvents.h"
#include "RoomProtocol.h"
#include "platform/wintypes.h"

namespace room {

struct RoomGuid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    bool operator==(const RoomGuid&) const = default;
};

// {78E231FB-94F2-44A6-A5EC-AA506195E484}
inline constexpr RoomGuid kRoomControlId = {0x78E231FB, 0x94F2, 0x44A6, {0xA5, 0xEC, 0xAA, 0x50, 0x61, 0x95, 0xE4, 0x84}};

// The classroom program's window message for events.
inline constexpr UINT kRoomEventMessage = 3025;

// Called on the notification thread with the event's code, a, b and the caller's value.
using RoomCallback = void (*)(int code, std::intptr_t a, std::intptr_t b, std::intptr_t user);

struct RoomControl {
    int (*SetNotifyWindow)(HWND window, UINT message);
    int (*SetNotifyCallback)(RoomCallback callback, std::intptr_t user);
    int (*Start)(int unused);
    void (*Stop)();
    int (*Connect)(const char* host, std::uint16_t port, const char* token);
    void (*Disconnect)();
    int (*EnterRoom)(std::uint32_t roomNumber);
    int (*LeaveRoom)();
    int (*IsInRoom)();
    int (*IsTeacher)();
    void (*MuteMicrophone)();
    void (*UnmuteMicrophone)();
    const std::uint8_t* (*GetRoomInfo)();
    int (*GetUser)(std::uint32_t memberId, RoomUser* out);
    int (*GetSelf)(RoomUser* out);
    int (*CloseUserVoice)(std::uint32_t memberId);
    int (*OpenUserVoice)(std::uint32_t memberId);
    int (*SendTeacherText)(const char* text);
    const RoomUser* const* (*GetUserList)();
    int (*SendChat)(const char* text);
};
static_assert(sizeof(RoomControl) == 20 * sizeof(void*));

using GetClassroomCtrlObjectFunction = HRESULT (*)(const RoomGuid& iid, RoomControl** out);

}  // namespace room
