// The surfaces' text operations pass to the installed text drawing; without one they draw nothing and
// answer as a surface that drew.
#include "render/surfaces/SurfaceText.h"

#include <atomic>

#include "render/surfaces/MemGraph.h"

namespace {
std::atomic<SurfaceTextDriver*> installed{nullptr};
}

void installSurfaceText(SurfaceTextDriver* driver) { installed = driver; }

SurfaceTextDriver* surfaceText() { return installed; }

void MemGraph::font(int width, int height, int weight, int italic, int underline, const char* face,
                    int outlineColour, int colour2, int smooth) {
    if (SurfaceTextDriver* driver = surfaceText())
        driver->font(*this, width, height, weight, italic, underline, face, outlineColour, colour2, smooth);
}

void MemGraph::setFontGray(int kind, int effectColour, int level, int dx, int dy, int spread, int strength) {
    if (SurfaceTextDriver* driver = surfaceText())
        driver->setFontGray(*this, kind, effectColour, level, dx, dy, spread, strength);
}

int MemGraph::drawWord(const char* text, int x, int y, int colour565, int transparency) {
    if (SurfaceTextDriver* driver = surfaceText()) return driver->drawWord(*this, text, x, y, colour565, transparency);
    return drawEnabled_ ? -1 : -11;
}

void MemGraph::drawString(const char* text, int count, int colour, int transparency, int x, int y, int charWidth,
                          int lineHeight, int letterSpacing, int lineSpacing, bool password, int maxWidth, int dx,
                          int dy) {
    if (SurfaceTextDriver* driver = surfaceText())
        driver->drawString(*this, text, count, colour, transparency, x, y, charWidth, lineHeight, letterSpacing,
                           lineSpacing, password, maxWidth, dx, dy);
}

void MemGraph::downsampleCoverage(const std::uint16_t* source, int sourceStride, std::uint16_t* destination,
                                  int destinationStride, int w, int h, int minusN, int key) {
    if (SurfaceTextDriver* driver = surfaceText())
        driver->downsampleCoverage(source, sourceStride, destination, destinationStride, w, h, minusN, key);
}

void MemGraph::releaseGlyphFont() {
    if (font_ == nullptr) return;
    if (SurfaceTextDriver* driver = surfaceText()) driver->releaseFont(font_);
    font_ = nullptr;
}
