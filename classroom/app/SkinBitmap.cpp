/*
 * Reads Windows bitmaps into top-down 0x00RRGGBB pictures, draws single frames of a strip, and
 * paints the logo window from them. loadBitmapFile checks and reads the file, and decodeBitmap
 * checks every size against the buffer before touching palette or pixels. CLogoStatic keeps the
 * decoded strip and its text; Paint draws into the caller's picture, frame first and text over it.
 */
#include "SkinBitmap.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/glyphs.h"
#include "platform/paths.h"
#include "platform/window.h"

namespace classroom {
namespace {

// With both sides at most 16384 a picture has at most 268,435,456 pixels, which bounds the
// allocation and keeps the size sums far from overflow in 64 bits.
constexpr int kMaxSide = 16384;
constexpr std::size_t kMaxFile = 256u << 20;

// Builds a little-endian number byte by byte, so neither alignment nor the machine's byte order
// matters: 10 27 (hex) gives 0x2710, or 10000. At most 4 bytes fit.
std::uint32_t le(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return value;
}

}  // namespace

std::optional<Picture> decodeBitmap(const std::uint8_t* data, std::size_t size) {
    // File header (14 bytes): "BM", size, reserved, offset of the pixels; then the info header.
    if (data == nullptr || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
    const std::uint32_t pixelOffset = le(data + 10, 4);
    const std::uint32_t infoSize = le(data + 14, 4);
    // Longer info headers are accepted, as their first 40 bytes hold the same fields. The sum is
    // made in size_t so that a huge infoSize cannot wrap round in 32 bits.
    if (infoSize < 40 || 14 + std::size_t{infoSize} > size) return std::nullopt;
    const auto width = static_cast<std::int32_t>(le(data + 18, 4));
    const auto rawHeight = static_cast<std::int32_t>(le(data + 22, 4));
    const std::uint32_t bits = le(data + 28, 2);
    const std::uint32_t compression = le(data + 30, 4);
    std::uint32_t colours = le(data + 46, 4);
    const bool topDown = rawHeight < 0;
    // A negative height marks rows stored top down. It is widened before the sign changes because
    // the lowest 32-bit value has no positive counterpart.
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
    // Uncompressed, or 32-bit with the masks of plain BGRA.
    if (compression != 0 && !(compression == 3 && bits == 32)) return std::nullopt;
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        const std::uint32_t most = 1u << bits;
        // Zero stands for the full table, so an 8-bit file with 0 here has 256 entries; a larger
        // count than the depth can index is cut to that too.
        if (colours == 0 || colours > most) colours = most;
        const std::size_t paletteAt = 14 + std::size_t{infoSize};
        if (paletteAt + std::size_t{colours} * 4 > size) return std::nullopt;
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::uint8_t* entry = data + paletteAt + i * 4;
            // Entries are stored blue, green, red and an unused byte.
            palette.push_back((std::uint32_t{entry[2]} << 16) | (std::uint32_t{entry[1]} << 8) | entry[0]);
        }
    }
    // File rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 units, so 16 bytes for 15 of data.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    // The offset is tested first; otherwise size - pixelOffset could wrap and let the second test
    // pass.
    if (pixelOffset > size || stride * static_cast<std::size_t>(height) > size - pixelOffset) return std::nullopt;
    Picture picture;
    picture.width = width;
    picture.height = static_cast<int>(height);
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < picture.height; ++y) {
        // Bottom-up files hold the last row first, so row 0 of a 10-row picture is read from file
        // row 9.
        const std::size_t fileRow = topDown ? static_cast<std::size_t>(y) : static_cast<std::size_t>(picture.height - 1 - y);
        const std::uint8_t* row = data + pixelOffset + fileRow * stride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = 0;
            if (bits >= 24) {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * (bits / 8);
                colour = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            } else {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0; at 1 bit, x = 10 reads byte 1 shifted by 5.
                const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // A palette may be shorter than the depth allows; an index past its end becomes
                // black.
                colour = index < palette.size() ? palette[index] : 0;
            }
            picture.pixels[static_cast<std::size_t>(y) * width + x] = colour;
        }
    }
    return picture;
}

