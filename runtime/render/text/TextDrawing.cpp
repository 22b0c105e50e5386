// The surfaces' text operations: a font record per surface, characters drawn from the glyph cache, and
// strings with line breaks, colour tags, password masking and wrapping.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/system/System.h"
#include "platform/gbk.h"
#include "render/surfaces/MemGraph.h"
#include "render/surfaces/Rgb565.h"
#include "render/surfaces/SurfaceText.h"
#include "render/text/GlyphCache.h"

namespace {

// Character sizes a font may have: larger ones would ask for glyph cells of megabytes.
constexpr int kMaxFontSize = 512;

GlyphFont& fontOf(MemGraph& surface) {
    if (surface.glyphFont() == nullptr) surface.setGlyphFont(new GlyphFont);
    return *surface.glyphFont();
}

// The character code at text[i] and its length in bytes: a lead byte with a trail byte after it makes
// a two-byte character; a lead byte at the end of the text stands alone.
int characterAt(const unsigned char* text, std::size_t available, int& length) {
    if (platform::isGbkLead(text[0]) && available > 1 && text[1] != 0) {
        length = 2;
        return text[0] | (text[1] << 8);
    }
    length = 1;
    return text[0];
}

class GlyphTextDriver final : public SurfaceTextDriver {
public:
    void font(MemGraph& surface, int width, int height, int weight, int italic, int underline, const char* face,
              int outlineColour, int colour2, int smooth) override {
        GlyphFont& f = fontOf(surface);
        f.effectKind = -1;
        if (width < 0) width = height / 2;
        if (height < 1 || height > kMaxFontSize || width > kMaxFontSize) {
            // The size is refused; the surface keeps drawing with the font it had.
            std::fprintf(stderr, "font: size %d x %d refused\n", width, height);
        } else {
            f.width = static_cast<std::int16_t>(width);
            f.height = static_cast<std::int16_t>(height);
        }
        f.weight = static_cast<std::int16_t>(weight);
        f.italic = static_cast<std::uint8_t>(italic != 0);
        f.underline = static_cast<std::uint8_t>(underline > 0);
        if (face != nullptr) f.faceName.assign(face, strnlen(face, 127));
        if (colour2 >= 0) {
            f.colour2 = colour2;
            f.colour2Rgb565 = rgb565::fromColorRef(static_cast<COLORREF>(colour2));
        }
        f.outlineColour = outlineColour >= 0 ? rgb565::fromColorRef(static_cast<COLORREF>(outlineColour)) : -1;
        f.smooth = static_cast<std::uint8_t>(smooth != 0);
        // The font's number: a hash of its face and decorations with its sizes.
        std::string name = f.faceName;
        if (f.outlineColour >= 0) name += 'B';
        if (f.underline) name += '_';
        if (f.italic) name += '/';
        long long hash = System::hascord(name.c_str());
        if (hash <= 0) hash = -hash;
        const long long key = hash * 1000 + ((f.width + 2LL * std::llabs(f.weight)) * 5 + f.height) * 10;
        f.fontKey = static_cast<int>(static_cast<unsigned long long>(key) & 0xFFFFFFFFu);
        f.effectColour = 0;
        f.effectLevel = 0;
        f.effectDx = f.effectDy = f.effectSpread = 0;
        f.effectStrength = 0;
    }

    void setFontGray(MemGraph& surface, int kind, int effectColour, int level, int dx, int dy, int spread,
                     int strength) override {
        GlyphFont& f = fontOf(surface);
        f.effectKind = static_cast<std::int8_t>(kind);
        f.effectColour = rgb565::fromColorRef(static_cast<COLORREF>(effectColour));
        f.effectLevel = static_cast<std::uint8_t>(level);
        f.effectDx = static_cast<std::int8_t>(dx);
        f.effectDy = static_cast<std::int8_t>(dy);
        f.effectSpread = static_cast<std::int8_t>(spread);
        f.effectStrength = static_cast<std::uint8_t>(strength);
        // The additions accumulate until the next font call: two calls make another number than one.
        const long long add = level * 2000LL + kind * 2050LL + dx * 2100LL + dy * 2150LL + spread * 2200LL +
                              strength * 230LL;
        f.fontKey = static_cast<int>(static_cast<unsigned long long>(f.fontKey + add) & 0xFFFFFFFFu);
    }

