#pragma once
// The surface behind every picture loaded from a file: one picture in its own pixels, or a list of
// frame surfaces (an animated GIF, or a sheet split into cells), each drawn as the frame a request names.
#include <cstdint>

#include "render/surfaces/MemGraph.h"

class QEL2_API AniGraph : public MemGraph {
public:
    AniGraph();

    void blueBorder(char channel) override;
    int getFramesCount() override;
    void setKeyColor(int mode, int colour) override;
    void setKeyColor565(int value) override;
    IGraph* getFrame(int index) override;
    int setRgnWindow(HWND window, int frame, int a, int b) override;
    int reserved28(int frame, int a, int b) override;
    int getPixel(int frame, int x, int y, int* red5, int* green5, int* blue5, int ignored, int* alpha) override;
    void reserved36(int a, int b, int c, int d) override;
    MemGraph* scaledCopy(int percent) override;
    int blit(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
             BITADJUST* adjust) override;
    int drawAdjusted(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                     BITADJUST* adjust) override;
    int getBufferSize() override;
    void onPixelsSet() override;
    void freePixels() override;
    // With frames: each frame's delay into delays[0 .. count - 1] (delays may be null), the count.
    int getDelay(int* delays) override;

    virtual int reserved63(int);
    virtual int setFrame(int index, IGraph* frame);
    virtual MemGraph* newFrame(int index);
    virtual int applyMaskFrames();
    virtual int getPixelValue(int frame, int x, int y);
    // Loads a picture by name ("file;extra"); the reader is chosen by typeName (null: the name).
    virtual int load(const char* name, const char* typeName);
    virtual int splitFrames(int frameWidth, int frameHeight, int columns, int rows, int count);

    // Copies a device-context rectangle; the surfaces of this system have no device contexts, so
    // every capture fails.
    int captureDC(HDC dc, int left, int top, int right, int bottom);
    // Frees pixels and frames, sets the size and makes count empty frame slots.
    bool initFrames(int width, int height, int count);
    // A new frame at index that takes over pixels (malloc'd, width x height); false (pixels freed)
    // when there is no such slot.
    bool setFramePixels(int index, int width, int height, int key, std::uint16_t* pixels);
    // Takes over a single picture's pixels with its bytes per pixel (the readers' result).
    void takePixels(std::uint16_t* pixels, int width, int height);

protected:
    ~AniGraph() override;

private:
    MemGraph* frameAt(int index) const;
    void freeFrames();

    MemGraph** frames_ = nullptr;
    int frameCount_ = 0;
};
