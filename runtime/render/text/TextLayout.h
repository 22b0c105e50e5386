#pragma once
// The text engine behind the text and edit elements: one GBK text broken into lines (with or without
// wrapping), aligned and sized, with a caret and a selection as byte indexes, editing, the clipboard,
// and painting through Graphics. It knows its element only through TextHost.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Qel2Export.h"

class Graphics;

// What the engine asks of the element it lays out.
class QEL2_API TextHost {
public:
    virtual ~TextHost() = default;
    virtual int hostClientWidth() = 0;
    virtual int hostClientHeight() = 0;
    // The engine sizes an element that is not sized from outside to its text.
    virtual void hostResize(int clientWidth, int clientHeight) = 0;
    // Moves the caret element (when there is one) to x, y of the element and sizes it w x h.
    virtual void hostPlaceCaret(int x, int y, int w, int h) = 0;
    virtual bool hostIsEdit() = 0;
    virtual int hostAlpha() = 0;
    virtual int hostColour() = 0;
};

struct TextLine {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::int32_t width = 0;
};

struct TextFont {
    int weight = -1;
    std::string face = "宋体";
    int width = -1;  // -1: half the height
    int height = 16;
    int italic = 0;
    int underline = 0;
    int border = -1;
    int grayType = 0;
    int colour = 0;
};

class QEL2_API TextLayout {
public:
    explicit TextLayout(TextHost* owner) : host(owner) {}

    // --- layout and caret ---
    void layout();
    void placeCaret();
    int charWidth() const { return font.width < 0 ? font.height / 2 : font.width; }

    // --- text ---
    void setText(const char* text);
    void appendText(const char* text);
    void insertText(bool fromPaste, const char* text);
    // One typed character: a two-byte character comes as lead byte | trail byte << 8.
    void typeChar(int code);
    bool deleteSelection();
    void deleteForward();
    void deleteBackward();
    // Whether typing the character would keep the text within maxsize (a negative maxsize is no limit).
    bool fitsMaxsize(int code) const;

    // --- caret movement ---
    void home(bool ctrl, bool shift);
    void end(bool ctrl, bool shift);
    void left(bool ctrl, bool shift);
    void right(bool ctrl, bool shift);
    void up(bool ctrl, bool shift);
    void down(bool ctrl, bool shift);
    void pageUp(bool shift);
    void pageDown(bool shift);
    void selectAll();

    // --- clipboard ---
    void copy();
    void cut();
    void paste();

    // --- mouse ---
    void caretToPoint(int x, int y, bool rememberX);
    void dragTo(int x, int y);
    void selectWordAt(int x, int y);
    void wheel(int lines);

    void paint(Graphics* graphics);

    static bool IsNumber(const char* text);

    int selectionStart() const { return std::min(selMoving, selAnchor); }
    int selectionEnd() const { return std::max(selMoving, selAnchor); }
    int lineOfIndex(int index) const;

    TextHost* host;
    std::string text;
    TextFont font;
    int zoom = 100;
    int baseHeight = 16;
    bool autoenter = false;
    bool autoheight = false;
    int drawstartx = 0, drawstarty = 0, drawendx = 0, drawendy = 0;
    bool password = false;
    bool onlynumber = false;
    int maxsize = -1;
    bool delfirst = false;
    int halign = 0;
    int valign = 0;
    int viewX = 0, viewY = 0;
    int xspace = 0, yspace = 0;
    int maxLineWidth = 0, textHeight = 0, lineCount = 0;
    bool selectallOnCreate = false;
    int lostFocusSelColour = 0x808080;
    int selBkColour = 0x6B2408;
    int selColour = 0xFFFFFF;
    int selBorder = -2;
    bool focused = false;
    int caretColour = 0;
    int caretDelay = 500;
    int caretIndex = 0;
    int caretLine = 0;
    bool caretAtEnd = false;
    int caretX = 0, caretY = 0, caretH = 16;
    bool caretDirty = true;
    int caretW = 2;
    int wantedX = 0;
    int selMoving = 0, selAnchor = 0;
    std::vector<TextLine> lines;
    bool relayout = true;
    int clientW = 0, clientH = 0;
    bool canenter = false, canctrlenter = false, cantab = false;
    bool fixedSize = false;
    bool readonly = false;
    bool cutToMax = true;
    bool saveselected = false;
    bool noalpha = false;
    bool wheelScroll = false;
    bool tabselectall = true;
    bool editable = true;
    bool sizing = false;

private:
    enum class Measure { Layout, Wrapping, Caret };
    int advanceAt(std::size_t i, int& bytes, Measure measure) const;
    int lineAdvanceTo(const TextLine& line, int index) const;
    int indexNearestX(const TextLine& line, int x, bool& atEnd) const;
    int wordStart(int index) const;
    int wordEnd(int index) const;
    void moveCaretTo(int index, bool shift, bool keepWantedX = false);
    void afterEdit();
    bool canEdit() const { return editable && !readonly && focused; }
    void alignLine(TextLine& line, int avail) const;
    void sizeHost();
};
