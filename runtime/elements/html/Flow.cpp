// Flow layout (TypeSet2::TYPESET), the scrollable document TypeSet2 and the link WebA.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/files/File.h"
#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/items/Param.h"
#include "core/items/CssClass.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "elements/html/HtmlClassMacros.h"
#include "elements/html/HtmlElements.h"
#include "render/graphics/Style.h"
#include "platform/paths.h"

namespace {

// Position type of elements placed outside the lines. WebSelect gives its drop-down list this
// type, so the list takes no room in a flow.
constexpr int kAbsolute = 2;

// A child list can hold slots for which elementAt_Activee gives null, so a nonzero size alone
// proves nothing: only an element actually returned counts as a child.
bool hasChildren(Item* element) {
    Child* child = element->getChild();
    if (!child) return false;
    for (int i = 0; i < child->size(); ++i) {
        if (child->elementAt_Activee(i)) return true;
    }
    return false;
}

// The boxes of a flow in document order: inline elements with children (FONT, B, A) give no box of
// their own, their children flow in the enclosing line; hidden and absolutely placed elements are left
// out with their subtrees.
void collectFlow(Item* parent, std::vector<Item*>& out) {
    Child* child = parent->getChild();
    if (!child) return;
    for (int i = 0; i < child->size(); ++i) {
        Item* element = child->elementAt_Activee(i);
        if (!element || !element->isVisible() || element->getPossitionType() == kAbsolute) continue;
        // An element that is its own rectangle stays one box even with children, and so does an
        // inline element without children. A B around two texts therefore adds two boxes, while a
        // nested TypeSet2 adds one.
        if (!element->__getIsRect() && hasChildren(element)) {
            collectFlow(element, out);
        } else {
            out.push_back(element);
        }
    }
}

// The result steers line breaking in TYPESET: a negative kind is inline, and zero or more ends the
// line after the element. An element without a font takes the kind of the fallback.
int displayKind(Item* element, const Font& fallback) {
    const Font* font = element->getFont();
    return (font ? *font : fallback).style.getEnterHeight();
}

int effectiveFontSize(Item* element) {
    const Font* font = element->getFontTop(nullptr);
    return font ? font->charHeight : 0;
}

}  // namespace

