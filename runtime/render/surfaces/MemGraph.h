#pragma once
// The base software surface: a buffer of RGB565 pixels with a clip rectangle, an optional key colour,
// an optional per-pixel transparency map and an optional run table for sparse pictures.
#include <cstdint>
#include <memory>

#include "render/surfaces/IGraph.h"

struct GlyphFont;
struct RunTable;

class QEL2_API MemGraph : public IGraph {
public:
    MemGraph();

    // --- IGraph ---
    void release() override;
    void* getParam(int* width, int* height, int* bytesPerPixel, int* frames) override;
    void setClip(int x, int y, int w, int h) override;
    int saveBmp(const char* path, int x, int y, int w, int h) override;
    void setOffset(int x, int y) override;
    void effect(int kind, int x, int y, int w, int h, int colour) override;
    void blueBorder(char channel) override;
    int getFramesCount() override;
    void font(int width, int height, int weight, int italic, int underline, const char* face,
              int outlineColour, int colour2, int smooth) override;
    void setFontGray(int kind, int effectColour, int level, int dx, int dy, int spread,
                     int strength) override;
    void line(int x1, int y1, int x2, int y2, std::intptr_t colour, int style) override;
    void box(int x, int y, int w, int h, std::intptr_t colour, int style) override;
    void setKeyColor(int mode, int colour) override;
    void setKeyColor565(int value) override;
    int create(int w, int h) override;
    IGraph* getFrame(int index) override;
    int drawTo(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
               BITADJUST* adjust) override;
    int drawTo2(int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                BITADJUST* adjust) override;
    void fillRect(int x, int y, int w, int h, int colour, int alpha) override;
    bool clipRect(int* x, int* y, int* w, int* h) override;
    int flipToScreen() override;
    void reserved21(int, int, int, int, int, int, int, int, int, int, int, int) override;
    int drawWord(const char* text, int x, int y, int colour565, int transparency) override;
    void drawString(const char* text, int count, int colour, int transparency, int x, int y,
                    int charWidth, int lineHeight, int letterSpacing, int lineSpacing, bool password,
                    int maxWidth, int dx, int dy) override;
    int setRgnWindow(HWND window, int, int, int) override;
    int SaveJPEG(const char* path) override;

    // --- MemGraph's own operations, in the order of the exported table ---
    virtual MemGraph* getSubGraph(int w, int h, int x, int y);
    virtual int reserved28(int frame, int a, int b);
    virtual int getPixel(int frame, int x, int y, int* red5, int* green5, int* blue5, int ignored,
                         int* alpha);
    virtual int copyPixels(const std::uint16_t* source, int x, int y, int rowLength, int rows);
    virtual int writeBmp(const char* path, int x, int y, int w, int h);
    virtual void onCreated();
    virtual void onReset();
    virtual void reserved34();
    virtual void reset();
    virtual void reserved36(int, int, int, int);
    virtual MemGraph* scaledCopy(int percent);
    virtual int setMaskFrom(IGraph* mask);
    virtual int getNearColor(int x, int y);
    virtual void unlock();
    virtual int lock();
    virtual void setName(const char* name);
    virtual int getPixels32(std::uint32_t* out, int x, int y);
    virtual int getLowBytes(std::uint8_t* out);
    virtual int getSize();
    virtual int blit(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                     BITADJUST* adjust);
    virtual int drawToChecked(int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                              BITADJUST* adjust);
    virtual int drawAdjusted(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode,
                             int alpha, BITADJUST* adjust);
    virtual int blitRows(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode,
                         int alpha, BITADJUST* adjust);
    virtual void shrink16(const std::uint16_t* source, int sourceStride, std::uint16_t* destination,
                          int destinationStride, int w, int h, int percent);
    virtual void scaleSelf(int factor);
    virtual void downsampleCoverage(const std::uint16_t* source, int sourceStride,
                                    std::uint16_t* destination, int destinationStride, int w, int h,
                                    int minusN, int key);
    virtual void shrink8(const std::uint8_t* source, int sourceStride, std::uint8_t* destination,
                         int destinationStride, int w, int h, int percent);
    virtual int getBufferSize();
    virtual void onPixelsSet();
    virtual int clipBlit(int* x, int* y, IGraph* destination, const int* sourceRect, int* w, int* h,
                         int* sourceX, int* sourceY);
    virtual void freePixels();
    virtual void alphaFill(int x, int y, int w, int h, int colour, int alpha);
    virtual int findDifferent(int x, int y, int w, int h, int colour, int* out);
    virtual int isWindow(int, int, int, int, int);

protected:
    // Between isWindow and getDelay in the table; release() is the way to delete a surface.
    virtual ~MemGraph();

public:
    virtual int getDelay(int* delays);

