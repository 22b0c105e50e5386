/*
 * Rasterises characters into small coverage cells, keeps them in a least recently used list and
 * blends them onto surfaces. A look-up tries a small table of the last font's characters, then the
 * hash index, and renders the character if both miss. Both tables hold iterators into the list, so
 * whoever removes an entry must also drop it from them. The cache's operations take one mutex and
 * hand over to the Locked functions, which rely on it being held. Rendering itself uses no cache
 * state and can be called on its own.
 */
#include "render/text/GlyphCache.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/glyphs.h"
#include "render/surfaces/MemGraph.h"
#include "render/text/GlyphRows.h"

namespace {

// Owns a copy of the font. Equality compares the whole record, so two fonts whose hashes collide
// are still kept apart.
struct GlyphKey {
    GlyphFont font;
    int code = 0;
    bool operator==(const GlyphKey&) const = default;
};

// The font's part of a key's hash; the character is mixed in after it, so that the hash of the font
// a string is drawn in is computed once for the string, not once per character.
std::size_t fontHash(const GlyphFont& f) {
    // Only fields that equality compares may go in here, as equal fonts must give equal hashes.
    std::size_t h = std::hash<std::string>()(f.faceName);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(f.fontKey));
    // The casts to 16 bits stop a negative value from spreading its sign over the other field.
    // Height 20 and width 10 give 0x14000A.
    mix((static_cast<std::size_t>(static_cast<std::uint16_t>(f.height)) << 16) | static_cast<std::uint16_t>(f.width));
    mix((static_cast<std::size_t>(static_cast<std::uint16_t>(f.weight)) << 16) |
        (static_cast<std::size_t>(f.italic) << 8) | f.underline);
    // Combined by xor because a negative outlineColour, meaning no outline, has all its upper bits
    // set and would swallow smooth in an or.
    mix(static_cast<std::size_t>(f.outlineColour) ^ (static_cast<std::size_t>(f.smooth) << 20));
    mix((static_cast<std::size_t>(f.effectColour) << 16) | (static_cast<std::size_t>(f.effectLevel) << 8) |
        static_cast<std::uint8_t>(f.effectKind));
    // Offsets may be negative; as single bytes they stay in their place, -2 becoming 0xFE.
    mix((static_cast<std::size_t>(static_cast<std::uint8_t>(f.effectDx)) << 24) |
        (static_cast<std::size_t>(static_cast<std::uint8_t>(f.effectDy)) << 16) |
        (static_cast<std::size_t>(static_cast<std::uint8_t>(f.effectSpread)) << 8) | f.effectStrength);
    return h;
}

// Stored keys and views both end up here, which is what makes a view find the stored key.
std::size_t keyHash(std::size_t fontPart, int code) {
    return fontPart ^ (static_cast<std::size_t>(code) + 0x9E3779B97F4A7C15ull + (fontPart << 6) + (fontPart >> 2));
}

// A key being looked up: the caller's font record, not a copy of it, and its font hash.
struct GlyphKeyView {
    // Borrowed, so a view must not outlive the look-up.
    const GlyphFont* font;
    int code;
    // Must be fontHash(*font); any other value makes the look-up miss.
    std::size_t fontPart;
};

// Together with the same marker in GlyphKeyEqual, is_transparent lets the map search by a view.
// Without either one, each look-up would have to build a GlyphKey and copy the face name.
struct GlyphKeyHash {
    using is_transparent = void;
    std::size_t operator()(const GlyphKey& key) const { return keyHash(fontHash(key.font), key.code); }
    std::size_t operator()(const GlyphKeyView& key) const { return keyHash(key.fontPart, key.code); }
};

struct GlyphKeyEqual {
    using is_transparent = void;
    bool operator()(const GlyphKey& a, const GlyphKey& b) const { return a == b; }
    bool operator()(const GlyphKeyView& a, const GlyphKey& b) const { return a.code == b.code && *a.font == b.font; }
    bool operator()(const GlyphKey& a, const GlyphKeyView& b) const { return b.code == a.code && *b.font == a.font; }
};

