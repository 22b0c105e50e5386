#pragma once
// FillImgs: the picture element that tiles its picture over its parent's whole document (the "fillimg"
// and "background" properties make one, named "~$FillImgs"). The tiles start at the parent's content
// origin, so they scroll with the parent's view; the parent's box clips them.
#include "core/items/ElementIdentity.h"
#include "render/images/Images.h"

class QEL2_API FillImgs : public Images {
public:
    FillImgs();
    ~FillImgs() override;

    QEL_ELEMENT_IDENTITY()
    void paint(Graphics* target) override;
};
