#include "render/pictures/JpegDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace pictures {

namespace {

constexpr std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Conversion tables, built once: chroma contributions indexed by the level-shifted sample + 128, on
// the 7-bit scale that the RGB565 packing uses.
struct ColourTables {
    std::array<int, 256> crR{}, cbG{}, crG{}, cbB{};
    std::array<std::uint16_t, 64> grey{};
    // The 7-bit sums clamped to 0..127 and already placed in their RGB565 field, indexed by sum + 256
    // (the sums stay within -256 .. 383).
    std::array<std::uint16_t, 640> redField{}, greenField{}, blueField{};
    ColourTables() {
        for (int i = 0; i < 640; ++i) {
            const int v = std::clamp(i - 256, 0, 127);
            redField[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((v << 9) & 0xF800);
            greenField[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((v << 4) & 0x07E0);
            blueField[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v >> 2);
        }
        for (int i = 0; i < 256; ++i) {
            const double c = i - 128;
            crR[static_cast<std::size_t>(i)] = static_cast<int>(1.402 * c + 1.0) >> 1;
            cbG[static_cast<std::size_t>(i)] = static_cast<int>(1.0 - 0.34414 * c) >> 1;
            crG[static_cast<std::size_t>(i)] = static_cast<int>(1.0 - 0.71414 * c) >> 1;
            cbB[static_cast<std::size_t>(i)] = static_cast<int>(1.772 * c + 1.0) >> 1;
        }
        for (unsigned i = 0; i < 64; ++i) grey[i] = static_cast<std::uint16_t>(((i >> 1) << 11) | (i << 5) | (i >> 1));
    }
};
const ColourTables& colourTables() {
    static const ColourTables tables;
    return tables;
}

// The scale factors of the separable transform below, folded into the dequantisation.
const std::array<float, 64>& transformScale() {
    static const std::array<float, 64> scale = [] {
        std::array<float, 64> s{};
        double f[8];
        for (int k = 0; k < 8; ++k) f[k] = k == 0 ? 1.0 : std::cos(k * M_PI / 16.0) * std::sqrt(2.0);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) s[static_cast<std::size_t>(r * 8 + c)] = static_cast<float>(f[r] * f[c] / 8.0);
        return s;
    }();
    return scale;
}

// One 8-point pass of the scaled inverse DCT (Arai, Agui and Nakajima's factorisation).
template <int Stride>
inline void inverseTransform8(float* v) {
    const float t0 = v[0 * Stride], t1 = v[2 * Stride], t2 = v[4 * Stride], t3 = v[6 * Stride];
    const float e10 = t0 + t2, e11 = t0 - t2, e13 = t1 + t3;
    const float e12 = (t1 - t3) * 1.414213562f - e13;
    const float a0 = e10 + e13, a3 = e10 - e13, a1 = e11 + e12, a2 = e11 - e12;
    const float o4 = v[1 * Stride], o5 = v[3 * Stride], o6 = v[5 * Stride], o7 = v[7 * Stride];
    const float z13 = o6 + o5, z10 = o6 - o5, z11 = o4 + o7, z12 = o4 - o7;
    const float b7 = z11 + z13;
    const float b11 = (z11 - z13) * 1.414213562f;
    const float z5 = (z10 + z12) * 1.847759065f;
    const float b10 = z5 - z12 * 1.082392200f;
    const float b12 = z5 - z10 * 2.613125930f;
    const float b6 = b12 - b7, b5 = b11 - b6, b4 = b10 - b5;
    v[0 * Stride] = a0 + b7;
    v[7 * Stride] = a0 - b7;
    v[1 * Stride] = a1 + b6;
    v[6 * Stride] = a1 - b6;
    v[2 * Stride] = a2 + b5;
    v[5 * Stride] = a2 - b5;
    v[3 * Stride] = a3 + b4;
    v[4 * Stride] = a3 - b4;
}

// A transform result to a sample -128..127, rounded half away from zero below and up above: the
// value is moved to 0.5 .. 255.5 first so that truncation rounds.
inline std::int8_t toSample(float v) {
    const float shifted = std::clamp(v + 128.5f, 0.0f, 255.5f);
    return static_cast<std::int8_t>(static_cast<int>(shifted) - 128);
}

// 64 dequantised, pre-scaled coefficients (natural order) to samples -128..127. onlyDc: every AC
// coefficient is 0, so every sample is the DC value.
void inverseDct(float* block, std::int8_t* out, bool onlyDc) {
    if (onlyDc) {
        std::memset(out, toSample(block[0]), 64);
        return;
    }
    for (int c = 0; c < 8; ++c) {
        // A column without AC coefficients transforms to its DC value in every row.
        const float* v = block + c;
        if (v[8] == 0.0f && v[16] == 0.0f && v[24] == 0.0f && v[32] == 0.0f && v[40] == 0.0f && v[48] == 0.0f && v[56] == 0.0f) {
            for (int r = 1; r < 8; ++r) block[r * 8 + c] = v[0];
            continue;
        }
        inverseTransform8<8>(block + c);
    }
    for (int r = 0; r < 8; ++r) inverseTransform8<1>(block + 8 * r);
    for (int i = 0; i < 64; ++i) out[i] = toSample(block[i]);
}

// Bits looked at at once when decoding a Huffman code.
constexpr int kLookahead = 10;

struct HuffmanTable {
    bool defined = false;
    // Fast path: the next kLookahead bits -> (length << 8 | symbol), 0 when the code is longer.
    std::array<std::uint16_t, 1 << kLookahead> fast{};
    // AC tables: the next kLookahead bits -> a whole coefficient when its code and value bits fit in them:
    // value << 16 | run << 8 | bits taken; 0 when they do not (or for the symbols 0x00 and 0xF0).
    std::array<std::int32_t, 1 << kLookahead> coefficient{};
    // Canonical decoding: per length the largest code (-1 none) and the offset into symbols.
    std::array<std::int32_t, 18> maxCode{};
    std::array<std::int32_t, 17> valueOffset{};
    std::array<std::uint8_t, 256> symbols{};
};

struct Component {
    int id = 0;
    int h = 1, v = 1;
    int quant = 0;
    int dcTable = -1, acTable = -1;
    int predictor = 0;
    // The transform's scale of the coefficient at each zigzag position.
    std::array<float, 64> zigzagScale{};
};

// Bits of the entropy-coded data, most significant first, in a left-aligned 64-bit window; past the
// end of the data it reads zeros.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Makes at least 32 bits available: enough for one Huffman code and the value bits after it.
    inline void fill() {
        if (count_ >= 32) return;
        if (position_ + 4 <= size_) {
            const std::uint32_t word = (static_cast<std::uint32_t>(data_[position_]) << 24) | (static_cast<std::uint32_t>(data_[position_ + 1]) << 16) |
                                       (static_cast<std::uint32_t>(data_[position_ + 2]) << 8) | data_[position_ + 3];
            bits_ |= static_cast<std::uint64_t>(word) << (32 - count_);
            position_ += 4;
            count_ += 32;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = position_ < size_ ? data_[position_] : 0u;
            ++position_;
            bits_ |= byte << (56 - count_);
            count_ += 8;
        }
    }
    // n bits (1..16) without taking them; fill() must have run since the last 16 were taken.
    inline std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(bits_ >> (64 - n)); }
    inline void drop(int n) {
        bits_ <<= n;
        count_ -= n;
    }
    inline int get(int n) {
        if (n == 0) return 0;
        const std::uint32_t v = peek(n);
        drop(n);
        return static_cast<int>(v);
    }
    bool exhausted() const { return position_ > size_ + 8; }
    // Drops the bits in hand and moves past the next 0xFF (the restart marker's place).
    void restart() {
        position_ -= static_cast<std::size_t>(count_ / 8);
        bits_ = 0;
        count_ = 0;
        while (position_ < size_ && data_[position_] != 0xFF) ++position_;
        ++position_;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    Decoded run();

private:
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>((data_[at] << 8) | data_[at + 1]); }
    bool frameHeader(std::size_t at, std::size_t length);
    bool huffmanTables(std::size_t at, std::size_t length);
    bool quantTables(std::size_t at, std::size_t length);
    Decoded scan(std::size_t at, std::size_t length, std::size_t end);
    __attribute__((always_inline)) inline int decodeSymbol(BitReader& bits, const HuffmanTable& table);
    bool decodeBlock(BitReader& bits, Component& c, std::int8_t* out);