// Places the flow boxes of container in lines, left to right, each line aligned by the container's
// style and its boxes sitting on the line's bottom. fitWidth without an explicit width never wraps;
// otherwise lines wrap at width (below 1: the clip box's client width). The clip box (the container
// when it clips, else its nearest clipping ancestor) is sized to the content afterwards.
void TypeSet2::TYPESET(Item* container, bool fitWidth, bool fitHeight, int* outWidth, int* outHeight, int width) {
    static const Font defaultFont;
    // With nothing to place, this return and the one after collectFlow leave outWidth, outHeight
    // and all sizes as they were, so callers must hand in variables that already have a value.
    if (!container || !hasChildren(container)) return;
    if (ItemStyle* percentages = container->getItemStyle()) percentages->autoSize();
    std::vector<Item*> items;
    collectFlow(container, items);
    if (items.empty()) return;

    int hasW = 0;
    int hasH = 0;
    container->__getHasSetSize(hasW, hasH);
    Item* clip = container->isEnableClip() ? container : container->__findEnableClipParent();
    if (!clip) clip = container;
    if (width < 1) width = clip->getClientWidth();
    // A container with a width of its own wraps even under fitWidth. Without one, the width
    // argument is replaced by the clip box's client width, which then serves only to align lines
    // that never wrap.
    bool wrap = !fitWidth || hasW != 0;
    if (fitWidth && !hasW) width = clip->getClientWidth();

    const Font* containerFont = container->getFont();
    const Style* containerStyle = containerFont ? &containerFont->style : nullptr;
    const int n = static_cast<int>(items.size());
    // Positions are summed in 64 bits, so a very long page cannot overflow them. They are narrowed
    // through clampCoordinate when they are handed to a box.
    long long y = 0;
    long long maxWidth = 0;
    int lastExtra = 0;
    int lineStart = 0;
    // Each round builds one line in two passes. The first measures boxes from lineStart and
    // settles last, the second places lineStart to last, because bottoms can be aligned only once
    // the line's height is known.
    while (lineStart < n) {
        long long lineWidth = 0;
        int lineHeight = 0;
        int extra = 0;
        int last = -1;
        Item* breaker = nullptr;
        int forcedLineHeight = -1;
        for (int j = lineStart; j < n; ++j) {
            Item* e = items[j];
            if (e->getPossitionType() == kAbsolute) continue;
            // Only boxes without children have a say in the forced line height. It is the largest
            // lineHeight among their fonts, and -1 means that none asks for one.
            if (!hasChildren(e)) {
                const Font* effective = e->getFontTop(nullptr);
                forcedLineHeight = std::max(forcedLineHeight, effective ? static_cast<int>(effective->lineHeight) : -1);
            }
            const int kind = displayKind(e, defaultFont);
            // A box that fills the line exactly still fits. With a width of 200 and 150 used, a
            // box of 50 stays and a box of 60 goes to the next line.
            if (wrap && lineWidth + e->getWidth() > width) {
                const bool firstOnLine = j == lineStart;
                const bool afterSliver = j == lineStart + 1 && items[lineStart]->getWidth() < 2;
                // A box too wide for any line is measured here and placed regardless. Otherwise it
                // would enter the placing pass with a line height of 0. A first box under 2 wide
                // does not push the wide one down: a 1-wide box and a 300-wide one share a
                // 200-wide line.
                if (firstOnLine || afterSliver) {
                    e->__adjustPosAndSize(e);
                    lineHeight = e->getHeight();
                    lineWidth += e->getWidth();
                    last = j;
                    if (kind >= 0) breaker = e;
                }
                break;
            }
            lineWidth += e->getWidth();
            e->__adjustPosAndSize(e);
            lineHeight = std::max(lineHeight, e->getHeight());
            last = j;
            if (kind >= 0) {
                breaker = e;
                break;
            }
            // A block starts on a new line; a line break stays on the current one.
            if (j + 1 < n) {
                // For text, line break, block, the text keeps the break on its line, the break's
                // own kind ends that line, and the block opens the next one.
                const int next = displayKind(items[j + 1], defaultFont);
                if (next >= 0 && next != display::kLineBreak) break;
            }
        }
        if (last < lineStart) last = lineStart;  // every line places at least one box
        int x0 = 0;
        // Only the horizontal offset is wanted here, so the same height is passed as content and
        // as room. Vertical alignment is done once for the whole content, after all lines are
        // placed.
        if (lineWidth > 1) {
            int unused = 0;
            Style::getPosByAlign(containerStyle, x0, unused, static_cast<int>(lineWidth), lineHeight, width, lineHeight);
        }
        if (breaker) {
            const int kind = displayKind(breaker, defaultFont);
            // A spaced block gets its font size as a gap above and below, but none above the first
            // line. With a font of 16 and a line of 20, a block further down advances y by 16 + 20
            // + 16 = 52.
            if (kind == display::kSpacedBlock) {
                extra = effectiveFontSize(breaker);
                if (lineStart != 0) y += extra;
            } else if (kind == display::kLineBreak) {
                // A break standing alone on its line still gives the line the height of its font,
                // so repeated breaks leave visible empty lines.
                lineHeight = std::max(lineHeight, effectiveFontSize(breaker));
            }
        }
        // A forced height replaces the measured one even when it is smaller, so this must follow
        // the kind handling above and precede the placing pass.
        if (forcedLineHeight >= 0) lineHeight = forcedLineHeight;
        long long x = x0;
        for (int k = lineStart; k <= last; ++k) {
            Item* e = items[k];
            if (e->getPossitionType() == kAbsolute) continue;
            e->__setTypesetLineHeight(lineHeight);
            // Boxes share a bottom edge: in a line starting at y 40 with height 30, a box 12 high
            // goes to 40 + 30 - 12 = 58.
            e->setPos(Item2D::clampCoordinate(x), Item2D::clampCoordinate(y + lineHeight - e->getHeight()));
            x += e->getWidth();
        }
        y += extra + lineHeight;
        maxWidth = std::max(maxWidth, x);
        lastExtra = extra;
        lineStart = last + 1;
    }
    y -= lastExtra;  // no spacing below the last line
    const int contentWidth = Item2D::clampCoordinate(maxWidth);
    const int contentHeight = Item2D::clampCoordinate(y);
    if (outWidth) *outWidth = contentWidth;
    if (outHeight) *outHeight = contentHeight;
    // The container's height is read before the resizing below, so alignment works against the
    // room it had. Equal widths rule out a sideways shift, and content taller than the container
    // yields no positive offset to apply.
    if (fitHeight) {
        int unused = 0;
        int yOffset = 0;
        Style::getPosByAlign(containerStyle, unused, yOffset, contentWidth, contentHeight, contentWidth,
                             container->getClientHeight());
        if (yOffset > 0) {
            for (Item* e : items) e->setPos(e->getX(), Item2D::clampCoordinate(static_cast<long long>(e->getY()) + yOffset));
        }
    }
    if (clip != container) container->setClientSize(contentWidth, contentHeight);
    int boxWidth = contentWidth;
    int boxHeight = contentHeight;
    // The clip box keeps its width when lines wrap and its height when one was set or fitHeight is
    // off. Otherwise each side takes the content's size, so a document without set sizes grows to
    // fit what it holds.
    if (wrap || !fitWidth) boxWidth = clip->getClientWidth();
    if (hasH || !fitHeight) boxHeight = clip->getClientHeight();
    clip->setClientSize(boxWidth, boxHeight);
}

