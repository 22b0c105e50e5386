#include "render/textelements/Text.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/script/ScriptState.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/window.h"
#include "render/graphics/Font.h"
#include "render/graphics/Graphics.h"
#include "render/text/GlyphCache.h"
#include "render/windows/Window.h"

Item* Text::KEYCHARITEM = nullptr;

namespace {

// The Text lock: the engine is shared between the interface thread and threads that set a text.
std::recursive_mutex& textLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

bool keyHeld(int key) { return platform::getAsyncKeyState(key) < 0; }

constexpr int kEditFieldType = 99;
constexpr int VK_SHIFT_KEY = 0x10;
constexpr int VK_CONTROL_KEY = 0x11;

}  // namespace

// The element as its engine sees it.
class Text::Host final : public TextHost {
public:
    explicit Host(Text* owner) : owner_(owner) {}
    int hostClientWidth() override { return owner_->getClientWidth(); }
    int hostClientHeight() override { return owner_->getClientHeight(); }
    void hostResize(int w, int h) override { owner_->setClientSize(w, h); }
    void hostPlaceCaret(int x, int y, int w, int h) override {
        Cursor* caret = owner_->caret_;
        if (caret == nullptr) return;
        caret->setCursorSize(w, h);
        TextLayout* layout = owner_->layout_.get();
        if (layout != nullptr && caret->getBgColor() != layout->caretColour) caret->setBgcolor(layout->caretColour);
        caret->setPARENTPOS(x + owner_->getLeft2() - owner_->getLeft(), y + owner_->getTop2() - owner_->getTop());
    }
    bool hostIsEdit() override { return owner_->IsEdit(); }
    int hostAlpha() override { return owner_->getAlpha(); }
    int hostColour() override { return owner_->getColor(); }

private:
    Text* owner_;
};

Text::Text() { enableChild(1); }

Text::~Text() {
    if (KEYCHARITEM == this) KEYCHARITEM = nullptr;
    // The caret element lives in the parent's list: it is deleted with the engine.
    if (caret_ != nullptr) {
        caret_->setPARENT(nullptr);
        caret_->del();
    }
}

int Text::ISTHISCLASS(int code) {
    static const int textCode = System::hascord("Text");
    return code == textCode ? 1 : Item::ISTHISCLASS(code);
}

const char* Text::GetRecordName() { return GetStaticRecordName(); }
Item* Text::clone() { return new Text(); }
const char* Text::getClassName() { return "Text"; }

void Text::OnCreat() {
    Item::OnCreat();
    host_ = std::make_unique<Host>(this);
    layout_ = std::make_unique<TextLayout>(host_.get());
    Item* owner = nullptr;
    Font* font = getFont();
    if (font == nullptr) font = getFontTop(&owner);
    if (font != nullptr) {
        TextFont& f = layout_->font;
        f.weight = font->weight > 0 ? font->weight : -1;
        f.width = font->charWidth;
        f.height = font->charHeight > 0 ? font->charHeight : 16;
        f.colour = font->colour;
        f.face = font->face;
        f.italic = font->fontStyle == 1 ? 1 : 0;
        f.underline = font->underline;
        f.border = font->outlineColour;
        setColor(font->colour);
    }
    layout_->baseHeight = layout_->font.height;
    layout_->caretH = layout_->font.height;
}

void Text::OnCreated() {
    Item::OnCreated();
    if (!layout_) return;
    Item* parent = getParent();
    if (IsEdit() && caret_ == nullptr && parent != nullptr) {
        caret_ = new Cursor();
        caret_->setPARENT(this);
        parent->append(caret_, nullptr, 1);
        caret_->OnCreat();
        caret_->OnCreated();
        if (caret_->getCursordelay() != layout_->caretDelay) caret_->setCursordelay(layout_->caretDelay);
        setCursor("edit");
    }
    if (!layout_->editable) {
        if (caret_ != nullptr) caret_->setShowCursor(false);
        setCursor("arrow");
    }
    if (layout_->selectallOnCreate) layout_->selectAll();
    if (IsEdit() && layout_->editable) {
        setObjectType(kEditFieldType);
        chgHotCursor(isFocus());
    }
}

void Text::repaintText() { repaint(); }

// --- text ---

void Text::setSrc(const char* src) {
    if (!layout_) return;
    std::lock_guard<std::recursive_mutex> guard(textLock());
    if (layout_->text == (src ? src : "")) return;
    layout_->setText(src);
    layout_->relayout = true;
    repaintText();
}