    const std::uint8_t* data_;
    std::size_t size_;
    std::array<std::array<std::uint16_t, 64>, 4> quant_{};
    std::array<HuffmanTable, 8> huffman_{};  // DC 0-3, AC 4-7
    std::array<Component, 3> components_{};
    int componentCount_ = 0;
    int width_ = 0, height_ = 0;
    bool haveFrame_ = false;
    int restartInterval_ = 0;
    std::string error_;
};

bool Decoder::frameHeader(std::size_t at, std::size_t length) {
    if (length < 6) return false;
    height_ = u16(at + 1);
    width_ = u16(at + 3);
    componentCount_ = data_[at + 5];
    if (componentCount_ < 1 || componentCount_ > 3 || length < 6 + 3u * static_cast<unsigned>(componentCount_)) return false;
    for (int i = 0; i < componentCount_; ++i) {
        const std::uint8_t* p = data_ + at + 6 + 3 * i;
        Component& c = components_[static_cast<std::size_t>(i)];
        c = Component{};
        c.id = p[0];
        c.h = p[1] >> 4;
        c.v = p[1] & 15;
        c.quant = p[2] & 3;
        if (c.id < 1 || c.id > 3 || c.h < 1 || c.h > 2 || c.v < 1 || c.v > 2) return false;
    }
    haveFrame_ = true;
    return true;
}

