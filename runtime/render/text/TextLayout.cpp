#include "render/text/TextLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clipboard.h"
#include "platform/gbk.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/Rgb565.h"

namespace {

bool isBreak(unsigned char c) { return c == '\r' || c == '\n'; }

bool isWordSeparator(unsigned char c) { return c == '\n' || c == '\r' || c == ' ' || c == ',' || c == '.' || c == ';' || c == '\t'; }

}  // namespace

// --- measuring ---

int TextLayout::advanceAt(std::size_t i, int& bytes, Measure measure) const {
    const int cw = charWidth();
    const auto c = static_cast<unsigned char>(text[i]);
    bytes = 1;
    if (password) return cw + xspace;
    // A lead byte pairs with the byte after it; one at the very end stands alone.
    if (platform::isGbkLead(c) && i + 1 < text.size()) {
        bytes = 2;
        return 2 * cw + xspace;
    }
    if (c == '\t') return 4 * cw + xspace;
    if (isBreak(c)) return 0;
    if (c < 0x1F) return measure == Measure::Layout ? cw + xspace : 0;
    return cw + xspace;
}

int TextLayout::lineAdvanceTo(const TextLine& line, int index) const {
    const Measure measure = (fixedSize && autoenter) ? Measure::Wrapping : Measure::Layout;
    int width = 0;
    const int stop = std::min(index, line.first + line.count);
    for (int i = line.first; i < stop;) {
        int bytes = 1;
        width += advanceAt(static_cast<std::size_t>(i), bytes, measure);
        i += bytes;
    }
    return width;
}

// The byte boundary of the line nearest to x (x in the caret's coordinates: margins and line offset
// included). atEnd: the boundary is the end of a line that wrapped without a line break.
int TextLayout::indexNearestX(const TextLine& line, int x, bool& atEnd) const {
    const Measure measure = (fixedSize && autoenter) ? Measure::Wrapping : Measure::Layout;
    int end = line.first + line.count;
    bool hasBreak = false;
    while (end > line.first && isBreak(static_cast<unsigned char>(text[static_cast<std::size_t>(end - 1)]))) {
        --end;
        hasBreak = true;
    }
    int position = drawstartx + line.x;
    int best = line.first;
    int bestDistance = std::abs(x - position);
    for (int i = line.first; i < end;) {
        int bytes = 1;
        position += advanceAt(static_cast<std::size_t>(i), bytes, measure);
        i += bytes;
        if (std::abs(x - position) < bestDistance) {
            bestDistance = std::abs(x - position);
            best = std::min(i, end);
        }
    }
    const bool lastLine = line.first + line.count >= static_cast<int>(text.size());
    atEnd = best == end && !hasBreak && !lastLine && end > line.first;
    return best;
}

// --- layout ---

void TextLayout::alignLine(TextLine& line, int avail) const {
    if (halign == 1) line.x = avail / 2 - line.width / 2;
    else if (halign == 2) line.x = avail - line.width;
    else line.x = 0;
    if (line.x < 0) line.x = 0;
}

void TextLayout::sizeHost() {
    if (host == nullptr) return;
    if (!fixedSize) {
        sizing = true;
        host->hostResize(drawstartx + maxLineWidth + 1 + drawendx, yspace + drawendy + drawstarty + 1 + textHeight);
        sizing = false;
        clientW = host->hostClientWidth();
        clientH = host->hostClientHeight();
    } else if (autoheight) {
        sizing = true;
        host->hostResize(host->hostClientWidth(), yspace + drawendy + drawstarty + textHeight);
        sizing = false;
        clientH = host->hostClientHeight();
    }
}

