// The markup scanner and its readable-script form (Zml::chgHtmlToZml).
#include "core/script/Markup.h"

#include <cstring>
#include <deque>
#include <string>

#include "core/items/ItemSystem.h"
#include "core/system/ClassRegistry.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "core/script/Zml.h"

namespace script {
namespace {

// Marker bytes written into the scanner's private copy of the page.
constexpr char kTagEnd = '\0';    // a closing angle bracket; also ends runs
constexpr char kTagStart = '\1';  // an opening angle bracket
constexpr char kText = '\2';      // in front of a text word
constexpr char kQuote = '\4';     // an opening double quote of an attribute value

class Scanner {
public:
    Scanner(WordList& words, LineTable* lines) : words_(words), lines_(lines) {}

    void scan(std::string_view text) {
        // The copy keeps a terminating zero so a run always ends inside it.
        std::string page(text);
        page.push_back('\0');
        size_t end = mark(page);
        page[end] = '\0';
        size_t i = 0;
        while (i < end) {
            if (page[i] == '\0') {
                ++i;
                continue;
            }
            size_t start = i;
            size_t stop = start + 1;
            while (stop < end && page[stop] != kTagEnd && page[stop] != kTagStart) ++stop;
            int counted = 0;
            for (size_t k = start; k < stop; ++k) {
                unsigned char c = static_cast<unsigned char>(page[k]);
                if (c != '\r' && c != '\n' && c != ' ' && c != ';' && c >= 10) ++counted;
            }
            if (page[start] == kTagStart) {
                tag(page, start, stop, end);
            } else if (counted > 0) {
                size_t first = start;
                while (first < stop && std::strchr(" \t\n\r", page[first]) && page[first] != '\0') ++first;
                closeChildless();
                plain(std::string(1, kText) + page.substr(first, stop - first));
            }
            i = stop;
        }
        emit("}4");
        open_.clear();
    }

private:
    // Step one: marks tags, comments and the page's end; answers the index where the page ends.
    static size_t mark(std::string& page) {
        size_t size = page.size() - 1;
        bool quoted = false;
        size_t i = 0;
        while (i < size) {
            char c = page[i];
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if (quoted) {
                ++i;
                continue;
            }
            if (c == '<') {
                if (page.compare(i + 1, 3, "END") == 0) return i;
                if (page[i + 1] == '!' && page[i + 2] == '-' && size - (i + 3) >= 4) {
                    // A comment: its opening and closing vanish, its text stays as page text.
                    size_t after = i + 3;
                    page[i] = page[i + 1] = page[i + 2] = '\0';
                    if (page[after] == '-') page[after++] = '\0';
                    size_t close = page.find("-->", after);
                    if (close == std::string::npos || close >= size) {
                        i = after;
                    } else {
                        page[close] = page[close + 1] = page[close + 2] = '\0';
                        i = close + 3;
                    }
                    continue;
                }
                page[i] = kTagStart;
            } else if (c == '>') {
                page[i] = kTagEnd;
            }
            ++i;
        }
        return size;
    }

    void tag(std::string& page, size_t start, size_t stop, size_t end) {
        if (page[start + 1] == '/' && end - start - 1 > 2) {
            std::string name = page.substr(start + 2, stop - start - 2);
            // A stray or mismatched end tag closes open tags down to its own, or all of them.
            while (!open_.empty()) {
                emit("}1");
                bool match = open_.back() == name;
                open_.pop_back();
                if (match) break;
            }
            return;
        }
        std::string inner = page.substr(start + 1, stop - start - 1);
        if (!inner.empty() && inner.back() == '/') {
            inner.pop_back();
            closeChildless();
            emit("N!");
            splitTag(inner);
            emit("}2");
            return;
        }
        closeChildless();
        emit("N!");
        open_.push_back(splitTag(inner));
    }

    // An open element whose class takes no child block is closed before the next tag or text.
    void closeChildless() {
        if (open_.empty()) return;
        auto* prototype = static_cast<ClassPrototype*>(System::getClassModl(open_.back().c_str()));
        auto* element = dynamic_cast<ItemSystem*>(prototype);
        if (element && element->isEnableChild() != 0) {
            emit("}3");
            open_.pop_back();
        }
    }

