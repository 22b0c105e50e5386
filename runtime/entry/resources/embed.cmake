# Writes a C++ source that holds a file's bytes as the array kScrollBarScript (run at build time).
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT} "// Made at build time from ${NAME}; edit that file instead.\n#include <cstddef>\nextern const unsigned char ${SYMBOL}[] = {${bytes}0x00};\nextern const std::size_t ${SYMBOL}Size = sizeof ${SYMBOL} - 1;\n")
