#pragma once
// The compiled form of a script: a flat list of byte strings in text order, and beside it (for files
// only) the line of each word.
#include <cstdint>
#include <string>
#include <vector>

// One entry of the line table: the number of line feeds in the text up to and including the byte that
// ended the word.
using VMWORDEX = int32_t;

using WordList = std::vector<std::string>;
using LineTable = std::vector<VMWORDEX>;