// The soft shadow's kernel is spread x spread per text pixel: the spread is bounded so that one glyph
// stays cheap whatever a script asks for.
constexpr int kMaxSpread = 32;

// Two-byte characters carry their lead byte in the low half, so a code above 255 has a second
// byte.
int bytesOf(int code) { return code > 255 ? 2 : 1; }

}  // namespace

struct GlyphCache::Impl {
    using Entry = std::pair<GlyphKey, Glyph>;
    // Guards everything below, the statistics and the last font included.
    std::mutex lock;
    // A list, because moving an entry to the front leaves its iterators and the address of its
    // glyph valid.
    std::list<Entry> entries;  // most recently used first
    std::unordered_map<GlyphKey, std::list<Entry>::iterator, GlyphKeyHash, GlyphKeyEqual> index;
    std::size_t capacity = kCapacity;
    Stats stats;
    // The font of the last look-up and its hash: a string's characters share them.
    GlyphFont lastFont;
    // Declared after lastFont, from which it is initialised, so the pair already matches at the
    // first look-up.
    std::size_t lastFontHash = fontHash(lastFont);
    // The last font's glyphs by character, so that most characters of a string skip the table: a slot
    // holds one code and its entry, and every slot is forgotten when the font changes or an entry goes.
    struct Recent {
        // -1 marks a free slot. The iterator may be used only once the code has matched, as it can
        // be unset or refer to an erased entry.
        int code = -1;
        std::list<Entry>::iterator entry;
    };
    std::array<Recent, 256> recent;
    void forgetRecent() {
        for (Recent& slot : recent) slot.code = -1;
    }
    // Folds both bytes into 0..255: 0x4181 goes to 0xC0. Characters that share a slot replace each
    // other there, and the index still finds the one pushed out.
    Recent& slotOf(int code) { return recent[static_cast<std::size_t>((code ^ (code >> 8)) & 0xFF)]; }
};

GlyphCache::GlyphCache() : impl_(std::make_unique<Impl>()) {}
GlyphCache::~GlyphCache() = default;

GlyphCache& GlyphCache::instance() {
    static auto* cache = new GlyphCache;  // glyphs may be drawn until the very end of the process
    return *cache;
}

const Glyph* GlyphCache::find(const GlyphFont& font, int code) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return findLocked(font, code);
}

// One lock covers the look-up and the drawing, so no other thread can evict the glyph in between.
// std::mutex is not recursive, hence the Locked functions and not find() and composite().
int GlyphCache::draw(const GlyphFont& font, int code, MemGraph& target, int x, int y, int colour, int transparency) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    const Glyph* glyph = findLocked(font, code);
    return glyph ? compositeLocked(*glyph, font, target, x, y, colour, transparency) : -1;
}

int GlyphCache::composite(const Glyph& glyph, const GlyphFont& font, MemGraph& target, int x, int y, int colour,
                          int transparency) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return compositeLocked(glyph, font, target, x, y, colour, transparency);
}

