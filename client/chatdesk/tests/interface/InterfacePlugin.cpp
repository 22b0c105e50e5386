// A plug-in that stands for every plug-in of the client: it takes the address of each member of the
// runtime and the extension library that plug-ins build on (the element model, the class registry,
// system services, file cache and pack store, the program entry, the Window element, text, edit and
// picture elements, web page, rich text and scroll bar) and derives a class from each base a plug-in
// derives from, so that every inherited operation of those bases is linked too. It links with
// --no-undefined: a member missing or not exported fails its build. Loaded with every symbol bound at
// once, it makes an element of each class it derives.
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "core/files/File.h"
#include "core/items/Event.h"
#include "core/items/Item.h"
#include "core/items/Param.h"
#include "core/system/System.h"
#include "entry/Exports.h"
#include "entry/Screen.h"
#include "platform/export.h"
#include "qel2ex/Scroll.h"
#include "qel2ex/Web2.h"
#include "qel2ex/WebHost.h"
#include "render/images/Images.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"
#include "richtext/RichEdit.h"
#include "richtext/Typeset.h"

namespace {

// One overload of a member, by its type (for a function type Sig, Sig Class::*).
template <typename Sig, typename Class>
constexpr Sig Class::*overload(Sig Class::*member) {
    return member;
}

// The members named one by one. Non-virtual members are bound to their symbols here; virtual ones are
// bound through the classes below.
[[gnu::used]] const auto kMembers = std::make_tuple(
    // The element model.
    overload<std::intptr_t(int, const char*, Item*)>(&Item::fun),
    overload<std::intptr_t(const char*, const char*, Item*)>(&Item::fun), &Item::OnEvent, &Item::OnUpdate,
    &Item::ISTHISCLASS, &Item::getParamByStr, &Item::STREQUETE, &Item::currentTimeMillis, &Item::alert,
    &ItemBase::GETITEM,
    &ItemSystem::find, &ItemSystem::getParent, &ItemSystem::getName, &ItemSystem::setName, &ItemSystem::setParent,
    &ItemSystem::getWindow, &ItemSystem::getSrc, &ItemSystem::setSrc, &ItemSystem::OnCreat, &ItemSystem::OnCreated,
    &ItemSystem::enableUpdate,
    overload<Item*(const char*, Item*, bool)>(&ItemScript::NEW), &ItemScript::zml, &ItemScript::scriptprc,
    &ItemScript::import, &ItemScript::getCreateFile, &ItemScript::getVar,
    &ItemMethod::setTimer, &ItemMethod::killtimer, &ItemMethod::fly,
    &ItemActive::del, &ItemActive::OnDelete, &ItemActive::delAllChild, &ItemActive::isDestroyed,
    &ItemActive::isActive, &ItemActive::lock, &ItemActive::unlock,
    &ItemEvent::setCaptureMouse, &ItemEvent::setDrag, &ItemEvent::setFocus, &ItemEvent::isFocus,
    &ItemEvent::OnMouseDownL, &ItemEvent::OnMouseUpL, &ItemEvent::OnMouseDownR, &ItemEvent::OnMouseUpR,
    &ItemEvent::OnMouseMove, &ItemEvent::OnLBDClick, &ItemEvent::OnMouseWhell, &ItemEvent::OnKeyDown,
    &ItemEvent::OnKeyUp, &ItemEvent::OnMouseOver, &ItemEvent::OnMouseOut, &ItemEvent::OnFocus,
    &ItemEvent::OnLostFocus, &ItemEvent::OnDraged, &ItemEvent::OnDrag, &ItemEvent::getMouseX,
    &ItemEvent::getMouseY,
    &Item2D::getX, &Item2D::getY, &Item2D::getLeft, &Item2D::getTop, &Item2D::getWidth, &Item2D::getHeight,
    overload<void(int, int)>(&Item2D::setPos), &Item2D::setPosition, &Item2D::move, &Item2D::setOffset,
    &Item2D::getPosOfWindow, &Item2D::getView, overload<bool(int, int)>(&Item2D::setSize),
    overload<bool(int, int, int, int)>(&Item2D::setSize), overload<bool(const char*, const char*)>(&Item2D::setSize),
    &Item2D::setHalign, &Item2D::setValign, &Item2D::setZindex, &Item2D::setBgcolor, &Item2D::setColor,
    &Item2D::setBorder, &Item2D::setBorderSize, &Item2D::setAlpha, &Item2D::setFillImg, &Item2D::setVisible,
    &Item2D::isVisible, overload<void()>(&Item2D::repaint), overload<void(int, int, int, int)>(&Item2D::clipani),
    // Class registry and system services.
    &System::hascord, &System::addClass, &System::Print, &System::myitoa, &Screen::setMainWndProperty,
    // File cache and pack store.
    overload<char*(const char*, const char*, files::ReadPurpose)>(&File::load), &File::size, &File::getFileBuf,
    &File::CreatePackFile, &File::AddFileToPackFile,
    // Program entry.
    &QEL_MAIN,
    // Rendering and windows.
    &Window::OnCreat, &Window::OnCreated, &Window::OnDelete, &Window::OnClose, &Window::WndProc,
    overload<std::intptr_t(int, const char*, Item*)>(&Window::fun), &Window::showWindow, &Window::getHWnd,
    &Window::setTOPMOST, &Window::setTitle, &Window::centerToScreen, &Window::setMinArea,
    &Window::OnCreateWindow, &Window::windowPaint, &Window::setUseSystemPaint,
    &Text::setAppsrc, &Text::setReadOnly, &Text::setFont, &Text::setMaxsize, &Text::setXcenter, &Text::setYcenter,
    &Text::setDrawstartx, &Text::setChoicebkcolor, &Text::setSelectall, &Text::setAutoenter, &Text::setAutoheight,
    &Text::OnMouseDownL, &Text::KEY_ENTER, &Text::KEY_CTRLENTER, &Text::KEY_TAB, &Text::IsEdit,
    &Edit::ISTHISCLASS, overload<std::intptr_t(int, const char*, Item*)>(&Edit::fun),
    &Images::ISTHISCLASS, overload<std::intptr_t(int, const char*, Item*)>(&Images::fun), &Images::update,
    &Images::paint, &Images::GetRecordName, &Images::setAniIndex, &Images::setAnispeed, &Images::OnAniLoopsEnd,
    // Extension controls.
    &Web2::ISTHISCLASS, overload<std::intptr_t(int, const char*, Item*)>(&Web2::fun), &Web2::update,
    &Web2::setSrc, &Web2::GetRecordName, &Web2::GetWebBrowser, &Web2::ModifyUI, &Web2::SetNotifer,
    &qel2ex::CQel2Ex_WebNotify::addRef, &qel2ex::CQel2Ex_WebNotify::release, &qel2ex::CQel2Ex_WebNotify::OnWebEvent,
    &Typeset::AppendZmlSrc, &Typeset::getAllSubZmlString, &Typeset::appentString, &Typeset::ClearAll,
    &Typeset::setFont, &Typeset::setBold, &Typeset::setItalic, &Typeset::setTxtunderline, &Typeset::setColor,
    &RichEdit::setReadonly,
    &CScroll::SetPressBar, &CScroll::CtrlHome, &CScroll::CtrlEnd, &CScroll::SetHideSelf, &CScroll::setChgDragPos,
    &CScroll::setScrollpos);

// A class of each base a plug-in derives from. Each defines its vtable here, whose inherited entries
// bind every virtual operation of the base it does not replace; construction and destruction bind
// the constructors and destructors.
class ProbeItem : public Item {
public:
    Item* clone() override;
};
Item* ProbeItem::clone() { return new ProbeItem(); }

class ProbeWindow : public Window {
public:
    ProbeWindow() : Window(true) {}
    Item* clone() override;
};
Item* ProbeWindow::clone() { return new ProbeWindow(); }

class ProbeText : public Text {
public:
    Item* clone() override;
};
Item* ProbeText::clone() { return new ProbeText(); }

class ProbeEdit : public Edit {
public:
    Item* clone() override;
};
Item* ProbeEdit::clone() { return new ProbeEdit(); }

class ProbeImages : public Images {
public:
    Item* clone() override;
};
Item* ProbeImages::clone() { return new ProbeImages(); }

class ProbeWeb : public Web2 {
public:
    Item* clone() override;
};
Item* ProbeWeb::clone() { return new ProbeWeb(); }

class ProbeRichEdit : public RichEdit {
public:
    Item* clone() override;
};
Item* ProbeRichEdit::clone() { return new ProbeRichEdit(); }

class ProbeScroll : public CScroll {
public:
    Item* clone() override;
};
Item* ProbeScroll::clone() { return new ProbeScroll(); }

class ProbeNotify final : public qel2ex::CQel2Ex_WebNotify {
public:
    virtual ~ProbeNotify() = default;
    long addRef() override { return 1; }
    long release() override { return 0; }
    long OnWebEvent(const qel2ex::WebEventRecord*) override { return 0; }
};

}  // namespace

// How many members it names.
extern "C" QEL_EXPORT int interfaceMemberTotal() { return static_cast<int>(std::tuple_size_v<decltype(kMembers)>); }

// Makes one element of each probe class and frees it again: constructors and destructors of every
// base run in the plug-in. The number of elements made.
extern "C" QEL_EXPORT int interfaceMakeElements() {
    Item* made[] = {new ProbeItem(), new ProbeWindow(), new ProbeText(), new ProbeEdit(), new ProbeImages(),
                    new ProbeWeb(), new ProbeRichEdit(), new ProbeScroll()};
    int count = 0;
    for (Item* element : made) {
        Item* copy = element->clone();
        count += copy != nullptr && copy != element ? 1 : 0;
        delete copy;
        delete element;
    }
    ProbeNotify notify;
    return notify.addRef() == 1 ? count : -1;
}
