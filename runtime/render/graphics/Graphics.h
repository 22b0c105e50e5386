#pragma once
// The drawing target elements paint into: one software surface with a translation origin, a lazily
// applied clip, a current colour, animation frames cut out of one picture, a reference count, optional
// dirty-rectangle tracking, and the process-wide cache of pictures loaded from files.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "render/surfaces/IGraph.h"

class MemGraph;
class RepaintGrid;

class QEL2_API Graphics {
public:
    // Loads a picture file into a new surface (null when it cannot be loaded). The picture readers
    // install it; until then no picture loads.
    using PictureLoader = std::function<IGraph*(const char* name)>;
    static void setPictureLoader(PictureLoader loader);

    // A window surface bound to the window (null: no surface).
    explicit Graphics(HWND window);
    // A picture loaded from a file through the picture loader (null: no surface).
    explicit Graphics(const char* fileName);
    // A copy of a rectangle of what a device context shows (WndGraph::GetDC); without such a context or
    // with an empty rectangle the surface stays empty (0 x 0), as a picture that did not load.
    Graphics(HDC dc, RECT rect);
    // A plain memory surface of that size; mode is not used.
    Graphics(int mode, int width, int height);
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    virtual ~Graphics();

    virtual void makeAnimator(int w, int h, int perRow, int count);
    virtual void addframe(int index, int x, int y, int w, int h);
    virtual bool isImages();
    virtual int drawWord(const char* text, int x, int y, int colour565, int transparency);
    virtual void drawString(const char* text, int x, int y, int charWidth, int lineHeight, int colour);
    virtual void drawString(const char* text, int colour, int transparency, int x, int y, int charWidth,
                            int lineHeight, int letterSpacing, int lineSpacing, bool password, int maxWidth,
                            int dx, int dy);
    virtual void drawSubstring(const char*, int, int, int, int, int);
    virtual void moveSelf(int dx, int dy);
    virtual void setColor(int colour);
    virtual void setColor(int r, int g, int b);
    virtual void setKeyColor(int mode, int colour);
    // The kinds of style >> 16 as the surface has them (1 and 2 take a texture surface as the colour).
    virtual void line(int x1, int y1, int x2, int y2, std::intptr_t colour, int style);
    virtual void box(int x, int y, int w, int h, std::intptr_t colour, int style);
    virtual void drawLine(int x1, int y1, int x2, int y2);
    virtual void drawRect(int x, int y, int w, int h);
    virtual void fillRect(int x, int y, int w, int h, int colour, int alpha);
    virtual void fillRect(int x, int y, int w, int h);
    virtual void font(int width, int height, int weight, int italic, int underline, const char* face,
                      int outlineColour, int colour2, int smooth);
    virtual void setFontGray(int effect, int effectColour, int effectLevel, int dx, int dy, int spread,
                             int strength);
    virtual int setRgnWindow(HWND window, int, int, int);
    virtual void repaint(int x, int y, int w, int h, std::int32_t stamp);

    IGraph* getGrapics() { return surface_; }
    char* getParam(int* out);
    void create(int w, int h);
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getSize(int frame, int& w, int& h);
    int getFramesCount() const { return frameCount_; }
    int getGifAniDelay(int* delays);
    void translate(int dx, int dy);
    int getTranslateX() const { return originX_; }
    int getTranslateY() const { return originY_; }
    void reset();
    void clip(int x, int y, int w, int h);
    void addClip(int x, int y, int w, int h);
    void restorClip(int x, int y, int w, int h);
    void getClip(int out[4]) const;
    void restroyClip(const int in[4]);
    void setClipToGraph();
    // Draws a picture (or one of its frames) at (x, y); a negative sw or sh takes the frame's or the
    // picture's size. A frame index outside the picture's frames draws nothing.
    void drawGraphics(Graphics* source, int x, int y, int frame, int sx, int sy, int sw, int sh, int alpha,
                      std::int32_t, BITADJUST* adjust);
    // A line textured with a picture (kind 1 band, kind 2 rotated line), at translated positions.
    void texturedLine(int x1, int y1, int x2, int y2, Graphics& texture, int kind, int transparency);
    void enableRePaint(bool enable) { repaintTracking_ = enable; }
    bool isEnableRepaintCtrl() const { return repaintTracking_; }
    const std::vector<int>* getRepaintBox(std::int32_t);
    int flipToScreen(std::int32_t);
    bool isWillPaint(int, int, int, int) { return true; }
    void blueBorder(char channel);
    int getPix_565(int x, int y, int* out);
    int getPix_32(int x, int y, int* out);
    int SaveJPEG(const char* path);
    void setFontObj(void* fontObject) { fontObject_ = fontObject; }
    void* getFontObj() const { return fontObject_; }
    int getColor() const { return colour_; }
    int setFontWeight(int) { return -1; }
    int getFontWeight() { return -1; }
    std::int32_t addRef();
    void release();
    std::int32_t referenceCount() const { return references_.load(); }

    static int getTransform(int, int, int scaleX, int scaleY, int angle);
    static int getTransform(int, int, int scaleX, int scaleY, int angle, bool flipX, bool flipY);
    static Graphics* getImagesInMem(const char* name);
    static Graphics* createImage(const char* name);
    static void releaseAllImages();

private:
    struct Frame {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // Calls draw once: directly after the pending clip without tracking, or once per dirty box with
    // the surface clip set to that box. drawn (x, y, w, h) limits the boxes to those it overlaps.
    // False when tracking is on and there is no dirty box.
    template <typename Draw>
    bool drawClipped(const int* drawn, Draw&& draw);
    // Removes the cache's entry for this picture, if the entry is this object.
    static void forgetCachedPicture(Graphics* picture);

    IGraph* surface_ = nullptr;
    int originX_ = 0;
    int originY_ = 0;
    int width_ = 0;
    int height_ = 0;
    int colour_ = 0;
    std::atomic<std::int32_t> references_{1};
    bool repaintTracking_ = false;
    void* fontObject_ = nullptr;

    // The parameter record.
    std::unique_ptr<RepaintGrid> repaintGrid_;
    int frameCount_ = -1;
    bool clipPending_ = false;
    int clip_[4] = {0, 0, 0, 0};
    std::int16_t charWidth_ = 12;
    std::int16_t charHeight_ = 12;
    std::vector<Frame> frames_;
    int frameWidth_ = -1;
    int frameHeight_ = -1;
    int framesPerRow_ = -1;
    std::uint32_t creationTime_ = 0;
    std::unique_ptr<char[]> fileName_;
    const std::vector<int>* currentBoxes_ = nullptr;
    int flipCount_ = 0;
};
