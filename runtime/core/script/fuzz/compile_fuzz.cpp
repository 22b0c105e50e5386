// Feeds arbitrary bytes to the script tokenizer. Besides memory errors it checks what must hold for any
// text: the line table runs beside the word list, never decreases, and counts no more line feeds than
// the text has.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/script/Compiler.h"
#include "core/script/DefineTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = [] {
        // A define that names itself and one that names a folder form, to reach the bounded rewrite.
        script::defineText("self", "x$[self]");
        script::defineText("dir", "$./sub");
        return true;
    }();
    (void)once;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    script::CompileContext context;
    context.currentFolder = "c:/skin/";
    context.programFolder = "/opt/qel2/";
    WordList words;
    LineTable lines;
    script::compileScriptText(text, context, words, &lines);
    if (words.size() != lines.size()) std::abort();
    if (!std::is_sorted(lines.begin(), lines.end())) std::abort();
    long feeds = std::count(text.begin(), text.end(), '\n');
    if (!lines.empty() && lines.back() > feeds) std::abort();
    return 0;
}
