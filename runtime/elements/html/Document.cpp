// Documents: Html with its style definitions and history, BODY, iframe and the head and inline tags.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/files/File.h"
#include "core/items/Child.h"
#include "core/items/CssClass.h"
#include "core/items/Event.h"
#include "core/script/ScriptOrigin.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "elements/html/HtmlClassMacros.h"
#include "elements/html/HtmlDocument.h"
#include "render/textruns/CharClass.h"
#include "render/windows/Window.h"
#include "platform/paths.h"

namespace {

using html::hasCode;

std::string trimmed(const std::string& text, const char* blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isHttps(const char* address) { return address && strncasecmp(address, "https://", 8) == 0; }

}  // namespace

namespace html {

bool pageMayRunScript(Item* element) {
    if (!element) return false;
    if (!script::isRemoteScript(element)) return true;
    const std::string* file = element->getCreateFile();
    const char* address = file && isHttps(file->c_str()) ? file->c_str() : File::getCurPath();
    // A page's own script needs TLS on top of a listed origin: a plain http page could be anyone's.
    return isHttps(address) && script::isTrustedScriptOrigin(address);
}

}  // namespace html

// --- Html_history ---

Html_history& Html_history::processHistory() {
    static Html_history history;
    return history;
}

void Html_history::add(const char* url) {
    if (!url) return;
    if (current_ >= 0 && current_ < static_cast<int>(entries_.size()) && entries_[current_] == url) return;
    entries_.emplace_back(url);
    current_ = static_cast<int>(entries_.size()) - 1;
}

const char* Html_history::back() {
    if (entries_.empty()) return nullptr;
    if (current_ >= 1) --current_;
    return entries_[current_].c_str();
}

const char* Html_history::go() {
    if (entries_.empty()) return nullptr;
    if (current_ + 1 < static_cast<int>(entries_.size())) ++current_;
    return entries_[current_].c_str();
}

// --- Html ---

QEL_ELEMENT_DEFINE(Html, Div, "HTML", "Html")

int Html::historyEvent() {
    static const int event = Event::ONLYID();
    return event;
}

Html::Html() {
    Item2D::setSize("100%", "100%");
    enableClip(true);
    __setIsRect(true);
    setCursor("arrow");
}

void Html::OnCreat() {
    WebFont::OnCreat();
    vLinkColour_ = toRgb("#AA0000");
    aLinkColour_ = toRgb("#AAAAAA");
    linkColour_ = toRgb("#FF");
}

void Html::OnCreated() {}

void Html::OnSetParent() {
    // The percentage size of the constructor is applied again at the next layout.
    if (ItemStyle* percentages = getItemStyle()) percentages->autoSize();
}

std::intptr_t Html::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "vLink")) {
        vLinkColour_ = toRgb(args);
        return 1;
    }
    if (hasCode(code, "aLink")) {
        aLinkColour_ = toRgb(args);
        return 1;
    }
    if (hasCode(code, "link")) {
        linkColour_ = toRgb(args);
        return 1;
    }
    if (hasCode(code, "ADDSTYLEDEF")) {
        addStyleDefine(args);
        return 1;
    }
    if (hasCode(code, "LINK_REF")) {
        linkStyleSheet(args);
        return 1;
    }
    if (hasCode(code, "goback")) {
        const char* back = getHistory()->back();
        Item* parent = getParent();
        if (back && parent && parent != self()) {
            const std::string url = back;
            del();
            parent->import(url.c_str(), 0);
            System::Print("gobak %s\n", url.c_str());
        }
        return 1;
    }
    return Div::fun(code, args, caller);
}

void Html::linkStyleSheet(const char* name) {
    if (!name) return;
    // A network page names style sheets beside it only.
    const std::string text = name;
    const bool absolute = platform::isAbsoluteName(text);
    if (script::isRemoteScript(self()) && (absolute || text.find("..") != std::string::npos)) {
        System::Print("LINK_REF refused [%s]\n", name);
        return;
    }
    int size = 0;
    char* sheet = StringMethod::loadTxt(name, size);
    if (!sheet) {
        System::Alert("无法打开此文件[%s]", name);
        return;
    }
    std::string rules(sheet, static_cast<size_t>(std::max(size, 0)));
    System::deletebuf(sheet);
    rules += '}';
    addStyleDefine(rules.c_str());
}

