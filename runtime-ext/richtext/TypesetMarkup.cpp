// Rich text written out as markup: appstr runs, the font words that change between runs, line breaks
// inside the runs and inline elements as new blocks; and the element's own layout words.
#include <string>

#include "core/items/Child.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "render/images/Images.h"
#include "richtext/Character.h"
#include "richtext/MarkupReader.h"
#include "richtext/Typeset.h"

namespace {

// Converts a rich text element's children and settings into markup words and turns such markup
// back into children. Writing walks the child list: characters gather in a run, a font change or
// an inline element closes that run, and the pieces are joined in child order. getZmlstring puts
// the element's own head and layout words in front; getAllSubZmlString gives the children alone
// and keeps the text in the shared state. Reading takes one statement at a time, applies words to
// the element and builds pictures whose saved properties let them be written again.
void appendNumberWord(std::string& out, const char* word, int value) {
    out += word;
    out += '=';
    out += System::myitoa(value);
    out += ';';
}

}  // namespace

std::string& Typeset::replace_all(std::string& text, const std::string& find, const std::string& with) {
    // An empty search text is found at position 0 every time, so the loop below would not end.
    if (find.empty()) return text;
    // A replacement that contains find would never end: such a replacement is done once per place.
    if (with.find(find) != std::string::npos) return replace_all_distinct(text, find, with);
    // The search restarts at the beginning, so a match formed by the replacement and its
    // neighbours is replaced too: "ab" to "b" turns "aab" into "ab" and then into "b".
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find)) {
        text.replace(at, find.size(), with);
    }
    return text;
}

std::string& Typeset::replace_all_distinct(std::string& text, const std::string& find, const std::string& with) {
    if (find.empty()) return text;
    // The search goes on after the inserted text, which is therefore not looked at again: "x" to
    // "xx" turns "xax" into "xxax", goes on at 2 and ends with "xxaxx".
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size())) {
        text.replace(at, find.size(), with);
    }
    return text;
}

// A raw quote would end the appstr value early. The control bytes put in here show as the quote
// and the dollar sign again once the text is appended. Both replaced bytes lie below 0x40, the
// lowest second byte of a GBK pair, so no double-byte character is split.
std::string& Typeset::ReplaceDangerChat(std::string& text) {
    replace_all(text, "\"", "\x18");
    replace_all(text, "$", "\x1A");
    return text;
}

// Appends to out and returns true just when something differs; otherwise out stays as it was.
// Without a previous font each word is written, which gives a complete description of cur.
bool Typeset::getDiffFont(MyFont* prev, MyFont* cur, String* out) {
    if (!cur || !out) return false;
    std::string words;
    if (!prev || prev->face != cur->face || prev->width != cur->width || prev->height != cur->height) {
        words += "font=\"" + cur->face + ",-1," + System::myitoa(cur->height) + "\";";
    }
    if (!prev || prev->underline != cur->underline) appendNumberWord(words, "txtunderline", cur->underline);
    if (!prev || prev->italic != cur->italic) appendNumberWord(words, "italic", cur->italic);
    if (!prev || prev->graytype != cur->graytype) appendNumberWord(words, "graytype", cur->graytype);
    if (!prev || prev->border != cur->border) appendNumberWord(words, "txtborder", cur->border);
    if (!prev || prev->color != cur->color) appendNumberWord(words, "color", cur->color);
    // The weight is written as a switch: 700 gives bold=1, and -1 gives bold=0.
    if (!prev || prev->weight != cur->weight) words += cur->weight > 0 ? "bold=1;" : "bold=0;";
    if (words.empty()) return false;
    *out += words;
    return true;
}

void Typeset::tagToScript(String& text) {
    std::string& s = text.getString();
    if (s.empty()) return;
    const char* blanks = " \t\r";
    const std::size_t begin = s.find_first_not_of(blanks);
    if (begin == std::string::npos) {
        s.clear();
        return;
    }
    // begin was found, so a last non-blank character exists too and the length is at least 1.
    s = s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
    if (s[0] != '<') return;
    const std::size_t blank = s.find(' ');
    // A name must stand between '<' and the first space. "<ab>" has no space and is left as it is.
    if (blank == std::string::npos || blank < 2) return;
    std::string rest = s.substr(blank);
    if (!rest.empty() && rest.back() == '>') {
        rest.pop_back();
        if (!rest.empty() && rest.back() == '/') rest.pop_back();
    }
    // rest still has its leading space, hence the two spaces after the brace: <img src="y">
    // becomes new img{  src="y" }.
    s = "new " + s.substr(1, blank - 1) + "{ " + rest + " }";
}

