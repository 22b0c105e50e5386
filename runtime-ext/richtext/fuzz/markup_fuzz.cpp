// Arbitrary bytes as markup: the reader keeps only what rich text writes, creates no more children than
// the input has bytes, and runs nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/items/Child.h"
#include "richtext/MarkupReader.h"
#include "richtext/Typeset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto statements = richtext::readMarkup(text);
    if (statements.size() > size) __builtin_trap();
    static Typeset* target = [] {
        auto* t = new Typeset();
        t->setSize(200, 100);
        return t;
    }();
    target->ClearAll();
    if (Child* list = target->getChild()) list->tidy();
    target->AppendZmlSrc(text.c_str());
    Child* list = target->getChild();
    const std::size_t bytes = text.find('\0') == std::string::npos ? size : text.find('\0');
    if (list && static_cast<std::size_t>(list->size()) > bytes) __builtin_trap();
    target->adjustChildsPos();
    target->getAllSubZmlString();
    return 0;
}
