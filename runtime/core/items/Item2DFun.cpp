// Item2D: the geometry and style vocabulary of scripts, colour texts, fonts, CSS classes, fill pictures
// and scroll bars.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/items/CssClass.h"
#include "core/items/Item.h"
#include "core/items/Item2D.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"
#include "render/graphics/Graphics.h"

namespace {

using Property = std::function<std::intptr_t(Item2D& self, const char* args, Item* caller)>;

bool equalsNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Splits args by signature; the cells own their texts.
struct Arguments {
    Arguments(const char* signature, const char* args) {
        count = args ? Item::getParamByStr(signature, args, values) : 0;
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    const char* text(int index) const { return values[index].text ? values[index].text : ""; }
    int number(int index) const { return values[index].value; }
    PARAM values[5];
    int count = 0;
};


const std::unordered_map<int, Property>& properties() {
    static const std::unordered_map<int, Property> table = [] {
        std::unordered_map<int, Property> map;
        auto add = [&map](std::initializer_list<const char*> names, Property property) {
            for (const char* name : names) map.emplace(System::hascord(name), property);
        };
        add({"pos", "setpos"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("ssss", args);
            if (a.count == 2) {
                self.setPos(a.text(0), a.text(1), nullptr, nullptr);
            } else if (a.count >= 1) {
                self.setPos(a.text(0), a.count > 1 ? a.text(1) : nullptr, a.count > 2 ? a.text(2) : nullptr,
                            a.count > 3 ? a.text(3) : nullptr);
            }
            if (self.getPossitionType() == 0) self.setPossitionType(2);
            return 1;
        });
        add({"offset", "setoffset"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("dd", args);
            if (a.count == 2) self.setOffset(a.number(0), a.number(1));
            return 1;
        });
        add({"moveview"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("dd", args);
            if (a.count == 2) self.moveView(a.number(0), a.number(1));
            return 1;
        });
        add({"moveviewto"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("dd", args);
            if (a.count == 2) self.moveViewTo(a.number(0), a.number(1));
            return 1;
        });
        add({"bkcolor", "setbkcolor", "bgcolor", "setbgcolor"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setBgcolor(equalsNoCase(args, "no") ? -1 : self.toRgb(args));
            return 1;
        });
        add({"keycolor"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setKeyColor(self.toRgb(args));
            return 1;
        });
        add({"width"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setFlag2D(Item2D::FLAG_WIDTH_SET, true);
            self.setSize(args ? args : "", nullptr);
            return 1;
        });
        add({"height"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setFlag2D(Item2D::FLAG_HEIGHT_SET, true);
            self.setSize(nullptr, args ? args : "");
            return 1;
        });
        add({"size", "setsize"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setFlag2D(Item2D::FLAG_WIDTH_SET | Item2D::FLAG_HEIGHT_SET, true);
            Arguments a("ssdd", args);
            if (a.count == 1) {
                const int height = Font::heightOfSizeText(a.text(0));
                if (height >= 0) self.createFont()->setFont(nullptr, -1, height);
            } else if (a.count == 2) {
                self.setSize(a.text(0), a.text(1));
            } else if (a.count == 4) {
                self.__createItemStyle()->setSize(a.text(0), a.text(1), a.number(2), a.number(3));
            } else {
                return -1000;
            }
            return 1;
        });
        add({"sizeex", "setsizeex"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setFlag2D(Item2D::FLAG_WIDTH_SET | Item2D::FLAG_HEIGHT_SET, true);
            Arguments a("ssdd", args);
            if (a.count == 4) self.__createItemStyle()->setSize(a.text(0), a.text(1), a.number(2), a.number(3));
            return 1;
        });
        add({"halign", "sethalign"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("dd", args);
            if (a.count == 2) self.setHalign(a.number(0), a.number(1));
            return 1;
        });
        add({"valign", "setvalign"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("dd", args);
            if (a.count == 2) self.setValign(a.number(0), a.number(1));
            return 1;
        });
        add({"color", "setcolor"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setColor(self.toRgb(args));
            return 1;
        });
        add({"fillimg", "background"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            if (equalsNoCase(args, "no")) {
                if (Item* fill = self.find("~$FillImgs", false)) fill->del();
            } else {
                self.setFillImg(args);
            }
            return 1;
        });
        add({"clipani"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("iiii", args);
            if (a.count == 1) self.clipani(a.number(0));
            if (a.count == 4) self.clipani(a.number(0), a.number(1), a.number(2), a.number(3));
            return 1;
        });
        add({"addaniframe"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("iiiii", args);
            if (a.count == 5) self.addaniframe(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4));
            return 1;
        });
        add({"repaint"}, [](Item2D& self, const char*, Item*) -> std::intptr_t {
            self.repaint();
            return 1;
        });
        add({"alpha", "setalpha"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setAlpha(args ? std::atoi(args) : 0);
            return 1;
        });
        add({"move"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("dd", args);
            if (a.count == 2) self.move(a.number(0), a.number(1));
            return 1;
        });
        add({"enableclip"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.enableClip(StringMethod::toBoolean(args));
            return 1;
        });
        add({"visible", "setvisible", "show"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            if (args && std::strcmp(args, "xor") == 0) {
                self.setVisible(!self.isVisible());
            } else {
                self.setVisible(StringMethod::toBoolean(args));
            }
            return 1;
        });
        add({"creategraph"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.creategraph(args && *args ? StringMethod::toBoolean(args) : false);
            return 1;
        });
        add({"zoom"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("ii", args);
            if (a.count < 1) return 1;
            Graphics* own = self.getGraph();
            const long long baseWidth = own ? own->getWidth() : self.getWidth();
            const long long baseHeight = own ? own->getHeight() : self.getHeight();
            const int percentX = a.number(0);
            const int percentY = a.count == 2 ? a.number(1) : percentX;
            self.setSize(static_cast<int>(baseWidth * percentX / 100), static_cast<int>(baseHeight * percentY / 100));
            return 1;
        });
        add({"zoomto"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("ii", args);
            if (a.count == 2) self.setSize(a.number(0), a.number(1));
            return 1;
        });
        add({"rotate"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.rotate(args ? std::atoi(args) : 0);
            return 1;
        });
        add({"zindex", "z-index"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setZindex(args);
            return 1;
        });
        add({"flip"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("ss", args);
            if (a.count == 2) self.flip(StringMethod::toBoolean(a.text(0)), StringMethod::toBoolean(a.text(1)));
            return 1;
        });
        add({"bksize"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("ii", args);
            if (a.count != 2) return -1;
            self.setSize(a.number(0), a.number(1));
            return 1;
        });
        add({"enablerepaintctrl"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.enableRepaintCtrl(StringMethod::toBoolean(args));
            return 1;
        });
        add({"save_jpeg"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            if (self.getGraph() && args) self.getGraph()->SaveJPEG(args);
            return 1;
        });
        add({"_isrect"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.__setIsRect(StringMethod::toBoolean(args));
            return 1;
        });
        add({"left"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            if (self.getPossitionType() == 0) self.setPossitionType(2);
            self.setPos(args ? std::atoi(args) : 0, self.getY());
            return 1;
        });
        add({"top"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            if (self.getPossitionType() == 0) self.setPossitionType(2);
            self.setPos(self.getX(), args ? std::atoi(args) : 0);
            return 1;
        });
        add({"display"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            self.setVisible(!equalsNoCase(args, "none"));
            return 1;
        });
        add({"bordercolor"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            const int colour = self.toRgb(args);
            self.createFont()->style.setBorder_Color(colour, colour, colour, colour);
            self.repaint();
            return 1;
        });
        add({"border"}, [](Item2D& self, const char* args, Item*) -> std::intptr_t {
            Arguments a("ss", args);
            const char* first = a.count >= 1 ? a.text(0) : "";
            Style& style = self.createFont()->style;
            int width = 1;
            if (first[0] == '#') {
                style.setBorder_Color(self.toRgb(first));
            } else {
                width = std::atoi(first);
            }
            style.setBorder_Size(width);
            self.repaint();
            return 1;
        });
        auto margin = [&add](std::initializer_list<const char*> names, int side) {
            add(names, [side](Item2D& self, const char* args, Item*) -> std::intptr_t {
                const int value = args ? std::atoi(args) : 0;
                self.setMargin(side == 1 ? &value : nullptr, side == 2 ? &value : nullptr,
                               side == 3 ? &value : nullptr, side == 0 ? &value : nullptr);
                return 1;
            });
        };
        margin({"bottommargin", "margin-bottom"}, 0);
        margin({"leftmargin", "margin-left"}, 1);
        margin({"topmargin", "margin-top"}, 2);
        margin({"rightmargin", "margin-right"}, 3);
        return map;
    }();
    return table;
}

}  // namespace

