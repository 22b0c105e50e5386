#pragma once
// CScroll ("CScroll"): a scroll bar made of script-made parts (two arrows and a thumb, found by the
// names "UPBAR", "DOWNBAR" and "DRAGBAR") that scrolls another element, its target: the element the
// controller was declared in. It moves the target's view, or in position mode the target itself.
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "qel2ex/Qel2ExExport.h"

class QEL2EX_API CScroll : public Item {
public:
    QEL_ELEMENT(Item)
    static const char* GetStaticRecordName() { return "CScroll"; }
    CScroll() = default;

    void update() override;
    void OnCreated() override;
    void setFocus(bool focus) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;

    void SetHideSelf(bool on) { hideSelf_ = on; }
    void setScrollpos(bool on) { scrollPos_ = on; }
    void setChgDragPos(bool on) { chgDragPos_ = on; }
    void SetCanKey(bool on) { canKey_ = on; }
    void SetIsHoriScroll(bool on) { isHori_ = on; }
    void SetScrolling(bool on) { scrolling_ = on; }
    void SetScrollStep(int step) { scrollStep_ = step; }
    void SetScrollObj(const char* name);
    void SetScrollObj(Item* target) { target_ = target; }
    void SetMinView(int width, int height);
    void SetScrollRange(int width, int height);
    void GetMinView();
    void GetScrollRange();
    void MyMoveViewTo(int x, int y);
    void MyGetView(int& x, int& y);
    bool SetDragPercent(double percent);
    void CtrlHome();
    void CtrlEnd();
    // One scroll step: positive amounts toward the start, negative toward the end.
    void SetPressBar(int amount);

    Item* target() const { return target_; }
    bool partsReady() const { return partsReady_; }

private:
    void SetHoriScroll();
    void SetVoriScroll();
    bool ViewChged();
    void AdjustDragBar();
    void pollKeys(bool& keyDown);
    // The view coordinate along the axis for thumb fraction p.
    int viewForPercent(double percent) const;
    // Rounds viewPos to the step (toward the nearer multiple, not past the end); true when it did.
    bool roundToStep();

    int minViewW_ = 0, minViewH_ = 0, rangeW_ = 0, rangeH_ = 0;
    bool isHori_ = false;
    Item* target_ = nullptr;
    Item* upBar_ = nullptr;
    Item* downBar_ = nullptr;
    Item* dragBar_ = nullptr;
    bool partsReady_ = false;
    bool scrolling_ = true;
    bool hideSelf_ = false;
    bool minViewSet_ = false;
    bool rangeSet_ = false;
    int scrollStep_ = 0;
    int dragX_ = 0, dragY_ = 0;
    int viewPos_ = 0;
    int lastMinView_ = 0, lastRange_ = 0, lastView_ = 0;
    int viewX_ = 0, viewY_ = 0;
    bool canKey_ = true;
    bool scrollPos_ = false;
    int originX_ = 0, originY_ = 0;
    bool chgDragPos_ = true;
};

// The up (or left) arrow: while held, scrolls its controller 15 pixels toward the start every 100 ms.
class QEL2EX_API CScrollArrowItemUp : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    static const char* GetStaticRecordName() { return "CScrollArrowItemUp"; }
    CScrollArrowItemUp() = default;
    void OnCreat() override;
    void OnUpdate(std::uint32_t passCount) override;

    static constexpr int repeatMs = 100;
    static constexpr int stepPixels = 15;

protected:
    Item* owner_ = nullptr;
    int direction_ = 1;
    std::int64_t lastRepeat_ = 0;
};

// The down (or right) arrow.
class QEL2EX_API CScrollArrowItemDown : public CScrollArrowItemUp {
public:
    QEL_ELEMENT_IDENTITY()
    static const char* GetStaticRecordName() { return "CScrollArrowItemDown"; }
    CScrollArrowItemDown() { direction_ = 0; }
    void OnCreat() override;
};

// The thumb: drags itself along its own axis between the two arrows.
class QEL2EX_API CSrollDragItem : public Item {
public:
    QEL_ELEMENT(Item)
    static const char* GetStaticRecordName() { return "CSrollDragItem"; }
    CSrollDragItem() = default;
    void OnCreat() override;
    void OnCreated() override;
    void OnUpdate(std::uint32_t passCount) override;
    bool OnDrag(int dx, int dy) override;
    void OnDraged() override;

private:
    bool isHori_ = false;
    int lo_ = 0, hi_ = 0;
    Item* upBar_ = nullptr;
    Item* downBar_ = nullptr;
    Item* owner_ = nullptr;
    bool ready_ = false;
};
