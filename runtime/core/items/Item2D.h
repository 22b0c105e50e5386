#pragma once
// The two-dimensional layer: a rectangle inside the parent, a drawing offset, margins, a scrollable view
// of the children, colours, transparency, z order, an optional own surface, percentage sizes and
// alignment, hit tests, and the painting and repaint logic through which the tree reaches a window's
// Graphics. Virtual operations 61 to 92 of the chain's table are declared here, in the contracted order.
#include <cstdint>

#include "core/items/ItemThreads.h"
#include "platform/wintypes.h"

class Item2D;
struct BITADJUST;

// The percentage size and alignment rule of an element, made on demand and owned by it.
class QEL2_API ItemStyle {
public:
    explicit ItemStyle(Item2D* owner) : owner_(owner) {}
    // Stores the extras, reads a "%" text as a percentage and any other text as pixels, then sizes the
    // owner (percentages take effect at the next autoSize).
    void setSize(const char* width, const char* height, int extraWidth, int extraHeight);
    // Sizes and places the owner against its reference element (the nearest clipping ancestor).
    void autoSize();
    void setOwner(Item2D* owner) { owner_ = owner; }

    int widthPercent = -1;
    int heightPercent = -1;
    int hAlignPercent = 0;
    int hAlignOffset = 0;
    int vAlignPercent = 0;
    int vAlignOffset = 0;
    int extraWidth = 0;
    int extraHeight = 0;

private:
    Item2D* owner_;
};

class QEL2_API Item2D : public ItemThreads {
public:
    static constexpr std::uint32_t FLAG_AUTO_Z = 1u << 0;
    static constexpr std::uint32_t FLAG_VISIBLE = 1u << 1;
    static constexpr std::uint32_t FLAG_SORT_BY_Z = 1u << 2;
    static constexpr std::uint32_t FLAG_CLIP = 1u << 3;
    static constexpr std::uint32_t FLAG_WIDTH_SET = 1u << 4;
    static constexpr std::uint32_t FLAG_HEIGHT_SET = 1u << 5;
    static constexpr std::uint32_t FLAG_RECT = 1u << 6;
    static constexpr int POSITION_SHIFT = 7;
    static constexpr std::uint32_t FLAG_SCROLL_BARS = 1u << 9;

    // Positions, sizes, view offsets and alignment values are clamped to +-COORDINATE_LIMIT where they
    // enter, so that the sums over a whole branch (at most ItemSystem::DEPTH_LIMIT elements deep) stay
    // inside int wherever they are combined.
    static constexpr int COORDINATE_LIMIT = 1000000;
    static int clampCoordinate(long long value) {
        return static_cast<int>(value < -COORDINATE_LIMIT ? -COORDINATE_LIMIT
                                                          : (value > COORDINATE_LIMIT ? COORDINATE_LIMIT : value));
    }

    Item2D();
    // Copies own their font, style rule and a reference of the own surface.
    Item2D(const Item2D& other);
    Item2D& operator=(const Item2D& other);
    ~Item2D() override;

    using ItemScript::fun;
    // The geometry and style vocabulary of scripts; -123456 for names it does not know.
    std::intptr_t fun(int code, const char* args, Item* caller) override;
    bool OnEvent(int type, Event* event) override;

    // --- Virtual operations, in table order ---
    virtual void setPos(int x, int y);
    virtual void getPosOfWindow(int& x, int& y);
    virtual bool setSize(int width, int height);
    virtual bool OnSize(int& width, int& height);
    virtual bool setClientSize(int width, int height);
    virtual void tellParentAdjust();
    virtual void getDocumentSize(int& width, int& height);
    virtual bool OnMoveViewTo(int& x, int& y);
    virtual void moveView(int dx, int dy);
    virtual void moveViewTo(int x, int y);
    virtual void getView(int& x, int& y);
    virtual void paint(Graphics* graphics);
    virtual void paintTo(Graphics* graphics);
    virtual void paintChild(Graphics* graphics);
    virtual void repaint(int x, int y, int width, int height);
    virtual void repaint();
    virtual bool willRepaint();
    virtual bool paintMyCursor(Item* item, Graphics* graphics);
    virtual bool isVisibleThisPoint(int x, int y);
    virtual void setVisible(bool visible);
    virtual bool canSee();
    virtual void clipani(int frameWidth, int frameHeight, int perRow, int count);
    virtual void clipani(int count);
    virtual void addaniframe(int index, int x, int y, int width, int height);
    virtual int getFramesCount();
    virtual Font* getFont();
    virtual Font* getFontTop(Item** owner);
    virtual Font* createFont();
    virtual void setScroll(const char* choice);
    virtual void setVScroll(const char* choice);
    virtual void setHScroll(const char* choice);
    virtual void __adjustPosAndSize(Item* child);