void TextLayout::layout() {
    lines.clear();
    // The element's client area as it is now: edits may come before the first paint.
    if (host != nullptr) {
        clientW = host->hostClientWidth();
        clientH = host->hostClientHeight();
    }
    const int avail = clientW - drawstartx - drawendx;
    const int height = font.height;
    if (cutToMax && maxsize > 0 && text.size() > static_cast<std::size_t>(maxsize)) {
        const std::size_t size = text.size();
        const std::size_t keep = static_cast<std::size_t>(maxsize);
        // Character boundaries from the start: a cut never leaves half a two-byte character.
        if (delfirst) {
            std::size_t start = size - keep;
            for (std::size_t i = 0; i < start;) {
                const std::size_t next = i + ((platform::isGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < size) ? 2 : 1);
                if (next > start) {
                    start = next;
                    break;
                }
                i = next;
            }
            text.erase(0, start);
            caretIndex = std::max(0, caretIndex - static_cast<int>(start));
        } else {
            std::size_t cut = 0;
            while (cut < keep) {
                const std::size_t next = cut + ((platform::isGbkLead(static_cast<unsigned char>(text[cut])) && cut + 1 < size) ? 2 : 1);
                if (next > keep) break;
                cut = next;
            }
            text.resize(cut);
        }
        caretIndex = std::min(caretIndex, static_cast<int>(text.size()));
        selAnchor = std::min(selAnchor, static_cast<int>(text.size()));
        selMoving = std::min(selMoving, static_cast<int>(text.size()));
    }
    if (text.empty()) {
        TextLine line;
        alignLine(line, avail);
        if (valign == 1) line.y = clientH / 2 - height / 2;
        else if (valign == 2) line.y = clientH - height;
        if (line.y < 0) line.y = 0;
        lines.push_back(line);
        maxLineWidth = 0;
        textHeight = height;
        lineCount = 1;
        sizeHost();
        return;
    }
    const bool wrap = fixedSize && autoenter;
    const Measure measure = wrap ? Measure::Wrapping : Measure::Layout;
    const std::size_t size = text.size();
    TextLine line;
    maxLineWidth = 0;
    auto closeLine = [&](std::size_t endByte) {
        line.count = static_cast<int>(endByte) - line.first;
        alignLine(line, avail);
        line.y = static_cast<int>(lines.size()) * (height + yspace);
        maxLineWidth = std::max(maxLineWidth, line.width);
        lines.push_back(line);
        line = TextLine{};
        line.first = static_cast<int>(endByte);
    };
    for (std::size_t i = 0; i < size;) {
        int bytes = 1;
        const int advance = advanceAt(i, bytes, measure);
        const auto c = static_cast<unsigned char>(text[i]);
        // A character that would pass the available width starts the next line, unless it would be the
        // line's only one: a width below one character still shows one character per line.
        if (wrap && c != '\n' && line.width + advance > avail && static_cast<int>(i) > line.first) closeLine(i);
        line.width += advance;
        i += static_cast<std::size_t>(bytes);
        if (c == '\n') closeLine(i);
    }
    // The last line; after a final line break it is the empty line the caret goes to.
    if (line.first < static_cast<int>(size) || text.back() == '\n') closeLine(size);
    lineCount = static_cast<int>(lines.size());
    textHeight = lines.back().y + height;
    int shift = 0;
    if (valign == 1) shift = clientH / 2 - textHeight / 2;
    else if (valign == 2) shift = clientH - textHeight;
    if (shift > 0)
        for (TextLine& l : lines) l.y += shift;
    sizeHost();
}

int TextLayout::lineOfIndex(int index) const {
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const TextLine& l = lines[n];
        if (index >= l.first && index < l.first + l.count) return static_cast<int>(n);
    }
    return lines.empty() ? 0 : static_cast<int>(lines.size()) - 1;
}

void TextLayout::placeCaret() {
    caretX = drawstartx;
    caretY = drawstarty;
    caretH = font.height;
    caretDirty = false;
    if (lines.empty()) layout();
    caretIndex = std::clamp(caretIndex, 0, static_cast<int>(text.size()));
    if (text.empty()) {
        caretLine = 0;
        caretX += lines[0].x;
        caretY += lines[0].y;
    } else {
        const int lookup = (caretAtEnd && caretIndex > 0) ? caretIndex - 1 : caretIndex;
        caretLine = lineOfIndex(lookup);
        // An index at the end of a line ending in a break belongs to the next (empty) line.
        const TextLine& line = lines[static_cast<std::size_t>(caretLine)];
        caretY += line.y;
        caretX += line.x + lineAdvanceTo(line, caretIndex);
    }
    if (viewX + caretX < drawstartx) viewX = drawstartx - caretX;
    if (viewX + caretX > clientW - drawendx - 2) viewX = clientW - drawendx - caretX - 2;
    if (viewX > 0) viewX = 0;
    if (lines.size() >= 2) {
        if (viewY + caretY < drawstarty) viewY = drawstarty - caretY;
        if (viewY + caretY + font.height > clientH) viewY = clientH - caretY - font.height;
        if (viewY > 0) viewY = 0;
    } else {
        viewY = 0;
    }
    if (host != nullptr) host->hostPlaceCaret(viewX + caretX, viewY + caretY, caretW, caretH);
}

