// The thin C layer over the one engine of the library.
#include "engine/Quvphone.h"

#include <cstring>

#include "engine/PhoneAgent.h"
#include "engine/QuvphoneInternal.h"

namespace {

// The call's audio behind the engine's RTP and RTCP ports.
sipphone::AudioChannel& channel() {
    // Built on first use, and exactly once even when threads race here. Nothing exists until a
    // QVSP_ function or one of the test accessors asks for it.
    static sipphone::AudioChannel audio;
    return audio;
}

sipphone::MediaPorts& ports() {
    // Taking channel() as the argument finishes the channel first, so at exit the ports are
    // destroyed before the channel they refer to.
    static sipphone::MediaPorts media(channel());
    return media;
}

sipphone::PhoneAgent& engine() {
    // The lambda runs once, inside the static's guarded initialization, so no caller can get the
    // engine before the channel has been given its media state.
    static sipphone::PhoneAgent& agent = [] () -> sipphone::PhoneAgent& {
        static sipphone::PhoneAgent made(ports());
        // A send that finds no route marks the engine's media state, which its tick reports.
        channel().setMediaState(&made.mediaState());
        return made;
    }();
    return agent;
}

constexpr char kVersion[] = "0, 9, 1, 1";

}  // namespace

namespace sipphone {
AudioChannel& quvphoneAudioChannel() { return channel(); }
MediaPorts& quvphoneMediaPorts() { return ports(); }
}  // namespace sipphone

extern "C" {

// The socks block is read only during this call. Its settings are decoded into a local, so the
// pointer handed to init is good only until init returns.
int32_t QVSP_Init(QVSP_EventProc events, QVSP_SendProc send, void* user, int32_t codecMode, const uint8_t* socks) {
    if (socks) {
        std::uint8_t block[media::SocksServer_t::kSize];
        // Copies kSize bytes without any length from the host, so a shorter block would be read
        // past its end.
        std::memcpy(block, socks, sizeof block);
        const media::SocksServer_t settings = media::SocksServer_t::fromBytes(block);
        return engine().init(events, send, user, codecMode, &settings);
    }
    return engine().init(events, send, user, codecMode, nullptr);
}
// The engine object stays alive; a later QVSP_Init reaches the same one.
void QVSP_Uninit(void) { engine().uninit(); }
int32_t QVSP_SetAccount(int32_t type, const char* displayName, const char* user) {
    return engine().setAccount(type, displayName, user);
}
int32_t QVSP_SetPassword(const char* password) { return engine().setPassword(password); }
int32_t QVSP_UpdateDirection(int32_t slot, const char* address) { return engine().updateDirection(slot, address); }
int32_t QVSP_StartCall(const char* peerName, const char* peerNumber, const IFilters_t* filters, int32_t video) {
    // Null filters stay a null pointer, which the engine can tell apart from a set of empty device
    // names.
    if (!filters) return engine().startCall(peerName, peerNumber, nullptr, video);
    const sipphone::CallDevices devices{filters->audioCapture, filters->audioRender, filters->videoCapture,
                                        filters->videoRender};
    return engine().startCall(peerName, peerNumber, &devices, video);
}
int32_t QVSP_StopCall(void) { return engine().stopCall(); }
int32_t QVSP_ForceToIdle(void) { return engine().forceToIdle(); }
uint32_t QVSP_IsInIdle(void) { return engine().isIdle(); }
const char* QVSP_GetPeerPhoneNumber(void) { return engine().peerNumber(); }
uint32_t QVSP_GetLastError(void) { return engine().lastError(); }
void QVSP_SendDTMF(DTMFEventType key) { engine().sendDtmf(key); }
// Address and port go on unconverted; the test host gives the address in network order and the
// port in host order.
void QVSP_ComeinNetworkData(char* bytes, int32_t count, uint32_t senderAddress, uint16_t senderPort) {
    engine().receive(bytes, count, senderAddress, senderPort);
}
void QVSP_SetCommandSendOneTime(int32_t flag) { engine().setSendOnce(flag); }
void QVSP_SetCurRecVolume(uint16_t value, uint16_t min, uint16_t max) { engine().setRecordVolume(value, min, max); }
void QVSP_SetCurPlayVolume(uint16_t value, uint16_t min, uint16_t max) { engine().setPlayVolume(value, min, max); }
// Always 10, whatever range is asked for or volume was set.
uint16_t QVSP_GetCurRecVolume(uint16_t, uint16_t) { return 10; }
uint16_t QVSP_GetCurPlayVolume(uint16_t, uint16_t) { return 10; }
int32_t QVSP_GetProductVersion(char* buffer, int32_t capacity) {
    if (!buffer) return 0;
    // The text has 10 characters and a terminator, so a capacity of 11 is the least that gets it;
    // 10 yields an empty string and 0.
    if (capacity > static_cast<int32_t>(sizeof kVersion) - 1) {
        std::memcpy(buffer, kVersion, sizeof kVersion);
        return 1;
    }
    if (capacity > 0) buffer[0] = 0;
    return 0;
}
// Has no effect; the test host answers a call through QVSP_StartCall with null names.
void QVSP_AcceptCall(int32_t) {}
void QVSP_GiveupCall(void) {}
void QVSP_RejectVideoApply(void) {}
void QVSP_SetValume(int32_t) {}
void QVSP_StopVideo(void) {}
int32_t QVSP_SetVideoWindow(void*) { return 0; }
int32_t QVSP_ActiveCard(const char*, const char*) { return 0; }
int32_t QVSP_StartVideo(void) { return 1; }

}  // extern "C"
