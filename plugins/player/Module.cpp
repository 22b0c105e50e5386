// The library entry: registers the element classes, in their fixed order, when the loader attaches
// the library (after the library's own statics; the runtime that loads it is complete by then).
#include <new>

#include "PackBuilder.h"
#include "Player.h"
#include "TextTransfer.h"
#include "TimeBar.h"
#include "core/items/ElementIdentity.h"
#include "core/system/System.h"

namespace lessonplayer {
namespace {

// "ppp": a plain element that tells its drags on the console (a page-building aid).
class DragProbe : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    bool OnDrag(int dx, int dy) override {
        System::Print("--OnDrag--");
        return Item::OnDrag(dx, dy);
    }
    void OnDraged() override { System::Print("--OnDraged--"); }
};

// Written out rather than through QEL_ELEMENT_DEFINE: the clone answers no element, not an exception,
// when memory runs out.
int DragProbe::ISTHISCLASS(int code) {
    static const int own = System::hascord("ppp");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* DragProbe::clone() { return new (std::nothrow) DragProbe(); }
const char* DragProbe::getClassName() { return "ppp"; }
const char* DragProbe::GetRecordName() { return Item::GetRecordName(); }

void add(const char* name, Item* prototype) {
    if (prototype) System::addClass(name, static_cast<ItemBase*>(prototype));
}

__attribute__((constructor)) void attach() {
    add("ppp", new (std::nothrow) DragProbe());
    add("Player", new (std::nothrow) Player());
    add("PlayerTimeBarItem", new (std::nothrow) PlayerTimeBarItem());
    add("PlayerTimeCurrentPosSignItem", new (std::nothrow) PlayerTimeCurrentPosSignItem());
    add("CreatPak", new (std::nothrow) CreatPak());
    add("SendTextServe", new (std::nothrow) SendTextServe());
    add("ReceiveTextClient", new (std::nothrow) ReceiveTextClient());
}

}  // namespace
}  // namespace lessonplayer
