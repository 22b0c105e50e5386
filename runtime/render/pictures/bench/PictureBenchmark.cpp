// Our JPEG and GIF decoders beside Debian's libjpeg-turbo and giflib, on the same files made in memory
// at start: a 1024 x 768 picture with smooth areas and fine detail, as a 4:2:0 JPEG of quality 85 and
// as a 256-colour GIF. Each reference ends in the same RGB565 pixels ours give.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>

#include "render/pictures/GifDecoder.h"
#include "render/pictures/JpegDecoder.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

std::vector<unsigned char> sourceRgb() {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
            p[0] = static_cast<unsigned char>(128 + 127 * std::sin(x * 0.013 + y * 0.007));
            p[1] = static_cast<unsigned char>((x * y / 64) & 0xFF);
            p[2] = static_cast<unsigned char>(((x / 8 + y / 8) % 2) ? 200 : 40);
        }
    }
    return rgb;
}

const std::string& jpegFile() {
    static const std::string file = [] {
        const auto rgb = sourceRgb();
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = kWidth;
        info.image_height = kHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 85, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + static_cast<std::size_t>(info.next_scanline) * kWidth * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::string bytes(reinterpret_cast<char*>(out), size);
        std::free(out);
        return bytes;
    }();
    return file;
}

int appendToString(GifFileType* gif, const GifByteType* data, int count) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    return count;
}

const std::string& gifFile() {
    static const std::string file = [] {
        const auto rgb = sourceRgb();
        // A 3-3-2 palette and each pixel's nearest entry by top bits.
        GifColorType colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>((i >> 5) * 36), static_cast<GifByteType>(((i >> 2) & 7) * 36), static_cast<GifByteType>((i & 3) * 85)};
        std::string bytes;
        int error = 0;
        GifFileType* gif = EGifOpen(&bytes, appendToString, &error);
        ColorMapObject* map = GifMakeMapObject(256, colours);
        EGifSetGifVersion(gif, true);
        EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
        std::vector<GifPixelType> line(kWidth);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* p = rgb.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((p[0] / 32) << 5 | (p[1] / 32) << 2 | (p[2] / 64));
            }
            EGifPutLine(gif, line.data(), kWidth);
        }
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        return bytes;
    }();
    return file;
}

void OurJpegTo565(benchmark::State& state) {
    const std::string& file = jpegFile();
    for (auto _ : state) {
        auto picture = pictures::decodeJpeg(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        if (!picture.ok()) state.SkipWithError(picture.error.c_str());
        benchmark::DoNotOptimize(picture.pixels.get());
    }
}

// ISLOW transform, replicating upsampling (ours), straight to RGB565 without dithering.
void LibjpegTurboTo565(benchmark::State& state) {
    const std::string& file = jpegFile();
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), file.size());
        jpeg_read_header(&info, TRUE);
        info.dct_method = JDCT_ISLOW;
        info.do_fancy_upsampling = FALSE;
        info.out_color_space = JCS_RGB565;
        info.dither_mode = JDITHER_NONE;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(info.output_scanline) * kWidth);
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void OurGifTo565(benchmark::State& state) {
    const std::string& file = gifFile();
    for (auto _ : state) {
        auto gif = pictures::decodeGif(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        if (!gif.ok()) state.SkipWithError(gif.error.c_str());
        benchmark::DoNotOptimize(gif.frames.data());
    }
}

struct Reader {
    const std::string* file;
    std::size_t at;
};
int readFromString(GifFileType* gif, GifByteType* into, int count) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), r->file->size() - r->at);
    std::memcpy(into, r->file->data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

// giflib's whole-file read, then the palette lookup into RGB565 that our reader does.
void GiflibTo565(benchmark::State& state) {
    const std::string& file = gifFile();
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        Reader reader{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, readFromString, &error);
        DGifSlurp(gif);
        const ColorMapObject* map = gif->SColorMap;
        std::uint16_t palette[256] = {};
        for (int i = 0; i < map->ColorCount; ++i) palette[i] = pictures::pack565(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        const GifByteType* raster = gif->SavedImages[0].RasterBits;
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = palette[raster[i]];
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK(OurJpegTo565)->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegTurboTo565)->Unit(benchmark::kMillisecond);
BENCHMARK(OurGifTo565)->Unit(benchmark::kMillisecond);
BENCHMARK(GiflibTo565)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
