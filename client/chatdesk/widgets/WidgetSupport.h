#pragma once
// Small helpers the client's widgets share: argument parsing, skin picture paths, lookups by name and
// screen positions of elements. Internal to the module.
#include <cstdint>
#include <string>

#include "core/items/Item.h"
#include "core/items/Param.h"
#include "core/system/System.h"

class Window;

namespace chatdesk::widgets {

// Parses a script argument text by signature into out (one cell per letter); the number of arguments
// given, 0 for a missing or empty text.
inline int parseArgs(const char* signature, const char* args, PARAM* out) {
    const int count = Item::getParamByStr(signature, args, out);
    return count < 0 ? 0 : count;
}

// The text of a parsed 's' cell; empty when the cell holds none.
inline const char* textOf(const PARAM& cell) { return cell.text ? cell.text : ""; }

// A picture of the client's skin: "<IM folder>\Skins\Default\Img\<folder>\<file>" (GBK, '\' between
// the parts, as the path layer reads it).
std::string skinPicture(const char* folder, const char* file);

// The element of that name among root's descendants, or null (also for a null root or name).
Item* findDeep(Item* root, const char* name);

// The screen position of an element's top-left corner: its position in its window plus the window's
// position on the screen (the client area's origin when the window has a native window).
void screenPosition(Item* element, int& x, int& y);

// The screen origin of a window's content.
void windowOrigin(Window* window, int& x, int& y);

// Brings the native window of the element's window to the top without moving or sizing it.
void bringWindowToTop(Item* element);

// Counts the parts of a text separated by vertical bars (bars + 1).
int countBarParts(const std::string& text);

// The part with that index of a text separated by vertical bars.
std::string barPart(const std::string& text, int index);

// Deletes an element: marks it deleted for the next tidy of its parent.
inline void deleteElement(Item* element) {
    if (element) element->del();
}

}  // namespace chatdesk::widgets
