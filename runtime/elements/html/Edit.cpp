// Edit mode of documents (the caret editor WebEdit) and the developer menu's commands.
#include <string>
#include <vector>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/script/ScriptOrigin.h"
#include "core/script/Zml.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "elements/html/HtmlElements.h"
#include "platform/gbk.h"
#include "platform/menu.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/textruns/CharClass.h"
#include "render/windows/Window.h"

namespace {

// The blink state all editors share.
int g_blinkCounter = 0;
std::int64_t g_lastBlink = 0;

// The document whose developer menu was opened last; compared, never followed, and forgotten when the
// document goes (a later document at the same address must not take its command).
const TypeSet2* g_menuTarget = nullptr;

constexpr int kVkControl = 0x11;
constexpr UINT kWmCommand = 0x111;

// The page's markup: the nearest document root (the element itself when there is none) writes itself
// and its subtree into text.
void collectMarkup(TypeSet2* element, String& text) {
    static const int htmlCode = System::hascord("html");
    Item* root = element->getThisClassInTop(htmlCode);
    if (!root) root = element;
    // lParam 1: each element writes its children inside its own tag.
    Event save(Event::EVENT_SAVEXML, reinterpret_cast<std::intptr_t>(&text), 1);
    root->outEvent(&save, false, false);
}

// Menu 1015: one popup of the page commands; the entries the runtime does not serve are greyed.
struct MenuLine {
    unsigned id;  // 0: a separator
    const char* text;
    bool greyed;
};
constexpr MenuLine kDeveloperMenu[] = {
    {32782, "设置为背景", true},      {32771, "设置为桌面项", true},   {0, nullptr, false},
    {32792, "编辑", false},           {32772, "全选", true},           {32773, "粘贴", true},
    {0, nullptr, false},              {32774, "创建快捷方式", true},   {32775, "添加到收藏夹", true},
    {0, nullptr, false},              {32791, "查看内部html代码", false}, {32793, "查看内部zml代码", false},
    {32776, "察看源文件", false},     {0, nullptr, false},             {32790, "关于浏览器", true},
    {32778, "qel2 页面", true},
};

// The menu bar of menu 1015 with its one popup.
HMENU loadDeveloperMenu() {
    HMENU bar = platform::createPopupMenu();
    HMENU popup = platform::createPopupMenu();
    UINT position = 0;
    for (const MenuLine& line : kDeveloperMenu) {
        const UINT flags = line.id == 0 ? platform::MF_SEPARATOR
                                        : (line.greyed ? platform::MF_STRING | platform::MF_GRAYED : platform::MF_STRING);
        platform::insertMenu(popup, position++, platform::MF_BYPOSITION | flags, line.id, line.text);
    }
    platform::insertMenu(bar, 0, platform::MF_BYPOSITION | platform::MF_POPUP, reinterpret_cast<std::uintptr_t>(popup),
                         "");
    return bar;
}

std::string sourceLine(TypeSet2* element) {
    const std::string* file = element->getCreateFile();
    return file ? "源文件:" + *file : std::string();
}

}  // namespace

// --- WebEdit ---

Item* WebEdit::caret() {
    Window* window = owner_->getWindow();
    return window ? window->getConnectCursorItem() : nullptr;
}

void WebEdit::setCaret(Item* item) {
    if (Window* window = owner_->getWindow()) window->setConnectCursorItem(item);
}

bool WebEdit::paintMyCursor(Item* item, Graphics* graphics) {
    if (!item) return false;
    if (!graphics) {
        const std::int64_t now = System::currentTimeMillis();
        if (now - g_lastBlink <= blinkPeriod_) return false;
        ++g_blinkCounter;
        g_lastBlink = now;
        item->repaint();
        return true;
    }
    if (g_blinkCounter % 3 == 0) return false;
    graphics->fillRect(item->getX(), item->getY() + 1, 2, item->getHeight() - 1, Item2D::toColor565(caretColour_), 0);
    return true;
}

bool WebEdit::OnMouseDownL(MouseEvent*, int x, int y) {
    if (Item* hit = owner_->findPointItem(x, y)) {
        startX_ = x;
        startY_ = y;
        endX_ = x + 100;
        endY_ = y + 100;
        setCaret(hit);
    }
    owner_->setFocus(true);
    return true;
}

bool WebEdit::OnMouseMove(MouseEvent*, int x, int y) {
    if (MouseEvent::LBISDOWN()) {
        endX_ = x;
        endY_ = y;
        owner_->repaint();
    }
    return true;
}

bool WebEdit::OnMouseUpL(MouseEvent*, int x, int y) {
    if (Item* hit = owner_->findPointItem(x, y)) setCaret(hit);
    return true;
}