// --- text ---

bool TextLayout::IsNumber(const char* s) {
    if (s == nullptr) return false;
    if (*s == '-') ++s;
    bool point = false;
    for (; *s; ++s) {
        if (*s == '.') {
            if (point) return false;
            point = true;
        } else if (*s < '0' || *s > '9') {
            return false;
        }
    }
    return true;
}

void TextLayout::afterEdit() {
    caretAtEnd = false;
    layout();
    placeCaret();
    wantedX = caretX;
    selMoving = selAnchor = caretIndex;
}

void TextLayout::setText(const char* s) {
    const char* value = s ? s : "";
    if (text == value) return;
    text = value;
    caretAtEnd = false;
    selAnchor = std::min(selAnchor, static_cast<int>(text.size()));
    selMoving = std::min(selMoving, static_cast<int>(text.size()));
    if (host != nullptr) {
        clientW = host->hostClientWidth();
        clientH = host->hostClientHeight();
    }
    viewX = viewY = 0;
    layout();
    placeCaret();
}

void TextLayout::appendText(const char* s) {
    if (s == nullptr) return;
    text += s;
    caretIndex = static_cast<int>(text.size());
    caretAtEnd = true;
    relayout = true;
    layout();
    placeCaret();
}

void TextLayout::insertText(bool fromPaste, const char* s) {
    if (s == nullptr || !editable || readonly || (fromPaste && !focused)) return;
    deleteSelection();
    caretIndex = std::clamp(caretIndex, 0, static_cast<int>(text.size()));
    std::string result = text;
    result.insert(static_cast<std::size_t>(caretIndex), s);
    if (onlynumber && !IsNumber(result.c_str())) {
        layout();
        placeCaret();
        return;
    }
    text = std::move(result);
    caretIndex += static_cast<int>(std::strlen(s));
    afterEdit();
}

bool TextLayout::fitsMaxsize(int code) const {
    const std::size_t selected = static_cast<std::size_t>(selectionEnd() - selectionStart());
    const std::size_t kept = text.size() - std::min(selected, text.size());
    const std::size_t length = kept + (code > 255 ? 2 : 1);
    // Compared unsigned: a negative maximum allows any length.
    return length <= static_cast<std::size_t>(static_cast<unsigned>(maxsize));
}

void TextLayout::typeChar(int code) {
    if (!canEdit()) return;
    const bool enter = code == 13 || code == 10;
    if (enter && !canenter) return;
    std::string typed;
    if (enter) {
        if (onlynumber) return;
        typed = "\r\n";
    } else if (code > 255) {
        typed.push_back(static_cast<char>(code & 0xFF));
        typed.push_back(static_cast<char>((code >> 8) & 0xFF));
    } else {
        typed.push_back(static_cast<char>(code));
    }
    if (!fitsMaxsize(code > 255 || enter ? 0x100 : code)) return;
    const int start = std::clamp(selectionStart(), 0, static_cast<int>(text.size()));
    const int stop = std::clamp(selectionEnd(), start, static_cast<int>(text.size()));
    std::string result = text;
    result.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start));
    const int at = start != stop ? start : std::clamp(caretIndex, 0, static_cast<int>(result.size()));
    result.insert(static_cast<std::size_t>(at), typed);
    // A number-only field checks the text that would result.
    if (onlynumber && !IsNumber(result.c_str())) return;
    text = std::move(result);
    caretIndex = at + static_cast<int>(typed.size());
    afterEdit();
}

bool TextLayout::deleteSelection() {
    const int start = selectionStart();
    const int stop = selectionEnd();
    if (start == stop || start < 0 || stop > static_cast<int>(text.size())) return false;
    text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start));
    caretIndex = selMoving = selAnchor = start;
    afterEdit();
    return true;
}

