/*
 * Builds 16-bit test surfaces from a formula and reads them back row by row, with pixel (x, y) at
 * y * width + x of the surface's own width.
 */
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "render/surfaces/MemGraph.h"

// A plain surface of that size, every pixel given by pattern(x, y).
template <typename Pattern>
SurfacePtr makeSurface(int width, int height, Pattern pattern) {
    SurfacePtr surface(createMemGraph(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) surface->pixels()[y * width + x] = pattern(x, y);
    return surface;
}

inline SurfacePtr makeFilled(int width, int height, std::uint16_t value) {
    return makeSurface(width, height, [value](int, int) { return value; });
}

inline std::uint16_t pixelAt(const MemGraph& surface, int x, int y) {
    return surface.pixels()[y * surface.width() + x];
}

// Copies the pixels, so the result still shows the earlier state after the surface is drawn on
// again.
inline std::vector<std::uint16_t> pixelsOf(const MemGraph& surface) {
    return std::vector<std::uint16_t>(surface.pixels(), surface.pixels() + surface.width() * surface.height());
}
