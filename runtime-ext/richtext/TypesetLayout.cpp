// The line layout of rich text: children placed in lines that wrap at the client width, aligned
// horizontally and vertically, with automatic height.
#include <algorithm>
#include <climits>
#include <vector>

#include "core/items/Child.h"
#include "richtext/Character.h"
#include "richtext/Typeset.h"

namespace {

bool counts(Item* child) {
    return child && !child->isDestroyed() && child->isVisible() && child->getObjectType() != richtext::kCaret;
}

bool isBreak(Item* child) { return child->getObjectType() == richtext::kLineBreak; }

// Sizes and spaces come from markup and script, so a line of many wide children, or one huge picture,
// can pass the range of int: positions and widths saturate instead of wrapping round.
int sum(long long a, long long b, long long c = 0) {
    return static_cast<int>(std::clamp<long long>(a + b + c, INT_MIN, INT_MAX));
}

}  // namespace

void Typeset::adjustChildsPos() {
    if (!state_) return;
    Child* list = getChild();
    if (!list || list->size() == 0) return;
    TypesetState& s = *state_;
    const int availW = sum(getClientWidth(), -static_cast<long long>(s.drawendx), -static_cast<long long>(s.drawstartx));
    const int availH = sum(getClientHeight(), -static_cast<long long>(s.drawendy), -static_cast<long long>(s.drawstarty));
    if (availW <= 0 || availH <= 0) return;
    const std::vector<Item*>& children = list->getVector();
    const int n = static_cast<int>(children.size());

    MyFont* F = nullptr;
    for (Item* child : children) {
        if (!counts(child)) continue;
        Character* c = asCharacter(child);
        if (c && c->getTextFont()) {
            F = c->getTextFont();
            break;
        }
    }
    if (!F) F = &s.currentFont;
    s.totalHeight = 0;
    s.totalLines = 0;

    // The font a counted child gives the lines from here on.
    auto takeFont = [&F](Item* child) {
        if (Character* c = asCharacter(child)) {
            if (MyFont* font = c->getTextFont()) F = font;
        }
    };

    if (s.multiLines) {
        int W = 0;
        int H = 0;
        int y = s.drawstarty;
        bool empty = true;
        int first = 0;
        int leftOff = -1;
        auto placeLine = [&](int from, int through, int lineWidth, int lineHeight) {
            int x = s.drawstartx;
            if (availW > lineWidth) {
                if (s.xalign == 1) x = sum(x, (availW - lineWidth) / 2);
                else if (s.xalign == 2) x = sum(x, availW - lineWidth);
            }
            y = sum(y, lineHeight);
            for (int j = from; j <= through; ++j) {
                Item* child = children[static_cast<std::size_t>(j)];
                if (!child || child->isDestroyed() || child->getObjectType() == richtext::kCaret) continue;
                if (isBreak(child)) child->setSize(child->getWidth(), F->height);
                child->setPos(x, sum(y, -static_cast<long long>(child->getHeight())));
                if (child->isVisible()) x = sum(x, child->getWidth(), s.xspace);
            }
            ++s.totalLines;
            s.totalHeight = y;
            y = sum(y, s.yspace);
        };
        for (int i = 0; i < n; ++i) {
            Item* child = children[static_cast<std::size_t>(i)];
            const bool last = i == n - 1;
            const bool counted = counts(child);
            if (!counted && !last) continue;
            const int W0 = W;
            const bool lineBreak = counted && isBreak(child);
            if (counted && !lineBreak) W = sum(W, child->getWidth(), s.xspace);
            if (lineBreak || last) {
                if (counted && !lineBreak && W > availW) {
                    // The last child does not fit: the line closes without it, and it gets a line of its own.
                    if (!empty) placeLine(first, i - 1, W0, std::max(H, F->height));
                    leftOff = i;
                } else {
                    if (counted && !lineBreak) {
                        H = std::max(H, child->getHeight());
                        takeFont(child);
                    }
                    placeLine(first, i, W, std::max(H, F->height));
                }
                first = i + 1;
                W = 0;
                H = 0;
                empty = true;
                continue;
            }
            if (sum(W, s.xspace) > availW) {
                if (!empty) {
                    placeLine(first, i - 1, W0, std::max(H, F->height));
                    first = i;
                }
                W = sum(child->getWidth(), s.xspace);
                H = child->getHeight();
                empty = false;
            } else {
                empty = false;
                H = std::max(H, child->getHeight());
                takeFont(child);
            }
        }
        if (leftOff >= 0) {
            Item* child = children[static_cast<std::size_t>(leftOff)];
            int x = s.drawstartx;
            if (s.xalign == 1) x = sum(x, (static_cast<long long>(availW) - child->getWidth()) / 2);
            else if (s.xalign == 2) x = sum(x, availW, -static_cast<long long>(child->getWidth()));
            child->setPos(x, y);
            ++s.totalLines;
            s.totalHeight = sum(y, child->getHeight());
        }
    } else {
        int W = 0;
        for (Item* child : children) {
            if (!counts(child)) continue;
            takeFont(child);
            if (isBreak(child)) child->setSize(child->getWidth(), F->height);
            s.totalHeight = std::max(s.totalHeight, child->getHeight());
            if (!isBreak(child)) W = sum(W, child->getWidth(), s.xspace);
        }
        int startX = s.drawstartx;
        if (s.xalign == 1) startX = sum(startX, (static_cast<long long>(availW) - W) / 2);
        else if (s.xalign == 2) startX = sum(startX, availW, -static_cast<long long>(W));
        // Text wider than the line starts at the left inset rather than being left where it was.
        startX = std::max(startX, s.drawstartx);
        int run = 0;
        for (Item* child : children) {
            if (!counts(child)) continue;
            child->setPos(sum(startX, run), s.yspace);
            if (!isBreak(child)) run = sum(run, child->getWidth(), s.xspace);
        }
    }

    if (s.yalign > 0) {
        // The text's own height: in lines it starts at the top inset, so that bottom alignment puts its
        // last line on the lower inset.
        const int textHeight = s.multiLines ? sum(s.totalHeight, -static_cast<long long>(s.drawstarty)) : s.totalHeight;
        if (availH > textHeight) {
            const long long room = static_cast<long long>(availH) - textHeight;
            const int d = sum(s.yalign == 1 ? room / 2 : room, 0);
            s.totalHeight = sum(s.totalHeight, d);
            for (Item* child : children) {
                if (!child || child->isDestroyed() || child->getObjectType() == richtext::kCaret) continue;
                child->setPos(child->getX(), sum(child->getY(), d));
            }
        }
    }

    if (s.autoHeight) {
        if (!s.minHeightSet) {
            s.minHeight = getHeight();
            s.minHeightSet = true;
        }
        setClientSize(getClientWidth(), std::max(getTotalHeight(), s.minHeight));
    }
}
