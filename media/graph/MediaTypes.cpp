/*
 * Turns result codes into texts and builds, serializes and compares the PCM formats that pins
 * agree on. WaveFormat::pcm derives the dependent fields, waveType wraps the result in a
 * MediaType, and matchesWave is the test a pin can apply to a type offered to it. toBytes and
 * fromBytes use the same offsets and must change together.
 */
#include "graph/MediaTypes.h"

#include <cstdio>

namespace media {

std::string resultText(HRESULT result) {
    struct Row {
        HRESULT code;
        const char* text;
    };
    // Success codes have no row, so S_OK falls through to the unknown text below.
    static constexpr Row rows[] = {
        {kTypeNotAccepted, "This media type is not accepted."},
        {kNotConnected, "The operation cannot be performed because the pins are not connected."},
        {kAlreadyConnected, "The operation cannot be performed because the pins are already connected."},
        {kNoAcceptableTypes, "No combination of media types was found in which these pins can connect."},
        {kSizeNotSet, "Cannot allocate a sample when the allocator is not active."},
        {kNotCommitted, "Cannot allocate a sample when the allocator is not active."},
        {kNoAudioHardware, "Cannot play back the audio stream: no audio hardware is available, or the hardware is not responding."},
        {kWrongState, "The operation could not be performed because the filter is in the wrong state."},
        {kNotImplemented, "Not implemented"},
        {kPointer, "Invalid pointer"},
        {E_FAIL, "Unspecified error"},
        {E_OUTOFMEMORY, "Ran out of memory"},
        {E_INVALIDARG, "The parameter is incorrect."},
    };
    for (const Row& row : rows) {
        if (row.code == result) return row.text;
    }
    char text[40];
    // The width of 2 pads with a space, not a zero: code 5 gives "0x 5", while 0x80070005 is
    // printed in full. The longest result takes 26 bytes with its terminator.
    std::snprintf(text, sizeof text, "Unknown Error: 0x%2x", static_cast<unsigned>(result));
    return text;
}

WaveFormat WaveFormat::pcm(int channels, int rate, int bits) {
    WaveFormat format;
    format.channels = static_cast<std::uint16_t>(channels);
    format.samplesPerSecond = static_cast<std::uint32_t>(rate);
    format.bitsPerSample = static_cast<std::uint16_t>(bits);
    // Bytes of one frame across all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4, and at
    // 44100 frames per second the next line gives 176400.
    format.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    format.averageBytesPerSecond = format.samplesPerSecond * format.blockAlign;
    return format;
}

// Written by shifts instead of copying the struct, so neither the host's byte order nor padding
// can alter the 18 bytes. A rate of 8000 (0x1F40) is stored as 40 1F 00 00.
std::array<std::uint8_t, WaveFormat::kSize> WaveFormat::toBytes() const {
    std::array<std::uint8_t, kSize> bytes{};
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put16(0, formatTag);
    put16(2, channels);
    put32(4, samplesPerSecond);
    put32(8, averageBytesPerSecond);
    put16(12, blockAlign);
    put16(14, bitsPerSample);
    put16(16, extraSize);
    return bytes;
}

// The array reference makes the compiler insist on exactly 18 bytes. Values are taken as they
// stand: blockAlign and averageBytesPerSecond are not recomputed from the other fields.
WaveFormat WaveFormat::fromBytes(const std::uint8_t (&bytes)[kSize]) {
    auto get16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    // Each byte is widened to unsigned before its shift; otherwise a top byte of 0x80 or more
    // would be shifted into the sign bit of an int.
    auto get32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    WaveFormat format;
    format.formatTag = get16(0);
    format.channels = get16(2);
    format.samplesPerSecond = get32(4);
    format.averageBytesPerSecond = get32(8);
    format.blockAlign = get16(12);
    format.bitsPerSample = get16(14);
    format.extraSize = get16(16);
    return format;
}

MediaType waveType(int channels, int rate, int bits) {
    MediaType type;
    type.wave = WaveFormat::pcm(channels, rate, bits);
    return type;
}

// blockAlign, averageBytesPerSecond and extraSize are not compared, so a type that differs only in
// those still matches.
bool matchesWave(const MediaType& type, int channels, int rate, int bits) {
    return type.major == MajorType::Audio && type.subtype == SubType::Pcm &&
           type.formatType == FormatType::WaveFormatEx && type.wave.formatTag == 1 &&
           type.wave.channels == channels && type.wave.samplesPerSecond == static_cast<std::uint32_t>(rate) &&
           type.wave.bitsPerSample == bits;
}

}  // namespace media
