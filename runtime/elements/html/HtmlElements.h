#pragma once
// The element classes behind the tags of HTML-like pages. Every tag of a page creates the class
// registered under its upper-cased name (HtmlRegistration.h); inline tags are WebFont spans whose
// children flow in the enclosing line, block tags are Div boxes, and TypeSet2 lays a whole document out
// like text (TypeSet2::TYPESET).
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "render/graphics/Font.h"
#include "render/images/Images.h"

// Display kinds, held in the first field of an element's own font style (the enter height).
namespace display {
inline constexpr int kInline = -1;
inline constexpr int kBlock = 0;
inline constexpr int kLineBreak = 10001;
inline constexpr int kSpacedBlock = 10002;
}  // namespace display

// One laid-out line of a Div that manages its lines; filled by plug-ins, never by the runtime.
struct TypeSet_line {
    int y = 0;
    int height = 0;
    int first = 0;
    int last = -1;
};

// An inline span: its own font copied from its parent, its children laid out in a flow.
class QEL2_API WebFont : public Item {
public:
    WebFont();
    QEL_ELEMENT(Item)
    static const char* GetStaticRecordName() { return "FONT"; }

    void OnCreat() override;
    void update() override;
    void tellParentAdjust() override;
    void __adjustPosAndSize(Item* caller) override;
    void paintChild(Graphics* graphics) override;
    // Appended after Item's operations; nothing in the runtime calls it.
    virtual bool isEnter();

    // Asks the parent chain for a style definition; no class of the runtime answers, so out stays.
    void getCss(String& out, Item* from, const char* name);

protected:
    std::uint8_t needsAdjust_ = 0;
};

class QEL2_API Div : public WebFont {
public:
    Div();
    QEL_ELEMENT(WebFont)
    bool OnSize(int& width, int& height) override;
    void paintChild(Graphics* graphics) override;

    void setEnableLineManage(bool on) { enableLineManage_ = on ? 1 : 0; }
    bool isEnableLineManage() const { return enableLineManage_ != 0; }
    std::vector<TypeSet_line>* getTypeSetLines() { return enableLineManage_ ? &lines_ : nullptr; }
    std::vector<Item*>* getTypeSetItems() { return enableLineManage_ ? &items_ : nullptr; }

private:
    std::uint8_t enableLineManage_ = 0;
    std::vector<TypeSet_line> lines_;
    std::vector<Item*> items_;
};

// A block as wide as its pixel "width", or else as its clipping ancestor's client width.
class QEL2_API Div2 : public Div {
public:
    QEL_ELEMENT(Div)
    bool OnSize(int& width, int& height) override;

private:
    int fixedWidth_ = -1;
};

// A tag without a child block (META and the like): markup closes it before the next tag or text.
class QEL2_API NOCHILDDIV : public Div {
public:
    NOCHILDDIV();
    QEL_ELEMENT_IDENTITY()
};

class QEL2_API WebBr : public NOCHILDDIV {
public:
    WebBr();
    QEL_ELEMENT_IDENTITY()
    void OnCreated() override;
};

class QEL2_API WebOption : public Div {
public:
    WebOption();
    QEL_ELEMENT(Div)
};

class TypeSet2;

// The caret editor of a document's edit mode. The caret is the window's caret item: the element before
// which the caret is drawn.
class QEL2_API WebEdit {
public:
    explicit WebEdit(TypeSet2* owner) : owner_(owner) {}
    virtual ~WebEdit() = default;
    WebEdit(const WebEdit&) = delete;
    WebEdit& operator=(const WebEdit&) = delete;

    // With graphics null: the blink step (true when the caret changed phase). With graphics: draws the
    // caret bar before item, hidden in one phase of three.
    virtual bool paintMyCursor(Item* item, Graphics* graphics);
    virtual bool OnMouseDownL(MouseEvent* event, int x, int y);
    virtual bool OnMouseUpL(MouseEvent* event, int x, int y);
    virtual bool OnMouseMove(MouseEvent* event, int x, int y);
    virtual void paintChild(Graphics* graphics);

    // Backspace and Delete remove an element beside the caret; Left and Right move the caret.
    bool OnKeyDown(int key);
    // Inserts the typed character before the caret (a two-byte character after a GBK lead byte).
    bool OnKeyChar(int ch);
    Item* moveCursor(int dx, int dy);
    int fun() { return 0; }

    Item* caret();
    void setCaret(Item* item);

private:
    int caretColour_ = 0;
    int blinkPeriod_ = 100;
    int startX_ = -1;
    int startY_ = -1;
    int endX_ = -1;
    int endY_ = -1;
    TypeSet2* owner_;
};

// A scrollable document whose children flow like text (the TYPESET tag and the page body).
class QEL2_API TypeSet2 : public Div {
public:
    TypeSet2();
    TypeSet2(const TypeSet2& other);
    TypeSet2& operator=(const TypeSet2& other);
    ~TypeSet2() override;
    // Forgets element as the target of the developer menu's command (it is being destroyed).
    static void forgetMenuTarget(const TypeSet2* element);
    QEL_ELEMENT(Div)
    void update() override;
    void tellParentAdjust() override;
    void __adjustPosAndSize(Item* caller) override;
    void getDocumentSize(int& width, int& height) override;
    bool OnMoveViewTo(int& x, int& y) override;
    bool __willSaveScriptParam() override;
    bool OnKeyDown(int key) override;
    bool OnKeyChar(int key) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseMove(MouseEvent* event, int x, int y) override;
    bool OnMouseWhell(MouseEvent* event, int x, int y) override;
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    bool OnAcceptWndMsg(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void paintChild(Graphics* graphics) override;
    bool paintMyCursor(Item* item, Graphics* graphics) override;

    // Edit mode: on makes the caret editor, off deletes it.
    void enableEdit(bool on);
    WebEdit* getEdit() { return edit_; }
    // The texts the developer menu shows: 32791 the page's markup, 32793 the same as script.
    void developerView(int command, String& out);
    // The element at a point of the content (a link's text gives the link).
    Item* findPointItem(int x, int y);

    void setEnableSystemMenu(bool on) { enableSystemMenu_ = on ? 1 : 0; }
    bool getEnableSystemMenu() const { return enableSystemMenu_ != 0; }

    // Places the flow children of container in lines (see the definition for the arguments).
    static void TYPESET(Item* container, bool fitWidth, bool fitHeight, int* outWidth, int* outHeight, int width);

protected:
    int needsLayout_ = 1;
    int documentWidth_ = 0;
    int documentHeight_ = 0;
    WebEdit* edit_ = nullptr;
    std::uint8_t pointerMoved_ = 0;
    std::uint8_t enableSystemMenu_ = 0;
};

// A link: four state fonts coloured by the document's "STYLE_A:..." definitions; a click navigates.
class QEL2_API WebA : public WebFont {
public:
    WebA();
    QEL_ELEMENT(WebFont)
    void OnCreat() override;
    Font* getFont() override;
    void OnMouseOver() override;
    void OnMouseOut() override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;

    const std::string& getHref() const { return href_; }
    int getState() const { return state_; }
    Font& stateFont(int state) { return fonts_[state & 3]; }

private:
    std::string href_;
    std::string target_;
    Font fonts_[4];
    std::uint8_t visited_ = 0;
    std::uint8_t state_ = 0;
    std::uint8_t cacheable_ = 1;
};

namespace html {
// Drops a page from the web-file cache; set by whoever owns the cache (until then nothing is dropped).
using RemoveCachedPage = void (*)(const char* url);
QEL2_API void setRemoveCachedPage(RemoveCachedPage remove);
void removeCachedPage(const char* url);
}  // namespace html
