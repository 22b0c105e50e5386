#pragma once
// Builds rich-text elements headless and reads back what their children became.
#include <string>
#include <vector>

#include "core/items/Child.h"
#include "core/items/Item.h"
#include "richtext/Character.h"
#include "richtext/Typeset.h"

namespace richtext_test {

// Frees an element and its children the way the tree's tidy pass does.
inline void destroy(Item* element) {
    if (!element) return;
    element->delAllChild();
    element->__tidy();
    element->del();
    delete element;
}

inline std::vector<Item*> children(Item* element) {
    std::vector<Item*> out;
    if (Child* list = element->getChild()) {
        for (int i = 0; i < list->size(); ++i) {
            Item* child = list->elementAt(i);
            if (Child::isLive(child)) out.push_back(child);
        }
    }
    return out;
}

// The children as text: a Character's bytes, "|" for a line break, "[pic]" for any other element; the
// caret is left out.
inline std::string describe(Item* element) {
    std::string out;
    for (Item* child : children(element)) {
        if (child->getObjectType() == richtext::kCaret) continue;
        if (auto* c = dynamic_cast<Character*>(child)) {
            out += child->getObjectType() == richtext::kLineBreak ? std::string("|") : std::string(c->getBytes());
        } else if (child->getObjectType() == richtext::kLineBreak) {
            out += "|";
        } else {
            out += "[pic]";
        }
    }
    return out;
}

// The laid-out lines: children grouped by the bottom edge they stand on, in order, described as above.
inline std::vector<std::string> lines(Typeset* t) {
    std::vector<std::string> out;
    int bottom = -1000000;
    for (Item* child : children(t)) {
        if (child->getObjectType() == richtext::kCaret || !child->isVisible()) continue;
        const int b = child->getY() + child->getHeight();
        if (out.empty() || b != bottom) out.emplace_back();
        bottom = b;
        if (auto* c = dynamic_cast<Character*>(child)) {
            out.back() += child->getObjectType() == richtext::kLineBreak ? std::string("|") : std::string(c->getBytes());
        } else {
            out.back() += child->getObjectType() == richtext::kLineBreak ? "|" : "[pic]";
        }
    }
    return out;
}

inline Typeset* makeTypeset(int width, int height, int inset = 0) {
    auto* t = new Typeset();
    t->setSize(width, height);
    t->setDrawstartx(inset);
    t->setDrawstarty(inset);
    t->setDrawendx(inset);
    t->setDrawendy(inset);
    return t;
}

inline void append(Typeset* t, const char* text) {
    std::string copy(text);
    t->appentString(copy.data());
}

}  // namespace richtext_test
