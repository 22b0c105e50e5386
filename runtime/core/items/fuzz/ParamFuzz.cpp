// Feeds arbitrary bytes to the argument parser of script calls. The first byte chooses the signature
// (up to 30 letters from "dfsvx"), the rest is the argument text, passed with an explicit length and
// without a terminator. Besides memory errors it checks what must hold for any text: no more arguments
// than letters, and every text cell no longer than the argument text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/items/Item.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const char letters[] = "dfsvx";
    const int length = 1 + data[0] % 30;
    std::string signature;
    for (int i = 0; i < length; ++i) {
        signature += letters[(data[0] / 30 + i * 7 + (i < static_cast<int>(size) ? data[i] : 0)) % 5];
    }
    // The text lives in its own buffer of exactly its size, so a read past its end is caught.
    std::vector<char> text(data + 1, data + size);
    PARAM cells[30];
    const int count = Item::getParamByStr(signature.c_str(), text.empty() ? "" : text.data(), cells,
                                          static_cast<int>(text.size()));
    if (count < 0 || count > length) {
        std::abort();
    }
    for (int i = 0; i < count; ++i) {
        if (cells[i].text && (cells[i].value < 0 || static_cast<std::size_t>(cells[i].value) > text.size())) {
            std::abort();
        }
    }
    return 0;
}
