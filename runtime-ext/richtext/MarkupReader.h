#pragma once
// The reader of rich-text markup. Markup reaches an element from chat peers and from the clipboard,
// which any process may fill, so it is read, never run: only the statements rich text itself writes
// are kept (word=value; with the words below, and new blocks of pictures with a local source); every
// other statement is skipped, nothing is called, and '$' is never expanded.
#include <string>
#include <string_view>
#include <vector>

namespace richtext {

struct MarkupPicture {
    std::string className;  // "images" or "img"
    std::string src;
    bool hasPos = false;
    int x = 0;
    int y = 0;
    bool hasAlpha = false;
    int alpha = 0;
    std::string bgcolor;  // empty: not given
};

struct MarkupStatement {
    enum Kind { Word, Picture } kind = Word;
    std::string word;  // lower case: appstr, font, txtunderline, italic, graytype, txtborder, color, bold
    std::string value;
    MarkupPicture picture;
};

// The statements of text that rich text accepts, in order.
std::vector<MarkupStatement> readMarkup(std::string_view text);

// A picture source markup may name: a local file, an "RC:/" resource or a pack name; never an address
// with a scheme ("http://"), nor a path that climbs ("..").
bool isAllowedPictureSource(std::string_view src);

}  // namespace richtext