std::intptr_t Item2D::fun(int code, const char* args, Item* caller) {
    static const int styleCode = System::hascord("style");
    static const int alignCode = System::hascord("align");
    if (code == styleCode || code == alignCode) return Font::fun(self(), code, args);
    const auto& table = properties();
    const auto found = table.find(code);
    if (found == table.end()) return FUN_NOT_HANDLED;
    return found->second(*this, args, caller);
}

int Item2D::toRgb(const char* text) {
    if (!text) return -1;
    if (text[0] == '-') return std::atoi(text);
    if (text[0] == '#') {
        const std::size_t length = std::strlen(text);
        if (length < 2) return -1;
        const std::size_t digits = length - 1;
        // Only six digits fit a colour: longer texts count as none.
        if (digits > 6) return -1;
        char padded[7] = "000000";
        std::memcpy(padded + (6 - digits), text + 1, digits);
        auto digit = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return 10;
        };
        const int red = digit(padded[0]) * 16 + digit(padded[1]);
        const int green = digit(padded[2]) * 16 + digit(padded[3]);
        const int blue = digit(padded[4]) * 16 + digit(padded[5]);
        return red | (green << 8) | (blue << 16);
    }
    if (equalsNoCase(text, "white") || equalsNoCase(text, "purple")) return 0xFFFFFF;
    if (equalsNoCase(text, "black")) return 0;
    if (equalsNoCase(text, "red")) return 0xFF;
    if (equalsNoCase(text, "green")) return 0xFF00;
    if (equalsNoCase(text, "blue")) return 0xFF0000;
    if (equalsNoCase(text, "gray")) return 0xCED3D6;
    if (equalsNoCase(text, "parentbk")) {
        Item* parent = getParent();
        if (!parent || parent == self()) return -1;
        const int colour = parent->getBgColor();
        Item* grandparent = parent->getParent();
        if (colour < 0 && grandparent && grandparent != parent) return grandparent->getBgColor();
        return colour;
    }
    return std::atoi(text);
}