std::optional<Picture> loadBitmapFile(std::string_view gbkName) {
    const std::filesystem::path path = platform::resolve(gbkName);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    // The size is judged before the buffer is allocated.
    if (error || size > kMaxFile) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // A short read, such as from a file that shrank meanwhile, gives no picture rather than one
    // with zeroed rows.
    if (read != bytes.size()) return std::nullopt;
    return decodeBitmap(bytes.data(), bytes.size());
}

// The division rounds down: a strip 100 wide with 3 frames has frames of 33, and its last column
// belongs to none.
int frameWidth(const Picture& strip, int frames) { return frames >= 1 ? strip.width / frames : 0; }

// Clips pixel by pixel, so x and y may be negative or past the target; an index outside the frames
// draws nothing.
void drawFrame(const Picture& strip, int frames, int index, Picture& target, int x, int y, bool magentaTransparent) {
    const int w = frameWidth(strip, frames);
    if (w <= 0 || index < 0 || index >= frames) return;
    for (int row = 0; row < strip.height; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= target.height) continue;
        for (int column = 0; column < w; ++column) {
            const int tx = x + column;
            if (tx < 0 || tx >= target.width) continue;
            const std::uint32_t colour = strip.at(index * w + column, row);
            if (magentaTransparent && colour == kMagenta) continue;
            target.pixels[static_cast<std::size_t>(ty) * target.width + tx] = colour;
        }
    }
}

void CLogoStatic::SetBitmap(std::string_view gbkName, int frames) {
    if (frames < 1) return;
    // Picture and frame count are both replaced before the window is sized, since width() and
    // height() are worked out from them.
    bitmap_ = loadBitmapFile(gbkName);
    frames_ = frames;
    if (platform::isWindow(window_)) {
        platform::setWindowPos(window_, nullptr, 0, 0, width(), height(), platform::SWP_NOMOVE | platform::SWP_NOZORDER);
    }
}

void CLogoStatic::SetText(std::string_view gbkText, int height, COLORREF colour) {
    text_ = gbkText;
    textHeight_ = height;
    textColour_ = colour;
}

bool CLogoStatic::Paint(Picture& client) const {
    if (!bitmap_) return false;
    // A frame wider than the client area gets a negative x and loses both edges: 140 in 100 starts
    // at -20.
    drawFrame(*bitmap_, frames_, 0, client, (client.width - width()) / 2, 0, true);
    if (text_.empty() || client.width <= 0 || client.height <= 0) return true;
    // The text in one line, centred over the client area, on a transparent background.
    const platform::GlyphStyle style{"宋体", textHeight_};
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(client.width) * client.height, 0);
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text_.size();) {
        const auto lead = static_cast<unsigned char>(text_[i]);
        // A GBK lead byte takes the next byte with it; one at the very end of the text stands
        // alone, so the cut never runs past the string.
        const std::size_t length = lead >= 0x81 && lead <= 0xFE && i + 1 < text_.size() ? 2 : 1;
        characters.push_back(text_.substr(i, length));
        i += length;
    }
    // First pass measures (into a target of no pixels), the second draws.
    const platform::CoverageTarget none{coverage.data(), 0, 0, client.width};
    int advance = 0;
    // A negative result of drawGlyph counts as no advance, here and in the drawing pass, so both
    // passes agree on the width.
    for (const std::string& c : characters) advance += std::max(0, platform::drawGlyph(style, c, none, advance, 0));
    const platform::CoverageTarget target{coverage.data(), client.width, client.height, client.width};
    int x = (client.width - advance) / 2;
    const int y = (client.height - textHeight_) / 2;
    for (const std::string& c : characters) x += std::max(0, platform::drawGlyph(style, c, target, x, y));
    // COLORREF has red in its lowest byte and the picture has blue there, so the outer two bytes
    // change places: 0x0000FF becomes 0xFF0000.
    const std::uint32_t rgb = ((textColour_ & 0xFF) << 16) | (textColour_ & 0xFF00) | ((textColour_ >> 16) & 0xFF);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        // Any coverage at all paints the full colour, without blending. The shared index requires
        // client.pixels to hold exactly width times height entries.
        if (coverage[i] != 0) client.pixels[i] = rgb;
    }
    return true;
}

}  // namespace classroom