// Rules are a selector list and declarations between '{' and '}'. Outside rules, line breaks, tabs,
// ';', '}', '<', '!', '>' and the comment markers "<!--" and "-->" separate; a selector list is split at
// commas into at most 16 upper-cased selectors, each kept as the variable "STYLE_" + selector holding
// (property, value) pairs in definition order.
void Html::addStyleDefine(const char* css) {
    if (!css) return;
    std::string text = css;
    for (const char* marker : {"<!--", "-->"}) {
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
            text.replace(at, std::strlen(marker), std::string(std::strlen(marker), '\0'));
        }
    }
    size_t selectorStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '{') {
            const size_t close = text.find('}', i + 1);
            if (close == std::string::npos) {
                System::Print("addStyleDefine err :%s\n", css);
                return;
            }
            std::string selectors = text.substr(selectorStart, i - selectorStart);
            // The selector text: without the separators and blanks around it, up to a separator inside.
            const size_t first = selectors.find_first_not_of(std::string(" \t\0", 3));
            std::string trimmedSelectors = first == std::string::npos ? std::string() : selectors.substr(first);
            trimmedSelectors = trimmed(trimmedSelectors.substr(0, trimmedSelectors.find('\0')), " \t");
            if (trimmedSelectors.empty()) {
                System::Print("addStyleDefine err :%s\n", css);
                return;
            }
            // Declarations: name and value split at the first ':' (values such as url(http://...) keep
            // theirs); the name lower-cased, the value without its outer blanks.
            std::vector<std::string> pairs;
            const std::string body = text.substr(i + 1, close - i - 1);
            size_t at = 0;
            while (at <= body.size()) {
                size_t end = body.find_first_of(std::string(";\r\n\0", 4), at);
                if (end == std::string::npos) end = body.size();
                const std::string declaration = body.substr(at, end - at);
                const size_t colon = declaration.find(':');
                if (colon != std::string::npos) {
                    const std::string name = lower(trimmed(declaration.substr(0, colon), " \t"));
                    const std::string value = trimmed(declaration.substr(colon + 1), " \t");
                    if (!name.empty()) {
                        pairs.push_back(name);
                        pairs.push_back(value);
                    }
                }
                at = end + 1;
            }
            std::string list = upper(trimmedSelectors);
            int count = 0;
            size_t from = 0;
            while (from <= list.size() && count < 16) {
                size_t comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                const std::string selector = trimmed(list.substr(from, comma - from), " \t");
                from = comma + 1;
                if (selector.empty()) continue;
                ++count;
                const std::string variable = "STYLE_" + selector;
                auto* record = dynamic_cast<CSSCLASS*>(static_cast<VARPT*>(getVar(variable.c_str())));
                if (!record) {
                    record = new CSSCLASS();
                    setVarPt(variable.c_str(), record, true);
                }
                record->list.insert(record->list.end(), pairs.begin(), pairs.end());
            }
            i = close + 1;
            selectorStart = i;
            continue;
        }
        if (std::strchr("\n\t;\r}<!>", c) && c != '\0') text[i] = '\0';
        ++i;
    }
}

Html_history* Html::getHistory() {
    Event request(historyEvent());
    if (outEventToParent(&request, false) && request.wParam) return reinterpret_cast<Html_history*>(request.wParam);
    return &Html_history::processHistory();
}

bool Html::OnKeyChar(int key) {
    if (key != 19) return false;  // Ctrl+S: the page's markup in a text window
    String text;
    // lParam 1: each element writes its children inside its own tag.
    Event save(Event::EVENT_SAVEXML, reinterpret_cast<std::intptr_t>(&text), 1);
    outEvent(&save, false, false);
    System::openNotepad(text.c_str(), text.length());
    return true;
}

bool Html::OnAcceptWndMsg(UINT msg, WPARAM wParam, LPARAM) {
    const int command = static_cast<int>(wParam & 0xFFFF);
    return msg == 273 && (command == 32783 || command == 32789);
}

