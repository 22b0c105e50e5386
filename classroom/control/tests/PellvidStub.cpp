// A stand-in for "Pellvid.dll" until the codec library exists: it hands out a codec object whose Open
// and Close only record their calls (PELLVID_REFUSES builds one whose factory refuses).
#include <cstdint>

#include "PellvidCodec.h"
#include "platform/export.h"

using namespace room;

namespace {
int g_open = 0, g_format = -1, g_interval = -1, g_closes = 0;
PellvidCodec g_codec = {
    [](int format, int interval) {
        g_open = 1;
        g_format = format;
        g_interval = interval;
        return 1;
    },
    [] {
        g_open = 0;
        ++g_closes;
        return 0;
    },
    nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

extern "C" QEL_EXPORT HRESULT GetPellvidClassObject(const RoomGuid* iid, PellvidCodec** out) {
#ifdef PELLVID_REFUSES
    return E_FAIL;
#endif
    if (out == nullptr || iid == nullptr || !(*iid == kPellvidCodecId)) return E_FAIL;
    *out = &g_codec;
    return S_OK;
}

// What the control did with the codec: open flag, format, interval, number of closes.
extern "C" QEL_EXPORT void PellvidStubState(int* open, int* format, int* interval, int* closes) {
    *open = g_open;
    *format = g_format;
    *interval = g_interval;
    *closes = g_closes;
}