// Replaces out with the markup of the children in [from, to). A negative from starts at 0, and a
// negative or too large to means the end of the list.
void Typeset::getZmlSubItem(String* out, int from, int to, bool includeHidden, bool withFont) {
    if (!out || !state_) return;
    Child* list = getChild();
    const int count = list ? list->size() : 0;
    if (to < 0 || to > count) to = count;
    // Starts as a default font, so text in that font gets no font words in front. It is a copy,
    // not a pointer, and holds the font that the words written so far lead to.
    MyFont prev;
    std::string run;
    String result;
    auto flush = [&] {
        // Without this, two neighbouring elements would have an empty appstr between them.
        if (run.empty()) return;
        ReplaceDangerChat(run);
        result += "appstr=\"";
        result += run;
        result += "\";";
        run.clear();
    };
    for (int i = from < 0 ? 0 : from; i < to; ++i) {
        Item* child = list->elementAt(i);
        if (!child || child->isDestroyed() || child->getObjectType() == richtext::kCaret) continue;
        if (!child->isVisible() && !includeHidden) continue;
        if (Character* c = asCharacter(child)) {
            String words;
            if (withFont && getDiffFont(&prev, c->getFont(), &words)) {
                prev = *c->getFont();
                // The gathered characters belong to the earlier font, so they must be written
                // before the new words. "hi" followed by a bold "B" gives
                // appstr="hi";bold=1;appstr="B";.
                flush();
                result += words.getString();
            }
            run += c->getBytes();
        } else if (child->getObjectType() == richtext::kLineBreak) {
            // A single-line element leaves its breaks out, and the text on both sides joins in one
            // run.
            if (!state_->multiLines) continue;
            auto* br = dynamic_cast<myBR*>(child);
            run += br && !br->hasCR() ? "\n" : "\r\n";
        } else {
            // Text before the element has to be written first, or the order of the children would
            // change.
            flush();
            String element;
            child->getZmlstring("", &element);
            tagToScript(element);
            result += element.getString();
        }
    }
    // The last run has no font change or element after it to close it.
    flush();
    *out = result.getString();
}

// Compares with a freshly built state and appends just the differences, so an untouched element
// adds nothing. For both alignments 0 is left or top, 1 is the centre and other values are right
// or bottom.
void Typeset::getZmlPara(String* out) {
    if (!out || !state_) return;
    const TypesetState defaults;
    const TypesetState& s = *state_;
    std::string words;
    if (s.xalign != defaults.xalign) words += s.xalign == 0 ? "xleft=true;" : (s.xalign == 1 ? "xcenter=true;" : "xright=true;");
    if (s.yalign != defaults.yalign) words += s.yalign == 0 ? "ytop=true;" : (s.yalign == 1 ? "ycenter=true;" : "ybottom=true;");
    if (s.drawstartx != defaults.drawstartx) appendNumberWord(words, "drawstartx", s.drawstartx);
    if (s.drawendx != defaults.drawendx) appendNumberWord(words, "drawendx", s.drawendx);
    if (s.drawstarty != defaults.drawstarty) appendNumberWord(words, "drawstarty", s.drawstarty);
    if (s.drawendy != defaults.drawendy) appendNumberWord(words, "drawendy", s.drawendy);
    if (s.xspace != defaults.xspace) appendNumberWord(words, "xspace", s.xspace);
    if (s.yspace != defaults.yspace) appendNumberWord(words, "yspace", s.yspace);
    *out += words;
}

void Typeset::getZmlstring(const char*, String* out) {
    if (!out || !state_) return;
    std::string text = "< ";
    text += getZmlClassName();
    text += " pos=\"";
    text += System::myitoa(getX());
    text += ',';
    text += System::myitoa(getY());
    text += "\";";
    if (getBgColor() >= 0) appendNumberWord(text, "bgcolor", getBgColor());
    if (getAlpha() != 0) appendNumberWord(text, "alpha", getAlpha());
    text += '\n';
    *out = text;
    getZmlPara(out);
    *out += "\n";
    // getZmlSubItem overwrites its output, so the children need a String of their own; passing out
    // would wipe the head written above.
    String children;
    getZmlSubItem(&children, 0, -1, true, true);
    *out += children.getString();
}

// The pointer leads into the state's textBuffer: a later call replaces that text, so a caller who
// needs it longer must copy it.
const char* Typeset::getAllSubZmlString() {
    if (!state_) return nullptr;
    String out;
    getZmlSubItem(&out, 0, -1, true, true);
    state_->textBuffer = out.getString();
    return state_->textBuffer.c_str();
}

void Typeset::readMarkup(const char* text) {
    if (!text || !state_) return;
    for (richtext::MarkupStatement& s : richtext::readMarkup(text)) {
        if (s.kind == richtext::MarkupStatement::Word) {
            static const int appstr = System::hascord("appstr");
            const int code = System::hascord(s.word.c_str());
            // appstr goes through the virtual append, so an editor appends at its end marker rules.
            if (code == appstr) {
                appentString(s.value.data());
            } else {
                // The qualified name calls this class's own fun, even when a derived class
                // overrides it.
                Typeset::fun(code, s.value.c_str(), nullptr);
            }
            continue;
        }
        const richtext::MarkupPicture& p = s.picture;
        auto* picture = new Images();
        append(picture, nullptr, 1);
        // append may decline the picture. The parent tells whether it was taken; if not, it still
        // belongs to this function and is deleted.
        if (picture->getParent() != this) {
            delete picture;
            continue;
        }
        // The picture's markup is written from its saved properties: it keeps what it was read with.
        Item::SavedProperties& saved = picture->savedProperties();
        picture->setSrc(p.src.c_str());
        saved.emplace_back("src", p.src);
        if (p.hasPos) {
            picture->setPos(p.x, p.y);
            saved.emplace_back("pos", std::to_string(p.x) + "," + std::to_string(p.y));
        }
        if (p.hasAlpha) {
            picture->setAlpha(p.alpha);
            saved.emplace_back("alpha", std::to_string(p.alpha));
        }
        if (!p.bgcolor.empty()) {
            picture->setBgcolor(picture->toRgb(p.bgcolor.c_str()));
            // The colour is saved as the text that was read, not as the converted number.
            saved.emplace_back("bgcolor", p.bgcolor);
        }
    }
}
