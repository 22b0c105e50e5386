#pragma once
// The exported surface interface. Callers outside the surfaces reach a surface only through these
// virtual operations, so their order is part of the contract with the plug-ins: do not reorder.
#include <cstdint>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

// A device context as the surfaces hand it out; our window surfaces have none (always null).
struct HDC__;
using HDC = HDC__*;

// How a picture is to be drawn scaled, mirrored or rotated. `bits` holds two flag bits (not read by the
// blitter) and above them a signed 24-bit angle in degrees; 361, 362 and 363 ask for a horizontal,
// vertical or double mirror. The scales are 1.0 for 100 %.
struct BITADJUST {
    std::uint32_t bits = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

    int angle() const { return static_cast<std::int32_t>(bits << 6) >> 8; }
    void setAngle(int degrees) {
        bits = (bits & 0xFC000003u) | ((static_cast<std::uint32_t>(degrees) & 0xFFFFFFu) << 2);
    }
};

class QEL2_API IGraph {
public:
    IGraph() = default;
    IGraph(const IGraph&) = delete;
    IGraph& operator=(const IGraph&) = delete;

    virtual void release() = 0;
    virtual void* getParam(int* width, int* height, int* bytesPerPixel, int* frames) = 0;
    virtual void setClip(int x, int y, int w, int h) = 0;
    virtual int saveBmp(const char* path, int x, int y, int w, int h) = 0;
    virtual void setOffset(int x, int y) = 0;
    virtual void effect(int kind, int x, int y, int w, int h, int colour) = 0;
    virtual void blueBorder(char channel) = 0;
    virtual int getFramesCount() = 0;
    virtual void font(int width, int height, int weight, int italic, int underline, const char* face,
                      int outlineColour, int colour2, int smooth) = 0;
    virtual void setFontGray(int kind, int effectColour, int level, int dx, int dy, int spread,
                             int strength) = 0;
    // style >> 16 is the kind: 0 a plain line in the colour; 1 a texture band and 2 a textured line, for
    // which the colour carries the texture (an IGraph*) and style & 0xFFFF the transparency.
    virtual void line(int x1, int y1, int x2, int y2, std::intptr_t colour, int style) = 0;
    virtual void box(int x, int y, int w, int h, std::intptr_t colour, int style) = 0;
    virtual void setKeyColor(int mode, int colour) = 0;
    virtual void setKeyColor565(int value) = 0;
    virtual int create(int w, int h) = 0;
    virtual IGraph* getFrame(int index) = 0;
    virtual int drawTo(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode,
                       int alpha, BITADJUST* adjust) = 0;
    virtual int drawTo2(int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                        BITADJUST* adjust) = 0;
    virtual void fillRect(int x, int y, int w, int h, int colour, int alpha) = 0;
    virtual bool clipRect(int* x, int* y, int* w, int* h) = 0;
    virtual int flipToScreen() = 0;
    virtual void reserved21(int, int, int, int, int, int, int, int, int, int, int, int) = 0;
    virtual int drawWord(const char* text, int x, int y, int colour565, int transparency) = 0;
    virtual void drawString(const char* text, int count, int colour, int transparency, int x, int y,
                            int charWidth, int lineHeight, int letterSpacing, int lineSpacing,
                            bool password, int maxWidth, int dx, int dy) = 0;
    virtual int setRgnWindow(HWND window, int, int, int) = 0;
    virtual HDC GetDC(unsigned char refresh) { return nullptr; }
    virtual int SaveJPEG(const char* path) = 0;

protected:
    // Surfaces are deleted through release(). The interface's destructor is not virtual: the virtual
    // destructor belongs after isWindow in the base surface's table, and nothing deletes through an
    // IGraph pointer.
    ~IGraph() = default;
};
