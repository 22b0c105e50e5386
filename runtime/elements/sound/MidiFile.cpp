/*
 * Turns a Standard MIDI File into channel messages stamped in microseconds, and those into
 * interleaved stereo 16-bit samples. readMidiFile gathers the messages and tempo changes of the
 * tracks into one list, sorts it by tick and converts ticks to time. renderMidi walks the result,
 * rendering sound up to each message before sending it. One FluidSynth instance, built on first
 * use, serves the whole process; its mutex must be held from setup to the end of a rendering,
 * since a song's notes and controllers live in it.
 */
#include "elements/sound/MidiFile.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "core/system/System.h"
#include "platform/paths.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A variable-length number of at most four bytes, within end.
bool readNumber(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t* value) {
    *value = 0;
    // Each byte adds seven bits, and a set high bit means more follow: 81 48 is 1 * 128 + 72 =
    // 200. A fourth byte with the high bit still set is refused, which keeps values within 28
    // bits.
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const std::uint8_t byte = *p++;
        *value = (*value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

struct TickEvent {
    std::uint64_t tick;
    std::uint32_t order;  // track and place, so that equal ticks keep file order
    std::uint32_t tempo;  // not 0: a tempo change in microseconds a quarter note
    std::uint8_t status, data1, data2;
};

}  // namespace

// song is cleared first, but a failure while times are computed can leave some events in it, so
// its contents count only after true.
bool readMidiFile(const std::uint8_t* data, std::size_t size, MidiSong* song, std::size_t maxEvents) {
    song->events.clear();
    song->durationUs = 0;
    if (data == nullptr || size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
    const std::uint32_t headerLength = be32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) return false;
    const std::uint16_t tracks = static_cast<std::uint16_t>(data[10] << 8 | data[11]);
    const std::uint16_t division = static_cast<std::uint16_t>(data[12] << 8 | data[13]);
    double usPerTickAtTempo = 0;  // for SMPTE time: fixed microseconds a tick
    std::uint32_t ticksPerQuarter = 0;
    if ((division & 0x8000) != 0) {
        // The high byte holds the frame rate negated: 0xE728 gives 25 frames of 40 ticks, so 1000
        // microseconds a tick.
        const int framesPerSecond = -static_cast<std::int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (framesPerSecond <= 0 || ticksPerFrame == 0) return false;
        usPerTickAtTempo = 1e6 / (framesPerSecond * ticksPerFrame);
    } else {
        ticksPerQuarter = division;
        if (ticksPerQuarter == 0) return false;
    }

    std::vector<TickEvent> events;
    std::uint64_t lastTick = 0;
    // at does not pass size, because each step is checked before it is added; the unsigned
    // subtractions size - at depend on this.
    std::size_t at = 8 + headerLength;
    std::uint32_t order = 0;
    for (std::uint16_t track = 0; track < tracks; ++track) {
        // Chunks other than tracks are skipped.
        for (;;) {
            if (size - at < 8) return false;
            if (std::memcmp(data + at, "MTrk", 4) == 0) break;
            const std::uint32_t length = be32(data + at + 4);
            if (length > size - at - 8) return false;
            at += 8 + static_cast<std::size_t>(length);
        }
        const std::uint32_t length = be32(data + at + 4);
        if (length > size - at - 8) return false;  // a short track
        const std::uint8_t* p = data + at + 8;
        const std::uint8_t* end = p + length;
        at += 8 + static_cast<std::size_t>(length);
        std::uint64_t tick = 0;
        std::uint8_t running = 0;
        bool ended = false;
        while (p < end && !ended) {
            std::uint32_t delta = 0;
            if (!readNumber(p, end, &delta)) return false;
            tick += delta;
            if (p >= end) return false;
            std::uint8_t status = *p;
            // Running status: a byte below 0x80 is already data of a message that repeats the last
            // channel status, so p stays on it. Meta and sysex events clear running, after which
            // such a byte is refused.
            if (status < 0x80) {
                if (running == 0) return false;
                status = running;
            } else {
                ++p;
            }
            TickEvent event{tick, order++, 0, status, 0, 0};
            if (status == 0xFF) {
                if (p >= end) return false;
                const std::uint8_t type = *p++;
                std::uint32_t metaLength = 0;
                if (!readNumber(p, end, &metaLength) || metaLength > static_cast<std::size_t>(end - p)) return false;
                if (type == 0x51 && metaLength == 3) {
                    // The bytes 07 A1 20 are 500000 microseconds a quarter note. Zero is raised to
                    // 1 because tempo 0 marks an ordinary message in TickEvent.
                    event.tempo = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
                    events.push_back(event);
                }
                if (type == 0x2F) ended = true;
                p += metaLength;
                running = 0;
            } else if (status == 0xF0 || status == 0xF7) {
                std::uint32_t sysexLength = 0;
                if (!readNumber(p, end, &sysexLength) || sysexLength > static_cast<std::size_t>(end - p)) {
                    return false;
                }
                p += sysexLength;
                running = 0;
            } else if (status >= 0xF0) {
                return false;  // real-time and common messages do not belong in a file
            } else {
                const int count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                if (end - p < count) return false;
                event.data1 = p[0] & 0x7F;
                event.data2 = count == 2 ? (p[1] & 0x7F) : 0;
                p += count;
                running = status;
                events.push_back(event);
            }
            if (events.size() > maxEvents) return false;
        }
        // Takes in events that are not stored, so silence before an end-of-track mark is part of
        // the duration.
        lastTick = std::max(lastTick, tick);
    }
    // Merges the tracks. On equal ticks the earlier track goes first and each track keeps its own
    // sequence, so a program change still precedes the note written after it.
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    // Ticks to time by the tempo map (120 beats a minute until the first tempo change).
    double us = 0;
    std::uint64_t tick = 0;
    double usPerTick = ticksPerQuarter != 0 ? 500000.0 / ticksPerQuarter : usPerTickAtTempo;
    // Below 2^53, where a double still holds whole microseconds exactly, and well inside the int64
    // range of the casts.
    const double limit = 9.0e15;
    for (const TickEvent& event : events) {
        // Elapsed ticks are charged at the old tempo before a tempo event changes it. With 480
        // ticks a quarter, tick 960 falls at 1000000 microseconds; after a change to 250000 there,
        // tick 1440 falls at 1250000. The sum stays a double, so cutting each event's time to
        // whole microseconds does not add up.
        us += static_cast<double>(event.tick - tick) * usPerTick;
        tick = event.tick;
        if (us > limit) return false;
        if (event.tempo != 0) {
            if (ticksPerQuarter != 0) usPerTick = static_cast<double>(event.tempo) / ticksPerQuarter;
            continue;
        }
        song->events.push_back(MidiEvent{static_cast<std::int64_t>(us), event.status, event.data1, event.data2});
    }
    us += static_cast<double>(lastTick - tick) * usPerTick;
    if (us > limit) return false;
    song->durationUs = static_cast<std::int64_t>(us + 0.5);
    return true;
}

namespace {

struct Synthesizer {
    std::mutex mutex;
    bool tried = false;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int rate = 0;
};

Synthesizer& synthesizer() {
    static Synthesizer* one = new Synthesizer();  // kept for the whole run, as the font is loaded once
    return *one;
}

std::string soundFontPath() {
    // The variable wins without a check that its file exists; a wrong path shows up when ready
    // loads the font.
    if (const char* named = std::getenv("QEL_MIDI_SOUNDFONT")) return named;
    for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                             "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        if (platform::exists(path)) return path;
    }
    return std::string();
}

bool ready(Synthesizer& s, int rate) {
    if (s.synth != nullptr && s.rate == rate) return true;
    // Setup is attempted once. After a failure, or for a rate other than the first, later calls
    // return false without loading the font again.
    if (s.tried) return false;
    s.tried = true;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    const std::string font = soundFontPath();
    s.settings = new_fluid_settings();
    if (s.settings == nullptr || font.empty()) {
        System::Print("no MIDI sound font: MIDI files are not played");
        return false;
    }
    fluid_settings_setnum(s.settings, "synth.sample-rate", rate);
    // renderMidi holds the mutex around each use of the synthesizer, so the library's own locking
    // is turned off. Any new caller must hold that mutex too.
    fluid_settings_setint(s.settings, "synth.threadsafe-api", 0);
    s.synth = new_fluid_synth(s.settings);
    if (s.synth == nullptr || fluid_synth_sfload(s.synth, font.c_str(), 1) == FLUID_FAILED) {
        System::Print("MIDI sound font [%s] cannot be loaded", font.c_str());
        if (s.synth != nullptr) delete_fluid_synth(s.synth);
        s.synth = nullptr;
        return false;
    }
    s.rate = rate;
    return true;
}

void send(fluid_synth_t* synth, const MidiEvent& event) {
    const int channel = event.status & 0x0F;
    switch (event.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, event.data1); break;
    case 0x90:
        // A note-on with velocity 0 is a note-off by the MIDI standard.
        if (event.data2 == 0) {
            fluid_synth_noteoff(synth, channel, event.data1);
        } else {
            fluid_synth_noteon(synth, channel, event.data1, event.data2);
        }
        break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, event.data1, event.data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, event.data1, event.data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, event.data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, event.data1); break;
    // The low seven bits come first: data bytes 00 40 give 8192, the centre.
    case 0xE0: fluid_synth_pitch_bend(synth, channel, event.data1 | event.data2 << 7); break;
    default: break;
    }
}

}  // namespace

