// The span and block classes shared by every tag: WebFont, Div, Div2, NOCHILDDIV, WebBr, WebOption.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "elements/html/HtmlClassMacros.h"
#include "elements/html/HtmlElements.h"
#include "render/graphics/Graphics.h"

namespace {

using html::hasCode;

}  // namespace

namespace html {

namespace {
// Null until setRemoveCachedPage installs a handler; until then removeCachedPage does nothing.
RemoveCachedPage g_removeCachedPage = nullptr;
}  // namespace

// The last handler set replaces the one before, and passing null turns page removal off again.
void setRemoveCachedPage(RemoveCachedPage remove) { g_removeCachedPage = remove; }

void removeCachedPage(const char* url) {
    if (g_removeCachedPage && url) g_removeCachedPage(url);
}

}  // namespace html

// --- WebFont ---

QEL_ELEMENT_DEFINE(WebFont, Item, "FONT", "WebFont")

WebFont::WebFont() {
    enableClip(false);
    __setIsRect(false);
    __setEnableMouseChk(false);
}

// The parent's font is copied rather than shared, so a later colour change here leaves the parent
// alone. The copy comes before __addCssClass, as it would otherwise overwrite whatever that call
// sets on the font.
void WebFont::OnCreat() {
    Font* own = createFont();
    Item* parent = getParent();
    // A parent equal to the element itself counts as no parent.
    if (parent && parent != self()) {
        if (Font* inherited = parent->getFontTop(nullptr); inherited && inherited != own) Font::copyFont(inherited, own);
    }
    __addCssClass(nullptr);
}

std::intptr_t WebFont::fun(int code, const char* args, Item* caller) {
    static const int text = System::hascord("text");
    static const int color = System::hascord("color");
    if (code == text || code == color) {
        createFont()->colour = toRgb(args);
        repaint();
        return 1;
    }
    // The font gets the code first; Item sees it just when the font answers FUN_NOT_HANDLED.
    std::intptr_t result = Font::fun(self(), code, args);
    if (result != FUN_NOT_HANDLED) return result;
    return Item::fun(code, args, caller);
}

void WebFont::update() {
    Item::update();
    // Carries out the layout that tellParentAdjust asked for. Passing self() gets the call past
    // the caller test in __adjustPosAndSize, and clearing the flag afterwards also drops requests
    // raised during that layout, so it does not repeat on the next update.
    if (getPossitionType() == 2 && needsAdjust_) {
        __adjustPosAndSize(self());
        needsAdjust_ = 0;
    }
}

void WebFont::tellParentAdjust() {
    Item::tellParentAdjust();
    needsAdjust_ = 1;
}

void WebFont::__adjustPosAndSize(Item* caller) {
    Item* parent = getParent();
    Child* child = getChild();
    if (!parent || parent == self() || !child || child->size() == 0) return;
    // An element of position type 2 ignores layout calls from others and waits for its own
    // update().
    if (getPossitionType() == 2 && caller != self()) return;
    TypeSet2::TYPESET(self(), true, true, nullptr, nullptr, -1);
}

void WebFont::paintChild(Graphics* graphics) {
    Child* child = getChild();
    if (!child || !graphics) return;
    // The flow runs top to bottom: what starts far below the visible area is not painted.
    const long long limit = 500LL - graphics->getTranslateY() + graphics->getHeight();
    for (int i = 0; i < child->size(); ++i) {
        Item* item = child->elementAt_CanVisible(i);
        if (!item) continue;
        // With a translation of -1000 and a height of 600 the limit is 500 + 1000 + 600 = 2100, so
        // a flow child whose top is 2101 ends the loop. Children of type 2 are placed outside that
        // order and do not end it.
        if (item->getPossitionType() != 2 && item->getTop() > limit) break;
        item->paint(graphics);
    }
}

bool WebFont::isEnter() { return false; }

void WebFont::getCss(String& out, Item* from, const char* name) {
    static const int getCssCode = System::hascord("WEB_GETCSS");
    // The event carries the address of out as an integer, so an answer is written straight into
    // the caller's string. The event is a local and must not be kept after the call.
    Event event(getCssCode, reinterpret_cast<std::intptr_t>(&out), reinterpret_cast<std::intptr_t>(name), from);
    callParentFun(getCssCode, name, self(), &event);
}

// --- Div ---

QEL_ELEMENT_DEFINE(Div, WebFont, "div", "Div")

Div::Div() {
    enableClip(false);
    // Runs after WebFont's constructor and so reverses its __setIsRect(false).
    __setIsRect(true);
    __setEnableMouseChk(false);
    createFont()->style.setEnterHeight(display::kBlock);
}

std::intptr_t Div::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "enablelinemanage")) {
        setEnableLineManage(StringMethod::toBoolean(args));
        return 1;
    }
    // Reported as handled without storing args, so these two codes do not reach WebFont::fun.
    if (hasCode(code, "onmouseover") || hasCode(code, "onmouseout")) return 1;
    return WebFont::fun(code, args, caller);
}

bool Div::OnSize(int&, int&) { return true; }

// Goes past WebFont::paintChild, so its cut-off by position does not apply to blocks.
void Div::paintChild(Graphics* graphics) { Item2D::paintChild(graphics); }

// --- Div2 ---

QEL_ELEMENT_DEFINE(Div2, Div, "DIVITEM", "Div2")

std::intptr_t Div2::fun(int code, const char* args, Item* caller) {
    static const int width = System::hascord("width");
    // "120" stores 120, while "50%" skips the assignment; both still go on to Div::fun.
    if (code == width && args && !std::strchr(args, '%')) fixedWidth_ = std::atoi(args);
    return Div::fun(code, args, caller);
}

// A fixed width of zero or more wins over the client width of the clipping ancestor. With neither,
// or when the element is not a rectangle, width stays as passed in.
bool Div2::OnSize(int& width, int&) {
    if (!__getIsRect()) return true;
    if (fixedWidth_ >= 0) {
        width = fixedWidth_;
    } else if (Item* clip = __findEnableClipParent(); clip && clip != self()) {
        width = clip->getClientWidth();
    }
    return true;
}

// --- NOCHILDDIV and WebBr ---

QEL_ELEMENT_DEFINE(NOCHILDDIV, Div, "META", "NOCHILDDIV")

NOCHILDDIV::NOCHILDDIV() {
    enableChild(1);
    autoAddToVar(true);
}

QEL_ELEMENT_DEFINE(WebBr, NOCHILDDIV, "BR", "WebBr")

WebBr::WebBr() { createFont()->style.setEnterHeight(display::kLineBreak); }

// Deliberately empty: the inherited OnCreated does not run for a line break.
void WebBr::OnCreated() {}

// --- WebOption ---

QEL_ELEMENT_DEFINE(WebOption, Div, "OPTION", "WebOption")

WebOption::WebOption() { Div::fun(System::hascord("width"), "100%", nullptr); }

std::intptr_t WebOption::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "selected")) {
        // The enclosing select learns which option is selected; the attribute's value is not looked at.
        if (Item* parent = getParent(); parent && parent != self()) parent->fun("selected", nullptr, self());
        // Handled even when there is no parent to tell.
        return 1;
    }
    return Div::fun(code, args, caller);
}
