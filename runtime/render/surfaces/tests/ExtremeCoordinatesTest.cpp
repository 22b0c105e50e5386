/*
 * Calls the surface operations with 144 pairs of coordinates, from INT_MIN to INT_MAX, to show
 * that clipping arithmetic copes with them. The same small source and target serve the whole loop,
 * and most results are ignored; the asserts cover cut-out sizes and that some plain blit
 * succeeded.
 */
#include <gtest/gtest.h>

#include <climits>

#include "SurfaceTestHelpers.h"

// Script values reach every surface operation unchecked: none may write outside the buffer or
// overflow, whatever the numbers.
TEST(ExtremeCoordinates, EveryOperationStaysInsideTheSurface) {
    const int values[] = {INT_MIN, -1000000000, -70000, -5, -1, 0, 1, 3, 7, 70000, 1000000000, INT_MAX};
    SurfacePtr source = makeSurface(7, 5, [](int x, int y) { return static_cast<std::uint16_t>(x * 9 + y + 1); });
    SurfacePtr target = makeFilled(9, 6, 0x0001);
    target->setClip(0, 0, 9, 6);
    BITADJUST adjust;
    adjust.scaleX = 1.5f;
    adjust.scaleY = 0.75f;
    adjust.setAngle(33);
    int drawn = 0;
    for (int a : values) {
        for (int b : values) {
            SCOPED_TRACE(testing::Message() << a << " " << b);
            // Never a proper rectangle: with a < b the right edge lies past the left, but the
            // bottom lies above the top.
            int rect[4] = {a, b, b, a};
            if (source->drawTo2(a, b, target.get(), nullptr, 0, 0, nullptr) == 0) ++drawn;
            source->drawTo2(1, 1, target.get(), rect, 0, 30, nullptr);
            source->drawTo2(a, b, target.get(), rect, 0, 0, &adjust);
            // The remainders keep the sign, giving offsets of -8 to 8 and -5 to 5, so the adjusted
            // blit also runs close to the target.
            source->drawTo2(b % 9, a % 6, target.get(), nullptr, 0, 0, &adjust);
            target->fillRect(a, b, b, a, RGB(1, 2, 3), 0);
            target->fillRect(b, a, a, b, RGB(1, 2, 3), 40);
            target->line(a, b, b, a, RGB(9, 9, 9), 0);
            target->line(a, 2, b, 2, RGB(9, 9, 9), 0);
            target->line(2, a, 2, b, RGB(9, 9, 9), 0);
            target->box(a, b, a, b, RGB(9, 9, 9), 0);
            target->effect('X', a, b, b, a, 0xFFFFFF);
            int x = a, y = b, w = b, h = a;
            target->clipRect(&x, &y, &w, &h);
            SurfacePtr sub(source->getSubGraph(a, b, b, a));
            if (sub) {
                EXPECT_LE(sub->width(), 7);
                EXPECT_LE(sub->height(), 5);
            }
            source->findDifferent(a, b, b, a, 0, nullptr);
            source->getPixel(0, a, b, nullptr, nullptr, nullptr, 0, nullptr);
            source->getNearColor(a, b);
            target->texturedLine(a, b, b, a, *source, 1, 0);
            target->texturedLine(a % 1000, b % 1000, b % 1000, a % 1000, *source, 2, 0);
        }
    }
    // Fails if the clipping rejected every plain blit, even those at small offsets.
    EXPECT_GT(drawn, 0);
}
