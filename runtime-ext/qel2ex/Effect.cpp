#include "qel2ex/Effect.h"

#include <algorithm>

#include "render/windows/Window.h"

namespace {

// Where names are looked up: the element's window, or the top of its tree when it has none.
Item* searchRoot(Item* element) {
    if (Window* window = element->getWindow()) return window;
    Item* top = element;
    for (int depth = 0; top->getParent() != nullptr && top->getParent() != top && depth < 1000; ++depth) {
        top = top->getParent();
    }
    return top;
}

}  // namespace

QEL_ELEMENT_DEFINE(Effect, Item, GetStaticRecordName(), "Effect")

void Effect::setSrc(const char* name) {
    targetName_ = name ? name : "";
    source_ = getParent();
    Item* target = name ? searchRoot(this)->find(name, true) : nullptr;
    if (target == nullptr || source_ == nullptr) {
        System::Print("effect no setSrc dec object==null\n");
        return;
    }
    setParent(target);
    setSize(std::min(target->getWidth(), source_->getWidth()), std::min(target->getHeight(), source_->getHeight()));
    creategraph(false);
    // The picture: the source drawn at the surface's origin, then put back where it was.
    const int x = source_->getX();
    const int y = source_->getY();
    source_->setPos(0, 0);
    if (Graphics* graphics = getGraph()) source_->paint(graphics);
    source_->setPos(x, y);
    setPos(x, y);
    if (getDelTime() < 0) delayDel(lifeMs);
    deletionTime_ = getDelTime();
}

void Effect::update() {
    Item::update();
    repaint();
}

void Effect::paintTo(Graphics*) {}

// Written under the record name of the Item it is.
QEL_ELEMENT_DEFINE(CopyScreen, Item, Item::GetRecordName(), "CopyScreen")

CopyScreen::CopyScreen() { setSize("100%", "100%"); }

void CopyScreen::update() {
    Item::update();
    if (getUpdateCount() > 1 || getGraph() != nullptr) return;
    Window* window = getWindow();
    if (window == nullptr || window->getHWnd() == nullptr) return;
    __setGraphics(window->getHWnd());
    System::Print("repaint\n");
}
