#pragma once
// The script tokenizer: text -> word list (and line table), with the '$' substitutions applied to each
// finished word. It knows nothing of elements; what it needs of the runtime comes in CompileContext.
#include <functional>
#include <string>
#include <string_view>

#include "core/Qel2Export.h"
#include "core/script/WordList.h"

namespace script {

struct CompileContext {
    std::string currentFolder;  // replaces "$./" (the file cache's current folder)
    std::string programFolder;  // replaces "$/"
    // Normalises a word that received a folder (the runtime's path normaliser, file name kept).
    std::function<void(std::string&)> normalisePath;
    // Receives warnings and errors, already formatted with their line feed.
    std::function<void(const std::string&)> report;
};

// At most this many '$' rewrites per word: a define whose text names itself stops here.
constexpr int kMaximumRewrites = 64;

// Scans text (which need not end in a zero byte; a zero byte inside ends it) into words. lines is
// filled when given. Warnings (an unterminated quote or parenthesis) end the scan; the words found so
// far stay. Returns false when a warning ended the scan.
QEL2_API bool compileScriptText(std::string_view text, const CompileContext& context, WordList& words,
                                LineTable* lines);

namespace detail {
// For the tests: true makes the scan step byte by byte everywhere (no skipping over plain word bytes,
// line feeds counted one at a time, no early look for '$'), the reference the fast scan must equal.
QEL2_API extern bool plainScan;
}  // namespace detail

// Applies the '$' forms to one word (the rewriting every finished word longer than two bytes gets).
QEL2_API void substituteWord(std::string& word, const CompileContext& context);

}  // namespace script
