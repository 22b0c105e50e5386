#include "core/script/Compiler.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/script/DefineTable.h"
#include "platform/gbk.h"

namespace script {

namespace detail {
bool plainScan = false;
}  // namespace detail

namespace {

// Bytes that continue an open word with nothing else to decide: everything the scan loop treats as
// an ordinary word byte, less the GBK lead bytes (a character of two bytes is stepped whole).
constexpr std::array<bool, 256> makePlainTable() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool special = c == 0 || c == '\n' || c == '"' || c == '\'' || c == '(' || c == '/' || c == '<' ||
                             c == '=' || c == '{' || c == '}' || (c >= 1 && c <= 9) || c == ' ' || c == ';' ||
                             (c >= 0x81 && c <= 0xFE);
        table[static_cast<std::size_t>(c)] = !special;
    }
    return table;
}
constexpr auto plainByte = makePlainTable();

// Both helpers size their text from what snprintf says it needs, so a long value is never cut short
// or read past the end of a buffer.
std::string format(const char* pattern, const std::string& value) {
    const int needed = std::snprintf(nullptr, 0, pattern, value.c_str());
    if (needed <= 0) return {};
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, value.c_str());
    out.resize(static_cast<size_t>(needed));
    return out;
}

std::string formatLine(const char* pattern, int line) {
    const int needed = std::snprintf(nullptr, 0, pattern, line);
    if (needed <= 0) return {};
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, line);
    out.resize(static_cast<size_t>(needed));
    return out;
}

void report(const CompileContext& context, const std::string& text) {
    if (context.report) context.report(text);
}

// A GBK lead byte at i followed by a valid trail byte: the two bytes are one character.
bool isTwoByteCharacter(std::string_view text, size_t i) {
    if (i + 1 >= text.size() || !platform::isGbkLead(static_cast<unsigned char>(text[i]))) return false;
    unsigned char trail = static_cast<unsigned char>(text[i + 1]);
    return trail >= 0x40 && trail != 0x7F && trail != 0xFF;
}

// Position of the first byte equal to wanted at or after from, stepping over two-byte characters so a
// trail byte never matches.
size_t findByte(std::string_view text, char wanted, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == wanted) return i;
        if (isTwoByteCharacter(text, i)) ++i;
    }
    return std::string_view::npos;
}

class Scanner {
public:
    // A zero byte ends the text: the view stops there, so no search below looks past it.
    Scanner(std::string_view text, const CompileContext& context, WordList& words, LineTable* lines)
        : text_(text.substr(0, text.find('\0'))), context_(context), words_(words), lines_(lines) {}

    bool run();

private:
    // Line feeds in [countedTo_, position) join the counter: the scan jumps over strings, comments and
    // parenthesised text, and their line feeds still count.
    void countLinesUpTo(size_t position) {
        if (detail::plainScan) {
            for (; countedTo_ < position && countedTo_ < text_.size(); ++countedTo_) {
                if (text_[countedTo_] == '\n') ++line_;
            }
            return;
        }
        const size_t end = std::min(position, text_.size());
        if (countedTo_ >= end) return;
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(countedTo_),
                                             text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        countedTo_ = end;
    }
    char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    bool wordOpen() const { return start_ != kNone; }
    // Emits piece (and a suffix byte) as the next word; the word is made in its place in the list.
    void append(std::string_view piece, char suffix = 0) {
        std::string& word = words_.emplace_back(piece);
        if (suffix) word.push_back(suffix);
        if (word.size() > 2) substituteWord(word, context_);
        if (lines_) lines_->push_back(line_);
    }
    // Ends the open word before position (exclusive) and emits it with the pending suffix.
    void emitBefore(size_t position) {
        const std::string_view piece = text_.substr(start_, position - start_);
        const char suffix = suffix_;
        start_ = kNone;
        suffix_ = 0;
        append(piece, suffix);
    }
    bool scanParenthesis(size_t& i);

    static constexpr size_t kNone = static_cast<size_t>(-1);
    std::string_view text_;
    const CompileContext& context_;
    WordList& words_;
    LineTable* lines_;
    size_t start_ = kNone;
    char suffix_ = 0;
    int line_ = 0;
    size_t countedTo_ = 0;
};

// The parenthesised text after '(' at i: one word, or the text of the single quoted string that fills
// it. A ')' inside quotes (single and double counted together) does not close it.
bool Scanner::scanParenthesis(size_t& i) {
    size_t quotes = 0;
    size_t firstQuote = kNone;
    size_t secondQuote = kNone;
    bool otherOutside = false;
    size_t j = i + 1;
    for (; j < text_.size(); ++j) {
        char c = text_[j];
        if (c == ')' && quotes % 2 == 0) break;
        if (c == '"' || c == '\'') {
            ++quotes;
            if (quotes == 1) firstQuote = j;
            if (quotes == 2) secondQuote = j;
            continue;
        }
        if (c != ' ' && (quotes == 0 || quotes >= 2)) otherOutside = true;
        if (isTwoByteCharacter(text_, j)) ++j;
    }
    if (j >= text_.size() || text_[j] != ')') {
        countLinesUpTo(i);
        report(context_, formatLine("编译,waring,%d 未结束的(\n", line_));
        return false;
    }
    // The word keeps the line of its '('; the line feeds inside count from the next step on.
    if (secondQuote != kNone && !otherOutside) {
        append(text_.substr(firstQuote + 1, secondQuote - firstQuote - 1));
    } else {
        append(text_.substr(i + 1, j - i - 1));
    }
    i = j + 1;
    return true;
}