    // --- plain members ---
    // Imports 32-bit pixels (byteOrder 0: alpha, blue, green, red; 1: blue, green, red, alpha).
    // False (and no pixels) when the source or the sizes are unusable.
    bool setPixels32(const std::uint8_t* source, int width, int height, int rowLength, int key,
                     bool hasAlpha, int runMode, int byteOrder);
    // Builds the run table of key-coloured stretches (runMode 1 also packs the pixels by runs).
    void buildRuns(int runMode);
    // The textured line kinds (line and box reach them with the texture given as the colour): kind 1
    // draws a texture band, kind 2 a rotated textured line; transparency is a percentage.
    void texturedLine(int x1, int y1, int x2, int y2, MemGraph& texture, int kind, int transparency);
    // The surface a value stands for when it is the address of a live surface, else null: a colour
    // given where a texture is expected never becomes a pointer.
    static MemGraph* liveSurface(std::intptr_t value);
    // drawAdjusted with an explicit choice of smoothing (the textured line asks for none).
    int drawAdjustedWith(int x, int y, MemGraph& destination, const int* sourceRect, int alpha,
                         const BITADJUST* adjust, bool smooth);
    // Takes over a malloc'ed buffer of width x height RGB565 pixels (the picture readers' result).
    void adoptPixels(std::uint16_t* pixels, int width, int height);
    // Applies a channel that blueBorder was asked to apply later.
    void applyPendingBorder();
    // The text state (font, effects) the text drawing keeps for this surface; null until first used.
    GlyphFont* glyphFont() const { return font_; }
    void setGlyphFont(GlyphFont* font) { font_ = font; }
    void releaseGlyphFont();

    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }
    std::uint16_t* pixels() { return pixels_; }
    const std::uint16_t* pixels() const { return pixels_; }
    std::uint8_t* alphaMap() { return alphaMap_; }
    int keyColor() const { return keyColor_; }
    int effectiveKey() const { return keyColor_ >= 0 ? keyColor_ : 0xF81F; }
    bool drawEnabled() const { return drawEnabled_ != 0; }
    void setDrawEnabled(bool enabled) { drawEnabled_ = enabled ? 1 : 0; }
    bool isPacked() const { return packed_ == 1; }
    bool hasRuns() const { return runs_ != nullptr; }
    const RunTable* runs() const { return runs_; }
    const char* name() const { return name_; }
    int frameKind() const { return frameKind_; }
    void setFrameKind(int kind) { frameKind_ = kind; }
    void setDelay(std::uint16_t delay) { delay_ = delay; }
    void setPendingBorder(char channel) { pendingBorder_ = static_cast<std::int8_t>(channel); }
    void clipRectangle(int out[4]) const;
    // Reads one pixel whatever the storage (plain or packed by runs); false for a position in no run
    // or outside. transparency receives the map value (0 without a map).
    bool samplePixel(int x, int y, std::uint16_t& value, int& transparency) const;
    // Makes the alpha map exist (zeroed); false when it cannot be allocated.
    bool ensureAlphaMap();

protected:
    std::uint8_t packed_ = 0;
    int frameKind_ = 0;
    int code_ = 0;
    int width_ = 0;
    int height_ = 0;
    int pitch_ = 0;
    int bufferSize_ = 0;
    int bytesPerPixel_ = 2;
    std::uint16_t* pixels_ = nullptr;
    std::uint8_t* alphaMap_ = nullptr;
    int keyColor_ = -1;
    int bordered_ = 0;
    GlyphFont* font_ = nullptr;
    char* name_ = nullptr;
    int offsetX_ = 0;
    int offsetY_ = 0;
    int clipX_ = 0;
    int clipY_ = 0;
    int clipW_ = 0;
    int clipH_ = 0;
    void* frameData1_ = nullptr;
    std::int8_t pendingBorder_ = -1;
    int drawEnabled_ = 1;
    void* frameData2_ = nullptr;
    RunTable* runs_ = nullptr;
    std::uint16_t delay_ = 0;

public:
    // A skin may ask for a surface of any size: create refuses one of more than SURFACE_BYTES_LIMIT
    // bytes of pixels, and any that would take the pixels of all surfaces made by create past
    // SURFACES_TOTAL_LIMIT.
    static constexpr std::size_t SURFACE_BYTES_LIMIT = std::size_t{128} << 20;
    static constexpr std::size_t SURFACES_TOTAL_LIMIT = std::size_t{1} << 30;
    // The pixel bytes of all surfaces made by create that are alive now.
    static std::size_t surfacesTotalBytes();

private:
    void freeRuns();
    // The pixel bytes this surface counts in the process total (made by create).
    std::size_t countedBytes_ = 0;
    // drawAdjusted without rotation from plain pixels.
    void drawScaledPlain(int x, int y, MemGraph& target, int left, int top, int partWidth, int partHeight,
                         int scaleX, int scaleY, int angle, int alpha, const int clip[4]);
    // A plain copy of a packed surface's pixels (key colour outside the runs) and its map.
    bool unpackTo(std::uint16_t* pixels, std::uint8_t* map) const;
    friend struct SurfaceAccess;
};

// Makes a plain memory surface of that size (null when the size is not positive or memory is short).
// The caller gives it back with release().
QEL2_API MemGraph* createMemGraph(int width, int height);

// Unique ownership of a surface that is given back with release().
struct SurfaceRelease {
    void operator()(IGraph* surface) const {
        if (surface) surface->release();
    }
};
using SurfacePtr = std::unique_ptr<MemGraph, SurfaceRelease>;
