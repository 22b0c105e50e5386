// "jpegdll.dll": the full JPEG library of the runtime, around Debian's libjpeg-turbo. It decodes every
// JPEG that library reads (progressive and every sampling layout included) and writes JPEG files.
#include "render/pictures/FullJpegLibrary.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <jpeglib.h>

#include "platform/paths.h"

namespace {

constexpr int kMaxSide = 16384;
constexpr int kQuality = 85;

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the call.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf back;
};
[[noreturn]] void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1); }

// Kept free of objects with destructors: a jump from the library skips them.
std::uint16_t* decode(const unsigned char* data, unsigned size, int* width, int* height, JpegAllocator* allocator) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    std::uint16_t* volatile pixels = nullptr;
    if (setjmp(errors.back)) {
        if (pixels) allocator->free(pixels);
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB565;
    info.dither_mode = JDITHER_NONE;
    jpeg_start_decompress(&info);
    if (info.output_width < 1 || info.output_height < 1 || info.output_width > kMaxSide || info.output_height > kMaxSide) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    pixels = static_cast<std::uint16_t*>(allocator->allocate(info.output_width * info.output_height * 2u + 8u));
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + static_cast<std::size_t>(info.output_scanline) * info.output_width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

bool encode(std::FILE* file, const std::uint16_t* pixels, int width, int height, unsigned char* row) {
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const std::uint16_t* in = pixels + static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const unsigned p = in[x];
            row[3 * x] = static_cast<unsigned char>(((p >> 11) << 3) | (p >> 13));
            row[3 * x + 1] = static_cast<unsigned char>((((p >> 5) & 63) << 2) | ((p >> 9) & 3));
            row[3 * x + 2] = static_cast<unsigned char>(((p & 31) << 3) | ((p >> 2) & 7));
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) char* LoadJpeg(const char* data, unsigned size, int* width, int* height,
                                                                  JpegAllocator* allocator) {
    if (!data || !width || !height || !allocator || size < 2) return nullptr;
    return reinterpret_cast<char*>(decode(reinterpret_cast<const unsigned char*>(data), size, width, height, allocator));
}

extern "C" __attribute__((visibility("default"))) int SaveJpeg(const char* path, const char* pixels, int width, int height) {
    if (!path || !pixels || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
    // Written beside the target and renamed over it, so a failed write leaves no cut-short file.
    const std::filesystem::path target = platform::resolve(path);
    std::filesystem::path temporary = target;
    temporary += ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return 0;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3u);
    const bool written = encode(file, reinterpret_cast<const std::uint16_t*>(pixels), width, height, row.data());
    const bool closed = std::fclose(file) == 0;
    std::error_code error;
    if (written && closed) {
        std::filesystem::rename(temporary, target, error);
        if (!error) return 1;
    }
    std::filesystem::remove(temporary, error);
    return 0;
}