// --- BODY ---

QEL_ELEMENT_DEFINE(BODY, TypeSet2, "BODY", "BODY")

BODY::BODY() { setEnableSystemMenu(true); }

void BODY::OnCreat() {
    const int margin = 12;
    setMargin(&margin, &margin, &margin, &margin);
    static const int iframeCode = System::hascord("IFRAME");
    Item* parent = getParent();
    if (Item* frame = parent && parent != self() ? parent->getThisClassInTop(iframeCode) : nullptr) {
        if (const char* scrolling = frame->getVarString("scrolling")) setScroll(scrolling);
    }
    WebFont::OnCreat();
    enableClip(true);
    __setIsRect(true);
    TypeSet2::fun(System::hascord("width"), "100%", nullptr);
    Item2D::setSize("100%", "100%");
    autoAddToVar(true);
}

bool BODY::OnSize(int& width, int& height) {
    Item* clip = __findEnableClipParent();
    if (clip && clip != self()) {
        width = clip->getClientWidth();
        height = clip->getClientHeight();
    }
    return true;
}

std::intptr_t BODY::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "bLoadByThread")) return loadImagesByThread_ ? 2 : 1;
    if (hasCode(code, "usethreadloadimg")) {
        loadImagesByThread_ = StringMethod::toBoolean(args) ? 1 : 0;
        return 1;
    }
    return TypeSet2::fun(code, args, caller);
}

// --- iframe ---

QEL_ELEMENT_DEFINE(iframe, WebFont, "IFRAME", "iframe")

iframe::iframe() {
    setCaptureMouse(true);
    enableClip(true);
    __setIsRect(true);
    __setEnableMouseChk(true);
    createFont()->style.setEnterHeight(display::kBlock);
    autoAddToVar(true);
}

void iframe::setSrc(const char* url) {
    if (!url) return;
    const std::string address = url;  // url may be src_ itself
    System::Print("iframe src=%s\n", address.c_str());
    history_.add(address.c_str());
    src_ = address;
    delAllChild();
    import(address.c_str(), 0);
}

void iframe::refresh() {
    if (src_.empty()) return;
    const std::string address = src_;
    html::removeCachedPage(address.c_str());
    setSrc(address.c_str());
    System::Print("refresh:%s\n", address.c_str());
}

void iframe::setHrefDisableCache(const char* url) {
    if (!url) return;
    const std::string address = url;
    html::removeCachedPage(address.c_str());
    setSrc(address.c_str());
}

std::intptr_t iframe::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "refresh")) {
        refresh();
        return 1;
    }
    if (hasCode(code, "HrefDisableCache") || hasCode(code, "setHrefDisableCache")) {
        setHrefDisableCache(args);
        return 1;
    }
    return WebFont::fun(code, args, caller);
}

bool iframe::OnEvent(int type, Event* event) {
    if (event && type == Html::historyEvent()) {
        event->wParam = reinterpret_cast<std::intptr_t>(&history_);
        return true;
    }
    return Item::OnEvent(type, event);
}

bool iframe::OnSize(int&, int&) { return true; }

void iframe::__adjustPosAndSize(Item*) {}

// --- WebStyle, jScript, WebZml ---

QEL_ELEMENT_DEFINE(WebStyle, Div, "STYLE", "WebStyle")

WebStyle::WebStyle() = default;

void WebStyle::OnCreat() {
    enableChild(2);  // the content arrives as text
    WebFont::OnCreat();
    setVisible(false);
}

bool WebStyle::appendString(const char* text, int) {
    if (!text) return true;
    if (text_.size() > 1) text_ += "\r\n";
    text_ += text;
    runScript(text, false);
    return true;
}

std::intptr_t WebStyle::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "href")) {
        setHref(args ? args : "");
        return 1;
    }
    return Div::fun(code, args, caller);
}

void WebStyle::setHref(const char* url) {
    href_ = url ? url : "";
    runScript(href_.c_str(), true);
}

void WebStyle::runScript(const char* text, bool) {
    static const int addStyle = System::hascord("ADDSTYLEDEF");
    callParentFun(addStyle, text, self());
}

