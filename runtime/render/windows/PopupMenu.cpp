/*
 * Flattens a menu tree into rows, stacks them from top to bottom and runs a nested message loop
 * until an entry is picked or the list closes. run owns the rows, the window and the hover index,
 * and repaints the whole list through draw when the hover changes. Loss of focus can reach the
 * loop in two ways: as a message it reads itself, or as a sent one that menuProcedure notes
 * through the thread's g_lostFocus pointer.
 */
#include "render/windows/PopupMenu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"

namespace popupmenu {
namespace {

constexpr int kRowHeight = 20;
constexpr int kSeparatorHeight = 7;
constexpr int kCharWidth = 7;
constexpr int kTextHeight = 12;
constexpr int kIndent = 12;
constexpr int kMargin = 8;
constexpr int kBackground = 0xF0F0F0;
constexpr int kHoverFill = 0xC07030;  // COLORREF: a blue band
constexpr int kText = 0x000000;
constexpr int kGreyText = 0x909090;

struct Row {
    UINT id = 0;
    std::string text;
    bool enabled = false;
    bool separator = false;
    int indent = 0;
    int top = 0;
    int height = 0;
};

// Walks depth first, so a submenu's rows land straight after their label. The limit ends the
// recursion for a menu that contains itself: depths 0 to 8 are listed, deeper ones dropped.
void collect(HMENU menu, std::vector<Row>& rows, int depth) {
    if (depth > 8) return;
    for (const platform::MenuEntry& entry : platform::menuEntries(menu)) {
        Row row;
        row.indent = depth * kIndent;
        if (entry.flags & platform::MF_SEPARATOR) {
            row.separator = true;
            rows.push_back(row);
            continue;
        }
        row.text = entry.text;
        // A label keeps id 0 and enabled false, so it can't be picked; draw still gives it the
        // normal text colour because it greys only rows with a nonzero id.
        if (entry.flags & platform::MF_POPUP) {
            rows.push_back(row);
            collect(entry.submenu, rows, depth + 1);
            continue;
        }
        row.id = entry.id;
        // Id 0 can't be chosen, since run returns 0 for no choice.
        row.enabled = entry.id != 0 && !(entry.flags & (platform::MF_GRAYED | platform::MF_DISABLED));
        rows.push_back(row);
    }
}

int rowAt(const std::vector<Row>& rows, int y) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The lower bound is inside and the upper one outside, so touching rows never both match;
        // the border lines give -1.
        if (y >= rows[i].top && y < rows[i].top + rows[i].height) return static_cast<int>(i);
    }
    return -1;
}

void draw(HWND window, const std::vector<Row>& rows, int hover, int width, int height) {
    Graphics graphics(window);
    graphics.fillRect(0, 0, width, height, kBackground, 0);
    graphics.font(0, kTextHeight, -1, 0, 0, "宋体", -1, -1, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row.separator) {
            graphics.line(4, row.top + 3, width - 5, row.top + 3, kGreyText, 0);
            continue;
        }
        if (static_cast<int>(i) == hover) graphics.fillRect(1, row.top, width - 2, row.height, kHoverFill, 0);
        const int colour = !row.enabled && row.id != 0 ? kGreyText : (static_cast<int>(i) == hover ? 0xFFFFFF : kText);
        graphics.drawString(row.text.c_str(), kMargin + row.indent, row.top + (row.height - kTextHeight) / 2, kCharWidth,
                            kTextHeight, colour);
    }
    graphics.box(0, 0, width, height, kGreyText, 0);
    graphics.flipToScreen(0);
}

// Set while a list is open on this thread: losing the focus (a message sent, not posted) closes it.
thread_local bool* g_lostFocus = nullptr;

LRESULT menuProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KILLFOCUS && g_lostFocus) *g_lostFocus = true;
    return platform::defWindowProc(window, message, wParam, lParam);
}

}  // namespace

UINT run(HMENU menu, int x, int y) {
    std::vector<Row> rows;
    collect(menu, rows, 0);
    if (rows.empty()) return 0;
    int width = 0;
    // Starts at 1 to leave room for the top border line; the bottom one is added after the loop.
    // An entry followed by a separator gets tops 1 and 21 and a total height of 1 + 20 + 7 + 1 =
    // 29.
    int height = 1;
    for (Row& row : rows) {
        row.top = height;
        row.height = row.separator ? kSeparatorHeight : kRowHeight;
        height += row.height;
        // size() counts bytes, so a multibyte character reserves more than one kCharWidth.
        width = std::max(width, row.indent + static_cast<int>(row.text.size()) * kCharWidth);
    }
    width += 2 * kMargin;
    height += 1;
    platform::registerWindowClass(kWindowClass, menuProcedure, platform::loadCursor(platform::SystemCursor::Arrow));
    // No caption bits: the list has no frame of its own.
    HWND window = platform::createWindow(platform::WS_EX_TOPMOST, kWindowClass, "", platform::WS_VISIBLE, x, y, width,
                                         height, nullptr);
    if (!window) return 0;
    int hover = -1;
    draw(window, rows, hover, width, height);
    UINT chosen = 0;
    bool open = true;
    bool lostFocus = false;
    // A message dispatched below may open another list on this thread. Saving the outer pointer
    // lets the inner run give it back when it ends.
    bool* const outerFlag = g_lostFocus;
    g_lostFocus = &lostFocus;
    // A termination request closes the list as a press elsewhere does, so the program can end.
    while (open && !lostFocus && platform::isWindow(window) && platform::stopSignal() == 0) {
        platform::waitMessage(100);
        MSG message;
        while (open && platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) {
            if (message.hwnd != window) {
                // A press anywhere else closes the list, as it does on the system; everything else runs.
                const bool press = message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN;
                if (press) {
                    // The press is used up here and not dispatched, so the window under it doesn't
                    // get the click.
                    open = false;
                } else {
                    platform::dispatchMessage(&message);
                }
                continue;
            }
            // The cast to 16 bits keeps the sign: a y of 0xFFFF is -1, just above the window, and
            // not 65535.
            const int mouseY = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(message.lParam)));
            if (message.message == WM_MOUSEMOVE) {
                const int under = rowAt(rows, mouseY);
                if (under != hover) {
                    hover = under;
                    draw(window, rows, hover, width, height);
                }
            } else if (message.message == WM_LBUTTONUP) {
                const int under = rowAt(rows, mouseY);
                // A release on a separator, a label or a greyed entry leaves the list open.
                if (under >= 0 && rows[static_cast<std::size_t>(under)].enabled) {
                    chosen = rows[static_cast<std::size_t>(under)].id;
                    open = false;
                }
            } else if ((message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) ||
                       message.message == WM_KILLFOCUS || message.message == WM_CLOSE) {
                open = false;
            } else {
                platform::dispatchMessage(&message);
            }
        }
    }
    // The pointer must not outlive lostFocus, a local of this call, and is put back before
    // destroying the window can send another WM_KILLFOCUS.
    g_lostFocus = outerFlag;
    if (platform::isWindow(window)) platform::destroyWindow(window);
    return chosen;
}

void installDrawing() {
    if (!platform::isHeadless()) platform::setMenuDriver(run);
}

}  // namespace popupmenu
