// MIDI from outside bytes: our reader, then the synthesizer for what it accepts, both bounded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "elements/sound/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MidiSong song;
    if (!readMidiFile(data, size, &song, 20000)) return 0;
    std::vector<std::int16_t> samples;
    renderMidi(song, 22050, 22050 * 2, &samples);
    return 0;
}