    int drawWord(MemGraph& surface, const char* text, int x, int y, int colour565, int transparency) override {
        if (!surface.drawEnabled()) return -11;
        GlyphFont& f = fontOf(surface);
        if (text == nullptr || text[0] == '\0') return -1;
        int length = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        const int code = characterAt(bytes, bytes[1] != 0 ? 2 : 1, length);
        GlyphCache::instance().draw(f, code, surface, x, y, colour565, transparency);
        return -1;
    }

    void drawString(MemGraph& surface, const char* text, int count, int colour, int transparency, int x, int y,
                    int charWidth, int lineHeight, int letterSpacing, int lineSpacing, bool password, int maxWidth,
                    int dx, int dy) override {
        if (!surface.drawEnabled() || text == nullptr) return;
        const std::size_t length = std::strlen(text);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        long long penX = static_cast<long long>(x) + dx;
        long long penY = static_cast<long long>(y) + dy;
        const long long lineX = penX;
        if (charWidth < 0) charWidth = lineHeight / 2;
        const long long limit = count < 0 ? static_cast<long long>(length) : std::min<long long>(count, length);
        int current = rgb565::fromColorRef(static_cast<COLORREF>(colour));
        auto newLine = [&] {
            penX = lineX;
            penY += static_cast<long long>(lineHeight) + lineSpacing;
        };
        // count counts characters: a two-byte character raises the byte limit by one.
        long long end = limit;
        for (std::size_t i = 0; static_cast<long long>(i) < end && i < length; ++i) {
            const unsigned char c = bytes[i];
            if (c == '\r') continue;
            if (c == '\n') {
                newLine();
                continue;
            }
            if (c == '<' && i + 1 < length && bytes[i + 1] == 'C' && i + 10 < length) {
                // "<C=#RRGGBB>": the six digits from the fifth character are the colour; the tag is 11 bytes.
                char digits[7] = {};
                std::memcpy(digits, text + i + 4, 6);
                current = rgb565::fromColorRef(rgb565::parseColorText(digits));
                i += 10;
                continue;
            }
            if (c == '<' && i + 1 < length && bytes[i + 1] == 'I') {
                const char* close = std::strchr(text + i, '>');
                if (close != nullptr) i = static_cast<std::size_t>(close - text);
                continue;
            }
            int characterLength = 1;
            characterAt(bytes + i, length - i, characterLength);
            if (password) {
                surface.drawWord("* ", static_cast<int>(penX), static_cast<int>(penY), current, transparency);
            } else if (c > 30) {
                char one[3] = {static_cast<char>(c), characterLength == 2 ? static_cast<char>(bytes[i + 1]) : '\0', '\0'};
                surface.drawWord(one, static_cast<int>(std::clamp<long long>(penX, -1000000, 1000000)),
                                 static_cast<int>(std::clamp<long long>(penY, -1000000, 1000000)), current,
                                 transparency);
            }
            if (characterLength == 2) {
                penX += charWidth;
                ++i;
                if (count >= 0) ++end;
            }
            penX += static_cast<long long>(charWidth) + letterSpacing;
            if (maxWidth > 0 && penX - lineX > static_cast<long long>(maxWidth) - charWidth) newLine();
            // Nothing below the surface can be drawn any more.
            if (penY > surface.height() + 1000000LL) break;
        }
    }

    void downsampleCoverage(const std::uint16_t* source, int sourceStride, std::uint16_t* destination,
                            int destinationStride, int w, int h, int minusN, int key) override {
        ::downsampleCoverage(source, sourceStride, destination, destinationStride, w, h, minusN, key);
    }

    void releaseFont(GlyphFont* font) override { delete font; }
};

}  // namespace

void installTextDrawing() {
    static GlyphTextDriver driver;
    installSurfaceText(&driver);
}
