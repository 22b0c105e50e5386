/*
 * Parses markup text into a list of accepted statements in one forward pass. Reader keeps a single
 * position, p_; run skips separators and hands over to newBlock or statement, and both move p_
 * past what they refuse, so the loop keeps advancing. An unclosed quote or brace sets failed_,
 * which ends the pass, while the statements gathered before it are still returned. Pictures must
 * also pass isAllowedPictureSource.
 */
#include "richtext/MarkupReader.h"

#include <array>
#include <cstdlib>
#include <strings.h>

#include "platform/gbk.h"

namespace richtext {
namespace {

// Compared with names already lowered, so entries must be lower case to match.
constexpr std::array<const char*, 8> kWords = {"appstr", "font",  "txtunderline", "italic",
                                               "graytype", "txtborder", "color", "bold"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = platform::asciiLower(c);
    return out;
}

class Reader {
public:
    explicit Reader(std::string_view text) : t_(text) {}

    std::vector<MarkupStatement> run() {
        while (!failed_) {
            skipSeparators();
            if (atEnd()) break;
            if (startsNewBlock()) {
                newBlock();
            } else {
                statement();
            }
        }
        // Moves the member out, so a Reader is good for one run.
        return std::move(out_);
    }

private:
    bool atEnd() const { return p_ >= t_.size(); }
    // Reads past the end give a zero byte, so callers can look ahead without a bounds check of
    // their own.
    char at(std::size_t i) const { return i < t_.size() ? t_[i] : '\0'; }

    void skipSeparators() {
        while (!atEnd() && (isBlank(t_[p_]) || t_[p_] == ';')) ++p_;
    }
    void skipBlanks() {
        while (!atEnd() && isBlank(t_[p_])) ++p_;
    }

    std::string_view name() {
        const std::size_t start = p_;
        while (!atEnd() && isNameByte(t_[p_])) ++p_;
        return t_.substr(start, p_ - start);
    }

    // A quoted text from the quote at p_: the language has no escapes inside quotes. An unterminated
    // quote ends the reading (the rest cannot be told apart from text).
    bool quoted(std::string& value) {
        // For "a;b" in quotes the value is a;b and p_ ends just after the closing quote.
        const char quote = t_[p_];
        const std::size_t close = t_.find(quote, p_ + 1);
        if (close == std::string_view::npos) {
            failed_ = true;
            return false;
        }
        value.assign(t_.substr(p_ + 1, close - p_ - 1));
        p_ = close + 1;
        return true;
    }

    // Skips to the end of the current statement: the next ';' outside quotes.
    void skipStatement() {
        while (!atEnd() && !failed_) {
            const char c = t_[p_];
            if (c == ';') {
                ++p_;
                return;
            }
            if (c == '"' || c == '\'') {
                std::string ignored;
                quoted(ignored);
                continue;
            }
            // A block is stepped over whole, so a ';' inside its braces does not end the statement
            // and nothing in it is read as a statement.
            if (c == '{') {
                skipBlock();
                continue;
            }
            ++p_;
        }
    }

    // From a '{' at p_ past its matching '}', quotes respected.
    void skipBlock() {
        // The first '{' raises the depth to 1; {a{b}c} goes 1, 2, 1, 0 and returns at the last
        // brace.
        int depth = 0;
        while (!atEnd() && !failed_) {
            const char c = t_[p_];
            if (c == '"' || c == '\'') {
                std::string ignored;
                quoted(ignored);
                continue;
            }
            ++p_;
            if (c == '{') ++depth;
            if (c == '}' && --depth == 0) return;
        }
        // Reached when the text ends before the matching brace or a quote inside the block is
        // unclosed.
        failed_ = true;
    }

    bool startsNewBlock() const {
        // run has checked atEnd, so the subtraction cannot wrap. The blank is required, which
        // leaves newfont=1 to be read as a word.
        return t_.size() - p_ > 3 && strncasecmp(t_.data() + p_, "new", 3) == 0 && isBlank(at(p_ + 3));
    }

    void statement() {
        const std::string word = lower(name());
        skipBlanks();
        if (word.empty() || at(p_) != '=') {
            skipStatement();
            return;
        }
        ++p_;
        skipBlanks();
        std::string value;
        if (at(p_) == '"' || at(p_) == '\'') {
            if (!quoted(value)) return;
            // Whatever follows the closing quote up to the ';' belongs to no value of ours.
            skipBlanks();
            // A statement such as font="a" b; is dropped whole, not cut down to its quoted part.
            if (!atEnd() && at(p_) != ';') {
                skipStatement();
                return;
            }
        } else {
            const std::size_t start = p_;
            while (!atEnd() && t_[p_] != ';' && t_[p_] != '"' && t_[p_] != '\'' && t_[p_] != '{') ++p_;
            // A quote or brace inside an unquoted value refuses the statement. Otherwise blanks at
            // both ends are dropped, so "color = red ;" gives "red".
            if (!atEnd() && t_[p_] != ';') {
                skipStatement();
                return;
            }
            value.assign(t_.substr(start, p_ - start));
            while (!value.empty() && isBlank(value.back())) value.pop_back();
        }
        // By now p_ is past the value, so a word that is not in the list vanishes without
        // disturbing what follows.
        for (const char* allowed : kWords) {
            if (word == allowed) {
                MarkupStatement s;
                s.word = word;
                s.value = std::move(value);
                out_.push_back(std::move(s));
                return;
            }
        }
    }

