#pragma once
// Binds the tag names of pages to the element classes behind them; the screen calls both at start-up,
// the element classes first.
#include "core/Qel2Export.h"

// "DIVITEM", "FONT", "TYPESET", "TABLE", "TR", "TD", "A", "OPTION".
QEL2_API void registerHtmlElementClasses();
// The tag classes (once per process), then "HTML", "BODY" and a second "FONT" that replaces the first.
QEL2_API void registerHtmlDocumentClasses();
