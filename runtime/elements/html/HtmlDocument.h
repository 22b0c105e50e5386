#pragma once
// The document classes: Html (a page's root, its style definitions and navigation), BODY (the page's
// scrolling flow), iframe (another page with its own history) and the head and inline tags (STYLE,
// SCRIPT, ZML, TITLE, LINK, PRE, P, B, NOBR, IMG).
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "elements/html/HtmlElements.h"

// The pages visited, in the order of their first visit; going back never cuts later entries off.
class QEL2_API Html_history {
public:
    // Appends url and makes it current, unless it is null or the current entry already.
    void add(const char* url);
    // One step back (staying at the first entry); null when empty.
    const char* back();
    // One step forward when there is a later entry; the current entry, or null when empty.
    const char* go();
    const std::vector<std::string>& entries() const { return entries_; }
    int current() const { return current_; }

    // The history of pages outside any frame.
    static Html_history& processHistory();

private:
    std::vector<std::string> entries_;
    int current_ = 0;
};

class QEL2_API Html : public Div {
public:
    Html();
    QEL_ELEMENT(Div)
    void OnCreat() override;
    void OnCreated() override;
    void OnSetParent() override;
    bool OnKeyChar(int key) override;
    bool OnAcceptWndMsg(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Adds the rules of a style sheet to the document's "STYLE_" + selector variables.
    void addStyleDefine(const char* css);
    // The history of the nearest frame around the document, else the process's.
    Html_history* getHistory();

    // The private event number by which a document asks its frame for the frame's history.
    static int historyEvent();

private:
    void linkStyleSheet(const char* name);
    int vLinkColour_ = 0;
    int aLinkColour_ = 0;
    int linkColour_ = 0;
};

class QEL2_API BODY : public TypeSet2 {
public:
    BODY();
    QEL_ELEMENT(TypeSet2)
    void OnCreat() override;
    bool OnSize(int& width, int& height) override;

private:
    std::uint8_t loadImagesByThread_ = 1;
};

class QEL2_API iframe : public WebFont {
public:
    iframe();
    QEL_ELEMENT(WebFont)
    void setSrc(const char* url) override;
    bool OnEvent(int type, Event* event) override;
    bool OnSize(int& width, int& height) override;
    void __adjustPosAndSize(Item* caller) override;
    void refresh();
    void setHrefDisableCache(const char* url);
    Html_history& history() { return history_; }
    const std::string& src() const { return src_; }

private:
    std::string src_;
    Html_history history_;
};

// STYLE: its content (or the file its "href" names) becomes style definitions of the document.
class QEL2_API WebStyle : public Div {
public:
    WebStyle();
    QEL_ELEMENT(Div)
    void OnCreat() override;
    bool appendString(const char* text, int mode) override;
    void getZmlstring(const char* indent, String* out) override;
    using Div::setHref;
    virtual void setHref(const char* url);
    virtual void runScript(const char* text, bool isHref);
    const std::string& text() const { return text_; }

protected:
    std::string text_;
    std::string href_;
};

// SCRIPT and JAVASCRIPT: the content is kept and never run.
class QEL2_API jScript : public WebStyle {
public:
    QEL_ELEMENT_IDENTITY()
    void runScript(const char* text, bool isHref) override;
};

// ZML: the content runs as script on the enclosing element; "href" names a script file for it.
class QEL2_API WebZml : public jScript {
public:
    QEL_ELEMENT_IDENTITY()
    void setSrc(const char* url) override;
    void runScript(const char* text, bool isHref) override;
};

class QEL2_API WebTitle : public Div {
public:
    WebTitle();
    QEL_ELEMENT_IDENTITY()
    bool appendString(const char* text, int mode) override;
    void getZmlstring(const char* indent, String* out) override;
    const std::string& title() const { return title_; }

    // What the window's title becomes: the product's prefix and the page's title.
    static constexpr const char* kTitlePrefix = "tovena2.0:";

private:
    std::string title_;
};

class QEL2_API WebLink : public NOCHILDDIV {
public:
    WebLink();
    QEL_ELEMENT(NOCHILDDIV)
};

class QEL2_API WebPre : public Div {
public:
    QEL_ELEMENT_IDENTITY()
    void OnCreat() override;
    bool appendString(const char* text, int mode) override;
};

class QEL2_API WebP : public WebFont {
public:
    WebP();
    QEL_ELEMENT_IDENTITY()
};

class QEL2_API WebB : public WebFont {
public:
    WebB();
    QEL_ELEMENT_IDENTITY()
    void OnCreat() override;
};

class QEL2_API WebNobr : public Div {
public:
    QEL_ELEMENT_IDENTITY()
    void __adjustPosAndSize(Item* caller) override;
};

class QEL2_API WebImg : public Images {
public:
    WebImg();
    QEL_ELEMENT_IDENTITY()
    void OnCreat() override;
};

namespace html {
// Whether script that a page carries (ZML content, its "href", "script:" links) may run for element:
// pages of the installation may; network pages only from an https origin listed in QEL_SCRIPT_ORIGINS.
QEL2_API bool pageMayRunScript(Item* element);
}  // namespace html
