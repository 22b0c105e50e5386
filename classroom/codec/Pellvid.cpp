// "Pellvid.dll": the picture codec object, handed out by the library's only export. One static object
// for the process; its operations in the table's order.
#include "PellvidCodec.h"
#include "PellvidEngine.h"
#include "platform/export.h"

namespace {

pellvid::PellvidEngine g_engine;

room::PellvidCodec g_codec = {
    [](int format, int interval) { return g_engine.Open(format, interval); },
    [] { return g_engine.Close(); },
    [](int width, int height, const std::uint8_t* rgb, std::int32_t* planes) {
        return g_engine.RgbToYuv(width, height, rgb, planes);
    },
    [] { g_engine.WaitIdle(); },
    [](const std::int32_t* planes, std::uint8_t* output, int* count) { return g_engine.Encode(planes, output, count); },
    [](const std::uint8_t* bits, int length, std::uint8_t* rgb, int* size) {
        return g_engine.Decode(bits, length, rgb, size);
    },
};

}  // namespace

extern "C" QEL_EXPORT HRESULT GetPellvidClassObject(const room::RoomGuid* iid, room::PellvidCodec** out) {
    if (out == nullptr || iid == nullptr || !(*iid == room::kPellvidCodecId)) return E_FAIL;
    *out = &g_codec;
    return S_OK;
}
