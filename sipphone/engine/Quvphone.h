#pragma once
// Quvphone ("Quvphone.dll") as its host sees it: the QVSP_ functions, their callbacks and types. The
// host carries every SIP datagram: the engine hands its texts to the send callback and takes what
// arrives through QVSP_ComeinNetworkData.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QVSP_API __attribute__((visibility("default")))

// a and b: a number or the address of a zero-terminated text lent for the call (by event code).
typedef void (*QVSP_EventProc)(uint32_t code, uintptr_t a, uintptr_t b, void* user);
// One whole SIP message, zero-terminated; length without the terminator; lent for the call.
typedef void (*QVSP_SendProc)(const char* text, uint32_t length, void* user);

// Audio devices of a call: SDL device names, "" for the default device. The first two are required;
// the video entries are ignored.
typedef struct IFilters_t {
    const char* audioCapture;
    const char* audioRender;
    const char* videoCapture;
    const char* videoRender;
} IFilters_t;

// QVSP_SendDTMF keys: 1..10 the digits 0..9, 11 '*', 12 '#'.
typedef int32_t DTMFEventType;

// socks: the 536-byte SOCKS5 settings block, or null for none.
QVSP_API int32_t QVSP_Init(QVSP_EventProc events, QVSP_SendProc send, void* user, int32_t codecMode,
                           const uint8_t* socks);
QVSP_API void QVSP_Uninit(void);
QVSP_API int32_t QVSP_SetAccount(int32_t type, const char* displayName, const char* user);
// Up to 24 characters; the digest password of the account (empty unless set). Never logged.
QVSP_API int32_t QVSP_SetPassword(const char* password);
QVSP_API int32_t QVSP_UpdateDirection(int32_t slot, const char* address);
QVSP_API int32_t QVSP_StartCall(const char* peerName, const char* peerNumber, const IFilters_t* filters, int32_t video);
QVSP_API int32_t QVSP_StopCall(void);
QVSP_API int32_t QVSP_ForceToIdle(void);
QVSP_API uint32_t QVSP_IsInIdle(void);
QVSP_API const char* QVSP_GetPeerPhoneNumber(void);
QVSP_API uint32_t QVSP_GetLastError(void);
QVSP_API void QVSP_SendDTMF(DTMFEventType key);
QVSP_API void QVSP_ComeinNetworkData(char* bytes, int32_t count, uint32_t senderAddress, uint16_t senderPort);
QVSP_API void QVSP_SetCommandSendOneTime(int32_t flag);
QVSP_API void QVSP_SetCurRecVolume(uint16_t value, uint16_t min, uint16_t max);
QVSP_API void QVSP_SetCurPlayVolume(uint16_t value, uint16_t min, uint16_t max);
QVSP_API uint16_t QVSP_GetCurRecVolume(uint16_t min, uint16_t max);
QVSP_API uint16_t QVSP_GetCurPlayVolume(uint16_t min, uint16_t max);
QVSP_API int32_t QVSP_GetProductVersion(char* buffer, int32_t capacity);
QVSP_API void QVSP_AcceptCall(int32_t flag);
QVSP_API void QVSP_GiveupCall(void);
QVSP_API void QVSP_RejectVideoApply(void);
QVSP_API void QVSP_SetValume(int32_t value);
QVSP_API void QVSP_StopVideo(void);
QVSP_API int32_t QVSP_SetVideoWindow(void* window);
QVSP_API int32_t QVSP_ActiveCard(const char* first, const char* second);
QVSP_API int32_t QVSP_StartVideo(void);

#ifdef __cplusplus
}
#endif
