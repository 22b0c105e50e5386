#include "IlbcFrame.h"

#include <algorithm>

namespace ilbc {

namespace {

// Bits go most significant first, byte after byte.
class BitWriter {
public:
    explicit BitWriter(std::span<std::uint8_t, kFrameBytes> out) : out_(out) {
        std::fill(out_.begin(), out_.end(), std::uint8_t{0});
    }
    void put(unsigned value, int bits) {
        for (int b = bits - 1; b >= 0; --b, ++position_) {
            if ((value >> b) & 1u) out_[position_ / 8] |= static_cast<std::uint8_t>(0x80u >> (position_ % 8));
        }
    }

private:
    std::span<std::uint8_t, kFrameBytes> out_;
    int position_ = 0;
};

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t, kFrameBytes> in) : in_(in) {}
    unsigned get(int bits) {
        unsigned value = 0;
        for (int b = 0; b < bits; ++b, ++position_)
            value = (value << 1) | ((in_[position_ / 8] >> (7 - position_ % 8)) & 1u);
        return value;
    }

private:
    std::span<const std::uint8_t, kFrameBytes> in_;
    int position_ = 0;
};

// Bits of a field that the classes after `cls` carry.
int bitsAfter(const ClassBits& bits, int cls) {
    int n = 0;
    for (int c = cls + 1; c < 3; ++c) n += bits[c];
    return n;
}

}  // namespace

void packFrame(const FrameParameters& parameters, std::span<std::uint8_t, kFrameBytes> frame) {
    BitWriter writer(frame);
    for (int cls = 0; cls < 3; ++cls) {
        forEachField(parameters, [&](std::uint16_t value, const ClassBits& bits) {
            if (bits[cls] == 0) return;
            unsigned part = (value >> bitsAfter(bits, cls)) & ((1u << bits[cls]) - 1u);
            writer.put(part, bits[cls]);
        });
    }
    writer.put(parameters.emptyFrame & 1u, 1);
}

FrameParameters unpackFrame(std::span<const std::uint8_t, kFrameBytes> frame) {
    FrameParameters parameters;
    forEachField(parameters, [](std::uint16_t& value, const ClassBits&) { value = 0; });
    BitReader reader(frame);
    for (int cls = 0; cls < 3; ++cls) {
        forEachField(parameters, [&](std::uint16_t& value, const ClassBits& bits) {
            if (bits[cls] == 0) return;
            value = static_cast<std::uint16_t>(value | (reader.get(bits[cls]) << bitsAfter(bits, cls)));
        });
    }
    parameters.emptyFrame = static_cast<std::uint16_t>(reader.get(1));
    return parameters;
}

std::array<int, 3> classBits() {
    std::array<int, 3> total{};
    FrameParameters p;
    forEachField(p, [&](std::uint16_t&, const ClassBits& bits) {
        for (int c = 0; c < 3; ++c) total[c] += bits[c];
    });
    total[2] += 1;  // the empty-frame bit closes the last class
    return total;
}

int allocatedBits() {
    auto c = classBits();
    return c[0] + c[1] + c[2];
}

}  // namespace ilbc