Font* Item2D::getFont() { return font_; }

Font* Item2D::getFontTop(Item** owner) {
    if (font_) {
        if (owner) *owner = self();
        return font_;
    }
    Item* parent = getParent();
    return parent && parent != self() ? parent->getFontTop(nullptr) : nullptr;
}

Font* Item2D::createFont() {
    if (font_) return font_;
    font_ = new Font();
    Item* parent = getParent();
    if (parent && parent != self()) {
        if (Font* inherited = parent->getFontTop(nullptr)) Font::copyFont(inherited, font_);
    }
    return font_;
}

void Item2D::setBorderColor(int colour) {
    createFont()->style.setBorder_Color(colour);
    repaint();
}

void Item2D::setBorderSize(int width) {
    createFont()->style.setBorder_Size(width);
    repaint();
}

void Item2D::setBorder(int colour) {
    setBorderColor(colour);
    setBorderSize(1);
}

void Item2D::setFillImg(const char* text) {
    if (!text) return;
    Item* fill = find("~$FillImgs", true);
    if (!fill) fill = NEW("FillImgs", nullptr, true);
    if (!fill) return;
    // Works on a copy: the caller's text stays as it is.
    const std::string value = text;
    const std::size_t plus = value.find('+');
    if (plus == std::string::npos) {
        fill->setSrc(value.c_str());
        return;
    }
    const std::string source = value.substr(0, plus);
    const std::string script = value.substr(plus + 1);
    fill->setSrc(source.c_str());
    self()->alert("fill %s", script.c_str());
    fill->zml(script.c_str());
}

