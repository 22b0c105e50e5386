#pragma once
// GIF87a/GIF89a: the decoder reads every image's LZW data into index buffers with its colour table and
// graphic-control values; the composition turns the images into full RGB565 frames with a key colour.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/pictures/MemByteStream.h"
#include "render/pictures/PictureFormats.h"

namespace pictures {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool hasLocalTable = false;
    bool interlaced = false;
    bool sorted = false;
    int localTableSize = 0;
    std::vector<std::uint8_t> localTable;  // localTableSize x (red, green, blue)
    std::vector<std::uint8_t> indices;     // width x height, rows in stored order
    bool hasGraphicControl = false;
    int disposal = 0;
    bool userInput = false;
    bool transparent = false;
    int delay = 0;  // hundredths of a second
    int transparentIndex = 0;
};

class GifDecoder {
public:
    // Reads header, screen and global table and counts the images; with decodeAll decodes them all.
    // False for a refused file (error() says why).
    bool open(MemByteStream& stream, bool decodeAll);
    int countImages();
    bool decodeAll();
    bool decodeImage(GifFrame& frame);
    void reset();

    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    const std::vector<GifFrame>& frames() const { return frames_; }
    bool hasGlobalTable() const { return globalTableFlag_; }
    const std::vector<std::uint8_t>& globalTable() const { return globalTable_; }
    int globalTableSize() const { return globalTableSize_; }
    const std::string& error() const { return error_; }

private:
    struct PendingControl {
        bool present = false;
        int disposal = 0;
        bool userInput = false;
        bool transparent = false;
        int delay = 0;
        int transparentIndex = 0;
    };
    // Walks the blocks from the first one after the header; with frames non-null it fills the records
    // (decoding the LZW data), else it only counts. The number of images, or -1 for a refused file.
    int walk(bool decode);
    bool fail(const char* reason);
    bool readSubBlocks(std::vector<std::uint8_t>* into);

    MemByteStream* stream_ = nullptr;
    char version_[4] = {};
    bool opened_ = false;
    std::vector<std::uint8_t> globalTable_;
    std::uint32_t firstBlock_ = 0;
    std::vector<GifFrame> frames_;
    int screenWidth_ = 0, screenHeight_ = 0;
    bool globalTableFlag_ = false;
    int colourResolution_ = 0;
    bool sortFlag_ = false;
    int globalTableSize_ = 0;
    int background_ = 0;
    int aspect_ = 0;
    PendingControl pending_;
    std::string error_;
};

// The frame's table (local, else global) in RGB565 into palette (entries past the table stay 0, black);
// with transparency the smallest value from 1 up that no entry uses becomes the key, written at the
// transparent index. The key, or -1.
int gifPaletteTo565(const GifDecoder& decoder, const GifFrame& frame, std::uint16_t palette[256]);
// Prepares a frame's canvas by its disposal method; the opaque flag for gifDrawFrame.
bool gifPrepareCanvas(const std::uint16_t* previous, std::uint16_t* canvas, const GifFrame& frame, int width,
                      int height, int key);
// Draws the frame's indices into the canvas (width x height); interlaced images row by row in the four
// passes; key-coloured indices are skipped unless opaque.
void gifDrawFrame(const GifFrame& frame, std::uint16_t* canvas, int width, int height, bool opaque,
                  const std::uint16_t palette[256], int key);

// A whole GIF as composed frames: one frame for a file of one image.
struct GifFrameImage {
    PixelBuffer pixels;
    int key = -1;
    int delayMs = 0;
};
struct DecodedGif {
    int width = 0;
    int height = 0;
    std::vector<GifFrameImage> frames;
    std::string error;
    bool ok() const { return !frames.empty(); }
};
DecodedGif decodeGif(const std::uint8_t* data, std::size_t size);

}  // namespace pictures
