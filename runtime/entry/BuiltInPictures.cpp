#include "entry/BuiltInPictures.h"

#include <algorithm>
#include <cstring>

#include "core/files/File.h"

namespace {

// Colours are COLORREF values: red in the low byte, blue in the high one.
constexpr unsigned rgb(unsigned red, unsigned green, unsigned blue) { return red | green << 8 | blue << 16; }

// The check boxes and radio buttons: a light grey face.
constexpr unsigned kControlFace = 0xC8C8C8;

std::vector<char> encodeTga(int width, int height, const std::vector<unsigned>& pixels) {
    std::vector<char> bytes(18, 0);
    bytes[2] = 2;  // uncompressed true colour
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>((width >> 8) & 0xFF);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>((height >> 8) & 0xFF);
    bytes[16] = 24;
    bytes[17] = 0x20;  // rows from the top
    bytes.reserve(18 + pixels.size() * 3);
    for (const unsigned pixel : pixels) {
        bytes.push_back(static_cast<char>((pixel >> 16) & 0xFF));  // blue
        bytes.push_back(static_cast<char>((pixel >> 8) & 0xFF));   // green
        bytes.push_back(static_cast<char>(pixel & 0xFF));          // red
    }
    return bytes;
}

// The scroll-bar parts are drawn across and along the bar: across runs over the bar's 16-pixel
// thickness, along in the direction the thumb moves. A vertical part maps across to x and along to y,
// a horizontal one the other way round, so both bars share one drawing.
class BarPart {
public:
    BarPart(const BuiltInPicture& picture, bool horizontal)
        : width_(picture.width), height_(picture.height), horizontal_(horizontal),
          pixels_(static_cast<std::size_t>(picture.width) * picture.height, 0) {}
    int across() const { return horizontal_ ? height_ : width_; }
    int along() const { return horizontal_ ? width_ : height_; }
    void set(int a, int l, unsigned colour) {
        const int x = horizontal_ ? l : a;
        const int y = horizontal_ ? a : l;
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<std::size_t>(y) * width_ + x] = colour;
    }
    void fill(unsigned colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }
    // The two long sides in the edge colour.
    void sides(unsigned colour) {
        for (int l = 0; l < along(); ++l) {
            set(0, l, colour);
            set(across() - 1, l, colour);
        }
    }
    // A short side in the edge colour with its two corners cut to the track's colour.
    void end(int l, unsigned colour, unsigned corner) {
        for (int a = 0; a < across(); ++a) set(a, l, colour);
        set(0, l, corner);
        set(across() - 1, l, corner);
    }
    std::vector<char> tga() const { return encodeTga(width_, height_, pixels_); }

private:
    int width_, height_;
    bool horizontal_;
    std::vector<unsigned> pixels_;
};

struct Look {
    unsigned face, edge, ink;
};

constexpr unsigned kTrack = rgb(0xF0, 0xF2, 0xF6);
constexpr unsigned kTrackSide = rgb(0xD5, 0xDA, 0xE2);
// Normal, mouse over, pressed. The arrows take the bar's own text colour (#405293).
constexpr Look kButton[3] = {{rgb(0xDC, 0xE2, 0xEB), rgb(0x9A, 0xA8, 0xBD), rgb(0x40, 0x52, 0x93)},
                             {rgb(0xEE, 0xF3, 0xFA), rgb(0x7F, 0x93, 0xB4), rgb(0x40, 0x52, 0x93)},
                             {rgb(0xB9, 0xC6, 0xDA), rgb(0x5F, 0x75, 0x9B), rgb(0x20, 0x36, 0x70)}};