bool Scanner::run() {
    size_t i = 0;
    // The scan runs up to and including the terminating zero (an end past the view counts as one).
    while (i <= text_.size()) {
        countLinesUpTo(i);
        char c = at(i);
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\0' || c == '\n') {
            if (c == '\n') {
                ++line_;
                ++countedTo_;
            }
            if (wordOpen()) emitBefore(i);
            if (c == '\0') return true;
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            if (!wordOpen()) start_ = i;
            size_t close = text_.find(c, i + 1);
            if (close == std::string_view::npos) {
                report(context_, formatLine("编译,waring,%d 未结束的引号\n", line_));
                return false;
            }
            i = close + 1;
            continue;
        }
        if (c == '(') {
            if (wordOpen()) {
                emitBefore(i + 1);
            }
            if (!scanParenthesis(i)) return false;
            continue;
        }
        if (c == '/' && (at(i + 1) == '/' || at(i + 1) == '*')) {
            if (wordOpen()) emitBefore(i);
            if (at(i + 1) == '/') {
                size_t feed = text_.find('\n', i + 2);
                i = feed == std::string_view::npos ? text_.size() : feed;
            } else {
                size_t close = text_.find("*/", i + 2);
                i = close == std::string_view::npos ? text_.size() : close + 2;
            }
            continue;
        }
        if (c == '<' && text_.substr(i, 5) == "<END>" && i + 5 < text_.size()) {
            if (wordOpen()) emitBefore(i);
            return true;
        }
        if (c == '/' || c == '<') {
            ++i;
            continue;
        }
        if (c == '=') {
            if (wordOpen()) {
                suffix_ = '=';
                emitBefore(i);
            } else if (!words_.empty()) {
                words_.back().push_back('=');
            }
            ++i;
            continue;
        }
        if (c == '{' || c == '}') {
            if (wordOpen()) emitBefore(i);
            append(text_.substr(i, 1));
            ++i;
            continue;
        }
        if ((u >= 1 && u <= 9) || c == ' ' || c == ';') {
            if (wordOpen()) emitBefore(i);
            ++i;
            continue;
        }
        if (!wordOpen()) start_ = i;
        // A two-byte character stays whole: its trail byte may look like '{', '}' or '['.
        if (isTwoByteCharacter(text_, i)) ++i;
        ++i;
        // The rest of an ordinary stretch of the word at once.
        if (!detail::plainScan) {
            while (i < text_.size() && plainByte[static_cast<unsigned char>(text_[i])]) ++i;
        }
    }
    return true;
}

}  // namespace

void substituteWord(std::string& word, const CompileContext& context) {
    // '$' is below every trail byte, so the first '$' byte is the first '$' character.
    if (!detail::plainScan && std::find(word.begin(), word.end(), '$') == word.end()) return;
    for (int rewrites = 0;; ++rewrites) {
        size_t dollar = findByte(word, '$', 0);
        if (dollar == std::string::npos || word.size() - dollar - 1 < 3) return;
        if (rewrites == kMaximumRewrites) {
            report(context, format("[%s] define nested too deep\n", word));
            return;
        }
        char next = word[dollar + 1];
        if (next == '.' && word[dollar + 2] == '/') {
            word.replace(dollar, 3, context.currentFolder);
            if (context.normalisePath) context.normalisePath(word);
        } else if (next == '/') {
            word.replace(dollar, 2, context.programFolder);
            if (context.normalisePath) context.normalisePath(word);
        } else if (next == '[') {
            size_t close = findByte(word, ']', dollar + 2);
            if (close == std::string::npos) return;
            std::string name = word.substr(dollar + 2, close - dollar - 2);
            const std::string* text = findDefine(name);
            if (!text) {
                report(context, format("[%s] no define\n", name));
                return;
            }
            word.replace(dollar, close - dollar + 1, *text);
        } else {
            return;
        }
    }
}

bool compileScriptText(std::string_view text, const CompileContext& context, WordList& words,
                       LineTable* lines) {
    // Room for the words of a typical script (about one in five or six bytes starts a word), so that the
    // list is not moved again and again while it grows.
    if (words.empty() && !detail::plainScan) {
        words.reserve(text.size() / 5);
        if (lines && lines->empty()) lines->reserve(text.size() / 5);
    }
    Scanner scanner(text, context, words, lines);
    return scanner.run();
}

}  // namespace script
