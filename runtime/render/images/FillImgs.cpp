#include "render/images/FillImgs.h"

#include <algorithm>
#include <cstdint>

#include "core/system/System.h"
#include "render/graphics/Graphics.h"

FillImgs::FillImgs() {
    setName("~$FillImgs");
    setPossitionType(2);
    // The element is made by a property: writing it back into script text would make a second one.
    setGetZml(false);
}

FillImgs::~FillImgs() = default;

int FillImgs::ISTHISCLASS(int code) {
    static const int own = System::hascord("FillImgs");
    return code == own ? 1 : Images::ISTHISCLASS(code);
}

const char* FillImgs::GetRecordName() { return "FillImgs"; }
Item* FillImgs::clone() { return new FillImgs(); }
const char* FillImgs::getClassName() { return "FillImgs"; }

void FillImgs::paint(Graphics* target) {
    if (!target) return;
    Graphics* picture = getGraph();
    if (!picture) {
        __startload();
        return;
    }
    auto* parent = dynamic_cast<Item2D*>(getParent());
    if (!parent) return;
    int viewX = 0, viewY = 0;
    parent->getView(viewX, viewY);
    int saved[4];
    target->getClip(saved);
    target->addClip(-viewX, -viewY, parent->getWidth(), parent->getHeight());
    int documentWidth = 0, documentHeight = 0;
    parent->getDocumentSize(documentWidth, documentHeight);
    // The tiles step by the element's size: below one pixel there is nothing to step by.
    const int stepX = getWidth();
    const int stepY = getHeight();
    if (stepX >= 1 && stepY >= 1) {
        // Only the tiles that reach into the clip are drawn (the others would draw nothing): the cost
        // follows the parent's box, not its document, which may be as large as an int allows. The
        // positions are counted in 64 bits, so stepping past the document's end cannot overflow.
        int clip[4];
        target->getClip(clip);
        const std::int64_t visibleLeft = std::int64_t{clip[0]} - target->getTranslateX();
        const std::int64_t visibleTop = std::int64_t{clip[1]} - target->getTranslateY();
        const std::int64_t visibleRight = visibleLeft + clip[2];
        const std::int64_t visibleBottom = visibleTop + clip[3];
        const std::int64_t lastX = std::min<std::int64_t>(documentWidth, visibleRight - 1);
        const std::int64_t lastY = std::min<std::int64_t>(documentHeight, visibleBottom - 1);
        // The first tile whose picture can reach the visible part.
        const std::int64_t firstX = std::max<std::int64_t>(0, (visibleLeft - picture->getWidth()) / stepX) * stepX;
        const std::int64_t firstY = std::max<std::int64_t>(0, (visibleTop - picture->getHeight()) / stepY) * stepY;
        for (std::int64_t y = firstY; y <= lastY; y += stepY) {
            for (std::int64_t x = firstX; x <= lastX; x += stepX) {
                target->drawGraphics(picture, static_cast<int>(x), static_cast<int>(y), getAniIndex(), 0, 0, -1, -1,
                                     getAlpha(), 0, nullptr);
            }
        }
    }
    target->restroyClip(saved);
}
