// Frame parsing and dispatch over one room state: any bytes from the server, cut into receives at any
// places. The first byte chooses how the rest is cut; events are checked for what they carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RoomDispatch.h"

namespace {

class CheckingEvents final : public room::RoomEvents {
public:
    void raise(room::RoomEventCode, std::intptr_t) override {}
    void raiseMessage(std::int32_t, std::uint32_t, std::string_view text) override { touch(text); }
    void raiseTeacherText(std::string_view text) override { touch(text); }

private:
    static void touch(std::string_view text) {
        // Every byte of a text handed on must be readable (the sanitizer watches).
        volatile unsigned sum = 0;
        for (char c : text) sum = sum + static_cast<unsigned char>(c);
    }
};

class AnyVoice final : public room::VoiceSide {
public:
    bool open() override { return true; }
    void close() override {}
    bool audioCapable() override { return true; }
    void setToken(std::string_view) override {}
    bool startVoiceProcess(std::uint32_t, std::uint16_t, std::uint32_t) override { return true; }
    void endVoiceProcesses() override {}
    bool startSending(std::uint32_t, std::uint16_t) override { return true; }
    void stopSending(bool) override {}
    void mute() override {}
    void unmute() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 64;  // bytes per receive
    ++data;
    --size;
    room::RoomState state;
    state.setOwnId(1);
    CheckingEvents events;
    AnyVoice voice;
    room::RoomDispatch dispatch(state, events, voice, [](const room::Bytes& frame) {
        if (frame.size() < room::kHeaderSize) std::abort();
        return 1;
    });
    // A small receive buffer, so that lengths beyond it are met often.
    constexpr std::size_t kCapacity = 4096;
    std::vector<std::uint8_t> buffer(kCapacity);
    std::size_t fill = 0;
    for (std::size_t at = 0; at < size;) {
        const std::size_t take = std::min({step, size - at, kCapacity - fill});
        if (take == 0) break;  // a full buffer: the connection would be dropped
        std::memcpy(buffer.data() + fill, data + at, take);
        fill += take;
        at += take;
        if (dispatch.parse(buffer.data(), fill, kCapacity) == room::RoomDispatch::Parse::BadLength) {
            if (fill != 0) std::abort();
            break;
        }
        if (fill > kCapacity) std::abort();
    }
    for (const room::RoomUser* const* entry = state.buildOrderedList(); *entry != nullptr; ++entry) {
        if (room::userName(**entry).size() > room::kNameSize) std::abort();
    }
    return 0;
}