void TextLayout::deleteForward() {
    if (!canEdit() || deleteSelection() || text.empty()) return;
    const int at = caretIndex;
    if (at < 0 || at >= static_cast<int>(text.size())) return;
    const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(at)]);
    int n = 1;
    if (at + 1 < static_cast<int>(text.size()) && (platform::isGbkLead(c) || (c == '\r' && text[static_cast<std::size_t>(at) + 1] == '\n')))
        n = 2;
    selAnchor = at;
    selMoving = at + n;
    deleteSelection();
}

// The start of the character that ends at index: two-byte characters and "\r\n" count whole. Scans
// from the start of the line, where a character boundary is certain ('\n' is never a trail byte).
static int previousBoundary(const std::string& text, int index) {
    if (index <= 0) return 0;
    if (index >= 2 && text[static_cast<std::size_t>(index) - 1] == '\n' && text[static_cast<std::size_t>(index) - 2] == '\r')
        return index - 2;
    int i = index - 1;
    while (i > 0 && text[static_cast<std::size_t>(i) - 1] != '\n') --i;
    int last = i;
    while (i < index) {
        last = i;
        i += (platform::isGbkLead(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])) &&
              i + 1 < static_cast<int>(text.size()))
                 ? 2
                 : 1;
    }
    return last;
}

static int nextBoundary(const std::string& text, int index) {
    const int size = static_cast<int>(text.size());
    if (index >= size) return size;
    const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(index)]);
    if (index + 1 < size && (platform::isGbkLead(c) || (c == '\r' && text[static_cast<std::size_t>(index) + 1] == '\n')))
        return index + 2;
    return index + 1;
}

void TextLayout::deleteBackward() {
    if (!canEdit() || deleteSelection()) return;
    const int from = std::min(caretIndex, static_cast<int>(text.size()));
    if (from <= 0) return;
    selAnchor = previousBoundary(text, from);
    selMoving = from;
    deleteSelection();
}

// --- caret movement ---

void TextLayout::moveCaretTo(int index, bool shift, bool keepWantedX) {
    caretIndex = std::clamp(index, 0, static_cast<int>(text.size()));
    selMoving = caretIndex;
    if (!shift) selAnchor = caretIndex;
    caretDirty = true;
    placeCaret();
    if (!keepWantedX) wantedX = caretX;
}

int TextLayout::wordStart(int index) const {
    int i = std::min(index, static_cast<int>(text.size())) - 2;
    while (i >= 0 && !isWordSeparator(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]))) --i;
    return std::max(0, i + 1);
}

int TextLayout::wordEnd(int index) const {
    const int size = static_cast<int>(text.size());
    int i = std::min(index + 1, size);
    while (i < size && !isWordSeparator(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]))) ++i;
    return i;
}

void TextLayout::home(bool ctrl, bool shift) {
    if (!editable) return;
    if (caretDirty) placeCaret();
    caretAtEnd = false;
    moveCaretTo(ctrl ? 0 : lines[static_cast<std::size_t>(caretLine)].first, shift);
}

void TextLayout::end(bool ctrl, bool shift) {
    if (!editable) return;
    if (caretDirty) placeCaret();
    if (ctrl) {
        caretAtEnd = false;
        moveCaretTo(static_cast<int>(text.size()), shift);
        return;
    }
    const TextLine& line = lines[static_cast<std::size_t>(caretLine)];
    bool atEnd = false;
    const int index = indexNearestX(line, 1 << 30, atEnd);
    caretAtEnd = atEnd;
    caretIndex = index;
    selMoving = index;
    if (!shift) selAnchor = index;
    placeCaret();
    wantedX = caretX;
}

void TextLayout::left(bool ctrl, bool shift) {
    if (!editable) return;
    caretAtEnd = false;
    if (ctrl) {
        moveCaretTo(wordStart(caretIndex), shift);
    } else if (!shift && selMoving != selAnchor) {
        moveCaretTo(selectionStart(), false);
    } else {
        moveCaretTo(previousBoundary(text, std::min(caretIndex, static_cast<int>(text.size()))), shift);
    }
}

void TextLayout::right(bool ctrl, bool shift) {
    if (!editable) return;
    caretAtEnd = false;
    if (ctrl) {
        moveCaretTo(wordEnd(caretIndex), shift);
    } else if (!shift && selMoving != selAnchor) {
        moveCaretTo(selectionEnd(), false);
    } else {
        moveCaretTo(nextBoundary(text, caretIndex), shift);
    }
}

