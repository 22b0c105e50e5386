// Any bytes as a phonebook file: a file that parses writes back to text that parses to the same book,
// and every text in it fits its record field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "im/Phonebook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto book = wobbin::parsePhonebook(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!book) return 0;
    for (const auto& g : book->groups)
        if (g.name.size() > 10) std::abort();
    for (const auto& c : book->contacts)
        if (c.name.size() > 20 || c.mobile.size() > 20 || c.fixedLine.size() > 20 || c.phs.size() > 20) std::abort();
    const auto again = wobbin::parsePhonebook(book->text());
    if (!again || !(*again == *book)) std::abort();
    return 0;
}
