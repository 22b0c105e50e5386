#include "H263Header.h"

namespace pellvid {

namespace {

class BitReader {
public:
    BitReader(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), bits_(length * 8) {}
    bool has(std::size_t count) const { return at_ + count <= bits_; }
    std::uint32_t take(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++at_) value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1u);
        return value;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t bits_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<H263PictureHeader> readPictureHeader(const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr) return std::nullopt;
    BitReader in(bytes, length);
    // PSC (22 bits), TR (8), PTYPE up to the coding type (9).
    if (!in.has(22 + 8 + 9)) return std::nullopt;
    if (in.take(22) != 0x20) return std::nullopt;  // 0000 0000 0000 0000 1 00000
    H263PictureHeader header;
    header.temporalReference = static_cast<int>(in.take(8));
    if (in.take(1) != 1 || in.take(1) != 0) return std::nullopt;  // marker and H.261 distinction
    in.take(3);                                                    // split screen, camera, freeze release
    header.sourceFormat = static_cast<int>(in.take(3));
    if (header.sourceFormat == 0 || header.sourceFormat == 7) {
        // Forbidden, or the extended type whose fields lie elsewhere: no coding type to read here.
        header.intra = false;
        return header;
    }
    header.intra = in.take(1) == 0;
    return header;
}

bool sourceFormatSize(int code, int* width, int* height) {
    static constexpr int kSizes[6][2] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    if (code < 1 || code > 5) return false;
    *width = kSizes[code][0];
    *height = kSizes[code][1];
    return true;
}

}  // namespace pellvid
