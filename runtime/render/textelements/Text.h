#pragma once
// Text: the script element class "text", a block of styled GBK text laid out by its TextLayout, and its
// editable subclass Edit with the blinking caret element Cursor. Plug-in classes derive from all three,
// so the four virtual operations Text adds after Item's are in the contracted order.
#include <cstdint>
#include <memory>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "render/text/TextLayout.h"

class Cursor;

class QEL2_API Text : public Item {
public:
    Text();
    ~Text() override;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // --- Overrides of Item's operations ---
    QEL_ELEMENT(Item)
    void OnCreat() override;
    void OnCreated() override;
    void setSrc(const char* src) override;
    char* getSrc() override;
    bool OnEvent(int type, Event* event) override;
    void getZmlstring(const char* indent, String* out) override;
    void OnLostFocus() override;
    void OnFocus() override;
    bool OnMouseWhell(MouseEvent* event, int x, int y) override;
    bool OnMouseMove(MouseEvent* event, int x, int y) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;
    bool OnDrag(int dx, int dy) override;
    bool OnSize(int& width, int& height) override;
    void getDocumentSize(int& width, int& height) override;
    void moveView(int dx, int dy) override;
    void moveViewTo(int x, int y) override;
    void getView(int& x, int& y) override;
    void paint(Graphics* graphics) override;

    // --- Operations Text adds, in table order ---
    virtual void KEY_ENTER();
    virtual void KEY_CTRLENTER();
    virtual void KEY_TAB();
    virtual bool IsEdit();

    // --- Text and properties ---
    void setSrcs(const char* text);
    void setAppsrc(const char* text);
    void setInsertsrc(const char* text);
    void setFont(const char* face, int width, int height);
    void setZoom(int percent);
    void setTxtunderline(int value);
    void setItalic(int value);
    void setBold(bool bold);
    void setGraytype(int value);
    void setTxtborder(const char* text);
    void setCursordelay(int milliseconds);
    void setReadOnly(bool readonly);
    void setSelectall(bool all);
    // What the script words of the same names set, for plug-ins that build texts in code.
    void setMaxsize(int bytes);
    void setXcenter(unsigned char on);
    void setYcenter(unsigned char on);
    void setDrawstartx(int pixels);
    void setChoicebkcolor(const char* colour);
    void setAutoenter(unsigned char on);
    void setAutoheight(unsigned char on);
    void SetShowCursor(bool show);
    void chgHotCursor(bool focused);
    void KEY_Home(bool ctrl);
    void KEY_End(bool ctrl);
    void ResetCursorPos();
    int GetCursorIndex();
    int getFontHeight();
    int getTextAllHeight();
    int getTextAllWidth();
    // Keys 8 and 33 to 46 to the engine, with the state of Shift and Ctrl.
    void KEY_INPUT(int key);
    // A typed character (two-byte characters as lead | trail << 8) with the edit rules of the field.
    void KEY_CHAR(int character);

    static bool IsNumber(const char* text) { return TextLayout::IsNumber(text); }
    static const char* GetStaticRecordName() { return "text"; }
    // The edit element that receives typed characters, process-wide.
    static Item* KEYCHARITEM;

    TextLayout* layout() { return layout_.get(); }
    Cursor* caret() { return caret_; }
    // Called by a caret element that goes before its text does.
    void caretGone(Cursor* caret) {
        if (caret_ == caret) caret_ = nullptr;
    }

protected:
    void repaintText();

private:
    // Applies a change to the layout, then lays out and repaints as a script word does.
    template <typename Change>
    void changeLayout(Change change);
    class Host;
    friend class Host;
    std::unique_ptr<Host> host_;
    std::unique_ptr<TextLayout> layout_;
    Cursor* caret_ = nullptr;
};

class QEL2_API Edit : public Text {
public:
    Edit();
    QEL_ELEMENT(Text)
    bool OnKeyDown(int key) override;
    bool OnKeyChar(int key) override;
    bool IsEdit() override;
    static const char* GetStaticRecordName() { return "edit"; }
};

// The caret of an edit: a small element in the edit's parent that blinks while shown and follows the
// position the text engine gives it.
class QEL2_API Cursor : public Item {
public:
    Cursor();
    ~Cursor() override;
    QEL_ELEMENT_IDENTITY()
    void OnCreated() override;
    void OnUpdate(std::uint32_t passCount) override;

    void setCursorSize(int width, int height);
    void setShowCursor(bool show);
    bool isShown() const { return show_; }
    void setCursordelay(int milliseconds) { period_ = milliseconds; }
    int getCursordelay() const { return period_; }
    void setPARENT(Item* parent) { owner_ = parent; }
    void setPARENTPOS(int x, int y);
    // The caret's blink phase: true in the visible half.
    bool phase() const { return phase_; }

private:
    int period_ = 500;
    std::int64_t lastToggle_ = -1;
    bool show_ = false;
    bool phase_ = false;
    int width_ = 2;
    int height_ = 2;
    Item* owner_ = nullptr;
    int offsetX_ = 0;
    int offsetY_ = 0;
};

// The older caret element plug-ins still derive from: the same operations, no blinking of its own.
class QEL2_API EditCursor : public Item {
public:
    EditCursor();
    QEL_ELEMENT_IDENTITY()
    void OnUpdate(std::uint32_t passCount) override;

    void setCursorcolor(const char* text);
    int getCursorcolor() const { return colour_; }
    void setCursorSize(int width, int height) { setSize(width, height); }
    void setShowCursor(bool show);
    bool isShown() const { return show_; }
    void setCursordelay(int milliseconds) { period_ = milliseconds; }
    int getCursordelay() const { return period_; }

private:
    bool show_ = false;
    int colour_ = 0;
    int period_ = 500;
};

// Registers "text" and "edit" with the class registry and installs the surfaces' text drawing.
QEL2_API void registerTextClasses();
