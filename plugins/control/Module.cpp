// The library entry: registers the widget classes, in their fixed order, when the loader attaches the
// library.
#include <new>

#include "Control.h"
#include "core/system/System.h"

namespace control {
namespace {

void add(const char* name, Item* prototype) {
    if (prototype) System::addClass(name, static_cast<ItemBase*>(prototype));
}

__attribute__((constructor)) void attach() {
    add("CMyButton", new (std::nothrow) CMyButton());
    add("CButtonEffectArea", new (std::nothrow) CButtonEffectArea());
    add("CMyList", new (std::nothrow) CMyList());
    add("CMyListUnit", new (std::nothrow) CMyListUnit());
    add("CTabControl", new (std::nothrow) CTabControl());
    add("CTabControlButton", new (std::nothrow) CTabControlButton());
    add("CImageNum", new (std::nothrow) CImageNum());
    add("TrackBar", new (std::nothrow) TrackBar());
    add("TrackBarBtn", new (std::nothrow) TrackBarBtn());
}

}  // namespace
}  // namespace control