bool Decoder::huffmanTables(std::size_t at, std::size_t length) {
    std::size_t p = at;
    const std::size_t end = at + length;
    while (p < end) {
        const int info = data_[p++];
        if (end - p < 16) return false;
        const int slot = ((info & 0x10) ? 4 : 0) + (info & 3);
        HuffmanTable& t = huffman_[static_cast<std::size_t>(slot)];
        t = HuffmanTable{};
        int counts[17] = {};
        int total = 0;
        for (int len = 1; len <= 16; ++len) total += counts[len] = data_[p + static_cast<std::size_t>(len) - 1];
        p += 16;
        if (total > 256 || end - p < static_cast<std::size_t>(total)) return false;
        std::memcpy(t.symbols.data(), data_ + p, static_cast<std::size_t>(total));
        p += static_cast<std::size_t>(total);
        int code = 0, k = 0;
        for (int len = 1; len <= 16; ++len) {
            t.valueOffset[static_cast<std::size_t>(len)] = k - code;
            for (int i = 0; i < counts[len]; ++i, ++k, ++code) {
                if (code >= (1 << len)) return false;  // more codes than the length allows
                if (len <= kLookahead) {
                    const int shift = kLookahead - len;
                    for (int fill = 0; fill < (1 << shift); ++fill) {
                        t.fast[static_cast<std::size_t>((code << shift) | fill)] =
                            static_cast<std::uint16_t>((len << 8) | t.symbols[static_cast<std::size_t>(k)]);
                    }
                }
            }
            t.maxCode[static_cast<std::size_t>(len)] = counts[len] ? code - 1 : -1;
            code <<= 1;
        }
        t.maxCode[17] = 0x7FFFFFFF;
        t.defined = true;
        for (std::size_t i = 0; i < t.fast.size(); ++i) {
            const int codeLength = t.fast[i] >> 8, symbol = t.fast[i] & 0xFF;
            const int size = symbol & 15;
            if (codeLength == 0 || size == 0 || codeLength + size > kLookahead) continue;
            const int raw = static_cast<int>((i >> (kLookahead - codeLength - size)) & ((1u << size) - 1));
            const int value = raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
            t.coefficient[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16) | ((symbol >> 4) << 8) | (codeLength + size);
        }
    }
    return p == end;
}

bool Decoder::quantTables(std::size_t at, std::size_t length) {
    std::size_t p = at;
    const std::size_t end = at + length;
    while (p < end) {
        const int info = data_[p++];
        auto& table = quant_[static_cast<std::size_t>(info & 3)];
        if (info & 0x10) {
            if (end - p < 128) return false;
            for (int i = 0; i < 64; ++i) table[static_cast<std::size_t>(i)] = u16(p + 2 * static_cast<std::size_t>(i));
            p += 128;
        } else {
            if (end - p < 64) return false;
            for (int i = 0; i < 64; ++i) table[static_cast<std::size_t>(i)] = data_[p + static_cast<std::size_t>(i)];
            p += 64;
        }
    }
    return p == end;
}

