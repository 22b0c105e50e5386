#pragma once
// The picture codec object of "Pellvid.dll" as the control holds it: one static object of six
// operations, handed out by the library's only export. The control opens it at Start and closes it at
// Stop; it never codes a picture.
#include <cstdint>

#include "platform/wintypes.h"
#include "RoomControl.h"

namespace room {

struct PellvidCodec {
    int (*Open)(int format, int keyFrameInterval);
    int (*Close)();
    int (*RgbToYuv)(int width, int height, const std::uint8_t* rgb, std::int32_t* planes);
    void (*WaitIdle)();
    int (*Encode)(const std::int32_t* planes, std::uint8_t* output, int* count);
    int (*Decode)(const std::uint8_t* bits, int length, std::uint8_t* rgb, int* size);
};
static_assert(sizeof(PellvidCodec) == 6 * sizeof(void*));

// {36C717DB-0866-4026-8550-06F576BE4B28}
inline constexpr RoomGuid kPellvidCodecId = {0x36C717DB, 0x0866, 0x4026, {0x85, 0x50, 0x06, 0xF5, 0x76, 0xBE, 0x4B, 0x28}};
using GetPellvidClassObjectFunction = HRESULT (*)(const RoomGuid* iid, PellvidCodec** out);
inline constexpr int kPellvidQcif = 0;
inline constexpr int kPellvidKeyFrameInterval = 5;

}  // namespace room
