// The C layer: the exports' own checks, in-process, and the library's export table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/Quvphone.h"
#include "engine/QuvphoneInternal.h"

namespace {

// Init refuses a null callback, so tests that don't look at events or sends still have to pass
// these two.
void ignoreEvent(std::uint32_t, std::uintptr_t, std::uintptr_t, void*) {}
void ignoreSend(const char*, std::uint32_t, void*) {}

// The text is 10 characters, so 11 bytes are the least that hold it with its terminator. With 10
// the call returns 0 and empties the buffer: neither a cut-off version nor the old "untouched" is
// left for the caller to read.
TEST(QuvphoneApi, ProductVersionNeedsRoomForItsTerminator) {
    struct Case {
        int capacity;
        int result;
        const char* text;
    } cases[] = {{10, 0, ""}, {11, 1, "0, 9, 1, 1"}, {64, 1, "0, 9, 1, 1"}, {1, 0, ""}};
    for (const Case& c : cases) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "untouched");
        EXPECT_EQ(QVSP_GetProductVersion(buffer, c.capacity), c.result) << c.capacity;
        EXPECT_STREQ(buffer, c.text) << c.capacity;
    }
}

TEST(QuvphoneApi, CallExportsRefuseBeforeInitAndFixedAnswers) {
    // The engine behind these exports is one per process, so it is stopped first to make the
    // refusals independent of test order.
    QVSP_Uninit();
    const IFilters_t filters{"", "", nullptr, nullptr};
    EXPECT_EQ(QVSP_StartCall("Bob", "8002", &filters, 0), 0);
    EXPECT_EQ(QVSP_StopCall(), 0);
    EXPECT_EQ(QVSP_IsInIdle(), 1u);
    EXPECT_EQ(QVSP_GetCurPlayVolume(0, 100), 10);
    EXPECT_EQ(QVSP_GetCurRecVolume(0, 100), 10);
    EXPECT_EQ(QVSP_SetVideoWindow(nullptr), 0);
    EXPECT_EQ(QVSP_ActiveCard("a", "b"), 0);
    // Not every export refuses while stopped: this one answers 1, and both volume getters above
    // answer 10 on a 0 to 100 scale.
    EXPECT_EQ(QVSP_StartVideo(), 1);
    EXPECT_EQ(QVSP_Init(nullptr, ignoreSend, nullptr, 2, nullptr), 0);
}

// Volumes given on the caller's own scale are mapped to the channel's: playback runs from -10000
// to 0, so 50 of 0..100 lands halfway at -5000, while the microphone takes the plain fraction 0.5.
TEST(QuvphoneApi, VolumesAndKeysReachTheAudioChannel) {
    ASSERT_EQ(QVSP_Init(ignoreEvent, ignoreSend, nullptr, 2, nullptr), 1);
    sipphone::AudioChannel& audio = sipphone::quvphoneAudioChannel();
    EXPECT_NE(sipphone::quvphoneMediaPorts().rtpPort(), 0) << "the engine's RTP port is bound";
    struct Case {
        std::uint16_t value;
        int volume;
    } cases[] = {{50, -5000}, {0, -10000}, {100, 0}};
    for (const Case& c : cases) {
        QVSP_SetCurPlayVolume(c.value, 0, 100);
        EXPECT_EQ(audio.playbackHolder().volume(), c.volume) << c.value;
    }
    QVSP_SetCurRecVolume(50, 0, 100);
    EXPECT_DOUBLE_EQ(audio.captureHolder().micVolume(), 0.5);
    QVSP_SendDTMF(5);
    EXPECT_EQ(audio.tonesWaiting(), 0) << "no call's audio: the key is dropped";
    QVSP_Uninit();
    EXPECT_EQ(sipphone::quvphoneMediaPorts().rtpPort(), 0) << "uninit closes the ports";
    // The SOCKS5 block reaches the media side: a proxy that cannot be reached (port 0) fails the start.
    std::uint8_t block[536] = {};
    // Only the address at the start of the block is filled in. The rest stays zero, which is where
    // port 0 comes from.
    std::snprintf(reinterpret_cast<char*>(block), 16, "127.0.0.1");
    EXPECT_EQ(QVSP_Init(ignoreEvent, ignoreSend, nullptr, 2, block), 0);
    // A failed start must leave no RTP port bound, just as after Uninit.
    EXPECT_EQ(sipphone::quvphoneMediaPorts().rtpPort(), 0);
    QVSP_Uninit();
}

TEST(QuvphoneApi, TheLibraryExportsExactlyTheQvspFunctions) {
    const char* folder = std::getenv("QEL_PROGRAM_DIR");
    ASSERT_TRUE(folder);
    // Error output is merged into the pipe, so the read loop drains both streams.
    const std::string command = "nm -D --defined-only '" + std::string(folder) + "/Quvphone.dll' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // Each symbol line ends in a kind letter, a blank and the name. In "0000000000001a2b T
        // QVSP_Init" the last blank is at 18, so the kind is the character at 17 and the name
        // starts at 19.
        const std::size_t blank = text.rfind(' ');
        const std::string kind = blank >= 2 ? text.substr(blank - 1, 1) : "";
        // These letters cover defined code, data and weak symbols. Other kinds, such as A for
        // absolute symbols, are not collected and so cannot fail the comparison.
        if (kind == "T" || kind == "D" || kind == "B" || kind == "W" || kind == "R" || kind == "V")
            names.insert(text.substr(blank + 1));
    }
    // The exit status shows whether the command itself worked, apart from what it printed.
    EXPECT_EQ(::pclose(pipe), 0);
    const std::set<std::string> expected = {
        "QVSP_Init", "QVSP_Uninit", "QVSP_SetAccount", "QVSP_SetPassword", "QVSP_UpdateDirection",
        "QVSP_StartCall", "QVSP_StopCall", "QVSP_ForceToIdle", "QVSP_IsInIdle", "QVSP_GetPeerPhoneNumber",
        "QVSP_GetLastError", "QVSP_SendDTMF", "QVSP_ComeinNetworkData", "QVSP_SetCommandSendOneTime",
        "QVSP_SetCurRecVolume", "QVSP_SetCurPlayVolume", "QVSP_GetCurRecVolume", "QVSP_GetCurPlayVolume",
        "QVSP_GetProductVersion", "QVSP_AcceptCall", "QVSP_GiveupCall", "QVSP_RejectVideoApply",
        "QVSP_SetValume", "QVSP_StopVideo", "QVSP_SetVideoWindow", "QVSP_ActiveCard", "QVSP_StartVideo"};
    // Comparing whole sets catches a missing export as well as an extra one. The count guards the
    // list above: a name entered twice would collapse in the set and leave fewer than 27.
    EXPECT_EQ(expected.size(), 27u);
    EXPECT_EQ(names, expected);
}

}  // namespace