    void newBlock() {
        p_ += 3;
        skipBlanks();
        const std::string className = lower(name());
        skipBlanks();
        if (at(p_) != '{') {
            skipStatement();
            return;
        }
        const std::size_t open = p_;
        // The block is consumed before the class name is judged, so the body of an unwanted class
        // is not read as statements. With '{' at 10 and two bytes inside, p_ becomes 14 and the
        // body length is 14 - 10 - 2 = 2.
        skipBlock();
        if (failed_) return;
        if (className != "images" && className != "img") return;
        // The body between the braces.
        std::string_view body = t_.substr(open + 1, p_ - open - 2);
        MarkupPicture picture;
        picture.className = className;
        // A picture without src has an empty source and is refused here as well.
        if (!attributes(body, picture) || !isAllowedPictureSource(picture.src)) return;
        MarkupStatement s;
        s.kind = MarkupStatement::Picture;
        s.picture = std::move(picture);
        out_.push_back(std::move(s));
    }

    // name=value pairs separated by blanks or ';'; a nested block or a broken quote refuses the picture.
    static bool attributes(std::string_view body, MarkupPicture& picture) {
        std::size_t p = 0;
        auto sep = [&] {
            while (p < body.size() && (isBlank(body[p]) || body[p] == ';')) ++p;
        };
        while (true) {
            sep();
            if (p >= body.size()) return true;
            const std::size_t start = p;
            while (p < body.size() && isNameByte(body[p])) ++p;
            const std::string attr = lower(body.substr(start, p - start));
            // The '=' must follow the name at once: src ="a" refuses the whole picture.
            if (attr.empty() || p >= body.size() || body[p] != '=') return false;
            ++p;
            std::string value;
            if (p < body.size() && (body[p] == '"' || body[p] == '\'')) {
                const std::size_t close = body.find(body[p], p + 1);
                if (close == std::string_view::npos) return false;
                value.assign(body.substr(p + 1, close - p - 1));
                p = close + 1;
            } else {
                const std::size_t vstart = p;
                while (p < body.size() && !isBlank(body[p]) && body[p] != ';') {
                    if (body[p] == '{' || body[p] == '}' || body[p] == '"' || body[p] == '\'') return false;
                    ++p;
                }
                value.assign(body.substr(vstart, p - vstart));
            }
            // Other names are read over and ignored; when a name is repeated, the later value
            // replaces the earlier one.
            if (attr == "src") {
                picture.src = value;
            } else if (attr == "pos") {
                const std::size_t comma = value.find(',');
                // "10,20" gives x 10, because atoi stops at the comma, and y 20. Without a comma
                // hasPos stays as it was.
                if (comma != std::string::npos) {
                    picture.hasPos = true;
                    picture.x = std::atoi(value.c_str());
                    picture.y = std::atoi(value.c_str() + comma + 1);
                }
            } else if (attr == "alpha") {
                picture.hasAlpha = true;
                picture.alpha = std::atoi(value.c_str());
            } else if (attr == "bgcolor") {
                picture.bgcolor = value;
            }
        }
    }

    // Only a view, so the caller's text must stay alive until run has returned.
    std::string_view t_;
    std::size_t p_ = 0;
    bool failed_ = false;
    std::vector<MarkupStatement> out_;
};

}  // namespace

std::vector<MarkupStatement> readMarkup(std::string_view text) { return Reader(text).run(); }

bool isAllowedPictureSource(std::string_view src) {
    // A zero byte is refused because code reading the source as a C string would see a shorter
    // name than the one checked here.
    if (src.empty() || src.find('\0') != std::string_view::npos) return false;
    if (src.find("://") != std::string_view::npos || src.find("..") != std::string_view::npos) return false;
    // Catches a scheme without the two slashes, in either case of letters. "RC:/a" passes, as it
    // holds neither "://" nor one of these prefixes.
    for (const char* scheme : {"http:", "https:", "ftp:", "file:"}) {
        const std::size_t n = std::char_traits<char>::length(scheme);
        if (src.size() >= n && strncasecmp(src.data(), scheme, n) == 0) return false;
    }
    return true;
}

}  // namespace richtext
