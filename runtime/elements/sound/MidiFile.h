#pragma once
// Standard MIDI files: a reader that checks every chunk, event and length against the bytes present
// and gives the channel events in time order with the file's duration from its tempo map; and their
// rendering to 16-bit stereo PCM by a General MIDI synthesizer with no audio driver.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Qel2Export.h"

struct MidiEvent {
    std::int64_t timeUs = 0;  // from the start, by the tempo map
    std::uint8_t status = 0;  // 0x80..0xEF
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

struct MidiSong {
    std::vector<MidiEvent> events;  // in time order
    std::int64_t durationUs = 0;    // the time of the last event of any track (end of track included)
};

// False for anything that is not a whole standard MIDI file: no "MThd", a chunk or event running
// past the end, a running status with no status before it, a number of more than four bytes, a
// division of 0, more events than maxEvents.
QEL2_API bool readMidiFile(const std::uint8_t* data, std::size_t size, MidiSong* song,
                           std::size_t maxEvents = 1000000);

// Renders the song at rate (stereo 16-bit) for its duration, at most maxFrames frames. False when no
// synthesizer or sound font could be had (the font is QEL_MIDI_SOUNDFONT, else the system's General
// MIDI font), loaded once for the process.
QEL2_API bool renderMidi(const MidiSong& song, int rate, std::size_t maxFrames, std::vector<std::int16_t>* out);
