// Feeds arbitrary bytes to the text paths that take outside text: a surface's string drawing with its
// colour and picture tags, and the layout engine's setText, typing, caret moves and painting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/graphics/Graphics.h"
#include "render/surfaces/MemGraph.h"
#include "render/text/GlyphCache.h"
#include "render/text/TextLayout.h"

namespace {

class FuzzHost : public TextHost {
public:
    int hostClientWidth() override { return w; }
    int hostClientHeight() override { return h; }
    void hostResize(int width, int height) override {
        w = width > 0 && width < 4096 ? width : 1;
        h = height > 0 && height < 4096 ? height : 1;
    }
    void hostPlaceCaret(int, int, int, int) override {}
    bool hostIsEdit() override { return true; }
    int hostAlpha() override { return 0; }
    int hostColour() override { return 0; }
    int w = 60;
    int h = 40;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    installTextDrawing();
    if (size < 2) return 0;
    static Graphics* graphics = new Graphics(0, 64, 48);
    auto* surface = dynamic_cast<MemGraph*>(graphics->getGrapics());
    if (surface == nullptr) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const int charWidth = data[0] % 24;
    const int flags = data[1];
    surface->font(charWidth, 8 + data[0] % 17, (flags & 1) ? 700 : -1, flags & 2, flags & 4, "宋体",
                  (flags & 8) ? 0xFF : -1, -1, flags & 16);
    if (flags & 32) surface->setFontGray(1 + (flags & 1), 0x808080, 50, (flags & 64) ? -2 : 2, 1, 5, 60);
    surface->drawString(text.c_str(), (flags & 128) ? -1 : static_cast<int>(size), 0xFF, 0, 0, 0, charWidth - 4,
                        16, 0, 0, (flags & 4) != 0, (flags & 64) ? 30 : 0, 0, 0);

    FuzzHost host;
    TextLayout layout(&host);
    layout.fixedSize = (flags & 1) != 0;
    layout.autoenter = (flags & 2) != 0;
    layout.maxsize = (flags & 4) ? data[0] % 32 : -1;
    layout.delfirst = (flags & 8) != 0;
    layout.password = (flags & 16) != 0;
    layout.onlynumber = (flags & 32) != 0;
    layout.halign = flags % 3;
    layout.focused = true;
    layout.setText(text.c_str());
    for (std::size_t i = 0; i < size && i < 64; ++i) {
        switch (data[i] % 12) {
            case 0: layout.left(false, (i & 1) != 0); break;
            case 1: layout.right(true, false); break;
            case 2: layout.up(false, true); break;
            case 3: layout.down(true, false); break;
            case 4: layout.deleteBackward(); break;
            case 5: layout.deleteForward(); break;
            case 6: layout.typeChar(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0)); break;
            case 7: layout.typeChar(data[i]); break;
            case 8: layout.end(false, true); break;
            case 9: layout.caretToPoint(data[i] % 70, data[(i + 1) % size] % 50, true); break;
            case 10: layout.selectWordAt(data[i] % 70, 5); break;
            default: layout.home(true, false); break;
        }
    }
    layout.paint(graphics);
    return 0;
}
