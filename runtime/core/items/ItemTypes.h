#pragma once
// Names shared by every header of the element chain: the classes other layers define (seen here only
// as pointers), and the answer of a method call that no class handled.
#include <cstdint>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

class Item;
class Window;
class Graphics;
class Font;
class String;
class WebFile;
class ScriptSymbolTable;
class Event;
class MouseEvent;
class Child;
class VARCLASS;
class VARPT;
struct PARAM;
struct IPADDRESS;
struct IOMSG;

// The result of `fun` when no class of the chain knows the method code.
inline constexpr std::intptr_t FUN_NOT_HANDLED = -123456;

// Window derives from Item along the single, non-virtual chain, so both name the same address; the
// element layer cannot see Window's definition (it lives in the window layer above it).
inline Item* windowAsItem(Window* window) { return reinterpret_cast<Item*>(window); }
inline Window* itemAsWindow(Item* item) { return reinterpret_cast<Window*>(item); }
