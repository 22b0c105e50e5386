/*
 * Provides the pictures of radio buttons, check boxes and scroll bars without picture files on
 * disk. A fixed table gives each picture its name, resource id, type and size; the loader walks
 * it, draws a simple bordered rectangle as a TGA file in memory, registers those bytes as a
 * resource and then loads a File from it under the table's name. Shade and centre mark are derived
 * from the name alone, so renaming an entry can change how it looks.
 */
#include "core/entry/BuiltInPictures.h"

#include <cstring>

#include "core/files/File.h"

namespace {

// Looks by the last letters of the name: normal, mouse over, pressed.
unsigned colourFor(const char* name) {
    // The length test keeps the pointer from starting before the name, as each ending is 6
    // characters long. Endings are tested before "bg_", so they win if a name has both; names
    // ending in "_n.tga" or "_p.tga" reach the last return.
    const std::size_t length = std::strlen(name);
    if (length > 6 && std::strcmp(name + length - 6, "_o.tga") == 0) return 0xE0E0E0;
    if (length > 6 && std::strcmp(name + length - 6, "_c.tga") == 0) return 0x909090;
    if (std::strstr(name, "bg_") != nullptr) return 0xF0F0F0;
    return 0xC8C8C8;
}

}  // namespace

// The table is built on the first call and lives until the process ends, so the returned reference
// stays valid. Ids do not follow the order of the rows: the "down" buttons (1179 to 1181) come
// after the "up" ones (1194 to 1196).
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

// Builds an 18-byte header followed by 3 bytes per pixel with no row padding, so a 13 x 13 picture
// takes 18 + 507 = 525 bytes. Width and height are stored low byte first in 16 bits each. The
// colour holds blue in its top byte and red in its lowest.
std::vector<char> makeTgaPicture(int width, int height, unsigned colour, bool mark) {
    std::vector<char> bytes(18, 0);
    bytes[2] = 2;  // uncompressed true colour
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>((width >> 8) & 0xFF);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>((height >> 8) & 0xFF);
    bytes[16] = 24;
    bytes[17] = 0x20;  // rows from the top
    // Halves all three channels at once: 0xC8C8C8 becomes 0x646464. The mask removes the bit that
    // the shift moves from one channel into the top of the next.
    const unsigned border = (colour >> 1) & 0x7F7F7F;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            // The mark leaves a quarter free on each side. For 13 pixels, 13 / 4 = 3, so it covers
            // positions 3 to 9, a centred 7 x 7 square.
            const bool inMark = mark && x >= width / 4 && x < width - width / 4 && y >= height / 4 &&
                                y < height - height / 4;
            const unsigned pixel = edge || inMark ? border : colour;
            bytes.push_back(static_cast<char>((pixel >> 16) & 0xFF));  // blue
            bytes.push_back(static_cast<char>((pixel >> 8) & 0xFF));   // green
            bytes.push_back(static_cast<char>(pixel & 0xFF));          // red
        }
    }
    return bytes;
}

void loadBuiltInPictures() {
    for (const BuiltInPicture& picture : builtInPictures()) {
        // In the present table only radio_p and checkbox_p match; names such as "up_n.tga" do not
        // contain this text.
        const bool mark = std::strstr(picture.name, "_p.tga") != nullptr;
        const std::vector<char> tga = makeTgaPicture(picture.width, picture.height, colourFor(picture.name), mark);
        // Registration comes before the load below, which asks for the same id and type.
        registerFileResource(picture.id, picture.type, tga.data(), tga.size());
        // The cache keeps the File for the life of the process, as it keeps every resource.
        auto* file = new File(300000);
        file->loadFileOfResource(picture.name, picture.id, picture.type, nullptr);
    }
}
