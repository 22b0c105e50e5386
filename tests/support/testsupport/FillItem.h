#pragma once
// An element that paints its whole box in one colour, so a test can tell from a presented frame which
// pixels the element's paint reached. For test programs that link the runtime.
#include "core/items/Item.h"
#include "platform/wintypes.h"
#include "render/graphics/Graphics.h"

namespace testsupport {

class Fill : public Item {
public:
    Item* clone() override { return new Fill(); }
    void paint(Graphics* graphics) override {
        if (graphics) graphics->fillRect(getLeft(), getTop(), getWidth(), getHeight(), colour, 0);
    }
    int colour = RGB(255, 0, 0);
};

}  // namespace testsupport
