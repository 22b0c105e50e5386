// Feeds arbitrary bytes to the markup scanner and its readable-script form. Besides memory errors it
// checks what must hold for any page: one line per word and the list ending with the page's end "}4".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/script/Markup.h"
#include "core/script/Zml.h"
#include "core/system/String.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Pages are C texts: a zero byte ends them.
    text.resize(std::char_traits<char>::length(text.c_str()));
    WordList words;
    LineTable lines;
    script::scanMarkup(text, words, &lines);
    if (words.size() != lines.size() || words.empty() || words.back() != "}4") std::abort();
    String out;
    Zml::chgHtmlToZml(text.c_str(), out);
    return 0;
}
