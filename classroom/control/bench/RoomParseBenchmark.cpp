// Parsing the classroom stream as the receive thread does: 64 MiB of mixed frames (chat, state
// changes, 1000-member lists) taken in 64 KiB receives, beside a memcpy of the same bytes and a bare
// walk over the frame headers; and GetUserList's ordered list of 1000 members.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "RoomDispatch.h"
#include "RoomSession.h"

namespace {

using namespace room;

// The sink only counts, so event handling adds next to nothing to the measured parse; the total
// goes to DoNotOptimize, which keeps the work observable.
class CountingEvents final : public RoomEvents {
public:
    std::size_t count = 0;
    void raise(RoomEventCode, std::intptr_t) override { ++count; }
    void raiseMessage(std::int32_t, std::uint32_t, std::string_view) override { ++count; }
    void raiseTeacherText(std::string_view) override { ++count; }
};

// The payload is a 16-bit count at offset 6 and the records from offset 8. The count is narrowed
// to 16 bits, so members must not exceed 65535.
Bytes memberListFrame(std::size_t members) {
    Bytes frame = makeFrame(kMemberList, 2 + kRoomUserSize * members);
    writeU16(frame.data() + 6, static_cast<std::uint16_t>(members));
    for (std::size_t i = 0; i < members; ++i) {
        RoomUser user;
        user.id = static_cast<std::uint32_t>(i + 1);
        std::snprintf(user.name, sizeof user.name, "member%zu", i);
        // With 1000 members, 11 get role 1 and 77 a set state; only index 0 gets both, so the
        // ordered list has 87 records to move forward.
        user.role = i % 97 == 0 ? 1 : 0;
        user.state = i % 13 == 0 ? 1 : 0;
        writeRoomUser(user, frame.data() + 8 + kRoomUserSize * i);
    }
    return frame;
}

struct Stream {
    Bytes bytes;
    std::size_t frames = 0;
};

// Built on the first call and then shared, so the benchmarks run over the same bytes; the fixed
// seed repeats the frame order from run to run.
const Stream& mixedStream() {
    static const Stream stream = [] {
        Stream s;
        std::mt19937 random(7);
        const Bytes list = memberListFrame(1000);
        Bytes chat = makeFrame(kChat, 1 + 4 + 40);
        std::memset(chat.data() + 11, 'c', 39);
        Bytes state = makeFrame(kMemberState, 9);
        writeU32(state.data() + 6, 5);
        writeU32(state.data() + 10, 1);
        // The size is tested before a whole frame is appended, so the stream ends on a frame
        // boundary, at or slightly past 64 MiB.
        while (s.bytes.size() < (64u << 20)) {
            const unsigned pick = random() % 100;
            // By frame count this gives 1% lists (pick 0), 59% chats (1 to 59) and 40% state
            // changes (60 to 99).
            const Bytes& frame = pick == 0 ? list : pick < 60 ? chat : state;
            s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
            ++s.frames;
        }
        return s;
    }();
    return stream;
}

constexpr std::size_t kReceive = 64 * 1024;

void BM_ParseStream(benchmark::State& bench) {
    const Stream& stream = mixedStream();
    std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    SilentVoiceSide voice;
    for (auto _ : bench) {
        RoomState state;
        CountingEvents events;
        RoomDispatch dispatch(state, events, voice, [](const Bytes&) { return 1; });
        std::size_t fill = 0;
        for (std::size_t at = 0; at < stream.bytes.size(); at += kReceive) {
            const std::size_t take = std::min(kReceive, stream.bytes.size() - at);
            // New bytes go behind the unfinished frame of the last receive. This needs parse to
            // lower fill to what it left over, or the copy would run past the buffer.
            std::memcpy(buffer.data() + fill, stream.bytes.data() + at, take);
            fill += take;
            dispatch.parse(buffer.data(), fill, buffer.size());
        }
        benchmark::DoNotOptimize(events.count);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * stream.bytes.size()));
    bench.counters["frames/s"] = benchmark::Counter(static_cast<double>(stream.frames) * bench.iterations(),
                                                    benchmark::Counter::kIsRate);
}

void BM_MemcpyStream(benchmark::State& bench) {
    const Stream& stream = mixedStream();
    std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    for (auto _ : bench) {
        for (std::size_t at = 0; at < stream.bytes.size(); at += kReceive) {
            const std::size_t take = std::min(kReceive, stream.bytes.size() - at);
            std::memcpy(buffer.data(), stream.bytes.data() + at, take);
            // Nothing reads the copied bytes, so this barrier keeps the copies from being
            // optimised away.
            benchmark::ClobberMemory();
        }
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * stream.bytes.size()));
}

void BM_HeaderWalk(benchmark::State& bench) {
    const Stream& stream = mixedStream();
    for (auto _ : bench) {
        std::size_t frames = 0;
        // The length at offset 2 counts the header too, so adding it reaches the next frame. A
        // zero length would never advance; the stream holds only frames built above.
        for (std::size_t at = 0; at + kHeaderSize <= stream.bytes.size(); at += readU32(stream.bytes.data() + at + 2)) {
            ++frames;
        }
        benchmark::DoNotOptimize(frames);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * stream.bytes.size()));
}

void BM_UserList1000(benchmark::State& bench) {
    RoomState state;
    CountingEvents events;
    SilentVoiceSide voice;
    RoomDispatch dispatch(state, events, voice, [](const Bytes&) { return 1; });
    const Bytes list = memberListFrame(1000);
    dispatch.dispatch(list.data(), list.size());
    // Id 500 is index 499, with role and state 0, so the own record has to be fetched from the
    // middle of the list.
    state.setOwnId(500);
    for (auto _ : bench) benchmark::DoNotOptimize(state.buildOrderedList());
}

}  // namespace

BENCHMARK(BM_ParseStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserList1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