constexpr Look kThumb[3] = {{rgb(0xA9, 0xB9, 0xD3), rgb(0x6C, 0x80, 0xA6), rgb(0x53, 0x69, 0x8F)},
                            {rgb(0xBC, 0xCB, 0xE6), rgb(0x58, 0x73, 0xA3), rgb(0x40, 0x52, 0x93)},
                            {rgb(0x8D, 0xA2, 0xC6), rgb(0x4A, 0x62, 0x90), rgb(0x2A, 0x3F, 0x66)}};

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A part of the built-in scroll bars, by its name: "RC:/x/..." horizontal, "RC:/y/..." vertical; the
// track tiles "bg_", the buttons "up", "down", "left", "right", the thumb's start "mid1", grip "mid2",
// end "mid3" and body "mid4"; the _n, _o and _c pictures are the normal, mouse-over and pressed looks.
std::vector<char> makeBarPart(const BuiltInPicture& picture) {
    const char* part = picture.name + 6;  // after "RC:/x/"
    BarPart bar(picture, picture.name[4] == 'x');
    const std::size_t length = std::strlen(picture.name);
    const char state = picture.name[length - 5];
    const int look = state == 'o' ? 1 : state == 'c' ? 2 : 0;
    if (startsWith(part, "bg_")) {
        bar.fill(kTrack);
        bar.sides(kTrackSide);
    } else if (startsWith(part, "mid")) {
        const Look& colours = kThumb[look];
        bar.fill(colours.face);
        bar.sides(colours.edge);
        if (part[3] == '1') bar.end(0, colours.edge, kTrack);
        if (part[3] == '3') bar.end(bar.along() - 1, colours.edge, kTrack);
        if (part[3] == '2') {
            for (int l = 1; l < bar.along() - 1; l += 2) {
                for (int a = 5; a < bar.across() - 5; ++a) bar.set(a, l, colours.ink);
            }
        }
    } else {
        const Look& colours = kButton[look];
        bar.fill(colours.face);
        bar.sides(colours.edge);
        bar.end(0, colours.edge, kTrack);
        bar.end(bar.along() - 1, colours.edge, kTrack);
        // A triangle of four rows, its point towards the start of the bar for "up" and "left".
        const bool towardStart = startsWith(part, "up") || startsWith(part, "left");
        const int middle = bar.along() / 2;
        const int centre = bar.across() / 2;
        for (int row = 0; row < 4; ++row) {
            const int l = towardStart ? middle - 2 + row : middle + 2 - row;
            for (int a = centre - 1 - row; a <= centre + row; ++a) bar.set(a, l, colours.ink);
        }
    }
    return bar.tga();
}

}  // namespace

