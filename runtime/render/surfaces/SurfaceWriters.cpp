// saveBmp, writeBmp and SaveJPEG of the memory surfaces.
#include "render/surfaces/SurfaceWriters.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "render/surfaces/MemGraph.h"

namespace {

std::atomic<JpegWriter> jpegWriter{nullptr};

void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putU16(out, v & 0xFFFFu);
    putU16(out, v >> 16);
}

// Writes the bytes to a temporary file beside the target and renames it over the target, so that a
// failed write never leaves a cut-short file under the target's name.
bool writeWhole(const char* path, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path target = platform::resolve(path);
    std::filesystem::path temporary = target;
    temporary += ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    std::error_code error;
    if (written && closed) {
        std::filesystem::rename(temporary, target, error);
        if (!error) return true;
    }
    std::filesystem::remove(temporary, error);
    return false;
}

}  // namespace

void setJpegWriter(JpegWriter writer) { jpegWriter.store(writer); }

int MemGraph::saveBmp(const char* path, int x, int y, int w, int h) {
    if (!pixels_ || !path) return 0;
    if (w < 0) w = width_;
    if (h < 0) h = height_;
    if (w < 1 || h < 1 || !std::strstr(path, ".bmp")) return 0;
    return writeBmp(path, x, y, w, h);
}

int MemGraph::writeBmp(const char* path, int x, int y, int w, int h) {
    if (!path || !pixels_) return 0;
    // The area ends inside the surface; the width becomes a multiple of 16, so rows need no filler.
    // An area starting outside the surface is never wider or taller than the surface.
    w = static_cast<int>(std::min<long long>({w, static_cast<long long>(width_) - x, width_}));
    h = static_cast<int>(std::min<long long>({h, static_cast<long long>(height_) - y, height_}));
    w &= ~15;
    if (w < 1 || h < 1) return 0;

    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h) * 3u;
    std::vector<std::uint8_t> file;
    file.reserve(54u + pixelBytes);
    file.push_back('B');
    file.push_back('M');
    putU32(file, 54u + pixelBytes);
    putU32(file, 0);
    putU32(file, 54);
    putU32(file, 40);
    putU32(file, static_cast<std::uint32_t>(w));
    putU32(file, static_cast<std::uint32_t>(h));
    putU16(file, 1);
    putU16(file, 24);
    for (int i = 0; i < 6; ++i) putU32(file, 0);

    int keyed = 0, others = 0;
    for (int row = h - 1; row >= 0; --row) {
        for (int column = 0; column < w; ++column) {
            int transparency = 0;
            int value = getPixel(0, x + column, y + row, nullptr, nullptr, nullptr, 0, &transparency);
            if (value < 0) {
                ++keyed;
            } else {
                ++others;
            }
            if (value < 0 || transparency > 10) {
                value = 0xF81F;
                transparency = 0;
            }
            const unsigned p = static_cast<unsigned>(value);
            const unsigned share = static_cast<unsigned>(64 - transparency);
            file.push_back(static_cast<std::uint8_t>((p & 31u) * 8u * share / 64u));
            file.push_back(static_cast<std::uint8_t>(((p >> 3) & 0xF8u) * share / 64u));
            file.push_back(static_cast<std::uint8_t>(((p >> 8) & 0xF8u) * share / 64u));
        }
    }
    // Pictures with next to nothing visible are not written, and then nothing is reported written.
    if (others <= 8) return 0;
    if (!writeWhole(path, file)) return 0;
    return keyed > 0 ? -others : others;
}

int MemGraph::SaveJPEG(const char* path) {
    const JpegWriter writer = jpegWriter.load();
    if (!writer || !path || !pixels_ || packed_ == 1) return 0;
    return writer(path, pixels_, width_, height_);
}