void WebStyle::getZmlstring(const char*, String* out) {
    if (!out) return;
    std::string& text = out->getString();
    text = std::string("<") + getZmlClassName();
    if (href_.size() > 1) text += " href=\"" + href_ + "\"";
    text += ">";
    if (text_.empty()) return;
    text += "\r\n<!--\r\n";
    for (char c : text_) {
        if (c == '\r' || c == '\n') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    text += "\r\n-->\r\n";
}

QEL_ELEMENT_DEFINE(jScript, WebStyle, "SCRIPT", "jScript")

void jScript::runScript(const char*, bool) {}

QEL_ELEMENT_DEFINE(WebZml, jScript, "ZML", "WebZml")

void WebZml::setSrc(const char* url) {
    Item* parent = getParent();
    if (!url || !parent || parent == self()) return;
    if (!html::pageMayRunScript(self())) {
        System::Print("page script skipped [%s]\n", url);
        return;
    }
    parent->import(url, 0);
}

void WebZml::runScript(const char* text, bool isHref) {
    Item* parent = getParent();
    if (!text || !parent || parent == self()) return;
    if (!html::pageMayRunScript(self())) {
        System::Print("page script skipped [%s]\n", text);
        return;
    }
    if (isHref) {
        parent->import(text, 0);
    } else {
        parent->zml(text, nullptr);
    }
}

// --- WebTitle ---

QEL_ELEMENT_DEFINE(WebTitle, Div, "TITLE", "WebTitle")

WebTitle::WebTitle() { setVisible(false); }

bool WebTitle::appendString(const char* text, int) {
    title_ = text ? text : "";
    if (Window* window = getWindow()) window->setTitle((std::string(kTitlePrefix) + title_).c_str());
    return true;
}

void WebTitle::getZmlstring(const char*, String* out) {
    if (out) out->getString() = "<WebTitle>" + title_;
}

// --- WebLink ---

QEL_ELEMENT_DEFINE(WebLink, NOCHILDDIV, "LINK", "WebLink")

WebLink::WebLink() = default;

std::intptr_t WebLink::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "href")) {
        static const int linkRef = System::hascord("LINK_REF");
        callParentFun(linkRef, args, self());
        return 1;
    }
    // No colour or font attributes: straight to the element's own vocabulary.
    return Item::fun(code, args, caller);
}

// --- WebPre, WebP, WebB, WebNobr ---

QEL_ELEMENT_DEFINE(WebPre, Div, "PRE", "WebPre")

void WebPre::OnCreat() {
    enableChild(2);
    WebFont::OnCreat();
}

bool WebPre::appendString(const char* text, int) {
    if (text) CharClass::newString(text, self(), CharClass::kPlainText, nullptr);
    return true;
}

QEL_ELEMENT_DEFINE(WebP, WebFont, "P", "WebP")

WebP::WebP() {
    createFont()->style.setEnterHeight(display::kSpacedBlock);
    enableClip(false);
    __setIsRect(true);
    WebFont::fun(System::hascord("width"), "90%", nullptr);
}

QEL_ELEMENT_DEFINE(WebB, WebFont, "B", "WebB")

// The font is made before the element has a parent: B keeps the default colour, whatever surrounds it.
WebB::WebB() { createFont(); }

void WebB::OnCreat() { createFont()->weight = 700; }

QEL_ELEMENT_DEFINE(WebNobr, Div, "NOBR", "WebNobr")

void WebNobr::__adjustPosAndSize(Item* caller) {
    Child* child = getChild();
    if (!child || child->size() == 0) return;
    if (caller == self()) {
        long long width = 0;
        for (int i = 0; i < child->size(); ++i) {
            if (Item* element = child->elementAt_CanVisible(i)) width += element->getWidth();
        }
        setSize(Item2D::clampCoordinate(width), 0);
    }
    WebFont::__adjustPosAndSize(caller);
}

// --- WebImg ---

QEL_ELEMENT_DEFINE(WebImg, Images, "IMG", "WebImg")

WebImg::WebImg() {
    setPlayByGifDefine();
    if (Font* font = getFont()) font->style.setEnterHeight(display::kInline);
}

void WebImg::OnCreat() {}