void TextLayout::up(bool ctrl, bool shift) {
    if (!editable) return;
    if (caretDirty) placeCaret();
    const int step = font.height + yspace;
    if (ctrl && viewY < 0) viewY = std::min(0, viewY + step);
    if (caretLine <= 0) return;
    bool atEnd = false;
    const int index = indexNearestX(lines[static_cast<std::size_t>(caretLine) - 1], wantedX, atEnd);
    caretAtEnd = atEnd;
    moveCaretTo(index, shift, true);
}

void TextLayout::down(bool ctrl, bool shift) {
    if (!editable) return;
    if (caretDirty) placeCaret();
    const int step = font.height + yspace;
    const int lowest = std::min(0, clientH - drawendy - textHeight);
    if (ctrl && viewY > lowest) viewY = std::max(lowest, viewY - step);
    if (caretLine + 1 >= static_cast<int>(lines.size())) return;
    bool atEnd = false;
    const int index = indexNearestX(lines[static_cast<std::size_t>(caretLine) + 1], wantedX, atEnd);
    caretAtEnd = atEnd;
    moveCaretTo(index, shift, true);
}

void TextLayout::pageUp(bool shift) {
    if (!focused || !fixedSize || !editable || textHeight < clientH) return;
    if (caretDirty) placeCaret();
    const int step = font.height + yspace;
    const int page = step > 0 ? (clientH - drawstarty - drawendy) / step : 0;
    if (page <= 0) return;
    viewY = std::min(0, viewY + page * step);
    const int line = std::max(0, caretLine - page);
    bool atEnd = false;
    const int index = indexNearestX(lines[static_cast<std::size_t>(line)], wantedX, atEnd);
    caretAtEnd = atEnd;
    moveCaretTo(index, shift, true);
}

void TextLayout::pageDown(bool shift) {
    if (!focused || !fixedSize || !editable || textHeight < clientH) return;
    if (caretDirty) placeCaret();
    const int step = font.height + yspace;
    const int page = step > 0 ? (clientH - drawstarty - drawendy) / step : 0;
    if (page <= 0) return;
    viewY = std::max(clientH - drawendy - textHeight, viewY - page * step);
    const int line = std::min(static_cast<int>(lines.size()) - 1, caretLine + page);
    bool atEnd = false;
    const int index = indexNearestX(lines[static_cast<std::size_t>(line)], wantedX, atEnd);
    caretAtEnd = atEnd;
    moveCaretTo(index, shift, true);
}

void TextLayout::selectAll() {
    selMoving = 0;
    selAnchor = caretIndex = static_cast<int>(text.size());
    caretAtEnd = false;
    caretDirty = true;
}

// --- clipboard ---

void TextLayout::copy() {
    if (!focused || selMoving == selAnchor) return;
    const int start = std::clamp(selectionStart(), 0, static_cast<int>(text.size()));
    const int stop = std::clamp(selectionEnd(), start, static_cast<int>(text.size()));
    // A password is never copied: the same number of asterisks goes instead.
    const std::string selected = password ? std::string(static_cast<std::size_t>(stop - start), '*')
                                          : text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(stop - start));
    if (!platform::setClipboardText(selected)) std::fprintf(stderr, "clipboard: the selection has no Unicode form; not copied\n");
}

void TextLayout::cut() {
    if (!canEdit()) return;
    copy();
    deleteSelection();
}

void TextLayout::paste() {
    if (!focused || !editable || readonly) return;
    std::string gbk;
    switch (platform::getClipboardText(gbk)) {
        case platform::ClipboardRead::Text: insertText(true, gbk.c_str()); break;
        case platform::ClipboardRead::NotConvertible:
            std::fprintf(stderr, "clipboard: the text has characters without a GBK form; not pasted\n");
            break;
        case platform::ClipboardRead::Empty: break;
    }
}

// --- mouse ---

void TextLayout::caretToPoint(int x, int y, bool rememberX) {
    if (lines.empty()) layout();
    const int band = font.height + yspace;
    std::size_t chosen = lines.size() - 1;
    if (y < lines.front().y + drawstarty + viewY) {
        chosen = 0;
    } else {
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const int top = lines[n].y + drawstarty + viewY;
            if (y >= top && y < top + band) {
                chosen = n;
                break;
            }
        }
    }
    bool atEnd = false;
    caretIndex = indexNearestX(lines[chosen], x - viewX, atEnd);
    caretAtEnd = atEnd;
    selMoving = selAnchor = caretIndex;
    placeCaret();
    if (rememberX) wantedX = caretX;
}

