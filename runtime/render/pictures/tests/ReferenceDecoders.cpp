#include "ReferenceDecoders.h"

#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>

#include "render/pictures/PictureFormats.h"

namespace reference {

bool decodeJpeg(const std::string& file, Picture& out) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    // The fixtures are valid; a library error ends the test program, which then fails loudly.
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    std::vector<unsigned char> row(static_cast<std::size_t>(out.width) * 3u);
    while (info.output_scanline < info.output_height) {
        const auto y = info.output_scanline;
        unsigned char* rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < out.width; ++x) {
            const unsigned char* p = row.data() + 3 * x;
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] = pictures::pack565(p[0], p[1], p[2]);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

namespace {
struct Source {
    const std::string* file;
    std::size_t at;
};
int readFromString(GifFileType* gif, GifByteType* into, int count) {
    auto* source = static_cast<Source*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), source->file->size() - source->at);
    std::memcpy(into, source->file->data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}
}  // namespace

bool decodeGif(const std::string& file, std::vector<GifImage>& images, int& screenWidth, int& screenHeight) {
    Source source{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, readFromString, &error);
    if (!gif) return false;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return false;
    }
    screenWidth = gif->SWidth;
    screenHeight = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        const ColorMapObject* map = saved.ImageDesc.ColorMap ? saved.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        GifImage image;
        image.left = saved.ImageDesc.Left;
        image.top = saved.ImageDesc.Top;
        image.width = saved.ImageDesc.Width;
        image.height = saved.ImageDesc.Height;
        for (int k = 0; k < image.width * image.height; ++k) {
            const int index = saved.RasterBits[k];
            if (index == control.TransparentColor) {
                image.pixels.push_back(-1);
            } else {
                const GifColorType& c = map->Colors[index];
                image.pixels.push_back(pictures::pack565(c.Red, c.Green, c.Blue));
            }
        }
        images.push_back(std::move(image));
    }
    DGifCloseFile(gif, &error);
    return true;
}

}  // namespace reference