char* Text::getSrc() {
    if (!layout_) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(textLock());
    return layout_->text.data();
}

void Text::setSrcs(const char* text) { setSrc(System::getLanguageStr(text ? text : "")); }

void Text::setAppsrc(const char* text) {
    if (!layout_) return;
    std::lock_guard<std::recursive_mutex> guard(textLock());
    layout_->appendText(text);
    repaintText();
}

void Text::setInsertsrc(const char* text) {
    if (!layout_) return;
    std::lock_guard<std::recursive_mutex> guard(textLock());
    layout_->insertText(false, text);
    repaintText();
}

void Text::setFont(const char* face, int width, int height) {
    if (!layout_) return;
    layout_->baseHeight = height;
    if (face != nullptr) layout_->font.face = face;
    layout_->font.width = width;
    layout_->font.height = height < 0 ? 16 : height;
    if (height < 0) layout_->baseHeight = 16;
    setZoom(layout_->zoom);
}

void Text::setZoom(int percent) {
    if (!layout_) return;
    const long long height = static_cast<long long>(layout_->baseHeight) * percent / 100;
    if (height <= 3 || height > 512) return;
    layout_->zoom = percent;
    layout_->font.height = static_cast<int>(height);
    layout_->caretH = layout_->font.height;
    layout_->relayout = true;
    layout_->caretDirty = true;
    repaintText();
}

void Text::setTxtunderline(int value) {
    if (!layout_) return;
    layout_->font.underline = value;
    repaintText();
}

void Text::setItalic(int value) {
    if (!layout_) return;
    layout_->font.italic = value;
    repaintText();
}

void Text::setBold(bool bold) {
    if (!layout_) return;
    layout_->font.weight = bold ? 700 : -1;
    repaintText();
}

void Text::setGraytype(int value) {
    if (!layout_) return;
    layout_->font.grayType = value;
    repaintText();
}

void Text::setTxtborder(const char* text) {
    if (!layout_) return;
    const int number = text ? std::atoi(text) : 0;
    layout_->font.border = (text == nullptr || *text == '\0') ? -1 : (number > 0 ? number : toRgb(text));
    repaintText();
}

void Text::setCursordelay(int milliseconds) {
    if (!layout_) return;
    layout_->caretDelay = milliseconds;
    if (caret_ != nullptr) caret_->setCursordelay(milliseconds);
}

void Text::setReadOnly(bool readonly) {
    if (layout_) layout_->readonly = readonly;
}

namespace {
// The default background of selected text when the script word gives no colour.
constexpr int kDefaultSelectionBackground = 0x6B2408;
}  // namespace

// Each changes the layout and lays the text out again, as its script word does.
void Text::setMaxsize(int bytes) { changeLayout([bytes](TextLayout& l) { l.maxsize = bytes; }); }
void Text::setXcenter(unsigned char on) { changeLayout([on](TextLayout& l) { l.halign = on ? 1 : 0; }); }
void Text::setYcenter(unsigned char on) { changeLayout([on](TextLayout& l) { l.valign = on ? 1 : 0; }); }
void Text::setDrawstartx(int pixels) { changeLayout([pixels](TextLayout& l) { l.drawstartx = pixels; }); }
void Text::setChoicebkcolor(const char* colour) {
    const int value = colour && *colour ? toRgb(colour) : kDefaultSelectionBackground;
    changeLayout([value](TextLayout& l) { l.selBkColour = value; });
}
void Text::setAutoenter(unsigned char on) { changeLayout([on](TextLayout& l) { l.autoenter = on != 0; }); }
void Text::setAutoheight(unsigned char on) { changeLayout([on](TextLayout& l) { l.autoheight = on != 0; }); }

template <typename Change>
void Text::changeLayout(Change change) {
    if (!layout_) return;
    change(*layout_);
    layout_->relayout = true;
    layout_->caretDirty = true;
    repaintText();
}

void Text::setSelectall(bool all) {
    if (!layout_) return;
    layout_->selectallOnCreate = all;
    if (all) {
        layout_->selectAll();
        if (layout_->editable) {
            layout_->caretIndex = 0;
            layout_->selAnchor = 0;
        }
    }
    repaintText();
}