inline int Decoder::decodeSymbol(BitReader& bits, const HuffmanTable& t) {
    bits.fill();
    const std::uint16_t fast = t.fast[bits.peek(kLookahead)];
    if (fast) {
        bits.drop(fast >> 8);
        return fast & 0xFF;
    }
    const std::uint32_t word = bits.peek(16);
    for (int len = kLookahead + 1; len <= 16; ++len) {
        const auto code = static_cast<std::int32_t>(word >> (16 - len));
        if (code <= t.maxCode[static_cast<std::size_t>(len)]) {
            bits.drop(len);
            return t.symbols[static_cast<std::size_t>(code + t.valueOffset[static_cast<std::size_t>(len)]) & 0xFF];
        }
    }
    return -1;
}

inline int extend(int value, int bits) { return value < (1 << (bits - 1)) ? value - (1 << bits) + 1 : value; }

bool Decoder::decodeBlock(BitReader& bits, Component& c, std::int8_t* out) {
    alignas(32) float block[64] = {};
    const int s = decodeSymbol(bits, huffman_[static_cast<std::size_t>(c.dcTable)]);
    if (s < 0 || s > 16) return false;
    c.predictor += s ? extend(bits.get(s), s) : 0;
    auto saturate = [](long v) { return static_cast<float>(std::clamp<long>(v, -32768, 32767)); };
    block[0] = saturate(static_cast<long>(c.predictor) * (quant_[static_cast<std::size_t>(c.quant)][0])) * c.zigzagScale[0];
    const HuffmanTable& ac = huffman_[static_cast<std::size_t>(c.acTable)];
    const auto& q = quant_[static_cast<std::size_t>(c.quant)];
    bool onlyDc = true;
    for (int k = 1; k < 64;) {
        bits.fill();
        const std::int32_t whole = ac.coefficient[bits.peek(kLookahead)];
        if (whole) {
            // Code and value in one lookup: |value| < 512 and q < 2^16 keep the product in range.
            bits.drop(whole & 0xFF);
            k += (whole >> 8) & 0xFF;
            if (k > 63) break;
            int product = (whole >> 16) * static_cast<int>(q[static_cast<std::size_t>(k)]);
            if (product < -32768 || product > 32767) product = std::clamp(product, -32768, 32767);
            block[kZigzag[k]] = static_cast<float>(product) * c.zigzagScale[static_cast<std::size_t>(k)];
            onlyDc = false;
            ++k;
            continue;
        }
        const int rs = decodeSymbol(bits, ac);
        if (rs < 0) return false;
        if (rs == 0) break;
        k += rs >> 4;
        const int size = rs & 15;
        if (k > 63) break;
        if (size) {
            const int value = extend(bits.get(size), size);
            // |value| < 2^15 and q < 2^16: the product fits an int before it is saturated.
            int product = value * static_cast<int>(q[static_cast<std::size_t>(k)]);
            if (product < -32768 || product > 32767) product = std::clamp(product, -32768, 32767);
            block[kZigzag[k]] = static_cast<float>(product) * c.zigzagScale[static_cast<std::size_t>(k)];
            onlyDc = false;
        }
        ++k;
    }
    inverseDct(block, out, onlyDc);
    return true;
}