const Glyph* GlyphCache::findLocked(const GlyphFont& font, int code) {
    Impl& s = *impl_;
    // Compares the full record for each character, which is still cheaper than hashing it again.
    if (!(font == s.lastFont)) {
        s.lastFont = font;
        s.lastFontHash = fontHash(font);
        // Slots hold a code but no font, so without this a character would come out in the
        // previous font.
        s.forgetRecent();
    }
    Impl::Recent& slot = s.slotOf(code);
    if (slot.code == code) {
        // Most recently used first, as on every hit: the eviction order does not change.
        if (slot.entry != s.entries.begin()) s.entries.splice(s.entries.begin(), s.entries, slot.entry);
        return &slot.entry->second;
    }
    // lastFontHash belongs to this font by now, as the check above has brought it up to date.
    if (auto it = s.index.find(GlyphKeyView{&font, code, s.lastFontHash}); it != s.index.end()) {
        if (it->second != s.entries.begin()) s.entries.splice(s.entries.begin(), s.entries, it->second);
        // The iterator is still good after the splice and saves the next look-up the hashing.
        slot = {code, it->second};
        return &it->second->second;
    }
    // Rendered before anything is evicted, so a character that cannot be drawn costs no cached
    // glyph. It is not remembered either and is tried again next time.
    Glyph glyph = renderGlyph(font, code);
    if (glyph.pixels.empty()) return nullptr;
    describeRows(glyph);
    ++s.stats.rendered;
    // Makes room for the coming entry, so the list ends at the capacity at most: with 3 of 3 used,
    // one goes.
    while (s.entries.size() >= s.capacity && !s.entries.empty()) {
        // The index comes first, because the key is read from the list entry that the next line
        // destroys.
        s.index.erase(s.entries.back().first);
        s.entries.pop_back();
        ++s.stats.evicted;
        // Some slot may point at the entry just removed; emptying them all avoids looking for it.
        s.forgetRecent();
    }
    GlyphKey key{font, code};
    s.entries.emplace_front(key, std::move(glyph));
    // The list and the index each keep a key. The move comes last, when the local one is no longer
    // needed.
    s.index.emplace(std::move(key), s.entries.begin());
    // Filled after the eviction loop, which may have emptied the slots.
    s.slotOf(code) = {code, s.entries.begin()};
    return &s.entries.front().second;
}

int GlyphCache::compositeLocked(const Glyph& glyph, const GlyphFont& font, MemGraph& target, int x, int y,
                                int colour, int transparency) {
    // The order of these checks decides the answer when several apply: disabled drawing comes
    // before an empty glyph, clipping before missing pixels.
    if (!target.drawEnabled()) return -11;
    if (glyph.pixels.empty()) return -7;
    int clip[4];
    target.clipRectangle(clip);
    // No width in the clip rectangle means that no clip is set, and the whole target is open.
    if (clip[2] <= 0) {
        clip[0] = 0;
        clip[1] = 0;
        clip[2] = target.width();
        clip[3] = target.height();
    }
    // Computed in 64 bits, since x plus the glyph's width could overflow an int. The 0 guards
    // against a clip rectangle that starts outside the target.
    const long long left = std::max<long long>({x, clip[0], 0});
    const long long top = std::max<long long>({y, clip[1], 0});
    const long long right = std::min<long long>({static_cast<long long>(x) + glyph.width,
                                                 static_cast<long long>(clip[0]) + clip[2], target.width()});
    const long long bottom = std::min<long long>({static_cast<long long>(y) + glyph.height,
                                                  static_cast<long long>(clip[1]) + clip[3], target.height()});
    if (left >= right || top >= bottom) return -4;
    if (target.pixels() == nullptr) return -3;
    ++impl_->stats.composited;
    glyphrows::Colours colours;
    // Turns transparency into an opacity in 64ths: 0 gives 64, 50 gives 32 and 100 gives 0. The
    // division rounds down, so 99 is already invisible.
    colours.share = static_cast<std::uint16_t>((100 - std::clamp(transparency, 0, 100)) * 64 / 100);
    colours.text = static_cast<std::uint16_t>(colour);
    colours.outline = static_cast<std::uint16_t>(font.outlineColour);
    colours.effect = font.effectColour;
    glyphrows::Placement at;
    at.pixels = target.pixels();
    at.stride = target.width();
    at.x = x;
    at.y = y;
    // Columns and rows count within the glyph's cell, not the target. A 12 wide glyph at x = -3 is
    // visible from target column 0 to 9, which makes firstColumn 3 and endColumn 12.
    at.firstColumn = static_cast<int>(left - x);
    at.endColumn = static_cast<int>(right - x);
    at.firstRow = static_cast<int>(top - y);
    at.endRow = static_cast<int>(bottom - y);
    if (glyph.described) {
        // Only the rows' non-empty stretches: the cell's margins and blank rows cost nothing.
        glyphrows::compositeSpans(at, glyph.pixels.data(), glyph.width, glyph.spans.data(), glyph.spans.size(),
                                  colours, glyph.textOnly);
        return -1;
    }
    // For a glyph without spans, each visible row is blended whole, blanks included. The last
    // argument is false because nobody has established that it holds text coverage alone.
    for (int row = at.firstRow; row < at.endRow; ++row) {
        glyphrows::compositeRow(at.pixels + (y + row) * at.stride + left,
                                glyph.pixels.data() + static_cast<std::ptrdiff_t>(row) * glyph.width + at.firstColumn,
                                at.endColumn - at.firstColumn, colours, false);
    }
    return -1;
}

