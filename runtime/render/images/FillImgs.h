#pragma once
// FillImgs: the picture element that tiles its picture over its parent's whole document (the "fillimg"
// and "background" properties make one, named "~$FillImgs"). The tiles start at the parent's content
// origin, so they scroll with the parent's view; the parent's box clips them.
#include "render/images/Images.h"

class QEL2_API FillImgs : public Images {
public:
    FillImgs();
    ~FillImgs() override;

    int ISTHISCLASS(int code) override;
    void paint(Graphics* target) override;
    const char* GetRecordName() override;
    Item* clone() override;
    const char* getClassName() override;
};
