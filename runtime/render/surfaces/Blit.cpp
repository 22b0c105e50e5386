// The blitter: clipping against the destination clip and the source, self-moves, and the row modes.
#include <algorithm>
#include <cstring>

#include "render/surfaces/BlitRows.h"
#include "render/surfaces/MemGraph.h"

int MemGraph::drawTo(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                     BITADJUST* adjust) {
    return blit(frame, x, y, destination, sourceRect, mode, alpha, adjust);
}

int MemGraph::drawTo2(int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                      BITADJUST* adjust) {
    return blit(0, x, y, destination, sourceRect, mode, alpha, adjust);
}

int MemGraph::drawToChecked(int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                            BITADJUST* adjust) {
    auto* target = dynamic_cast<MemGraph*>(destination);
    if (target && !target->drawEnabled()) return -11;
    return drawTo2(x, y, destination, sourceRect, mode, alpha, adjust);
}

int MemGraph::clipBlit(int* x, int* y, IGraph* destination, const int* sourceRect, int* w, int* h,
                       int* sourceX, int* sourceY) {
    auto* target = dynamic_cast<MemGraph*>(destination);
    if (!target) return -3;
    int clip[4];
    target->clipRectangle(clip);
    if (clip[2] <= 0) {
        clip[0] = 0;
        clip[1] = 0;
        clip[2] = target->width();
        clip[3] = target->height();
    }
    // Positions come from scripts: the arithmetic is 64-bit so that no value can wrap.
    const long long clipRight = static_cast<long long>(clip[0]) + clip[2];
    const long long clipBottom = static_cast<long long>(clip[1]) + clip[3];
    long long atX = *x, atY = *y;
    long long left = 0, top = 0, right = width_, bottom = height_;
    if (sourceRect) {
        left = sourceRect[0];
        top = sourceRect[1];
        right = std::min<long long>(sourceRect[2], width_);
        bottom = std::min<long long>(sourceRect[3], height_);
        // A rectangle starting left of or above the source keeps only its part inside the source,
        // drawn where that part would have gone.
        if (left < 0) {
            atX -= left;
            left = 0;
        }
        if (top < 0) {
            atY -= top;
            top = 0;
        }
    }
    if (atX >= clipRight || atY >= clipBottom) return -1;
    const long long cutX = std::max<long long>(0, clip[0] - atX);
    const long long cutY = std::max<long long>(0, clip[1] - atY);
    atX += cutX;
    atY += cutY;
    const long long startX = left + cutX;
    const long long startY = top + cutY;
    if (sourceRect && startX >= width_) return -2;
    if (sourceRect && startY >= height_) return -3;
    const long long width = std::min(right - startX, clipRight - atX);
    const long long height = std::min(bottom - startY, clipBottom - atY);
    if (width <= 0 || height <= 0 || startX >= width_ || startY >= height_) return -4;
    *x = static_cast<int>(atX);
    *y = static_cast<int>(atY);
    *sourceX = static_cast<int>(startX);
    *sourceY = static_cast<int>(startY);
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
    return 0;
}

int MemGraph::blit(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                   BITADJUST* adjust) {
    if (adjust) return drawAdjusted(frame, x, y, destination, sourceRect, mode, alpha, adjust);
    auto* target = dynamic_cast<MemGraph*>(destination);
    if (!target) return -3;
    if (!target->drawEnabled()) return -11;
    if (alpha > 98) return 0;
    if (!pixels_) return -7;
    applyPendingBorder();
    if (runs_) return blitRows(frame, x, y, destination, sourceRect, mode, alpha, adjust);

    int w = 0, h = 0, sourceX = 0, sourceY = 0;
    const int clipped = clipBlit(&x, &y, destination, sourceRect, &w, &h, &sourceX, &sourceY);
    if (clipped < 0) return clipped;
    if (!target->pixels()) return -3;
    target->applyPendingBorder();

    if (target == this) {
        if (x == sourceX && y == sourceY) return -1;
        // Overlap-safe move: rows are visited away from the side they move towards.
        const bool topDown = y <= sourceY;
        for (int i = 0; i < h; ++i) {
            const int row = topDown ? i : h - 1 - i;
            std::memmove(pixels_ + static_cast<std::ptrdiff_t>(y + row) * width_ + x,
                         pixels_ + static_cast<std::ptrdiff_t>(sourceY + row) * width_ + sourceX,
                         static_cast<std::size_t>(w) * 2u);
        }
        return 0;
    }

    const blitrows::RowParameters parameters =
        blitrows::chooseMode(mode, alpha, alphaMap_ != nullptr, keyColor_);
    if (parameters.mode == blitrows::Mode::None) return 0;
    std::uint16_t* targetPixels = target->pixels();
    const int targetWidth = target->width();
    if (parameters.mode == blitrows::Mode::Opaque && w == width_ && w == targetWidth) {
        std::memcpy(targetPixels + static_cast<std::ptrdiff_t>(y) * targetWidth,
                    pixels_ + static_cast<std::ptrdiff_t>(sourceY) * width_,
                    static_cast<std::size_t>(w) * 2u * static_cast<std::size_t>(h));
        return 0;
    }
    for (int row = 0; row < h; ++row) {
        const std::ptrdiff_t sourceIndex = static_cast<std::ptrdiff_t>(sourceY + row) * width_ + sourceX;
        blitrows::applyRow(parameters, targetPixels + static_cast<std::ptrdiff_t>(y + row) * targetWidth + x,
                           pixels_ + sourceIndex, alphaMap_ ? alphaMap_ + sourceIndex : nullptr, w);
    }
    return 0;
}