    // --- Geometry ---
    int getX() const { return x_; }
    int getY() const { return y_; }
    int getZ() const { return z_; }
    void setZ(int z) { z_ = z; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getLeft() const { return x_ + offsetX_; }
    int getTop() const { return y_ + offsetY_; }
    int getLeft2() const { return getLeft() + marginLeft(); }
    int getTop2() const { return getTop() + marginTop(); }
    int getViewLeft() const { return getLeft2() + viewX_; }
    int getViewTop() const { return getTop2() + viewY_; }
    void getItemRect(RECT& rect) const;
    int getClientWidth();
    int getClientHeight();
    void getOffset(int& x, int& y) const;
    void setOffset(int x, int y);
    void setPosition(int x, int y) { setPos(x, y); }
    void setPos3(int x, int y, int z);
    void move(int dx, int dy);
    // Position from texts: "50%" is half the parent's size; dx and dy are added when given.
    void setPos(const char* x, const char* y, const char* dx, const char* dy);
    // A negative value -p is p percent of the reference element.
    bool setSize(int width, int height, int extraWidth, int extraHeight);
    // Size from texts; "50%" texts make a percentage rule.
    bool setSize(const char* width, const char* height);
    void getMargin(int* left, int* top, int* right, int* bottom) const;
    void setMargin(const int* left, const int* top, const int* right, const int* bottom);

    bool isVisible() const { return (flags_ & FLAG_VISIBLE) != 0; }
    void enableClip(bool on) { setFlag2D(FLAG_CLIP, on); }
    bool isEnableClip() const { return (flags_ & FLAG_CLIP) != 0; }
    void __setIsRect(bool on) { setFlag2D(FLAG_RECT, on); }
    bool __getIsRect() const { return (flags_ & FLAG_RECT) != 0; }
    int getPossitionType() const { return static_cast<int>((flags_ >> POSITION_SHIFT) & 3u); }
    void setPossitionType(int type);
    void __setSortByZ() { flags_ |= FLAG_SORT_BY_Z; }
    void __getHasSetSize(int& width, int& height) const;
    bool getAutoSize(int& width, int& height) const;
    Item* __findEnableClipParent();
    ItemStyle* __createItemStyle();
    ItemStyle* getItemStyle() const { return style_; }
    void __autoSizeUpdate();
    // The per-pass geometry work: the percentage rule and the parent's sort request.
    void __update2D();
    void setHalign(int percent, int offset);
    void setValign(int percent, int offset);
    // "a..." automatic z, "t..." the next top counter value, "x..." above every top value, else a number.
    void setZindex(const char* text);

    int getColor() const { return foreground_; }
    void setColor(int colour);
    int getBgColor() const { return background_; }
    void setBgcolor(int colour);
    int getAlpha() const { return alpha_; }
    void setAlpha(int alpha);
    int getKeyColor() const { return keyColour_; }
    void setKeyColor(int colour);
    void rotate(int degrees);
    int getRotate() const;
    void setRotate(int degrees);
    void flip(bool x, bool y);
    void getFlip(bool& x, bool& y) const;
    std::uint32_t* getBltType() { return &blitSettings_; }

    // --- Own surface ---
    void creategraph(bool mode);
    Graphics* getGraph() const { return graph_; }
    void __setGraphics(HWND window);
    void setGraphics(Graphics* graphics);
    void enableRepaintCtrl(bool on);
    bool isEnableRepaintCtrl() const;
    void __createGraphics();

    // --- Hit tests ---
    bool pointInView(int x, int y);
    void getPosOfParents(Item* stop, int& x, int& y);

    // --- Scroll bars (1 horizontal, 2 vertical) ---
    Item* getScrollBar(int which);
    void delScrollBar(int which);

    // --- Style ---
    // A colour text ("#rrggbb", a name, a number) as COLORREF; -1 for none.
    int toRgb(const char* text);
    void __addCssClass(const char* className);
    void setBorderColor(int colour);
    void setBorderSize(int width);
    void setBorder(int colour);
    void setFillImg(const char* text);
    void __setTypesetLineHeight(int height) { typesetLineHeight_ = height; }
    int __getTypesetLineHeight() const { return typesetLineHeight_; }

    std::uint32_t getFlags2D() const { return flags_; }
    void setFlag2D(std::uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

    // The runtime's frame number: advanced once per update pass of the screen; a repaint request marks
    // the element with it, and willRepaint compares.
    static std::uint32_t frameNumber();
    static void setFrameNumber(std::uint32_t frame);
    // The RGB565 form of a COLORREF.
    static int toColor565(int colour);

private:
    int marginLeft() const { return margins_[1]; }
    int marginTop() const { return margins_[2]; }
    int marginRight() const { return margins_[3]; }
    int marginBottom() const { return margins_[0]; }
    bool isOwnWindowElement();
    void applyFont(Graphics* graphics, Font* font, int colour);
    void copyOwnedFrom(const Item2D& other);
    void freeOwned();
    void computeAutoZ();
    int scrollBarExtent(int which, bool width);

    std::uint32_t flags_ = FLAG_VISIBLE | FLAG_CLIP | FLAG_RECT;
    std::int16_t reserved_ = -1;
    std::uint32_t repaintMark_;
    int width_ = 0;
    int height_ = 0;
    int x_ = 0;
    int y_ = 0;
    int z_ = 0;
    std::uint8_t surfaceMode_ = 0;
    // Bottom, left, top, right.
    std::uint8_t margins_[4] = {0, 0, 0, 0};
    std::int16_t offsetX_ = 0;
    std::int16_t offsetY_ = 0;
    int viewX_ = 0;
    int viewY_ = 0;
    int background_ = -1;
    std::int16_t alpha_ = 0;
    int foreground_ = 0;
    int keyColour_ = -1;
    std::uint32_t blitSettings_ = 0;
    Graphics* graph_ = nullptr;
    int typesetLineHeight_ = 0;
    Font* font_ = nullptr;
    ItemStyle* style_ = nullptr;
    std::uint32_t reserved2_[2] = {0, 0};
};