// The index and the slots point into the list, so all three are emptied together. Pointers
// obtained from find() become invalid, and the removed glyphs are not counted as evicted.
void GlyphCache::releaseAll() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->index.clear();
    impl_->entries.clear();
    impl_->forgetRecent();
}

GlyphCache::Stats GlyphCache::stats() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    Stats copy = impl_->stats;
    // Read from the list at the time of the call, so resetStats() cannot make it wrong.
    copy.entries = impl_->entries.size();
    return copy;
}

void GlyphCache::resetStats() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->stats = Stats{};
}

void GlyphCache::setCapacity(std::size_t capacity) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // At least one, because findLocked() returns a pointer to an entry it has just stored.
    impl_->capacity = std::max<std::size_t>(1, capacity);
    // Uses > where findLocked() uses >=, as no new entry is about to be added here.
    while (impl_->entries.size() > impl_->capacity) {
        impl_->index.erase(impl_->entries.back().first);
        impl_->entries.pop_back();
        ++impl_->stats.evicted;
        impl_->forgetRecent();
    }
}

void downsampleCoverage(const std::uint16_t* source, int sourceStride, std::uint16_t* destination,
                        int destinationStride, int w, int h, int minusN, int key) {
    if (minusN >= 0 || source == nullptr || destination == nullptr) return;
    const int n = -minusN;
    // For n = 3 the divisor is 7, so seven full samples of nine already give 217 / 7 = 31, and
    // five give 155 / 7 = 22. For n = 1 it would be negative, and the call does nothing.
    const int divisor = n * n - 2;
    if (divisor <= 0) return;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int by = 0; by < n; ++by) {
                // The source must hold w * n by h * n pixels; there is no bounds check here.
                const std::uint16_t* row = source + static_cast<std::ptrdiff_t>(y * n + by) * sourceStride + x * n;
                for (int bx = 0; bx < n; ++bx) {
                    // The key is compared with the whole pixel, so a negative key excludes none.
                    if (row[bx] != key) sum += row[bx] & 31;
                }
            }
            // Nine full samples would give 279 / 7 = 39, which would spill out of the five blue
            // bits without the limit.
            destination[static_cast<std::ptrdiff_t>(y) * destinationStride + x] =
                static_cast<std::uint16_t>(std::min(sum / divisor, 31));
        }
    }
}

// Takes one stretch per row, from the first non-empty pixel to just past the last. Values 0 0 5 0
// 7 0 give 2 to 5, with the gap inside; a blank row gives no span.
void describeRows(Glyph& glyph) {
    glyph.spans.clear();
    glyph.textOnly = true;
    for (int y = 0; y < glyph.height; ++y) {
        const std::uint16_t* row = glyph.pixels.data() + static_cast<std::size_t>(y) * glyph.width;
        int first = -1, end = 0;
        for (int x = 0; x < glyph.width; ++x) {
            const std::uint16_t g = row[x];
            if (g == 0) continue;
            if (first < 0) first = x;
            end = x + 1;
            // A mark or effect pixel without text coverage needs the full rule.
            if ((g & 31u) == 0 && ((g >> 11) != 0 || ((g >> 5) & 31u) != 0)) glyph.textOnly = false;
        }
        if (first >= 0)
            glyph.spans.push_back({static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(first),
                                   static_cast<std::uint16_t>(end)});
    }
    glyph.described = true;
}

