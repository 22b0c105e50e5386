#pragma once
// A set of pixels as non-overlapping rectangles (right and bottom exclusive): what a present may touch.
#include <vector>

#include "platform/wintypes.h"

class RectangleSet {
public:
    void add(const RECT& rectangle);
    void subtract(const RECT& rectangle);
    void intersect(const RECT& bounds);
    bool empty() const { return rectangles_.empty(); }
    const std::vector<RECT>& rectangles() const { return rectangles_; }
    long long area() const;
    bool contains(int x, int y) const;

private:
    std::vector<RECT> rectangles_;
};
