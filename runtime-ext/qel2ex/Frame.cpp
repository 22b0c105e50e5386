#include "richtext/Registration.h"
#include "qel2ex/Frame.h"

#include <new>

#include "core/system/System.h"
#include "core/items/Item.h"
#include "qel2ex/AdoDataBase.h"
#include "qel2ex/DataBase.h"
#include "qel2ex/Effect.h"
#include "qel2ex/Excel.h"
#include "qel2ex/LogWriter.h"
#include "qel2ex/Menu.h"
#include "qel2ex/Scroll.h"
#include "qel2ex/SingletonEvent.h"
#include "qel2ex/Web2.h"
#include "render/dllbox/DllBox.h"

namespace qel2ex {
namespace {

template <typename Class>
Item* make() {
    return new (std::nothrow) Class();
}

}  // namespace

const std::vector<ClassRow>& controlRows() {
    static const std::vector<ClassRow> rows = {
        {"DataBase", make<CDataBase>},
        {"AdoDataBase", make<AdoDataBase>},
        // Replaces the runtime's own prototype with an equal one made here.
        {"dllbox", make<DllBox>},
        {"web", make<Web2>},
        {"effect", make<Effect>},
        {"CScroll", make<CScroll>},
        {"CScrollArrowItemUp", make<CScrollArrowItemUp>},
        {"CScrollArrowItemDown", make<CScrollArrowItemDown>},
        {"CSrollDragItem", make<CSrollDragItem>},
    };
    return rows;
}

const std::vector<ClassRow>& toolRows() {
    static const std::vector<ClassRow> rows = {
        {"excel", make<Excel>},
        {"winmenu", make<Qel2Ex_Menu>},
        {"singleton_event", make<Qel2Ex_SingletonEvent>},
        {"WLogInfoDb", make<WLogInfoDb>},
        // Two names, two prototypes, one class.
        {"web2", make<Web2>},
        {"CV_MyWeb", make<CV_MyWeb>},
    };
    return rows;
}

void registerRows(const std::vector<ClassRow>& rows) {
    for (const ClassRow& row : rows) {
        Item* prototype = row.makePrototype();
        // The registry holds prototypes by their chain root.
        System::addClass(row.scriptName, static_cast<ItemBase*>(prototype));
    }
}

void registerExtensionClasses() {
    registerRows(controlRows());
    registerRichTextClasses();  // "myBR", "mytypeset", "myrichedit"
    registerRows(toolRows());
    System::Print("Qel2Ex编译时间：%s %s\n", __DATE__, __TIME__);
}

namespace {

// Runs when the loader attaches the library, after the library's own statics: the runtime that loads
// it is complete by then.
__attribute__((constructor)) void attach() { registerExtensionClasses(); }

}  // namespace

}  // namespace qel2ex
