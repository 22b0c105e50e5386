// "Roomlink.dll": the one room control of the process and its factory. The control is built when the
// library is loaded and destroyed when it is unloaded; its destructor stops it first, so no thread of
// it outlives the library's code.
#include "ClassroomCtrl.h"
#include "RoomVoiceSide.h"
#include "platform/export.h"
#include "platform/paths.h"

using namespace room;

extern "C" QEL_EXPORT HRESULT GetClassroomCtrlObject(const RoomGuid& iid, RoomControl** out);

namespace {

std::filesystem::path ownFolder() {
    return platform::modulePath(reinterpret_cast<const void*>(&GetClassroomCtrlObject)).parent_path();
}

// The voice side: Voicelink processes ("Voicelink.dll" beside this library) and the microphone.
voice::RoomVoiceSide g_voice(ownFolder());
ClassroomCtrl g_control(g_voice, ownFolder());
[[maybe_unused]] const bool g_bound = (g_voice.bindEvents(&g_control), true);

RoomSession& session() { return g_control.session(); }

const RoomControl g_interface = {
    [](HWND window, UINT message) { return g_control.SetNotifyWindow(window, message); },
    [](RoomCallback callback, std::intptr_t user) { return g_control.SetNotifyCallback(callback, user); },
    [](int unused) { return g_control.Start(unused); },
    [] { g_control.Stop(); },
    [](const char* host, std::uint16_t port, const char* token) { return session().Connect(host, port, token); },
    [] { session().Disconnect(); },
    [](std::uint32_t room) { return session().EnterRoom(room); },
    [] { return session().LeaveRoom(); },
    [] { return session().IsInRoom(); },
    [] { return session().IsTeacher(); },
    [] { g_control.MuteMicrophone(); },
    [] { g_control.UnmuteMicrophone(); },
    [] { return session().GetRoomInfo(); },
    [](std::uint32_t id, RoomUser* out) { return session().GetUser(id, out); },
    [](RoomUser* out) { return session().GetSelf(out); },
    [](std::uint32_t id) { return session().CloseUserVoice(id); },
    [](std::uint32_t id) { return session().OpenUserVoice(id); },
    [](const char* text) { return session().SendTeacherText(text); },
    [] { return session().GetUserList(); },
    [](const char* text) { return session().SendChat(text); },
};

}  // namespace

extern "C" QEL_EXPORT HRESULT GetClassroomCtrlObject(const RoomGuid& iid, RoomControl** out) {
    if (out == nullptr || !(iid == kRoomControlId)) return E_FAIL;
    *out = const_cast<RoomControl*>(&g_interface);
    return S_OK;
}
