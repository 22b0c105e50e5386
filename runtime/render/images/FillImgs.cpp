#include "render/images/FillImgs.h"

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
        for (int y = 0; y <= documentHeight; y += stepY) {
            for (int x = 0; x <= documentWidth; x += stepX) {
                target->drawGraphics(picture, x, y, getAniIndex(), 0, 0, -1, -1, getAlpha(), 0, nullptr);
            }
        }
    }
    target->restroyClip(saved);
}
