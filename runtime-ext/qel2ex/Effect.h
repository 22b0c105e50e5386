#pragma once
// Effect ("effect"): a transition overlay. Given another element's name it takes a picture of the
// element it was created in, moves itself into the named element at the old place, and goes half a
// second later.
// CopyScreen (not creatable by name): an element whose drawing surface is its window itself.
#include <cstdint>
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "qel2ex/Qel2ExExport.h"

class QEL2EX_API Effect : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    static const char* GetStaticRecordName() { return "effect"; }
    Effect() = default;

    void setSrc(const char* name) override;
    void update() override;
    // The surface keeps the picture taken by setSrc: nothing is drawn into it again.
    void paintTo(Graphics* graphics) override;

    static constexpr int lifeMs = 500;

    Item* source() const { return source_; }
    std::int64_t deletionTime() const { return deletionTime_; }

private:
    Item* source_ = nullptr;
    std::int64_t deletionTime_ = -1;
    std::string targetName_;
};

class QEL2EX_API CopyScreen : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    CopyScreen();
    void update() override;
};
