/*
 * Declares an editor that holds its text as child items of a Typeset and its caret and selection
 * as indexes into that child list. A key or an edit changes caretIndex, then FindCursorPos turns
 * the index into pixels and findLine records the line around it; a mouse press runs the other way,
 * from pixels to an index, through FindCursorByXY. They share one RichEditState, and after an edit
 * the children must be laid out with adjustChildsPos before the caret is placed. Painting reads
 * the same selection indexes to colour characters and draw the highlight.
 */
#pragma once
// RichEdit ("myrichedit"): the editable form of Typeset used as the chat input: a blinking caret, a
// selection by keys and mouse, copy, cut and paste as plain text and as "TypesetItem" markup, a maximum
// size that refuses or drops the oldest text, and read-only mode.
#include <cstdint>
#include <string>

#include "core/items/ElementIdentity.h"
#include "richtext/Typeset.h"

class Cursor;
class myBR;

struct RichEditState {
    Cursor* caret = nullptr;
    // Gives the caret an item to stand on behind the text; Key_Del refuses to remove it.
    myBR* endMarker = nullptr;
    bool selectAllAtStart = false;
    bool readOnly = false;
    int lostFocusChoiceBkColor = 0x808080;
    int choiceBkColor = 0x6B2408;
    int choiceColor = 0xFFFFFF;
    // A negative value means no limit.
    int maxSize = -1;
    bool delFirst = false;
    int cursorColor = 0;
    bool editable = true;
    int caretIndex = 0;
    // True when the caret is drawn at the right edge of the child before caretIndex instead of the
    // left edge of the child at it. At the end of a wrapped line this keeps the caret from jumping
    // to the next line.
    bool caretAfter = false;
    int caretX = 0;
    int caretBottom = 0;
    // The x that Up and Down aim for; they leave it unchanged, so crossing a short line does not
    // lose the column.
    int desiredX = 0;
    int lineStart = 0;
    // Inclusive; a line break belongs to the line it ends.
    int lineEnd = 0;
    int lineHeight = 0;
    int pressX = 0;
    int pressY = 0;
    // The two selection ends, in either order; Shift with an arrow key moves selB and keeps selA.
    int selA = 0;
    int selB = 0;
    // The range whose characters were last recoloured, kept so that their own colours can be
    // restored when the selection changes.
    int paintedA = 0;
    int paintedB = 0;
    bool canEnter = true;
    bool canCtrlEnter = false;
    bool canTab = false;
    // One or two bytes of a typed character plus the terminator.
    char typed[3] = {0, 0, 0};
    int bgFill = -1;
    bool hot = false;
    bool focused = false;
    int pageOverlap = 18;
    bool appendingMarkup = false;
    bool copyColor = true;
    bool canCopy = true;
    bool saveSelected = false;
    std::string textBuffer;
    bool tabSelectAll = true;
    bool debugPrint = false;
};

class QEL_EXPORT RichEdit : public Typeset {
public:
    RichEdit();
    ~RichEdit() override;

    // --- Overrides ---
    QEL_ELEMENT(Typeset)
    void OnCreated() override;
    bool OnKeyDown(int key) override;
    bool OnKeyChar(int key) override;
    void OnLostFocus() override;
    void OnFocus() override;
    bool OnMouseMove(MouseEvent* event, int x, int y) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;
    bool OnDrag(int dx, int dy) override;
    void getDocumentSize(int& width, int& height) override;
    void paintTo(Graphics* graphics) override;
    void appentString(char* text) override;
    int getBgColor() override;
    void getZmlPara(String* out) override;
    int getTotalHeight() override;
    void AppendZmlSrc(const char* text) override;
    void ClearAll() override;
    const char* getAllSubZmlString() override;
    int getSelectStartIndex() override;
    int getSelectEndIndex() override;

    // --- Operations RichEdit adds ---
    virtual void KEY_Ctrl_S();
    virtual void KEY_ENTER();
    virtual void KEY_CTRLENTER();
    virtual void KEY_TAB();

    // --- Exported members ---
    void setReadonly(bool on);
    void setDelfirst(bool on);
    void setMaxsize(int n);
    int getMaxSize() const;
    void setChoicebkcolor(const char* text);
    void setChoicecolor(const char* text);
    void setCursorcolor(const char* text);
    void setCursordelay(int ms);
    void setCanenter(bool on);
    void setCanctrlenter(bool on);
    void setCantab(bool on);
    void IsCopyColor(bool on);
    void setCanCopy(bool on);
    void SetShowCursor(bool on);
    int getCount();
    static int getStrCount(const char* text);
    void SelectAll();
    void Copy();
    void Cut();
    void Paste();
    void CtrlHome();
    void CtrlEnd();
    void Key_Del();
    void Key_Backspace();
    void InsertSrc(const char* text);
    void InsertZmlSrc(const char* text);
    void InsertTypeString(int kind, const char* text);
    bool DeleteSele();
    int DeleteFirst(int n);
    void DeleteEnd();
    void printAllSub();
    void tmpSave(char* text);

    // Caret placement.
    void FindCursorByXY(int x, int y);
    void FindCursorPos();
    void ReFindSingleCursor();
    void JudgeView();
    Item* FindSubItem(int index, bool backward, bool charsOnly, int& found);

    RichEditState* editState() { return edit_; }
    Cursor* caret() const { return edit_ ? edit_->caret : nullptr; }
    static const char* GetStaticRecordName() { return "myrichedit"; }

private:
    bool counts(Item* child) const;
    bool isTextChild(Item* child) const;
    int indexOfChild(Item* child) const;
    int endMarkerIndex() const;
    void tidyChildren();
    void collapseSelection();
    void FindCursorHeight();
    void findLine();
    void moveAppendedObj();
    void typeBytes(const char* bytes);
    bool shiftHeld() const;
    bool ctrlHeld() const;
    void drawSelectRect(Graphics* graphics);

    RichEditState* edit_;
};
