// Feeds arbitrary text to the parsers of style texts that scripts and markup hand to an element: colour
// texts, the "font" shorthand, font sizes, "style" declarations and position and size texts. Besides
// memory errors it checks what must hold for any text: a '#' colour is none (-1) or fits 24 bits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/items/Item.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* value = text.c_str();
    Item parent;
    auto* element = new Item();
    parent.append(element);
    const int colour = element->toRgb(value);
    if (value[0] == '#' && (colour < -1 || colour > 0xFFFFFF)) std::abort();
    for (const char* property : {"font", "font-size", "font-family", "align", "valign", "line-height", "style"}) {
        Font::fun(element, System::hascord(property), value);
    }
    for (const char* property : {"pos", "size", "border", "bgcolor", "zindex", "zoom", "width"}) {
        element->fun(System::hascord(property), value, nullptr);
    }
    parent.delAllChild();
    parent.__tidy();
    return 0;
}