    // Splits a tag's contents (without its angle brackets) into the tag name, "{" and the attribute
    // words; answers the tag name.
    std::string splitTag(std::string tagText) {
        std::string copy = tagText;
        bool quoted = false;
        // The end of the last word met in the copy, or npos while none has been.
        auto lastWordEnd = [&copy](size_t before) -> size_t {
            size_t k = before;
            while (k > 0 && copy[k - 1] == '\0') --k;
            return k == 0 ? std::string::npos : k;
        };
        for (size_t i = 0; i < copy.size(); ++i) {
            char c = copy[i];
            if (c == '"') {
                copy[i] = quoted ? '\0' : kQuote;
                quoted = !quoted;
                continue;
            }
            if (quoted) continue;
            if (c == '(') {
                copy[i] = '\0';
                size_t word = lastWordEnd(i);
                if (word != std::string::npos) tagText[word] = '(';
                // Everything up to the closing parenthesis is one word, blanks and quotes included.
                size_t close = copy.find(')', i + 1);
                if (close == std::string::npos) break;
                copy[close] = '\0';
                i = close;
                continue;
            }
            if (c == '=') {
                copy[i] = '\0';
                size_t word = lastWordEnd(i);
                if (word != std::string::npos) tagText[word] = '=';
                continue;
            }
            if (std::strchr(" ;,\r\n\t", c)) copy[i] = '\0';
        }
        std::string name;
        bool first = true;
        size_t i = 0;
        while (i < copy.size()) {
            if (copy[i] == '\0') {
                ++i;
                continue;
            }
            size_t stop = copy.find('\0', i);
            if (stop == std::string::npos) stop = copy.size();
            std::string word = copy.substr(i, stop - i);
            if (first) {
                name = word;
                emit(name);
                emit("{");
                first = false;
            } else {
                char next = stop < tagText.size() ? tagText[stop] : '\0';
                if (next == '=' || next == '(') word.push_back(next);
                plain(word);
            }
            i = stop;
        }
        if (first) {
            // A tag without a name: the runner makes it a "DIV" like any unknown class.
            emit(name);
            emit("{");
        }
        return name;
    }

    void plain(const std::string& word) {
        if (!word.empty() && word[0] == kQuote) {
            emit(word.substr(1));
        } else {
            emit(word);
        }
    }

    void emit(std::string word) {
        words_.push_back(std::move(word));
        if (lines_) lines_->push_back(0);
    }

    WordList& words_;
    LineTable* lines_;
    std::deque<std::string> open_;
};

}  // namespace

bool scanMarkup(std::string_view text, WordList& words, LineTable* lines) {
    Scanner(words, lines).scan(text);
    return true;
}

bool compileMarkup(const char*, const char* text, WordList& words, LineTable* lines) {
    return scanMarkup(text ? text : "", words, lines);
}

}  // namespace script

bool Zml::chgHtmlToZml(const char* html, String& out) {
    WordList words;
    script::scanMarkup(html ? html : "", words, nullptr);
    std::string& text = out.getString();
    std::string indent;
    int state = -1;
    for (const std::string& word : words) {
        char c = word.empty() ? '\0' : word[0];
        if (c == '{') {
            text += "\r\n" + indent + "{\r\n";
            indent += "  ";
            text += indent;
        } else if (c == '}') {
            if (indent.size() > 1) indent.resize(indent.size() - 2);
            text += "\r\n" + indent + "}\r\n" + indent;
        } else if (word == "N!") {
            text += "new ";
        } else if (c == '\2') {
            text += "appendString(\"" + word.substr(1) + "\")\r\n" + indent;
        } else {
            text += word;
            if (!word.empty() && word.back() == '=') {
                text += '"';
                state = 1;
            } else if (state != 1) {
                text += ' ';
                state = -1;
            } else {
                text += "\"\r\n" + indent;
                state = -1;
            }
        }
    }
    return true;
}