void Text::SetShowCursor(bool show) {
    if (!layout_) return;
    layout_->editable = show;
    if (caret_ != nullptr) caret_->setShowCursor(show && layout_->focused);
    setObjectType(show ? kEditFieldType : 0);
    setCursor(show ? "edit" : "arrow");
}

void Text::chgHotCursor(bool focused) {
    if (!layout_) return;
    layout_->focused = focused;
    if (caret_ != nullptr) caret_->setShowCursor(layout_->editable && focused);
    if (!focused && IsEdit() && !layout_->saveselected) layout_->selAnchor = layout_->selMoving = layout_->caretIndex;
    layout_->caretDirty = true;
}

void Text::KEY_Home(bool ctrl) {
    if (!layout_) return;
    std::lock_guard<std::recursive_mutex> guard(textLock());
    layout_->home(ctrl, false);
    repaintText();
}

void Text::KEY_End(bool ctrl) {
    if (!layout_) return;
    std::lock_guard<std::recursive_mutex> guard(textLock());
    layout_->end(ctrl, false);
    repaintText();
}

void Text::ResetCursorPos() {
    if (layout_) layout_->placeCaret();
}

int Text::GetCursorIndex() { return layout_ ? layout_->caretIndex : 0; }
int Text::getFontHeight() { return layout_ ? layout_->font.height : 0; }
int Text::getTextAllHeight() { return layout_ ? layout_->textHeight : 0; }
int Text::getTextAllWidth() { return layout_ ? layout_->maxLineWidth : 0; }

void Text::getDocumentSize(int& width, int& height) {
    width = getTextAllWidth();
    height = getTextAllHeight();
}

void Text::getView(int& x, int& y) {
    x = layout_ ? layout_->viewX : 0;
    y = layout_ ? layout_->viewY : 0;
}

void Text::moveView(int, int dy) {
    if (!layout_) return;
    layout_->viewY += dy;
    if (layout_->viewY > 0) layout_->viewY = 0;
    repaintText();
}

void Text::moveViewTo(int, int y) {
    if (!layout_) return;
    layout_->viewY = y > 0 ? 0 : y;
    repaintText();
}

// --- input ---

void Text::OnFocus() {
    if (!layout_ || !IsEdit()) return;
    chgHotCursor(true);
    if (layout_->editable && layout_->tabselectall) layout_->selectAll();
    if (Window* window = getWindow()) window->IME_Enable(layout_->password ? 0 : 1);
    KEYCHARITEM = this;
    repaintText();
}

void Text::OnLostFocus() {
    if (!layout_) return;
    if (IsEdit()) {
        if (Window* window = getWindow()) window->IME_Enable(0);
    }
    chgHotCursor(false);
    repaintText();
}

bool Text::OnMouseDownL(MouseEvent* event, int x, int y) {
    if (layout_ && IsEdit()) {
        setFocus(true);
        std::lock_guard<std::recursive_mutex> guard(textLock());
        layout_->caretToPoint(x - (getLeft2() - getLeft()), y - (getTop2() - getTop()), true);
        KEYCHARITEM = this;
        repaintText();
    }
    return Item::OnMouseDownL(event, x, y);
}

bool Text::OnLBDClick(MouseEvent* event, int x, int y) {
    if (layout_ && IsEdit()) {
        std::lock_guard<std::recursive_mutex> guard(textLock());
        layout_->selectWordAt(x - (getLeft2() - getLeft()), y - (getTop2() - getTop()));
        repaintText();
    }
    return Item::OnLBDClick(event, x, y);
}

bool Text::OnDrag(int dx, int dy) {
    if (layout_ && IsEdit() && layout_->editable) {
        std::lock_guard<std::recursive_mutex> guard(textLock());
        layout_->dragTo(getMouseX() - (getLeft2() - getLeft()), getMouseY() - (getTop2() - getTop()));
        repaintText();
        return false;
    }
    return Item::OnDrag(dx, dy);
}

bool Text::OnMouseWhell(MouseEvent* event, int x, int y) {
    if (layout_ && ((IsEdit() && layout_->focused) || (!IsEdit() && layout_->wheelScroll)) && layout_->lineCount > 1) {
        const int distance = static_cast<std::int16_t>((static_cast<std::uintptr_t>(event->wParam) >> 16) & 0xFFFF);
        layout_->wheel(distance / 120);
        repaintText();
    }
    return Item::OnMouseWhell(event, x, y);
}