// --- TypeSet2 ---

QEL_ELEMENT_DEFINE(TypeSet2, Div, "TYPESET", "TypeSet2")

TypeSet2::TypeSet2() {
    // Clipping makes the document its own clip box in TYPESET, and being a rectangle makes it a
    // single box in an enclosing flow.
    enableClip(true);
    __setIsRect(true);
    __setEnableMouseChk(true);
}

// The hashed name is computed once, at the first call. A return of 1 means the command was handled
// here, and everything else goes on to Div.
std::intptr_t TypeSet2::fun(int code, const char* args, Item* caller) {
    static const int systemMenu = System::hascord("enablesystemmenu");
    if (code == systemMenu) {
        setEnableSystemMenu(StringMethod::toBoolean(args));
        return 1;
    }
    return Div::fun(code, args, caller);
}

// A copy starts without an editor: the editor belongs to its document.
TypeSet2::TypeSet2(const TypeSet2& other)
    : Div(other),
      needsLayout_(1),
      documentWidth_(other.documentWidth_),
      documentHeight_(other.documentHeight_),
      enableSystemMenu_(other.enableSystemMenu_) {}

// An editor already open here stays with this document and is not taken from the other one. The
// copied sizes hold only until the next update, which lays the page out again.
TypeSet2& TypeSet2::operator=(const TypeSet2& other) {
    if (this == &other) return *this;
    Div::operator=(other);
    needsLayout_ = 1;
    documentWidth_ = other.documentWidth_;
    documentHeight_ = other.documentHeight_;
    enableSystemMenu_ = other.enableSystemMenu_;
    return *this;
}

// The document owns its editor, which keeps a pointer back to it, so the two must end together.
TypeSet2::~TypeSet2() {
    forgetMenuTarget(this);
    delete edit_;
}

void TypeSet2::update() {
    WebFont::update();
    if (needsLayout_) __adjustPosAndSize(self());
    if (getUpdateCount() % 5 == 0 && pointerMoved_ && edit_) {
        // The cursor shape under the mouse follows the elements only every fifth pass.
        setCursor(findPointItem(getMouseX(), getMouseY()) ? "edit" : "arrow");
        pointerMoved_ = 0;
    }
}

// Layout is only requested here and done in the next update, so many changes in one pass cost one
// layout. The base call carries the request on to the elements above.
void TypeSet2::tellParentAdjust() {
    needsLayout_ = 1;
    WebFont::tellParentAdjust();
}

