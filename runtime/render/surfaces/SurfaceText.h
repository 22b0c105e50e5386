#pragma once
// Text on the software surfaces is drawn by the glyph cache (render/text), a folder built on top of
// the surfaces. It installs its implementation here at start-up; until then a surface draws no text.
#include <cstdint>

#include "core/Qel2Export.h"

class MemGraph;
struct GlyphFont;

class QEL2_API SurfaceTextDriver {
public:
    virtual ~SurfaceTextDriver() = default;
    virtual void font(MemGraph& surface, int width, int height, int weight, int italic, int underline,
                      const char* face, int outlineColour, int colour2, int smooth) = 0;
    virtual void setFontGray(MemGraph& surface, int kind, int effectColour, int level, int dx, int dy,
                             int spread, int strength) = 0;
    virtual int drawWord(MemGraph& surface, const char* text, int x, int y, int colour565, int transparency) = 0;
    virtual void drawString(MemGraph& surface, const char* text, int count, int colour, int transparency, int x,
                            int y, int charWidth, int lineHeight, int letterSpacing, int lineSpacing,
                            bool password, int maxWidth, int dx, int dy) = 0;
    virtual void downsampleCoverage(const std::uint16_t* source, int sourceStride, std::uint16_t* destination,
                                    int destinationStride, int w, int h, int minusN, int key) = 0;
    // Frees a surface's text state when the surface goes away.
    virtual void releaseFont(GlyphFont* font) = 0;
};

// Installs the text drawing of every surface (null: none). The driver lives as long as the process.
QEL2_API void installSurfaceText(SurfaceTextDriver* driver);
QEL2_API SurfaceTextDriver* surfaceText();
