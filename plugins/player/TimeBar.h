#pragma once
// The player page's seek bar: the bar that jumps to a clicked point, and the marker that can be dragged
// along it with a "passed" strip growing up to it. Both work on the shared play state and position.
#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

namespace lessonplayer {

class PlayerTimeBarItem : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    void OnCreated() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;

private:
    Item* sign_ = nullptr;
};

class PlayerTimeCurrentPosSignItem : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    void update() override;
    void OnCreated() override;
    bool OnDrag(int dx, int dy) override;
    void OnDraged() override;

private:
    Item* bar_ = nullptr;
    Item* passed_ = nullptr;
    Item* player_ = nullptr;
    bool dragged_ = false;
};

}  // namespace lessonplayer
