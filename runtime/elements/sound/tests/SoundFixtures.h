#pragma once
// WAVE images built in the tests: a canonical 44-byte header and its data, or any list of chunks.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace soundtest {

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A chunk with its id, size and bytes, padded to an even size.
inline std::vector<std::uint8_t> chunk(const char* id, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out(id, id + 4);
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (bytes.size() % 2 != 0) out.push_back(0);
    return out;
}

inline std::vector<std::uint8_t> riff(const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A PCM WAVE: "fmt " at 12 (its fields from 20), "data" at 36, samples from 44.
inline std::vector<std::uint8_t> wave(int channels, int rate, int bits, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> fmt;
    const int align = channels * bits / 8;
    put16(fmt, 1);
    put16(fmt, static_cast<std::uint32_t>(channels));
    put32(fmt, static_cast<std::uint32_t>(rate));
    put32(fmt, static_cast<std::uint32_t>(rate * align));
    put16(fmt, static_cast<std::uint32_t>(align));
    put16(fmt, static_cast<std::uint32_t>(bits));
    return riff({chunk("fmt ", fmt), chunk("data", data)});
}

// Stereo 16-bit frames of a fixed pattern, as bytes.
inline std::vector<std::uint8_t> samples16(int frames, int seed) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames * 2; ++i) {
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>((i * 7919 + seed * 104729) % 50000 - 25000)));
    }
    return out;
}

}  // namespace soundtest