const std::vector<BuiltInPicture>& builtInPictures() {
    // Horizontal bar parts are 16 pixels high, vertical ones 16 wide; the arrow buttons are 17 x 16.
    static const std::vector<BuiltInPicture> pictures = {
        {"RC:/radio.tga", 1138, "BUTNIMG", 13, 13},      {"RC:/radio_p.tga", 1137, "BUTNIMG", 13, 13},
        {"RC:/checkbox.tga", 1136, "BUTNIMG", 13, 13},   {"RC:/checkbox_p.tga", 1135, "BUTNIMG", 13, 13},
        {"RC:/x/bg_1.tga", 1093, "SCROLLX", 16, 16},     {"RC:/x/bg_2.tga", 1094, "SCROLLX", 16, 16},
        {"RC:/x/bg_3.tga", 1095, "SCROLLX", 16, 16},     {"RC:/x/mid1_c.tga", 1099, "SCROLLX", 8, 16},
        {"RC:/x/mid1_n.tga", 1100, "SCROLLX", 8, 16},    {"RC:/x/mid1_o.tga", 1101, "SCROLLX", 8, 16},
        {"RC:/x/mid2_c.tga", 1102, "SCROLLX", 8, 16},    {"RC:/x/mid2_n.tga", 1103, "SCROLLX", 8, 16},
        {"RC:/x/mid2_o.tga", 1104, "SCROLLX", 8, 16},    {"RC:/x/mid3_c.tga", 1105, "SCROLLX", 8, 16},
        {"RC:/x/mid3_n.tga", 1106, "SCROLLX", 8, 16},    {"RC:/x/mid3_o.tga", 1107, "SCROLLX", 8, 16},
        {"RC:/x/mid4_c.tga", 1108, "SCROLLX", 8, 16},    {"RC:/x/mid4_n.tga", 1109, "SCROLLX", 8, 16},
        {"RC:/x/mid4_o.tga", 1110, "SCROLLX", 8, 16},    {"RC:/x/left_c.tga", 1170, "SCROLLX", 17, 16},
        {"RC:/x/left_n.tga", 1171, "SCROLLX", 17, 16},   {"RC:/x/left_o.tga", 1172, "SCROLLX", 17, 16},
        {"RC:/x/right_c.tga", 1173, "SCROLLX", 17, 16},  {"RC:/x/right_n.tga", 1174, "SCROLLX", 17, 16},
        {"RC:/x/right_o.tga", 1175, "SCROLLX", 17, 16},  {"RC:/y/bg_1.tga", 1176, "SCROLLY", 16, 16},
        {"RC:/y/bg_2.tga", 1177, "SCROLLY", 16, 16},     {"RC:/y/bg_3.tga", 1178, "SCROLLY", 16, 16},
        {"RC:/y/mid1_c.tga", 1182, "SCROLLY", 16, 8},    {"RC:/y/mid1_n.tga", 1183, "SCROLLY", 16, 8},
        {"RC:/y/mid1_o.tga", 1184, "SCROLLY", 16, 8},    {"RC:/y/mid2_c.tga", 1185, "SCROLLY", 16, 8},
        {"RC:/y/mid2_n.tga", 1186, "SCROLLY", 16, 8},    {"RC:/y/mid2_o.tga", 1187, "SCROLLY", 16, 8},
        {"RC:/y/mid3_c.tga", 1188, "SCROLLY", 16, 8},    {"RC:/y/mid3_n.tga", 1189, "SCROLLY", 16, 8},
        {"RC:/y/mid3_o.tga", 1190, "SCROLLY", 16, 8},    {"RC:/y/mid4_c.tga", 1191, "SCROLLY", 16, 8},
        {"RC:/y/mid4_n.tga", 1192, "SCROLLY", 16, 8},    {"RC:/y/mid4_o.tga", 1193, "SCROLLY", 16, 8},
        {"RC:/y/up_c.tga", 1194, "SCROLLY", 16, 17},     {"RC:/y/up_n.tga", 1195, "SCROLLY", 16, 17},
        {"RC:/y/up_o.tga", 1196, "SCROLLY", 16, 17},     {"RC:/y/down_c.tga", 1179, "SCROLLY", 16, 17},
        {"RC:/y/down_n.tga", 1180, "SCROLLY", 16, 17},   {"RC:/y/down_o.tga", 1181, "SCROLLY", 16, 17},
    };
    return pictures;
}

std::vector<char> makeTgaPicture(int width, int height, unsigned colour, bool mark) {
    const unsigned border = (colour >> 1) & 0x7F7F7F;
    std::vector<unsigned> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool inMark = mark && x >= width / 4 && x < width - width / 4 && y >= height / 4 &&
                                y < height - height / 4;
            pixels.push_back(edge || inMark ? border : colour);
        }
    }
    return encodeTga(width, height, pixels);
}

std::vector<char> makeBuiltInPicture(const BuiltInPicture& picture) {
    if (startsWith(picture.name, "RC:/x/") || startsWith(picture.name, "RC:/y/")) return makeBarPart(picture);
    const bool mark = std::strstr(picture.name, "_p.tga") != nullptr;
    return makeTgaPicture(picture.width, picture.height, kControlFace, mark);
}

void loadBuiltInPictures() {
    for (const BuiltInPicture& picture : builtInPictures()) {
        const std::vector<char> tga = makeBuiltInPicture(picture);
        registerFileResource(picture.id, picture.type, tga.data(), tga.size());
        // The cache keeps the File for the life of the process, as it keeps every resource.
        auto* file = new File(300000);
        file->loadFileOfResource(picture.name, picture.id, picture.type, nullptr);
    }
}