bool Text::OnMouseMove(MouseEvent*, int, int) { return isCaptureMouse(); }

bool Text::OnSize(int&, int&) {
    if (layout_ && !layout_->sizing) layout_->fixedSize = true;
    if (layout_) layout_->relayout = true;
    return true;
}

bool Text::OnEvent(int type, Event* event) {
    if (type == 0x51 && layout_ && IsEdit() && layout_->focused) {
        const TextFont& f = layout_->font;
        if (Window* window = getWindow())
            window->IME_SetFont(f.width > 0 ? f.width : f.height / 2, f.height, 400, f.face.c_str());
        return true;
    }
    return Item::OnEvent(type, event);
}

void Text::KEY_INPUT(int key) {
    if (!layout_) return;
    std::lock_guard<std::recursive_mutex> guard(textLock());
    const bool shift = keyHeld(VK_SHIFT_KEY);
    const bool ctrl = keyHeld(VK_CONTROL_KEY);
    TextLayout& l = *layout_;
    switch (key) {
        case 8: l.deleteBackward(); break;
        case 33: l.pageUp(shift); break;
        case 34: l.pageDown(shift); break;
        case 35: l.end(ctrl, shift); break;
        case 36: l.home(ctrl, shift); break;
        case 37: l.left(ctrl, shift); break;
        case 38: l.up(ctrl, shift); break;
        case 39: l.right(ctrl, shift); break;
        case 40: l.down(ctrl, shift); break;
        case 46: l.deleteForward(); break;
        default: break;
    }
    repaintText();
}