void TypeSet2::__adjustPosAndSize(Item* caller) {
    if (!needsLayout_) return;
    // Cleared before the layout runs: a nested call then returns at once, and a change reported
    // during the layout sets the flag again for the next pass.
    needsLayout_ = 0;
    TYPESET(caller, true, true, &documentWidth_, &documentHeight_, -1);
    documentWidth_ = std::max(documentWidth_, getClientWidth());
    documentHeight_ = std::max(documentHeight_, getClientHeight());
    // View offsets are zero or negative, and d is how far the page can scroll. If a document
    // shrinks to 500 in a box 300 high, d is 200 and a view at -350 is pulled back to -200.
    const int d = documentHeight_ - getHeight();
    int viewX = 0;
    int viewY = 0;
    getView(viewX, viewY);
    if (d >= 0 && -viewY > d) moveViewTo(viewX, -d);
}

void TypeSet2::getDocumentSize(int& width, int& height) {
    width = documentWidth_;
    height = documentHeight_;
}

// The wanted position is corrected in place. x is held at or below 0, y between -room and 0. With
// a document of 500, margins of 10 and 10 and a height of 300, room is 220, so y -400 becomes
// -220.
bool TypeSet2::OnMoveViewTo(int& x, int& y) {
    x = std::min(x, 0);
    y = std::min(y, 0);
    int left = 0, top = 0, right = 0, bottom = 0;
    getMargin(&left, &top, &right, &bottom);
    const long long room = static_cast<long long>(documentHeight_) + top + bottom - getHeight();
    if (room < 0) {
        y = 0;
    } else if (-static_cast<long long>(y) > room) {
        y = static_cast<int>(-room);
    }
    return true;
}

bool TypeSet2::__willSaveScriptParam() { return true; }

bool TypeSet2::OnKeyDown(int key) {
    if (!isFocus()) return false;
    if (key == 32 || key == 33 || key == 34) {
        // Without the scroll bar, space and the page keys end here and do not reach the editor.
        // With it, space scrolls a third of the height unless an editor is open, where it is a
        // typed character.
        if (!getScrollBar(2)) return false;
        if (key == 32 && !edit_) moveView(0, getHeight() / -3);
        if (key == 33) moveView(0, 50);
        if (key == 34) moveView(0, -50);
    }
    return edit_ ? edit_->OnKeyDown(key) : false;
}

bool TypeSet2::OnKeyChar(int key) { return edit_ ? edit_->OnKeyChar(key) : false; }

bool TypeSet2::OnMouseDownL(MouseEvent* event, int x, int y) {
    // Focus is taken before the editor sees the click, because OnKeyDown ignores keys while the
    // document has no focus.
    setFocus(true);
    return edit_ ? edit_->OnMouseDownL(event, x, y) : false;
}

bool TypeSet2::OnMouseUpL(MouseEvent* event, int x, int y) { return edit_ ? edit_->OnMouseUpL(event, x, y) : false; }

bool TypeSet2::OnMouseMove(MouseEvent* event, int x, int y) {
    pointerMoved_ = 1;
    return edit_ ? edit_->OnMouseMove(event, x, y) : false;
}

void TypeSet2::paintChild(Graphics* graphics) {
    Div::paintChild(graphics);
    if (edit_) edit_->paintChild(graphics);
}

bool TypeSet2::paintMyCursor(Item* item, Graphics* graphics) {
    if (edit_) edit_->paintMyCursor(item, graphics);
    return true;
}

// Repeated calls are harmless: switching on twice keeps the same editor, and switching off without
// one deletes null. The menu command toggles by passing whether edit_ is null.
void TypeSet2::enableEdit(bool on) {
    if (on && !edit_) edit_ = new WebEdit(this);
    if (!on) {
        delete edit_;
        edit_ = nullptr;
    }
}

Item* TypeSet2::findPointItem(int x, int y) {
    Event probe(Event::EVENT_POINTIN, 1);
    probe.x = x;
    probe.y = y;
    // The probe goes down through the children, and the one under the point reports itself in
    // lParam with a nonzero result2.
    outEventToChild(&probe, true, true);
    auto* hit = reinterpret_cast<Item*>(probe.lParam);
    if (!hit || probe.result2 == 0) return nullptr;
    Item* parent = hit->getParent();
    // An element that does not let its children be chosen stands in for them, so a click on a
    // link's text gives the WebA. Only the direct parent is asked.
    if (parent && parent != self() && !parent->__getEditCanChoiceChild()) return parent;
    return hit;
}

