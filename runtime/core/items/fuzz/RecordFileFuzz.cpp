// Plays arbitrary bytes as a record file: every item the player hands out must be whole, and the
// replay must end (a damaged or cut file stops it) without reading outside what the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/items/Record.h"

namespace {

class CheckingChannel : public RecordChannel {
public:
    using RecordChannel::RecordChannel;
    void OnData(const char* data, int length, std::int64_t) override {
        if (length < 0 || length > 0xFFFF || (length > 0 && !data)) std::abort();
        volatile char sum = 0;
        for (int i = 0; i < length; ++i) sum = static_cast<char>(sum + data[i]);  // every byte readable
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/qel_record_fuzz_" + std::to_string(getpid()) + ".rec";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    auto* file = new RecordFile();
    if (!file->openRead(path.c_str())) {
        file->release();
        return 0;
    }
    Recorder recorder;
    recorder.setChannelMaker([](std::uint16_t value, const std::string& name) -> RecordChannel* {
        return new CheckingChannel(value, name);
    });
    recorder.startPlaying(file, 0);
    // Items can only move forward through the file: as many steps as bytes end any replay.
    for (std::size_t i = 0; i <= size && recorder.state() == Recorder::PLAYING; ++i) {
        recorder.step(INT64_MAX);  // every time mark is due
    }
    if (recorder.state() != Recorder::IDLE) std::abort();
    return 0;
}