void TextLayout::dragTo(int x, int y) {
    const int anchor = selAnchor;
    caretToPoint(x, y, true);
    selAnchor = anchor;
    selMoving = caretIndex;
}

void TextLayout::selectWordAt(int x, int y) {
    caretToPoint(x, y, true);
    int start = caretIndex;
    while (start > 0 && !isWordSeparator(static_cast<unsigned char>(text[static_cast<std::size_t>(start) - 1]))) --start;
    int stop = caretIndex;
    while (stop < static_cast<int>(text.size()) && !isWordSeparator(static_cast<unsigned char>(text[static_cast<std::size_t>(stop)]))) ++stop;
    selAnchor = start;
    selMoving = caretIndex = stop;
    caretDirty = true;
}

void TextLayout::wheel(int count) {
    if (lineCount <= 1) return;
    const int lowest = std::min(0, clientH - drawendy - drawstarty - textHeight);
    viewY = std::clamp(viewY + count * (font.height + yspace), lowest, 0);
    caretDirty = true;
}

// --- painting ---

void TextLayout::paint(Graphics* g) {
    if (g == nullptr) return;
    if (host != nullptr && (relayout || clientW != host->hostClientWidth() || clientH != host->hostClientHeight())) {
        clientW = host->hostClientWidth();
        clientH = host->hostClientHeight();
        layout();
        placeCaret();
        wantedX = caretX;
        relayout = false;
    }
    if (focused && caretDirty) placeCaret();
    if (lines.empty()) return;
    const int cw = charWidth();
    const int height = font.height;
    const int start = selectionStart();
    const int stop = selectionEnd();
    const bool edit = host != nullptr && host->hostIsEdit();
    if (start != stop) {
        const int colour = (edit && !focused) ? lostFocusSelColour : selBkColour;
        const int alpha = noalpha || host == nullptr ? 0 : host->hostAlpha();
        for (const TextLine& line : lines) {
            const int from = std::max(start, line.first);
            const int to = std::min(stop, line.first + line.count);
            if (from >= to) continue;
            const int x0 = lineAdvanceTo(line, from);
            const int x1 = lineAdvanceTo(line, to);
            if (x1 <= x0) continue;
            g->fillRect(viewX + drawstartx + line.x + x0, viewY + drawstarty + line.y, x1 - x0, height + yspace, colour,
                        alpha);
        }
    }
    // Selected text may have a border of its own: the font changes only where the selection begins or ends.
    bool outlinedSelection = false;
    auto applyFont = [&](bool selectedText) {
        outlinedSelection = selectedText;
        g->font(cw, height, font.weight, font.italic, font.underline, font.face.c_str(),
                selectedText ? selBorder : font.border, -1, font.grayType > 0 ? 1 : 0);
    };
    applyFont(false);
    const int normal = rgb565::fromColorRef(static_cast<COLORREF>(host != nullptr ? host->hostColour() : font.colour));
    const int selected = selColour >= 0 ? rgb565::fromColorRef(static_cast<COLORREF>(selColour)) : normal;
    const Measure measure = (fixedSize && autoenter) ? Measure::Wrapping : Measure::Layout;
    for (const TextLine& line : lines) {
        const int y = viewY + drawstarty + line.y;
        if (y + height < 0 || y > clientH + height) continue;  // lines outside the view are not drawn
        int x = viewX + drawstartx + line.x;
        for (int i = line.first; i < line.first + line.count;) {
            int bytes = 1;
            const int advance = advanceAt(static_cast<std::size_t>(i), bytes, measure);
            const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
            if (x > clientW + cw) break;
            if (x + 2 * cw >= 0 && !isBreak(c) && c != '\t' && c >= 0x1F) {
                char one[3] = {password ? '*' : static_cast<char>(c), bytes == 2 && !password ? text[static_cast<std::size_t>(i) + 1] : '\0', '\0'};
                const bool inSelection = i >= start && i < stop;
                if (selBorder >= 0 && inSelection != outlinedSelection) applyFont(inSelection);
                g->drawWord(one, x, y, inSelection ? selected : normal, 0);
            }
            x += advance;
            i += bytes;
        }
    }
}
