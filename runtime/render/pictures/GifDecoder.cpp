#include "render/pictures/GifDecoder.h"

#include <algorithm>
#include <cstring>

namespace pictures {

namespace {

// The index buffers of one file and the frames composed from them stay below these many bytes.
constexpr std::uint64_t kMaxIndexBytes = 256ull << 20;
constexpr std::uint64_t kMaxFrameBytes = 512ull << 20;
constexpr int kMaxCodes = 4096;

// LSB-first reader over the concatenated data sub-blocks.
class CodeReader {
public:
    explicit CodeReader(const std::vector<std::uint8_t>& data) : data_(data) {}
    // The next code of width bits, or -1 when the data has run out.
    int next(int width) {
        while (bitCount_ < width) {
            if (position_ >= data_.size()) return -1;
            bits_ |= static_cast<std::uint32_t>(data_[position_++]) << bitCount_;
            bitCount_ += 8;
        }
        const int code = static_cast<int>(bits_ & ((1u << width) - 1u));
        bits_ >>= width;
        bitCount_ -= width;
        return code;
    }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t position_ = 0;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
};

}  // namespace

bool GifDecoder::fail(const char* reason) {
    error_ = reason;
    return false;
}

bool GifDecoder::open(MemByteStream& stream, bool decodeEverything) {
    reset();
    stream_ = &stream;
    std::uint8_t header[13];
    if (stream.read(6, header) != 6 || std::memcmp(header, "GIF", 3) != 0) return fail("not a GIF file");
    std::memcpy(version_, header + 3, 3);
    if (std::memcmp(version_, "89a", 3) > 0) return fail("GIF version newer than 89a");
    if (stream.read(7, header) != 7) return fail("GIF screen descriptor cut short");
    screenWidth_ = readU16(header);
    screenHeight_ = readU16(header + 2);
    const int packed = header[4];
    globalTableFlag_ = (packed & 0x80) != 0;
    colourResolution_ = ((packed >> 4) & 7) + 1;
    sortFlag_ = (packed & 0x08) != 0;
    globalTableSize_ = 1 << ((packed & 7) + 1);
    background_ = header[5];
    aspect_ = header[6];
    if (!sizeAllowed(screenWidth_, screenHeight_)) return fail("GIF screen size out of range");
    if (globalTableFlag_) {
        globalTable_.assign(static_cast<std::size_t>(globalTableSize_) * 3u, 0);
        stream.read(static_cast<std::uint32_t>(globalTable_.size()), globalTable_.data());
    }
    firstBlock_ = stream.position();
    const int count = countImages();
    if (count <= 0) return error_.empty() ? fail("GIF without images") : false;
    if (!decodeEverything) {
        opened_ = true;
        return true;
    }
    frames_.assign(static_cast<std::size_t>(count), GifFrame{});
    if (!decodeAll()) {
        frames_.clear();
        return false;
    }
    opened_ = true;
    return true;
}

int GifDecoder::countImages() {
    if (!stream_) return 0;
    const std::uint32_t saved = stream_->position();
    const int count = walk(false);
    stream_->seek(saved);
    return std::max(count, 0);
}

bool GifDecoder::decodeAll() {
    if (!stream_) return false;
    const std::uint32_t saved = stream_->position();
    const int count = walk(true);
    stream_->seek(saved);
    return count > 0;
}

void GifDecoder::reset() {
    frames_.clear();
    frames_.shrink_to_fit();
    opened_ = false;
    pending_ = {};
    error_.clear();
}

bool GifDecoder::readSubBlocks(std::vector<std::uint8_t>* into) {
    for (;;) {
        const int length = stream_->readByte();
        if (length <= 0) return true;  // terminator, or the data ended
        if (into) {
            const std::size_t at = into->size();
            into->resize(at + static_cast<std::size_t>(length));
            into->resize(at + stream_->read(static_cast<std::uint32_t>(length), into->data() + at));
        } else {
            stream_->skip(length);
        }
    }
}

int GifDecoder::walk(bool decode) {
    stream_->seek(firstBlock_);
    pending_ = {};
    int images = 0;
    std::uint64_t indexBytes = 0;
    for (;;) {
        const int block = stream_->readByte();
        if (block < 0 || block == 0x3B) break;  // the end of the data ends the walk as the trailer would
        if (block == 0x00) continue;
        if (block == 0x21) {
            const int label = stream_->readByte();
            if (label != 0xF9 && label != 0x01 && label != 0xFE && label != 0xFF) {
                fail("GIF extension label unknown");
                return -1;
            }
            if (label != 0xF9) {
                readSubBlocks(nullptr);
                continue;
            }
            for (;;) {
                const int length = stream_->readByte();
                if (length <= 0) break;
                if (length == 4) {
                    std::uint8_t control[4];
                    stream_->read(4, control);
                    pending_.present = true;
                    pending_.disposal = (control[0] >> 2) & 7;
                    pending_.userInput = ((control[0] >> 1) & 1) != 0;
                    pending_.transparent = (control[0] & 1) != 0;
                    pending_.delay = readU16(control + 1);
                    pending_.transparentIndex = control[3];
                } else {
                    stream_->skip(length);
                }
            }
            continue;
        }
        if (block != 0x2C) {
            fail("GIF block type unknown");
            return -1;
        }
        std::uint8_t descriptor[9] = {};
        stream_->read(9, descriptor);
        GifFrame scratch;
        GifFrame& frame = decode && static_cast<std::size_t>(images) < frames_.size() ? frames_[static_cast<std::size_t>(images)] : scratch;
        frame.left = readU16(descriptor);
        frame.top = readU16(descriptor + 2);
        frame.width = readU16(descriptor + 4);
        frame.height = readU16(descriptor + 6);
        const int packed = descriptor[8];
        frame.hasLocalTable = (packed & 0x80) != 0;
        frame.interlaced = (packed & 0x40) != 0;
        frame.sorted = (packed & 0x20) != 0;
        frame.localTableSize = 1 << ((packed & 7) + 1);
        if (frame.hasLocalTable) {
            if (decode) {
                frame.localTable.assign(static_cast<std::size_t>(frame.localTableSize) * 3u, 0);
                stream_->read(static_cast<std::uint32_t>(frame.localTable.size()), frame.localTable.data());
            } else {
                stream_->skip(frame.localTableSize * 3);
            }
        }
        frame.hasGraphicControl = pending_.present;
        if (pending_.present) {
            frame.disposal = pending_.disposal;
            frame.userInput = pending_.userInput;
            frame.transparent = pending_.transparent;
            frame.delay = pending_.delay;
            frame.transparentIndex = pending_.transparentIndex;
        }
        pending_ = {};
        if (!sizeAllowed(frame.width, frame.height)) {
            fail("GIF image size out of range");
            return -1;
        }
        indexBytes += static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
        if (indexBytes > kMaxIndexBytes) {
            fail("GIF images too large");
            return -1;
        }
        if (decode && &frame != &scratch) {
            if (!decodeImage(frame)) return -1;
        } else {
            stream_->readByte();  // minimum code size
            readSubBlocks(nullptr);
        }
        ++images;
    }
    return images;
}

bool GifDecoder::decodeImage(GifFrame& frame) {
    const int minimum = stream_->readByte();
    if (minimum < 1 || minimum > 11) return fail("GIF code size unusable");
    std::vector<std::uint8_t> data;
    readSubBlocks(&data);
    const std::size_t total = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    try {
        frame.indices.assign(total, 0);
    } catch (const std::bad_alloc&) {
        return fail("no memory for the GIF image");
    }

    const int clear = 1 << minimum;
    const int end = clear + 1;
    // Each code's string: the code before it, its last byte, its first byte and its length.
    std::vector<std::uint16_t> prefix(kMaxCodes), length(kMaxCodes);
    std::vector<std::uint8_t> suffix(kMaxCodes), first(kMaxCodes);
    for (int c = 0; c < clear; ++c) {
        prefix[static_cast<std::size_t>(c)] = 0;
        suffix[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
        first[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
        length[static_cast<std::size_t>(c)] = 1;
    }
    CodeReader reader(data);
    int width = minimum + 1;
    int next = clear + 2;
    int previous = -1;
    std::size_t out = 0;
    std::uint8_t* indices = frame.indices.data();
    // Writes code's string at out (back to front along the prefix chain).
    auto emit = [&](int code) -> bool {
        const std::size_t n = length[static_cast<std::size_t>(code)];
        if (n > total - out) return false;
        for (std::size_t i = n; i-- > 0;) {
            indices[out + i] = suffix[static_cast<std::size_t>(code)];
            code = prefix[static_cast<std::size_t>(code)];
        }
        out += n;
        return true;
    };
    for (;;) {
        const int code = reader.next(width);
        if (code < 0) return true;  // indices the data did not fill stay as they are
        if (code == end) {
            if (previous < 0) return fail("GIF data starts with the end code");
            return true;
        }
        if (code == clear) {
            width = minimum + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code > clear) return fail("GIF data starts with a code that is not a root");
            if (!emit(code)) return fail("GIF image data longer than the image");
            previous = code;
            continue;
        }
        if (next >= kMaxCodes) return fail("GIF code table overflow");
        const auto p = static_cast<std::size_t>(previous);
        const auto n = static_cast<std::size_t>(next);
        prefix[n] = static_cast<std::uint16_t>(previous);
        first[n] = first[p];
        length[n] = static_cast<std::uint16_t>(length[p] + 1);
        if (code < next) {
            suffix[n] = first[static_cast<std::size_t>(code)];
            if (!emit(code)) return fail("GIF image data longer than the image");
        } else {
            // A code not yet in the table: the previous string and its own first byte.
            suffix[n] = first[p];
            if (!emit(next)) return fail("GIF image data longer than the image");
        }
        ++next;
        if (next == (1 << width) && width < 12) ++width;
        previous = code < next - 1 ? code : next - 1;
    }
}

int gifPaletteTo565(const GifDecoder& decoder, const GifFrame& frame, std::uint16_t palette[256]) {
    std::fill(palette, palette + 256, std::uint16_t{0});
    const std::vector<std::uint8_t>* table = nullptr;
    int size = 0;
    if (frame.hasLocalTable) {
        table = &frame.localTable;
        size = frame.localTableSize;
    } else if (decoder.hasGlobalTable()) {
        table = &decoder.globalTable();
        size = decoder.globalTableSize();
    }
    for (int i = 0; table && i < size; ++i) {
        const std::uint8_t* rgb = table->data() + 3 * i;
        palette[i] = pack565(rgb[0], rgb[1], rgb[2]);
    }
    if (!frame.transparent) return -1;
    int key = 1;
    for (; key < 65535; ++key) {
        if (std::find(palette, palette + size, static_cast<std::uint16_t>(key)) == palette + size) break;
    }
    palette[frame.transparentIndex] = static_cast<std::uint16_t>(key);
    return key;
}

bool gifPrepareCanvas(const std::uint16_t* previous, std::uint16_t* canvas, const GifFrame& frame, int width,
                      int height, int key) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint16_t fill = static_cast<std::uint16_t>(key < 0 ? 0xFFFF : key);
    if (frame.disposal == 0 || !previous) {
        // The first frame starts from the key colour too: never from whatever the memory held.
        std::fill(canvas, canvas + count, fill);
        return true;
    }
    // Disposal 1, 2 and 4 keep the previous frame; 3, 5, 6 and 7 (restore to an older state) are
    // shown the same way, which is what viewers that keep no history do.
    std::copy(previous, previous + count, canvas);
    return false;
}

void gifDrawFrame(const GifFrame& frame, std::uint16_t* canvas, int width, int height, bool opaque,
                  const std::uint16_t palette[256], int key) {
    if (frame.indices.empty()) return;
    // Stored row -> image row: plain order, or the four interlace passes (every 8th row from 0, every
    // 8th from 4, every 4th from 2, every 2nd from 1).
    const int h = frame.height;
    const int pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
    auto imageRow = [&](int stored) {
        if (!frame.interlaced) return stored;
        if (stored < pass1) return stored * 8;
        if (stored < pass1 + pass2) return (stored - pass1) * 8 + 4;
        if (stored < pass1 + pass2 + pass3) return (stored - pass1 - pass2) * 4 + 2;
        return (stored - pass1 - pass2 - pass3) * 2 + 1;
    };
    for (int stored = 0; stored < h; ++stored) {
        const int y = frame.top + imageRow(stored);
        if (y >= height) continue;
        const std::uint8_t* in = frame.indices.data() + static_cast<std::size_t>(stored) * static_cast<std::size_t>(frame.width);
        std::uint16_t* out = canvas + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const int columns = std::min(frame.width, width - frame.left);
        for (int x = 0; x < columns; ++x) {
            const std::uint16_t value = palette[in[x]];
            if (!opaque && static_cast<int>(value) == key) continue;
            out[frame.left + x] = value;
        }
    }
}

DecodedGif decodeGif(const std::uint8_t* data, std::size_t size) {
    DecodedGif result;
    if (size > 0xFFFFFFFFu) {
        result.error = "GIF file too large";
        return result;
    }
    MemByteStream stream(data, static_cast<std::uint32_t>(size));
    GifDecoder decoder;
    if (!decoder.open(stream, true)) {
        result.error = decoder.error();
        return result;
    }
    const int width = decoder.screenWidth(), height = decoder.screenHeight();
    const auto& frames = decoder.frames();
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 2u;
    if (frameBytes * frames.size() > kMaxFrameBytes) {
        result.error = "GIF frames too large";
        return result;
    }
    std::uint16_t palette[256];
    const std::uint16_t* previous = nullptr;
    for (const GifFrame& frame : frames) {
        GifFrameImage image;
        image.pixels = allocatePixels(width, height);
        if (!image.pixels) {
            result.frames.clear();
            result.error = "no memory for a GIF frame";
            return result;
        }
        image.key = gifPaletteTo565(decoder, frame, palette);
        const bool opaque = frames.size() == 1 ? (gifPrepareCanvas(nullptr, image.pixels.get(), frame, width, height, image.key), true)
                                               : gifPrepareCanvas(previous, image.pixels.get(), frame, width, height, image.key);
        gifDrawFrame(frame, image.pixels.get(), width, height, opaque, palette, image.key);
        image.delayMs = frame.delay * 10;
        previous = image.pixels.get();
        result.frames.push_back(std::move(image));
    }
    result.width = width;
    result.height = height;
    return result;
}

}  // namespace pictures
