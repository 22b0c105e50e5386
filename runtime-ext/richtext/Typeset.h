#pragma once
// Typeset ("mytypeset"): rich text as a flat list of children, one Character per character with fonts
// shared through a font table, myBR line breaks and inline elements (pictures), laid out in lines on
// every paint, written out as markup and read back by the markup reader. The client plug-in links the
// members of Typeset and RichEdit directly, so both classes are exported.
#include <cstdint>
#include <map>
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "richtext/MyFont.h"

class Character;

struct TypesetState {
    int drawstartx = 2;
    int drawstarty = 2;
    int drawendx = 2;
    int drawendy = 2;
    int xspace = 0;
    int yspace = 0;
    int xalign = 0;
    int yalign = 0;
    int totalHeight = 0;
    int totalLines = 0;
    bool multiLines = true;
    // Keyed by Typeset::getFontHashKey; fonts whose keys clash stay apart (sameRecord decides).
    std::multimap<int, MyFont*> fontTable;
    MyFont currentFont;
    std::string textBuffer;
    bool autoHeight = false;
    int minHeight = 15;
    bool minHeightSet = false;
};

class QEL_EXPORT Typeset : public Item {
public:
    Typeset();
    ~Typeset() override;
    Typeset(const Typeset&) = delete;
    Typeset& operator=(const Typeset&) = delete;

    // --- Overrides of Item's operations ---
    QEL_ELEMENT(Item)
    void setSrc(const char* text) override;
    void getZmlstring(const char* indent, String* out) override;
    void paintTo(Graphics* graphics) override;

    // --- Operations Typeset adds, in table order ---
    virtual void adjustChildsPos();
    virtual void appentString(char* text);
    virtual int getBgColor();
    virtual void getZmlPara(String* out);
    virtual int getTotalHeight();
    // Reads markup (never runs it as script): see MarkupReader.
    virtual void AppendZmlSrc(const char* text);
    virtual void ClearAll();
    virtual const char* getAllSubZmlString();
    virtual int getSelectStartIndex();
    virtual int getSelectEndIndex();

    // --- Content ---
    int InsertString(char* text, int index, int from);
    int InsertString2(const char* text, int index, int from);
    void setSrcs(const char* text);

    // --- Styles (currentFont; all or selection re-font existing characters) ---
    void setFont(const char* face, int width, int height, bool all, bool selection);
    void setBold(int on, bool all, bool selection);
    void setItalic(int value, bool all, bool selection);
    void setTxtunderline(int value, bool all, bool selection);
    void setGraytype(int value, bool all, bool selection);
    void setColor(const char* colour, bool all, bool selection);
    void setTxtborder(const char* colour, bool all, bool selection);
    void ChangeAllChar(int kind, std::string value, bool all, bool selection);
    // A colour text as rich text stores it: "" -1, a positive decimal as it is, else RGB565 of the colour.
    int colourValue(const char* text);

    // --- Markup ---
    void getZmlSubItem(String* out, int from, int to, bool includeHidden, bool withFont);
    static bool getDiffFont(MyFont* prev, MyFont* cur, String* out);
    static std::string& ReplaceDangerChat(std::string& text);
    static std::string& replace_all(std::string& text, const std::string& find, const std::string& with);
    static std::string& replace_all_distinct(std::string& text, const std::string& find, const std::string& with);
    static void tagToScript(String& text);

    // --- Fonts ---
    static int getFontHashKey(MyFont* font);
    static MyFont* CloneFont(MyFont* font);
    // The font table's font for the record of font (currentFont when null), made when missing.
    MyFont* sharedFont(const MyFont* font = nullptr);
    int fontTableSize() const { return state_ ? static_cast<int>(state_->fontTable.size()) : 0; }
    void setCurrFont(MyFont* font);
    MyFont* getCurrFont() { return state_ ? &state_->currentFont : nullptr; }

    // --- Layout settings ---
    int getTotalLine() const { return state_ ? state_->totalLines : 0; }
    int getXspace() const { return state_ ? state_->xspace : 0; }
    int getYspace() const { return state_ ? state_->yspace : 0; }
    int getDrawstartx() const { return state_ ? state_->drawstartx : 0; }
    int getDrawstarty() const { return state_ ? state_->drawstarty : 0; }
    int getBottomDist() const { return state_ ? state_->drawendy : 0; }
    bool getIsMultlines() const { return state_ ? state_->multiLines : true; }
    void setDrawstartx(int v);
    void setDrawstarty(int v);
    void setDrawendx(int v);
    void setDrawendy(int v);
    void setXspace(int v);
    void setYspace(int v);
    void setXleft();
    void setXcenter(bool on);
    void setXright(bool on);
    void setYtop();
    void setYcenter(bool on);
    void setYbottom(bool on);
    void setIsMultlines(bool on);
    void setAutoHeight(bool on);
    void SetMinHeight(int height);

    TypesetState* state() { return state_; }
    static const char* GetStaticRecordName() { return "mytypeset"; }

protected:
    // Appends the children of a text at the end (the walk of appentString), whatever the subclass does.
    void appendText(char* text);
    // The Character, when the child is one holding a font.
    static Character* asCharacter(Item* child);
    // Runs the markup reader over text with this element as the target.
    void readMarkup(const char* text);

private:
    TypesetState* state_;
};
