#pragma once
// The control's voice side: the UDP voice socket, the audio device list, the Voicelink processes that
// play the teachers' voices and the microphone graph that sends this member's voice. The control
// calls it at fixed steps (start and stop of the control, enter reply, voice target, leave); the
// voice library provides the real one.
#include <cstdint>
#include <string_view>

namespace room {

class VoiceSide {
public:
    virtual ~VoiceSide() = default;
    // At the control's Start: binds the voice socket and lists the devices; false fails Start.
    virtual bool open() = 0;
    // At the control's Stop: ends every voice process, releases the graph, closes the socket.
    virtual void close() = 0;
    // At least one audio capture and one audio output device.
    virtual bool audioCapable() = 0;
    // The login token the voice processes log in with (set by Connect).
    virtual void setToken(std::string_view token) = 0;
    // One Voicelink process for a voice port (host order) of the voice server (network order);
    // false when one already runs for the port or it cannot start.
    virtual bool startVoiceProcess(std::uint32_t serverIp, std::uint16_t port, std::uint32_t ownId) = 0;
    virtual void endVoiceProcesses() = 0;
    // The server named the voice target (network order): microphone capture starts; true when it runs.
    virtual bool startSending(std::uint32_t targetIp, std::uint16_t targetPort) = 0;
    // The graph stops; release also frees it (the server's stop does, leaving the room does not).
    virtual void stopSending(bool release) = 0;
    virtual void mute() = 0;
    virtual void unmute() = 0;
};

// A voice side without devices: the room works, nobody is heard and nothing is sent.
class SilentVoiceSide final : public VoiceSide {
public:
    bool open() override { return true; }
    void close() override {}
    bool audioCapable() override { return false; }
    void setToken(std::string_view) override {}
    bool startVoiceProcess(std::uint32_t, std::uint16_t, std::uint32_t) override { return false; }
    void endVoiceProcesses() override {}
    bool startSending(std::uint32_t, std::uint16_t) override { return false; }
    void stopSending(bool) override {}
    void mute() override {}
    void unmute() override {}
};

}  // namespace room
