#pragma once
// The surface behind a native window: the element tree paints into it, and a flip presents the changed
// rectangles of the frame through the process's window presenter.
#include <cstdint>
#include <span>
#include <vector>

#include "render/surfaces/MemGraph.h"

class QEL2_API WndGraph : public MemGraph {
public:
    // Sized from the window's client area (at least 16 x 1).
    explicit WndGraph(HWND window);

    int create(int w, int h) override;
    // 0 presented (or a client area too small to matter), 1 minimised, 2 invisible, 3 re-created at
    // the new client size instead of presented (the caller paints everything again).
    int flipToScreen() override;
    // The window's device context: a handle that names this surface (what the window shows) while it
    // lives. A refresh forgets the dirty-rectangle clip, as a fresh context would.
    HDC GetDC(unsigned char refresh) override;
    int isWindow(int, int, int, int, int) override;
    virtual void noop63(int, int, int, int);

    // Copies the current frame to the window; with onlyIfNew only when a flip happened since the last
    // present. Answers 1.
    int present(int onlyIfNew);
    // Limits the next presents to the dirty boxes (four ints each: x, y, w, h), each grown by one pixel
    // to the left and top and two to the right and bottom. count is the number of ints.
    void setFlipRegion(const int* boxes, int count);
    // The rectangles (window coordinates, right and bottom exclusive) that presents must leave alone,
    // such as native child controls; replaces the previous list. The window applies its list of the
    // current frame before each flip.
    void setExclusions(std::span<const RECT> rectangles);
    // Outlines every presented dirty box on the surface (the "SHOWREPAINTBOX" debug switch).
    void setShowRepaintBoxes(bool show) { showRepaintBoxes_ = show; }
    // The screen's debug switch: every window surface, present and future, outlines its repainted boxes.
    static void setShowRepaintBoxesEverywhere(bool show);

    HWND window() const { return window_; }
    // A window surface is always wider than the window: the next multiple of 16 above the width.
    static int surfaceWidthFor(int width) { return width + 16 - width % 16; }

protected:
    ~WndGraph() override;

private:
    HWND window_ = nullptr;
    bool hasFlipRegion_ = false;
    std::vector<RECT> flipBoxes_;
    std::vector<RECT> exclusions_;
    std::uint32_t flipCount_ = 0;
    std::uint32_t presentedCount_ = 0;
    bool showRepaintBoxes_ = false;
};

// Copies the rectangle from (left, top) to (right, bottom), right and bottom exclusive, of what a device
// context shows into target, which is created at the rectangle's size; parts outside the window surface
// are black. 0 (target untouched) for an empty rectangle or a handle that names no live window
// surface, else 1.
QEL2_API int captureDeviceContext(HDC dc, int left, int top, int right, int bottom, MemGraph& target);