bool renderMidi(const MidiSong& song, int rate, std::size_t maxFrames, std::vector<std::int16_t>* out) {
    Synthesizer& s = synthesizer();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (rate <= 0 || !ready(s, rate)) return false;
    fluid_synth_system_reset(s.synth);
    // For 2000000 microseconds at 22050 Hz this is 44100 frames, so out gets 88200 samples.
    const std::size_t total = std::min<std::size_t>(
        maxFrames, static_cast<std::size_t>(static_cast<double>(song.durationUs) * rate / 1e6 + 0.5));
    out->assign(total * 2, 0);
    std::size_t written = 0;
    auto renderTo = [&](std::size_t frame) {
        frame = std::min(frame, total);
        while (written < frame) {
            const int n = static_cast<int>(std::min<std::size_t>(frame - written, 4096));
            // Left and right go into the same array one sample apart with a step of 2, which
            // interleaves them.
            fluid_synth_write_s16(s.synth, n, out->data(), static_cast<int>(written * 2), 2, out->data(),
                                  static_cast<int>(written * 2 + 1), 2);
            written += static_cast<std::size_t>(n);
        }
    };
    for (const MidiEvent& event : song.events) {
        // Sound before the event is rendered first, so that the event acts from its own time on:
        // 500000 microseconds at 22050 Hz is frame 11025.
        renderTo(static_cast<std::size_t>(static_cast<double>(event.timeUs) * rate / 1e6 + 0.5));
        if (written >= total) break;
        send(s.synth, event);
    }
    renderTo(total);
    // Notes off, then the effects' tails played out, so that the next file starts from silence.
    fluid_synth_system_reset(s.synth);
    std::int16_t tail[2 * 1024];
    // The bound stops a tail that does not settle within one step of zero: at most 400 * 1024
    // frames, about 18.6 s at 22050 Hz, are rendered and thrown away.
    for (int block = 0; block < 400; ++block) {
        fluid_synth_write_s16(s.synth, 1024, tail, 0, 2, tail, 1, 2);
        if (std::all_of(std::begin(tail), std::end(tail), [](std::int16_t v) { return v >= -1 && v <= 1; })) break;
    }
    return true;
}
