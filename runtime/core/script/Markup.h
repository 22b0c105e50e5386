#pragma once
// The markup scanner: HTML-like pages become the same word list that script text compiles to. Every
// tag creates an element of the class registered under its name ("N!" name "{"), every attribute is a
// property call (name with '=' or '(' then its value), every text run an appendString word (byte 2 in
// front), and the nesting of tags is the nesting of blocks ("}1" end tag, "}2" self-closed tag, "}3" an
// element that takes no child block, "}4" the page's end).
#include <string_view>

#include "core/script/WordList.h"

namespace script {

// Scans text into words; when lines is given every word gets the line 0 beside it. Always true.
bool scanMarkup(std::string_view text, WordList& words, LineTable* lines);

// The compiler's entry for markup files and texts.
bool compileMarkup(const char* file, const char* text, WordList& words, LineTable* lines);

}  // namespace script
