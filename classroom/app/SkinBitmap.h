#pragma once
// The classroom's skin pictures: Windows bitmap files of the "img" folder, strips of N equal frames side
// by side, drawn with magenta (RGB 255,0,255) transparent where a control asks for it; and the logo
// window `CLogoStatic` that shows the first frame of one of them with an optional line of text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace classroom {

// Pixels 0x00RRGGBB, rows top down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline constexpr std::uint32_t kMagenta = 0xFF00FF;

// A bitmap file (1, 4, 8, 24 or 32 bits, uncompressed, either row order) as a picture; nothing when the
// name is no regular file or the file is no such bitmap (cut short, absurd sizes).
std::optional<Picture> loadBitmapFile(std::string_view gbkName);
std::optional<Picture> decodeBitmap(const std::uint8_t* data, std::size_t size);

// One frame of a strip of frames: (width / frames) wide, the picture's height.
int frameWidth(const Picture& strip, int frames);
// Draws frame index of the strip at (x, y) of the target, clipped; magenta pixels left out when asked.
void drawFrame(const Picture& strip, int frames, int index, Picture& target, int x, int y, bool magentaTransparent);

// The logo window of the course-material column.
class CLogoStatic {
public:
    // The window it draws (a child the column made).
    void Attach(HWND window) { window_ = window; }
    // Loads the strip and sizes the window to one frame; fewer than one frame does nothing. A missing
    // file leaves no picture (and a size of 0 from it).
    void SetBitmap(std::string_view gbkName, int frames);
    // A line of text centred over the window, in a face of that height and a colour (COLORREF).
    void SetText(std::string_view gbkText, int height, COLORREF colour);
    bool hasBitmap() const { return bitmap_.has_value(); }
    int width() const { return bitmap_ ? frameWidth(*bitmap_, frames_) : 0; }
    int height() const { return bitmap_ ? bitmap_->height : 0; }
    // Paints the client area: the first frame centred at the top, magenta transparent, then the text.
    // Without a picture the target is left to the default painting (false).
    bool Paint(Picture& client) const;

private:
    HWND window_ = nullptr;
    std::optional<Picture> bitmap_;
    int frames_ = 1;
    std::string text_;
    int textHeight_ = 12;
    COLORREF textColour_ = 0;
};

}  // namespace classroom