void Text::KEY_CHAR(int character) {
    if (!layout_) return;
    TextLayout& l = *layout_;
    const bool enter = character == 10 || character == 13;
    if (keyHeld(VK_CONTROL_KEY)) {
        {
            std::lock_guard<std::recursive_mutex> guard(textLock());
            if (character == 3) l.copy();
            else if (character == 22) l.paste();
            else if (character == 24) l.cut();
            else if (character == 1 && l.focused) l.selectAll();
        }
        if (enter) {
            if (!l.canctrlenter) KEY_CTRLENTER();
            else l.insertText(false, "\r\n");
        }
        repaintText();
        return;
    }
    if (enter && !l.canenter) {
        KEY_ENTER();
        repaintText();
        return;
    }
    if (character == 9 && !l.cantab) {
        KEY_TAB();
        repaintText();
        return;
    }
    if (character == 27) {
        scriptprc("OnEsc");
        repaintText();
        return;
    }
    bool allowed = true;
    if (l.password) {
        // Only letters, digits and '_' go into a password: no two-byte characters.
        allowed = (character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
                  (character >= 'a' && character <= 'z') || character == '_';
    } else if (character < 31 && character != 13) {
        allowed = false;
    } else if (l.onlynumber) {
        allowed = (character >= '0' && character <= '9') || character == '.' || character == '-';
    }
    if (allowed) {
        std::lock_guard<std::recursive_mutex> guard(textLock());
        if (l.fitsMaxsize(character)) l.typeChar(character);
    }
    repaintText();
}

void Text::KEY_ENTER() {
    // A handler may name a parameter to receive the field's text; a password is never handed out.
    if (layout_ && !layout_->password) {
        VARCLASS value(layout_->text.c_str());
        std::vector<VARCLASS*> values{&value};
        scriptprc("OnEnter", &values);
        return;
    }
    scriptprc("OnEnter");
}
void Text::KEY_CTRLENTER() { scriptprc("OnCtrlEnter"); }
bool Text::IsEdit() { return false; }

void Text::KEY_TAB() {
    Item* parent = getParent();
    Child* children = parent ? parent->getChild() : nullptr;
    if (children != nullptr && children->size() >= 2) {
        std::vector<Item*> candidates;
        int self = -1;
        for (int i = 0; i < children->size(); ++i) {
            Item* child = children->elementAt(i);
            if (child == this) self = static_cast<int>(candidates.size());
            if (child != nullptr && Child::isLive(child) && child->isVisible() && child->getObjectType() == kEditFieldType)
                candidates.push_back(child);
            else if (child == this)
                self = -1 - static_cast<int>(candidates.size());  // this element is no candidate itself
        }
        // The position of this element among the candidates (for one that is none: where it would be).
        const bool isCandidate = self >= 0;
        const int at = isCandidate ? self : -1 - self;
        Item* next = nullptr;
        const int count = static_cast<int>(candidates.size());
        if (!keyHeld(VK_SHIFT_KEY)) {
            const int after = isCandidate ? at + 1 : at;
            if (after < count) next = candidates[static_cast<std::size_t>(after)];
            else if (count > 0) next = candidates.front();
        } else {
            if (at - 1 >= 0) next = candidates[static_cast<std::size_t>(at - 1)];
            else if (count > 0) next = candidates.back();
        }
        if (next != nullptr && next != this) {
            setFocus(false);
            next->setFocus(true);
        }
    }
    scriptprc("OnTab");
}

// --- painting ---

void Text::paint(Graphics* graphics) {
    if (!layout_ || graphics == nullptr) {
        Item::paint(graphics);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(textLock());
    Item::paint(graphics);
    if (!isVisible()) return;
    int clip[4];
    graphics->getClip(clip);
    graphics->addClip(getLeft2(), getTop2(), getClientWidth(), getClientHeight());
    graphics->translate(getLeft2(), getTop2());
    layout_->paint(graphics);
    graphics->translate(-getLeft2(), -getTop2());
    graphics->restroyClip(clip);
}

// --- script ---

std::intptr_t Text::fun(int code, const char* args, Item* caller) {
    if (!layout_) return Item::fun(code, args, caller);
    static const int font = System::hascord("font");
    static const int txtunderline = System::hascord("txtunderline");
    static const int italic = System::hascord("italic");
    static const int graytype = System::hascord("graytype");
    static const int zoom = System::hascord("zoom");
    static const int bold = System::hascord("bold");
    static const int txtborder = System::hascord("txtborder");
    static const int src = System::hascord("src");
    static const int appsrc = System::hascord("appsrc");
    static const int insertsrc = System::hascord("insertsrc");
    static const int autoenter = System::hascord("autoenter");
    static const int xcenter = System::hascord("xcenter");
    static const int ycenter = System::hascord("ycenter");
    static const int password = System::hascord("password");
    static const int autoheight = System::hascord("autoheight");
    static const int onlynumber = System::hascord("onlynumber");
    static const int delfirst = System::hascord("delfirst");
    static const int canenter = System::hascord("canenter");
    static const int canctrlenter = System::hascord("canctrlenter");
    static const int cantab = System::hascord("cantab");
    static const int selectall = System::hascord("selectall");
    static const int showcursor = System::hascord("showcursor");
    static const int xleft = System::hascord("xleft");
    static const int xright = System::hascord("xright");
    static const int ytop = System::hascord("ytop");
    static const int ybottom = System::hascord("ybottom");
    static const int drawstartx = System::hascord("drawstartx");
    static const int drawstarty = System::hascord("drawstarty");
    static const int drawendx = System::hascord("drawendx");
    static const int drawendy = System::hascord("drawendy");
    static const int maxsize = System::hascord("maxsize");
    static const int xspace = System::hascord("xspace");
    static const int yspace = System::hascord("yspace");
    static const int cursordelay = System::hascord("cursordelay");
    static const int choicebkcolor = System::hascord("choicebkcolor");
    static const int choicecolor = System::hascord("choicecolor");
    static const int choicetxtborder = System::hascord("choicetxtborder");
    static const int cursorcolor = System::hascord("cursorcolor");
    static const int tabselectall = System::hascord("tabselectall");
    static const int saveselected = System::hascord("saveselected");
    static const int noalpha = System::hascord("noalpha");
    static const int wheel = System::hascord("wheel");
    static const int lostfocuschoicebkcolor = System::hascord("lostfocuschoicebkcolor");
    static const int keyhome = System::hascord("keyhome");
    static const int keyend = System::hascord("keyend");
    static const int srcs = System::hascord("srcs");

    const char* text = args ? args : "";
    const bool flag = StringMethod::toBoolean(text);
    const int number = std::atoi(text);
    TextLayout& l = *layout_;
    auto colourOr = [this, text](int empty) {
        if (*text == '\0') return empty;
        const int value = std::atoi(text);
        return value > 0 ? value : toRgb(text);
    };
    bool relayout = true;
    if (code == font) {
        PARAM values[3];
        if (Item::getParamByStr("sdd", text, values) == 3) setFont(values[0].text, values[1].value, values[2].value);
        return 1;
    } else if (code == txtunderline) setTxtunderline(number);
    else if (code == italic) setItalic(number);
    else if (code == graytype) setGraytype(number);
    else if (code == zoom) setZoom(number);
    else if (code == bold) setBold(flag);
    else if (code == txtborder) setTxtborder(text);
    else if (code == src) { setSrc(text); return 1; }
    else if (code == appsrc) { setAppsrc(text); return 1; }
    else if (code == insertsrc) { setInsertsrc(text); return 1; }
    else if (code == srcs) { setSrcs(text); return 1; }
    else if (code == autoenter) { setAutoenter(flag); return 1; }
    else if (code == xcenter) { setXcenter(flag); return 1; }
    else if (code == ycenter) { setYcenter(flag); return 1; }
    else if (code == password) l.password = flag;
    else if (code == autoheight) { setAutoheight(flag); return 1; }
    else if (code == onlynumber) l.onlynumber = flag;
    else if (code == delfirst) l.delfirst = flag;
    else if (code == canenter) l.canenter = flag;
    else if (code == canctrlenter) l.canctrlenter = flag;
    else if (code == cantab) l.cantab = flag;
    else if (code == selectall) setSelectall(flag);
    else if (code == showcursor) SetShowCursor(flag);
    else if (code == xleft) l.halign = 0;
    else if (code == xright) l.halign = 2;
    else if (code == ytop) l.valign = 0;
    else if (code == ybottom) l.valign = 2;
    else if (code == drawstartx) { setDrawstartx(number); return 1; }
    else if (code == drawstarty) l.drawstarty = number;
    else if (code == drawendx) l.drawendx = number;
    else if (code == drawendy) l.drawendy = number;
    else if (code == maxsize) { setMaxsize(number); return 1; }
    else if (code == xspace) l.xspace = number;
    else if (code == yspace) l.yspace = number;
    else if (code == cursordelay) setCursordelay(number);
    else if (code == choicebkcolor) { setChoicebkcolor(text); return 1; }
    else if (code == choicecolor) l.selColour = colourOr(-1);
    else if (code == choicetxtborder) l.selBorder = colourOr(-2);
    else if (code == cursorcolor) l.caretColour = *text ? toRgb(text) : 0;
    else if (code == tabselectall) l.tabselectall = flag;
    else if (code == saveselected) l.saveselected = flag;
    else if (code == noalpha) l.noalpha = flag;
    else if (code == wheel) l.wheelScroll = flag;
    else if (code == lostfocuschoicebkcolor) l.lostFocusSelColour = toRgb(text);
    else if (code == keyhome) KEY_Home(flag);
    else if (code == keyend) KEY_End(flag);
    else return Item::fun(code, args, caller);
    if (relayout) {
        l.relayout = true;
        l.caretDirty = true;
        repaintText();
    }
    return 1;
}

void Text::getZmlstring(const char* indent, String* out) {
    if (out == nullptr) return;
    if (!layout_) {
        Item::getZmlstring(indent, out);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(textLock());
    const TextLayout& l = *layout_;
    const TextLayout fresh(nullptr);
    std::string s = indent ? indent : "";
    s += "<";
    s += getZmlClassName();
    s += " pos=\"" + std::to_string(getX()) + "," + std::to_string(getY()) + "\";";
    if (getBgColor() >= 0) s += "bgcolor=" + std::to_string(getBgColor()) + ";";
    if (getAlpha() != 0) s += "alpha=" + std::to_string(getAlpha()) + ";";
    // A password is never written out.
    if (!l.text.empty() && !l.password) s += "src=" + script::quoteValue(l.text) + ";";
    auto boolean = [&s](const char* name, bool value, bool base) {
        if (value != base) s += std::string(name) + "=" + (value ? "true" : "false") + ";";
    };
    auto integer = [&s](const char* name, int value, int base) {
        if (value != base) s += std::string(name) + "=" + std::to_string(value) + ";";
    };
    if (getColor() != 0) s += "color=" + std::to_string(getColor()) + ";";
    boolean("password", l.password, fresh.password);
    boolean("autoenter", l.autoenter, fresh.autoenter);
    boolean("autoheight", l.autoheight, fresh.autoheight);
    if (IsEdit()) boolean("onlynumber", l.onlynumber, fresh.onlynumber);
    if (caret_ != nullptr) integer("cursorcolor", l.caretColour, 0);
    if (l.maxsize >= 0) s += "maxsize=" + std::to_string(l.maxsize) + ";";
    boolean("delfirst", l.delfirst, fresh.delfirst);
    if (l.halign != fresh.halign) s += l.halign == 1 ? "xcenter=true;" : (l.halign == 2 ? "xright=true;" : "xleft=true;");
    if (l.valign != fresh.valign) s += l.valign == 1 ? "ycenter=true;" : (l.valign == 2 ? "ybottom=true;" : "ytop=true;");
    integer("drawstartx", l.drawstartx, fresh.drawstartx);
    integer("drawendx", l.drawendx, fresh.drawendx);
    integer("drawstarty", l.drawstarty, fresh.drawstarty);
    integer("drawendy", l.drawendy, fresh.drawendy);
    integer("xspace", l.xspace, fresh.xspace);
    integer("yspace", l.yspace, fresh.yspace);
    integer("choicebkcolor", l.selBkColour, fresh.selBkColour);
    integer("choicecolor", l.selColour, fresh.selColour);
    integer("choicetxtborder", l.selBorder, fresh.selBorder);
    integer("lostfocuschoicebkcolor", l.lostFocusSelColour, fresh.lostFocusSelColour);
    boolean("canenter", l.canenter, fresh.canenter);
    boolean("canctrlenter", l.canctrlenter, fresh.canctrlenter);
    boolean("cantab", l.cantab, fresh.cantab);
    if (l.selectallOnCreate) s += "selectall=true;";
    boolean("tabselectall", l.tabselectall, fresh.tabselectall);
    boolean("saveselected", l.saveselected, fresh.saveselected);
    boolean("noalpha", l.noalpha, fresh.noalpha);
    boolean("wheel", l.wheelScroll, fresh.wheelScroll);
    if (l.font.face != fresh.font.face || l.font.height != fresh.font.height)
        s += "font=" + script::quoteValue(l.font.face + ",-1," + std::to_string(l.font.height)) + ";";
    integer("txtunderline", l.font.underline, fresh.font.underline);
    integer("italic", l.font.italic, fresh.font.italic);
    integer("graytype", l.font.grayType, fresh.font.grayType);
    integer("txtborder", l.font.border, fresh.font.border);
    *out = s.c_str();
}

// --- Edit ---

Edit::Edit() { setCaptureMouse(true); }

int Edit::ISTHISCLASS(int code) {
    static const int editCode = System::hascord("Edit");
    return code == editCode ? 1 : Text::ISTHISCLASS(code);
}

const char* Edit::GetRecordName() { return GetStaticRecordName(); }
Item* Edit::clone() { return new Edit(); }
const char* Edit::getClassName() { return "Edit"; }
bool Edit::IsEdit() { return true; }

bool Edit::OnKeyDown(int key) {
    if (!isFocus() || KEYCHARITEM != this) return false;
    if (key == 8 || (key >= 33 && key <= 40) || key == 46) KEY_INPUT(key);
    return true;
}

bool Edit::OnKeyChar(int key) {
    if (!isFocus() || KEYCHARITEM != this || key == 0 || key == 8) return false;
    KEY_CHAR(key);
    return true;
}

std::intptr_t Edit::fun(int code, const char* args, Item* caller) {
    static const int hot = System::hascord("hot");
    static const int readonly = System::hascord("readonly");
    if (code == hot) {
        if (StringMethod::toBoolean(args ? args : "")) {
            if (Item* parent = getParent()) {
                if (Child* children = parent->getChild()) {
                    for (int i = 0; i < children->size(); ++i) {
                        Item* child = children->elementAt(i);
                        if (child == nullptr || !Child::isLive(child)) continue;
                        child->setFocus(false);
                        if (KEYCHARITEM == child) KEYCHARITEM = nullptr;
                    }
                }
            }
            KEYCHARITEM = this;
            setFocus(true);
        } else {
            setFocus(false);
        }
        return 1;
    }
    if (code == readonly) {
        setReadOnly(StringMethod::toBoolean(args ? args : ""));
        return 1;
    }
    return Text::fun(code, args, caller);
}

void registerTextClasses() {
    installTextDrawing();
    if (System::getClassModl("text") == nullptr) System::addClass("text", new Text());
    if (System::getClassModl("edit") == nullptr) System::addClass("edit", new Edit());
}
