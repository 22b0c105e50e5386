#include "render/surfaces/RectangleSet.h"

#include <algorithm>

namespace {

bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool overlaps(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The parts of `from` outside `cut` (at most four), appended to `out`.
void appendOutside(const RECT& from, const RECT& cut, std::vector<RECT>& out) {
    if (!overlaps(from, cut)) {
        out.push_back(from);
        return;
    }
    if (from.top < cut.top) out.push_back({from.left, from.top, from.right, cut.top});
    if (cut.bottom < from.bottom) out.push_back({from.left, cut.bottom, from.right, from.bottom});
    const LONG top = std::max(from.top, cut.top);
    const LONG bottom = std::min(from.bottom, cut.bottom);
    if (from.left < cut.left) out.push_back({from.left, top, cut.left, bottom});
    if (cut.right < from.right) out.push_back({cut.right, top, from.right, bottom});
}

}  // namespace

void RectangleSet::add(const RECT& rectangle) {
    if (isEmpty(rectangle)) return;
    // Only the parts not yet covered are added, so the rectangles never overlap.
    std::vector<RECT> pieces{rectangle};
    for (const RECT& existing : rectangles_) {
        std::vector<RECT> next;
        for (const RECT& piece : pieces) appendOutside(piece, existing, next);
        pieces.swap(next);
        if (pieces.empty()) return;
    }
    rectangles_.insert(rectangles_.end(), pieces.begin(), pieces.end());
}

void RectangleSet::subtract(const RECT& rectangle) {
    if (isEmpty(rectangle)) return;
    std::vector<RECT> next;
    for (const RECT& existing : rectangles_) appendOutside(existing, rectangle, next);
    rectangles_.swap(next);
}

void RectangleSet::intersect(const RECT& bounds) {
    std::vector<RECT> next;
    for (const RECT& r : rectangles_) {
        const RECT cut{std::max(r.left, bounds.left), std::max(r.top, bounds.top),
                       std::min(r.right, bounds.right), std::min(r.bottom, bounds.bottom)};
        if (!isEmpty(cut)) next.push_back(cut);
    }
    rectangles_.swap(next);
}

long long RectangleSet::area() const {
    long long total = 0;
    for (const RECT& r : rectangles_)
        total += static_cast<long long>(r.right - r.left) * static_cast<long long>(r.bottom - r.top);
    return total;
}

bool RectangleSet::contains(int x, int y) const {
    return std::any_of(rectangles_.begin(), rectangles_.end(), [&](const RECT& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    });
}
