#pragma once
// The engine's numbers as its host sees them: events, last errors, registration states, call states.
#include <cstdint>

namespace sipphone {

// a and b carry a number or the address of a text lent for the call's duration.
using EngineEventProc = void (*)(std::uint32_t code, std::uintptr_t a, std::uintptr_t b, void* user);
using EngineSendProc = void (*)(const char* text, std::uint32_t length, void* user);

// Audio device descriptions of a call (SDL device names, empty for the default device); the two video
// entries are never used. A null entry is a missing device.
struct CallDevices {
    const char* capture = nullptr;
    const char* playback = nullptr;
    const char* videoCapture = nullptr;
    const char* videoRender = nullptr;
};

namespace event {
inline constexpr std::uint32_t kRegistration = 1124;
inline constexpr std::uint32_t kProgress = 1125;
inline constexpr std::uint32_t kRinging = 1126;
inline constexpr std::uint32_t kCallFailed = 1127;
inline constexpr std::uint32_t kCancelFailed = 1128;
inline constexpr std::uint32_t kAnswered = 1129;
inline constexpr std::uint32_t kPeerEnded = 1130;
inline constexpr std::uint32_t kByeFailed = 1131;
inline constexpr std::uint32_t kEndedHere = 1134;
inline constexpr std::uint32_t kPaymentRequired = 1135;
inline constexpr std::uint32_t kRequestTimeout = 1137;
inline constexpr std::uint32_t kForbidden = 1138;
inline constexpr std::uint32_t kNotFound = 1139;
inline constexpr std::uint32_t kBusy = 1140;
inline constexpr std::uint32_t kRegisterUnanswered = 1141;
inline constexpr std::uint32_t kInviteUnanswered = 1142;
inline constexpr std::uint32_t kIncomingCall = 1148;
inline constexpr std::uint32_t kOptions = 1164;
inline constexpr std::uint32_t kMediaUnreachable = 1168;
}  // namespace event

namespace lasterror {
inline constexpr std::uint32_t kNoLocalAddress = 4101;
inline constexpr std::uint32_t kIncompleteAccount = 8194;
inline constexpr std::uint32_t kNoInviteTimer = 8196;
inline constexpr std::uint32_t kBadPeerNumber = 8197;
}  // namespace lasterror

namespace regstate {
inline constexpr int kNotRegistered = 2;
inline constexpr int kRegistered = 3;
inline constexpr int kRefused = 4;
}  // namespace regstate

// The call state word: the phase in the low 16 bits, the direction above.
namespace callstate {
inline constexpr std::uint32_t kIdle = 0;
inline constexpr std::uint32_t kOutgoing = 0x10000;
inline constexpr std::uint32_t kIncoming = 0x20000;
inline constexpr std::uint32_t kPhaseSent = 1;
inline constexpr std::uint32_t kPhaseProgress = 3;
inline constexpr std::uint32_t kPhaseRinging = 4;
inline constexpr std::uint32_t kPhaseAnswered = 5;
inline constexpr std::uint32_t phase(std::uint32_t word) { return word & 0xFFFF; }
}  // namespace callstate

inline constexpr int kMediaRunning = 40960;

}  // namespace sipphone
