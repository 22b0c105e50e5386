// Any sequence of datagrams into the voice client, each from the voice server or from another
// sender, with the clock moving between them. Voice is played only after an accepted login, only from
// the server, and always as 320 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VoiceClient.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        platform::useManualClock(0);
        return true;
    }();
    (void)once;
    media::NetSocket socket(media::Variant::Voicelink);  // never opened: what is due is sent nowhere
    const media::NetAddress server = media::NetAddress::fromText("127.0.0.1", 7001);
    const media::NetAddress other = media::NetAddress::fromText("127.0.0.1", 7002);
    bool started = false;
    voice::VoiceClient client(socket, server, 42, "token",
                              voice::VoiceClient::Player{[&] { started = true; },
                                                         [&](const std::uint8_t*, int length) {
                                                             if (!started || length != 320) std::abort();
                                                         }});
    // Records: one flag byte (bit 0: from another sender; bits 1..7: seconds the clock moves first),
    // one length byte, then that many bytes (fewer at the end of the input).
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t flags = data[at];
        std::size_t length = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        platform::advanceManualClock(static_cast<std::int64_t>(flags >> 1) * 1000);
        const std::uint64_t before = client.framesPlayed();
        client.sendDue();
        client.handle(data + at, length, (flags & 1) != 0 ? other : server);
        if ((flags & 1) != 0 && client.framesPlayed() != before) std::abort();
        at += length;
    }
    platform::clearRecordedMessageBoxes();
    return 0;
}