bool TypeSet2::OnMouseWhell(MouseEvent* event, int x, int y) {
    return mouseIsOver() ? Div::OnMouseWhell(event, x, y) : false;
}

// --- WebA ---

QEL_ELEMENT_DEFINE(WebA, WebFont, "A", "WebA")

WebA::WebA() {
    enableClip(false);
    // Neither clipping nor a rectangle of its own: collectFlow passes over the link, and its
    // children wrap along with the text around it.
    __setIsRect(false);
    __setEnableMouseChk(true);
    __setEditCanChoiceChild(false);
}

std::intptr_t WebA::fun(int code, const char* args, Item* caller) {
    static const int href = System::hascord("href");
    static const int noCache = System::hascord("HrefDisableCache");
    static const int setNoCache = System::hascord("setHrefDisableCache");
    static const int target = System::hascord("target");
    static const int title = System::hascord("title");
    if (code == href) {
        String value(args ? args : "");
        // A relative local name is made a full path against the current folder.
        if (!platform::isAbsoluteName(value.getString())) File::getFullFileName(value);
        href_ = value.getString();
        return 1;
    }
    if (code == noCache || code == setNoCache) {
        cacheable_ = 0;
        // The argument is itself an address. It goes through the href branch, so it is completed
        // to a full path in the same way.
        if (args) ItemScript::fun("href", args, caller);
        return 1;
    }
    if (code == target) {
        target_ = args ? args : "";
        return 1;
    }
    if (code == title) return 1;
    return WebFont::fun(code, args, caller);
}

void WebA::OnCreat() {
    WebFont::OnCreat();
    setCursor("hand");
    Item* parent = getParent();
    const Font* inherited = parent && parent != self() ? parent->getFontTop(nullptr) : nullptr;
    for (Font& font : fonts_) {
        if (inherited) Font::copyFont(inherited, &font);
    }
    // Set after the inherited font was copied, which would otherwise overwrite these colours. The
    // indexes follow the states array below: link, hover, visited, active.
    fonts_[0].colour = fonts_[2].colour = fonts_[3].colour = toRgb("#FF");
    fonts_[1].colour = toRgb("#AAAAAA");
    fonts_[1].underline = 1;
    static const int htmlCode = System::hascord("Html");
    Item* document = getThisClassInTop(htmlCode);
    if (!document) {
        System::Print("no htm parent=%s\n", parent ? parent->getZmlClassName() : "");
        return;
    }
    static const char* const states[4] = {"STYLE_A:LINK", "STYLE_A:HOVER", "STYLE_A:VISITED", "STYLE_A:ACTIVE"};
    Font* own = createFont();
    for (int state = 0; state < 4; ++state) {
        auto* css = dynamic_cast<CSSCLASS*>(static_cast<VARPT*>(document->getVar(states[state])));
        if (!css) continue;
        const std::vector<std::string> list = css->list;
        // The list holds names and values in turn, and a name left over at the end is ignored.
        // Walking a copy keeps the loop valid should a setting change the class.
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) ItemScript::fun(list[i].c_str(), list[i + 1].c_str(), self());
        // Each state starts from what the earlier states set.
        Font::copyFont(own, &fonts_[state]);
        fonts_[state].underline = own->underline;
    }
}

// Masking with 3 keeps the index within the four fonts. Mouse changes switch only the state and
// repaint.
Font* WebA::getFont() { return &fonts_[state_ & 3]; }

void WebA::OnMouseOver() {
    state_ = 1;
    repaint();
}

void WebA::OnMouseOut() {
    state_ = visited_ ? 2 : 0;
    repaint();
}

bool WebA::OnMouseUpL(MouseEvent*, int, int) {
    if (href_.empty()) return true;
    visited_ = 1;
    repaint();
    // The cached page is removed before the address is opened, so a link marked as not cacheable
    // does not find its old copy.
    if (!cacheable_ && href_.size() >= 2) html::removeCachedPage(href_.c_str());
    setHref(href_.c_str(), target_.c_str(), nullptr);
    return true;
}