Decoded Decoder::scan(std::size_t at, std::size_t length, std::size_t) {
    if (!haveFrame_) return Decoded::fail("JPEG scan before the frame header");
    if (length < 1 || data_[at] != componentCount_ || length < 1 + 2u * static_cast<unsigned>(componentCount_)) {
        return Decoded::fail("JPEG scan does not cover every component");
    }
    for (int i = 0; i < componentCount_; ++i) {
        const int id = data_[at + 1 + 2 * static_cast<std::size_t>(i)];
        const int tables = data_[at + 2 + 2 * static_cast<std::size_t>(i)];
        auto* c = std::find_if(components_.begin(), components_.begin() + componentCount_, [&](const Component& k) { return k.id == id; });
        if (id < 1 || id > 3 || c == components_.begin() + componentCount_) return Decoded::fail("JPEG scan names an unknown component");
        c->dcTable = (tables >> 4) & 3;
        c->acTable = 4 + (tables & 3);
    }
    for (int i = 0; i < componentCount_; ++i) {
        Component& c = components_[static_cast<std::size_t>(i)];
        if (c.dcTable < 0 || !huffman_[static_cast<std::size_t>(c.dcTable)].defined || !huffman_[static_cast<std::size_t>(c.acTable)].defined) {
            return Decoded::fail("JPEG Huffman table not defined");
        }
        // Dequantisation is applied in the file's zigzag order; the transform's scale per position.
        for (int k = 0; k < 64; ++k) c.zigzagScale[static_cast<std::size_t>(k)] = transformScale()[kZigzag[k]];
    }

    // Layout: greyscale, 4:2:0 or 4:4:4.
    const Component& y = components_[0];
    if (y.h != y.v) return Decoded::fail("JPEG sampling layout not supported");
    int mcuSize = 8;
    if (componentCount_ == 3) {
        for (int i = 1; i < 3; ++i) {
            if (components_[static_cast<std::size_t>(i)].h != 1 || components_[static_cast<std::size_t>(i)].v != 1) return Decoded::fail("JPEG sampling layout not supported");
        }
        mcuSize = y.h == 2 ? 16 : 8;
    } else if (componentCount_ != 1) {
        return Decoded::fail("JPEG sampling layout not supported");
    }
    if (width_ == 0 || height_ == 0) return Decoded::fail("JPEG picture without pixels", Decoded::Failure::NoPixels);
    if (!sizeAllowed(width_, height_)) return Decoded::fail("JPEG size out of range");

    // Entropy-coded data without stuffing: FF 00 -> FF, FF D9 ends, fill FFs dropped, other markers
    // (the restarts) leave a lone FF.
    std::vector<std::uint8_t> work;
    work.reserve(size_ - (at + length));
    for (std::size_t p = at + length; p < size_;) {
        const std::uint8_t b = data_[p++];
        if (b != 0xFF) {
            work.push_back(b);
            continue;
        }
        while (p < size_ && data_[p] == 0xFF) ++p;
        if (p >= size_ || data_[p] == 0xD9) break;
        work.push_back(0xFF);
        ++p;
    }

    const int mcusX = (width_ + mcuSize - 1) / mcuSize, mcusY = (height_ + mcuSize - 1) / mcuSize;
    const std::uint64_t blocks = static_cast<std::uint64_t>(mcusX) * static_cast<std::uint64_t>(mcusY) *
                                 (componentCount_ == 1 ? 1u : mcuSize == 16 ? 6u : 3u);
    // Every block takes at least two bits: a file far shorter than its picture is not expanded.
    if (blocks > work.size() * 4u + 64u) return Decoded::fail("JPEG data far shorter than the picture");
    PixelBuffer pixels = allocatePixels(width_, height_);
    if (!pixels) return Decoded::fail("no memory for the JPEG picture", Decoded::Failure::NoMemory);

    const ColourTables& ct = colourTables();
    BitReader bits(work.data(), work.size());
    alignas(16) std::int8_t samples[6 * 64];
    std::uint16_t mcu[16 * 16];
    int sinceRestart = 0;
    for (int my = 0; my < mcusY; ++my) {
        for (int mx = 0; mx < mcusX; ++mx) {
            if (restartInterval_ > 0 && sinceRestart == restartInterval_) {
                bits.restart();
                for (auto& c : components_) c.predictor = 0;
                sinceRestart = 0;
            }
            ++sinceRestart;
            const int lumaBlocks = mcuSize == 16 ? 4 : 1;
            for (int b = 0; b < lumaBlocks; ++b) {
                if (!decodeBlock(bits, components_[0], samples + 64 * b)) return Decoded::fail("JPEG Huffman code not in its table");
            }
            if (componentCount_ == 3) {
                if (!decodeBlock(bits, components_[1], samples + 64 * lumaBlocks) || !decodeBlock(bits, components_[2], samples + 64 * (lumaBlocks + 1))) {
                    return Decoded::fail("JPEG Huffman code not in its table");
                }
            }
            if (bits.exhausted()) return Decoded::fail("JPEG data ends inside the picture");
            if (componentCount_ == 1) {
                for (int i = 0; i < 64; ++i) mcu[i] = ct.grey[static_cast<std::size_t>((samples[i] + 128) >> 2)];
            } else {
                const std::int8_t* cbBlock = samples + 64 * lumaBlocks;
                const std::int8_t* crBlock = samples + 64 * (lumaBlocks + 1);
                auto pack = [&ct](int luma, int red, int green, int blue) {
                    const int l = (luma + 128) >> 1;
                    return static_cast<std::uint16_t>(ct.redField[static_cast<std::size_t>(l + red)] |
                                                      ct.greenField[static_cast<std::size_t>(l + green)] |
                                                      ct.blueField[static_cast<std::size_t>(l + blue)]);
                };
                // One chroma pair serves a 2 x 2 group of luminance samples (4:2:0) or one (4:4:4).
                for (int cy = 0; cy < 8; ++cy) {
                    for (int cx = 0; cx < 8; ++cx) {
                        const auto cb = static_cast<std::size_t>(cbBlock[cy * 8 + cx] + 128);
                        const auto cr = static_cast<std::size_t>(crBlock[cy * 8 + cx] + 128);
                        const int red = ct.crR[cr] + 256, green = ct.crG[cr] + ct.cbG[cb] + 256, blue = ct.cbB[cb] + 256;
                        if (mcuSize == 8) {
                            mcu[cy * 8 + cx] = pack(samples[cy * 8 + cx], red, green, blue);
                            continue;
                        }
                        const std::int8_t* luma = samples + 64 * ((cy >> 2) * 2 + (cx >> 2)) + ((cy * 2) & 7) * 8 + ((cx * 2) & 7);
                        std::uint16_t* out = mcu + cy * 2 * 16 + cx * 2;
                        out[0] = pack(luma[0], red, green, blue);
                        out[1] = pack(luma[1], red, green, blue);
                        out[16] = pack(luma[8], red, green, blue);
                        out[17] = pack(luma[9], red, green, blue);
                    }
                }
            }
            const int x0 = mx * mcuSize, y0 = my * mcuSize;
            const int columns = std::min(mcuSize, width_ - x0), rows = std::min(mcuSize, height_ - y0);
            for (int r = 0; r < rows; ++r) {
                std::memcpy(pixels.get() + static_cast<std::size_t>(y0 + r) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x0),
                            mcu + r * mcuSize, static_cast<std::size_t>(columns) * 2u);
            }
        }
    }
    Decoded result;
    result.pixels = std::move(pixels);
    result.width = width_;
    result.height = height_;
    return result;
}