void Item2D::__addCssClass(const char* name) {
    static const int htmlCode = System::hascord("Html");
    Item* document = getThisClassInTop(htmlCode);
    if (!document) return;
    std::string variable;
    if (name && std::strstr(name, "STYLE_")) {
        variable = name;
    } else if (name) {
        variable = "STYLE_.";
        for (const char* c = name; *c; ++c) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    } else {
        variable = "STYLE_";
        const char* className = getZmlClassName();
        for (const char* c = className ? className : ""; *c; ++c)
            variable += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    auto* holder = static_cast<VARPT*>(document->getVar(variable.c_str()));
    auto* css = dynamic_cast<CSSCLASS*>(holder);
    if (!css) return;
    // A copy: a property may change the document's classes while the list is applied.
    const std::vector<std::string> list = css->list;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        const int code = System::hascord(list[i].c_str());
        if (Font::fun(self(), code, list[i + 1].c_str()) == FUN_NOT_HANDLED) {
            self()->fun(code, list[i + 1].c_str(), nullptr);
        }
    }
}

// --- Scroll bars ---

Item* Item2D::getScrollBar(int which) {
    if (!(flags_ & FLAG_SCROLL_BARS)) return nullptr;
    return static_cast<Item*>(getVar(which == 1 ? "~~SCROLLBAR_H" : "~~SCROLLBAR_V"));
}

void Item2D::delScrollBar(int which) {
    Item* bar = getScrollBar(which);
    if (!bar) return;
    setVar(which == 1 ? "~~SCROLLBAR_H" : "~~SCROLLBAR_V", static_cast<const Item*>(nullptr));
    bar->del();
}

namespace {

void makeScrollBar(Item2D& self, const char* choice, bool vertical) {
    const char* variable = vertical ? "~~SCROLLBAR_V" : "~~SCROLLBAR_H";
    if (equalsNoCase(choice, "no")) {
        if (auto* bar = static_cast<Item*>(self.getVar(variable))) bar->del();
        self.setVar(variable, static_cast<const Item*>(nullptr));
        return;
    }
    self.setFlag2D(Item2D::FLAG_SCROLL_BARS, true);
    const char* className = (!choice || equalsNoCase(choice, "yes")) ? (vertical ? "SystemScrollBarY" : "SystemScrollBarX") : choice;
    Item* bar = self.NEW(className, nullptr, false);
    if (!bar) {
        reinterpret_cast<Item*>(&self)->alert("do not find specify scroll's class[%s]\n", className);
        return;
    }
    bar->fun("setscrollbartype", vertical ? "2" : "1", reinterpret_cast<Item*>(&self));
    self.setVar(variable, bar);
}

}  // namespace

void Item2D::setVScroll(const char* choice) { makeScrollBar(*this, choice, true); }
void Item2D::setHScroll(const char* choice) { makeScrollBar(*this, choice, false); }

void Item2D::setScroll(const char* choice) {
    if (!choice) return;
    if (equalsNoCase(choice, "no")) {
        setVScroll("no");
        setHScroll("no");
        return;
    }
    if (equalsNoCase(choice, "yes") || equalsNoCase(choice, "auto")) {
        setVScroll("yes");
        setHScroll("yes");
        return;
    }
    const char* semicolon = std::strchr(choice, ';');
    if (semicolon && semicolon[1] != '\0') {
        const std::string first(choice, semicolon);
        setHScroll(first.c_str());
        setVScroll(semicolon + 1);
        return;
    }
    self()->alert("setScroll's class need specify vertical and horizontal scroll. and box off by ';'.\n"
                  "example:srcoll='myhscroll;myvscroll'");
}
