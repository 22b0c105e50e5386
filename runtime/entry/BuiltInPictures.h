#pragma once
// The runtime's built-in pictures ("RC:/radio.tga", the scroll-bar parts, ...): small TGA pictures of
// our own making, registered as resources and copied into the memory file cache at start-up.
#include <string>
#include <vector>

struct BuiltInPicture {
    const char* name;  // "RC:/..." file name
    int id;            // resource number
    const char* type;  // resource type
    int width;
    int height;
};

// The 46 pictures in the order the screen loads them.
const std::vector<BuiltInPicture>& builtInPictures();

// An uncompressed 24-bit TGA, rows top to bottom, of one colour with a one-pixel darker border; with
// mark set a filled square in the middle (the pressed look of a check box or radio button).
std::vector<char> makeTgaPicture(int width, int height, unsigned colour, bool mark);

// The TGA bytes of one of the pictures: the check box and radio button pictures as makeTgaPicture
// makes them; the scroll-bar parts drawn as a track, arrow buttons and a thumb with a grip, each in a
// normal, a mouse-over (lighter) and a pressed (darker) look.
std::vector<char> makeBuiltInPicture(const BuiltInPicture& picture);

// Registers the pictures as resources and loads them into the memory file cache.
void loadBuiltInPictures();