// The drag rectangle is recorded, not drawn.
void WebEdit::paintChild(Graphics*) {}

bool WebEdit::OnKeyDown(int key) {
    if (key == 8 || key == 46) {
        Item* at = caret();
        Item* parent = at ? at->getParent() : nullptr;
        if (!parent || parent == at || !parent->getChild()) return true;
        // Backspace removes the element before the caret, Delete the caret's own element. The list
        // gives the removed element to its caller, which frees it once the caret has left it.
        Child* children = parent->getChild();
        int index = children->indexOf(at) + (key == 8 ? -1 : 0);
        Item* removed = index < 0 ? nullptr
                                  : (key == 8 ? children->findActiveItemAgo(index) : children->findActiveItemAfter(index));
        Item* next = children->remove(at, key == 8 ? -1 : 0);
        setCaret(next);
        if (removed && children->indexOf(removed) < 0) delete removed;
        return false;
    }
    if (key == 37) moveCursor(-1, 0);
    if (key == 39) moveCursor(1, 0);
    return false;
}

bool WebEdit::OnKeyChar(int ch) {
    if (ch == 8) return true;
    Item* at = caret();
    Item* parent = at ? at->getParent() : nullptr;
    if (!parent || parent == at) return true;
    const unsigned char lead = static_cast<unsigned char>(ch & 0xFF);
    std::string text(1, static_cast<char>(lead));
    if (platform::isGbkLead(lead) && ((ch >> 8) & 0xFF) != 0) text += static_cast<char>((ch >> 8) & 0xFF);
    auto* character = new CharClass();
    character->setSrc(text.c_str());
    character->setParent(parent, at);
    return true;
}

Item* WebEdit::moveCursor(int dx, int) {
    if (dx == 0) return nullptr;
    Item* at = caret();
    Item* parent = at ? at->getParent() : nullptr;
    Child* children = parent && parent != at ? parent->getChild() : nullptr;
    if (!children) return nullptr;
    int index = children->indexOf(at);
    if (index < 0) return nullptr;
    index += dx > 0 ? 1 : -1;
    if (index < 0 || index >= children->size()) return nullptr;
    Item* next = dx > 0 ? children->findActiveItemAfter(index) : children->findActiveItemAgo(index);
    if (next) setCaret(next);
    return next;
}

// --- The developer menu ---

void TypeSet2::forgetMenuTarget(const TypeSet2* element) {
    if (g_menuTarget == element) g_menuTarget = nullptr;
}

bool TypeSet2::OnMouseUpR(MouseEvent*, int, int) {
    if (platform::getAsyncKeyState(kVkControl) >= 0) return false;
    g_menuTarget = this;
    HMENU menu = loadDeveloperMenu();
    const std::vector<platform::MenuEntry> entries = platform::menuEntries(menu);
    HMENU popup = entries.empty() ? nullptr : entries[0].submenu;
    if (!popup) {
        alert("nommenu 2");
    } else {
        POINT cursor{0, 0};
        platform::getCursorPos(&cursor);
        Window* window = getWindow();
        // The choice comes back to the window as WM_COMMAND (OnAcceptWndMsg).
        platform::trackPopupMenu(popup, 0, cursor.x, cursor.y, window ? window->getHWnd() : nullptr);
    }
    platform::destroyMenu(menu);
    return true;
}

bool TypeSet2::OnAcceptWndMsg(UINT msg, WPARAM wParam, LPARAM) {
    if (msg != kWmCommand || g_menuTarget != this) return false;
    const int command = static_cast<int>(wParam & 0xFFFF);
    if (command == 32792) {
        enableEdit(edit_ == nullptr);
        return true;
    }
    if (command == 32776) {
        // Only a page of this computer is shown; an address of the network has no local source.
        const std::string* file = getCreateFile();
        if (file && !file->empty() && !script::isNetworkAddress(file->c_str())) platform::openFile(*file);
        return true;
    }
    if (command == 32791 || command == 32793) {
        String text;
        developerView(command, text);
        System::openNotepad(text.c_str(), text.length());
        return true;
    }
    return false;
}

void TypeSet2::developerView(int command, String& out) {
    if (command == 32791) {
        out += "<!--以下代码为程序自动生成";
        out += sourceLine(this);
        out += "-->\r\n";
        collectMarkup(this, out);
    } else if (command == 32793) {
        String markup;
        collectMarkup(this, markup);
        out += "/*以下代码为程序自动生成";
        out += sourceLine(this);
        out += "*/\r\n";
        Zml::chgHtmlToZml(markup.c_str(), out);
    }
}
