#pragma once
// The two-dimensional layer: position, size, z order, visibility, alpha and the painting operations.
// Virtual operations 61 to 92 of the chain's table are declared here, in the contracted order. The
// geometry issue fills in painting, margins, views, scroll bars and style; until then the element keeps
// the plain geometry below and the operations marked "default".
#include <cstdint>

#include "core/items/ItemThreads.h"

class QEL2_API Item2D : public ItemThreads {
public:
    static constexpr std::uint32_t FLAG_VISIBLE = 1u << 1;
    static constexpr std::uint32_t FLAG_SORT_BY_Z = 1u << 2;
    static constexpr std::uint32_t FLAG_CLIP = 1u << 3;
    static constexpr std::uint32_t FLAG_RECT = 1u << 6;

    Item2D() = default;
    Item2D(const Item2D&) = default;
    Item2D& operator=(const Item2D&) = default;
    ~Item2D() override = default;

    using ItemScript::fun;
    // Geometry and style properties; default: "pos"/"setpos" ("dd") only.
    std::intptr_t fun(int code, const char* args, Item* caller) override;
    bool OnEvent(int type, Event* event) override;  // default: false

    // --- Virtual operations, in table order ---
    virtual void setPos(int x, int y);
    virtual void getPosOfWindow(int& x, int& y);                 // default: adds x and y up the tree
    virtual bool setSize(int width, int height);                 // default: OnSize, then store
    virtual bool OnSize(int& width, int& height);
    virtual bool setClientSize(int width, int height);           // default: setSize
    virtual void tellParentAdjust();                             // default: nothing
    virtual void getDocumentSize(int& width, int& height);       // default: the box size
    virtual bool OnMoveViewTo(int& x, int& y);
    virtual void moveView(int dx, int dy);
    virtual void moveViewTo(int x, int y);
    virtual void getView(int& x, int& y);
    virtual void paint(Graphics* graphics);                      // default: nothing
    virtual void paintTo(Graphics* graphics);                    // default: nothing
    virtual void paintChild(Graphics* graphics);                 // default: nothing
    virtual void repaint(int x, int y, int width, int height);   // default: nothing
    virtual void repaint();                                      // default: nothing
    virtual bool willRepaint();                                  // default: false
    virtual bool paintMyCursor(Item* item, Graphics* graphics);  // default: the parent's answer
    virtual bool isVisibleThisPoint(int x, int y);               // default: inside the box and visible
    virtual void setVisible(bool visible);
    virtual bool canSee();
    virtual void clipani(int frameWidth, int frameHeight, int perRow, int count);  // default: nothing
    virtual void clipani(int count);                             // default: nothing
    virtual void addaniframe(int index, int x, int y, int width, int height);      // default: nothing
    virtual int getFramesCount();                                // default: 0
    virtual Font* getFont();                                     // default: null
    virtual Font* getFontTop(Item** owner);                      // default: null
    virtual Font* createFont();                                  // default: null
    virtual void setScroll(const char* spec);                    // default: nothing
    virtual void setVScroll(const char* spec);                   // default: nothing
    virtual void setHScroll(const char* spec);                   // default: nothing
    virtual void __adjustPosAndSize(Item* child);

    // --- Plain geometry ---
    int getX() const { return x_; }
    int getY() const { return y_; }
    int getZ() const { return z_; }
    void setZ(int z) { z_ = z; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getLeft() const { return x_; }
    int getTop() const { return y_; }
    int getViewLeft() const { return x_ + viewX_; }
    int getViewTop() const { return y_ + viewY_; }
    int getClientWidth() const { return width_; }
    int getClientHeight() const { return height_; }
    bool isVisible() const { return (flags_ & FLAG_VISIBLE) != 0; }
    int getAlpha() const { return alpha_; }
    void setAlpha(int alpha) { alpha_ = static_cast<std::int16_t>(alpha); }
    // Rotation in degrees (bits 2-25 of the blit settings, signed).
    int getRotate() const;
    void setRotate(int degrees);
    std::uint32_t getFlags2D() const { return flags_; }
    // Adds the CSS class's properties to the element; default: nothing.
    void __addCssClass(const char* className);
    // The per-pass geometry work (the geometry issue fills it in).
    void __update2D();

private:
    std::uint32_t flags_ = FLAG_VISIBLE | FLAG_CLIP | FLAG_RECT;
    int width_ = 0;
    int height_ = 0;
    int x_ = 0;
    int y_ = 0;
    int z_ = 0;
    int viewX_ = 0;
    int viewY_ = 0;
    std::int16_t alpha_ = 0;
    std::uint32_t blitSettings_ = 0;
};