Decoded Decoder::run() {
    if (!data_ || size_ < 2 || data_[0] != 0xFF || data_[1] != 0xD8) return Decoded::fail("not a JPEG file");
    std::size_t p = 2;
    for (;;) {
        while (p < size_ && data_[p] != 0xFF) ++p;
        while (p < size_ && data_[p] == 0xFF) ++p;
        if (p >= size_) return Decoded::fail("JPEG ends before its scan");
        const int marker = data_[p++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9) return Decoded::fail("JPEG ends before its scan");
        if (size_ - p < 2) return Decoded::fail("JPEG segment cut short");
        const std::size_t length = u16(p);
        if (length < 2 || size_ - p < length) return Decoded::fail("JPEG segment cut short");
        const std::size_t body = p + 2, bodyLength = length - 2;
        p += length;
        switch (marker) {
        case 0xC0:
            if (!frameHeader(body, bodyLength)) return Decoded::fail("JPEG frame header unusable");
            break;
        case 0xC4:
            if (!huffmanTables(body, bodyLength)) return Decoded::fail("JPEG Huffman table segment unusable");
            break;
        case 0xDB:
            if (!quantTables(body, bodyLength)) return Decoded::fail("JPEG quantisation segment unusable");
            break;
        case 0xDD:
            if (bodyLength < 2) return Decoded::fail("JPEG restart segment cut short");
            restartInterval_ = u16(body);
            break;
        case 0xDA:
            return scan(body, bodyLength, size_);
        default:
            break;  // APPn, COM and the frame types that are not baseline
        }
    }
}

}  // namespace

Decoded decodeJpeg(const std::uint8_t* data, std::size_t size) { return Decoder(data, size).run(); }

}  // namespace pictures