// Measures the cell, draws the character as a mask, turns the mask into blue coverage and then
// adds outline and tint or shadow in the other fields. A failure returns a glyph without pixels,
// which findLocked() takes as its sign.
Glyph renderGlyph(const GlyphFont& font, int code) {
    Glyph glyph;
    const int bytes = bytesOf(code);
    const int width = font.width;
    const int height = font.height;
    if (height < 1 || width < 0) return glyph;
    const int spread = std::clamp<int>(font.effectSpread, 0, kMaxSpread);
    const bool shadow = font.effectKind == 2;
    const bool outline = font.outlineColour >= 0;
    // A one-byte character of width 8 and height 16 gets 12 x 20; slanting adds 8 columns.
    int cellW = width * bytes + 4;
    int cellH = height + 4;
    if (font.italic) cellW += height / 2;
    if (shadow) {
        // Subtracting the negative offset enlarges the cell. With effectDx -2 and spread 4 it
        // grows by 4 columns, and the text's origin below moves 4 to the right.
        if (font.effectDx < 0) cellW -= font.effectDx;
        if (font.effectDy < 0) cellH -= font.effectDy;
        cellW += spread / 2;
        cellH += spread / 2;
    }
    // The origin of the character in its cell: one pixel in for the outline, and room for a shadow
    // thrown up or left.
    int originX = outline ? 1 : 0;
    int originY = outline ? 1 : 0;
    if (shadow && font.effectDx < 0) originX += spread / 2 - font.effectDx;
    if (shadow && font.effectDy < 0) originY += spread / 2 - font.effectDy;

    // Small text is drawn three times as large and averaged down; taller or unsmoothed text is
    // drawn at its own size, without intermediate levels.
    const int scale = (height < 26 && font.smooth) ? 3 : 1;
    // Roomier than the character itself, to take slanted or overhanging strokes: width 8, height
    // 16 and scale 3 give 96 x 72.
    const int drawW = width * bytes * scale + 24 + height * scale;
    const int drawH = (height + 8) * scale;
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(drawW) * drawH, 0);
    // The low byte goes first: 0x4181 is drawn from the bytes 0x81, 0x41.
    char characterBytes[2] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF)};
    platform::GlyphStyle style;
    style.face = font.faceName;
    style.height = height * scale;
    // A width close to half the height is the face's own shape; others stretch it.
    style.width = std::abs(2 * width - height) > 2 ? width * scale : 0;
    style.weight = font.weight;
    style.italic = font.italic != 0;
    style.underline = font.underline != 0;
    style.fitAdvance = width > 0 ? width * bytes * scale : 0;
    // On failure the glyph still has no size and no pixels, since both are set further down.
    if (platform::drawGlyph(style, std::string_view(characterBytes, static_cast<std::size_t>(bytes)),
                            {coverage.data(), drawW, drawH, drawW}, 0, 0) < 0) {
        return glyph;
    }
    glyph.width = cellW;
    glyph.height = cellH;
    glyph.pixels.assign(static_cast<std::size_t>(cellW) * cellH, 0);
    auto at = [&glyph](int x, int y) -> std::uint16_t& {
        return glyph.pixels[static_cast<std::size_t>(y) * glyph.width + x];
    };
    // Limits the copied area to what both the cell and the mask hold. The mask is divided by the
    // scale because that many of its pixels make one of the cell.
    const int areaW = std::max(0, std::min(cellW - originX, drawW / scale));
    const int areaH = std::max(0, std::min(cellH - originY, drawH / scale));
    if (scale == 1) {
        for (int y = 0; y < areaH; ++y)
            for (int x = 0; x < areaW; ++x)
                if (coverage[static_cast<std::size_t>(y) * drawW + x]) at(originX + x, originY + y) = 31;
    } else {
        // Drawn at three times the size in full blue, then averaged down: the smoothing of small text.
        std::vector<std::uint16_t> scratch(coverage.size());
        for (std::size_t i = 0; i < coverage.size(); ++i) scratch[i] = coverage[i] ? 31 : 0;
        // Blocks of scale x scale, with key -1, which no 16-bit pixel equals, so all samples
        // count.
        downsampleCoverage(scratch.data(), drawW, &at(originX, originY), cellW, areaW, areaH, -scale, -1);
    }
    const int markW = std::min(cellW, width * bytes + height / 2);
    const int markH = std::min(cellH, height);
    if (outline) {
        // Every pixel next to text coverage becomes an outline pixel (red field 1).
        std::vector<std::uint16_t> text = glyph.pixels;
        // Starts at 1 so that the left and upper neighbours stay inside the cell; the outline's
        // origin of 1 means no text is skipped.
        for (int y = 1; y < markH; ++y) {
            for (int x = 1; x < markW; ++x) {
                // The faintest coverage is one sample of nine, 31 / 7 = 4, so the limit lets
                // through all text pixels.
                if ((text[static_cast<std::size_t>(y) * cellW + x] & 31u) <= 2) continue;
                const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& n : neighbours) {
                    // The mask keeps green and blue, so a text pixel that gets a mark keeps its
                    // coverage.
                    if (n[0] < cellW && n[1] < cellH) at(n[0], n[1]) = static_cast<std::uint16_t>((at(n[0], n[1]) & 0x07FFu) | 0x0800u);
                }
            }
        }
    }
    if (font.effectKind == 1) {
        // Level 0..100 becomes 0..31, so 50 gives 15; levels outside the range are clamped.
        const unsigned tint = static_cast<unsigned>(std::clamp<int>(font.effectLevel, 0, 100) * 31 / 100);
        for (int y = 0; y < markH; ++y) {
            for (int x = 0; x < markW; ++x) {
                std::uint16_t& p = at(x, y);
                const unsigned green = ((p >> 5) & 63u) | tint;
                p = static_cast<std::uint16_t>((p & 0x001Fu) | (green << 5));
            }
        }
    } else if (shadow && spread > 0) {
        const int k1 = font.effectLevel * 31 / 256;
        const int k2 = font.effectStrength * 62 / 256;
        std::vector<int> kernel(static_cast<std::size_t>(spread) * spread);
        for (int r = 0; r < spread; ++r) {
            // Rises to the middle and falls again: a spread of 4 gives 0, 1, 2, 1, so the kernel's
            // first row and its first weights are the weakest.
            const int rf = r < spread / 2 ? r : spread - r;
            for (int c = 0; c < spread; ++c) {
                const int cf = c < spread / 2 ? c : spread - c;
                // With effectLevel and effectStrength 100, k1 is 12 and k2 is 24. At the centre of
                // a spread of 4 that makes (2 * 24 + 12) * 2 * 2 / 16 = 15.
                kernel[static_cast<std::size_t>(r) * spread + c] = (((cf * k2 + k1) * rf * 2) / (spread * spread)) & 63;
            }
        }
        const std::vector<std::uint16_t> text = glyph.pixels;
        for (int y = 0; y < cellH; ++y) {
            for (int x = 0; x < cellW; ++x) {
                if ((text[static_cast<std::size_t>(y) * cellW + x] & 31u) <= 3) continue;
                for (int r = 0; r < spread; ++r) {
                    // Each text pixel stamps the kernel at the shadow's offset, and whatever falls
                    // outside the cell is dropped.
                    const int ty = y + font.effectDy + r;
                    if (ty < 0 || ty >= cellH) continue;
                    for (int c = 0; c < spread; ++c) {
                        const int tx = x + font.effectDx + c;
                        if (tx < 0 || tx >= cellW) continue;
                        std::uint16_t& p = at(tx, ty);
                        const int value = kernel[static_cast<std::size_t>(r) * spread + c];
                        // Keeps the larger value instead of adding, so overlapping stamps do not
                        // pile up and the order of the pixels does not matter. The mask leaves
                        // outline and text fields alone.
                        if (static_cast<int>((p >> 5) & 63u) < value)
                            p = static_cast<std::uint16_t>((p & 0xF81Fu) | (static_cast<unsigned>(value) << 5));
                    }
                }
            }
        }
    }
    return glyph;
}
