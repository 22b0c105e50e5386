/*
 * Gives dialogs null-tolerant access to their elements, and drives the tray icon and the channel
 * tooltips. The field and widget helpers accept whatever childOf returned, null included, and
 * touch a widget's state only after a dynamic_cast confirms its class. loadIconFile produces the
 * icon form TrayIcon takes; TrayIcon keeps the current icon, message and tip, and its add must
 * succeed before modify or remove reach the shell. ToolTipWindow needs create before addTool;
 * hover then looks the point up among the rectangles and reuses one text element for the tips.
 */
#include "chatdesk/windows/Support.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "chatdesk/Module.h"
#include "chatdesk/widgets/Button.h"
#include "core/items/Item.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "render/pictures/AniGraph.h"
#include "render/pictures/PictureLoader.h"
#include "render/text/TextLayout.h"
#include "render/textelements/Text.h"

namespace chatdesk {

namespace {

constexpr int kWhite = 0xFFFFFF;
constexpr int kDisabledGrey = 0xF0EDE9;
constexpr int kTipBackground = 0xE1FFFF;  // pale yellow
constexpr int kTipPadding = 2;
constexpr int kPointerHeight = 20;

}  // namespace

Item* childOf(Item* root, const char* name) { return root && name ? root->find(name, true) : nullptr; }

std::string fieldText(Item* field) {
    if (!field) return {};
    const char* text = field->getSrc();
    return text ? std::string(text) : std::string();
}

void setFieldText(Item* field, const char* text) {
    if (field) field->setSrc(text ? text : "");
}

void setSecretText(Item* field, const char* text) {
    if (!field) return;
    // The password flag goes on before the text, so the layout is already in password mode when
    // the secret arrives.
    if (auto* edit = dynamic_cast<Text*>(field); edit && edit->layout()) edit->layout()->password = true;
    field->setSrc(text ? text : "");
}

void promptAt(Item* owner, Item* field, const char* text, const char* caption) {
    if (field) field->setFocus(true);
    ShowClientMessage(owner, text, caption);
}

void setFieldEditable(Item* field, bool editable) {
    if (!field) return;
    field->setBgcolor(editable ? kWhite : kDisabledGrey);
    if (auto* text = dynamic_cast<Text*>(field)) text->setReadOnly(!editable);
}

// The result says only that there was an element to call; the script's own outcome is not
// reported.
bool callScript(Item* element, const char* name, const char* args) {
    if (!element) return false;
    element->__scriptfun(name, args ? args : "", '(', nullptr, nullptr, -1);
    return true;
}

// An element of another class in a widget's place is left alone.
void setCheck(Item* checkBox, bool checked) {
    if (auto* box = dynamic_cast<CV_CheckBox*>(checkBox)) box->SetCheck(checked ? 1 : 0);
}

bool getCheck(Item* checkBox) {
    auto* box = dynamic_cast<CV_CheckBox*>(checkBox);
    return box && box->GetCheck() != 0;
}

void setForbidden(Item* button, bool forbidden) {
    if (auto* widget = dynamic_cast<CV_Button*>(button)) widget->SetForbidState(forbidden ? 1 : 0);
}

bool isForbidden(Item* button) {
    auto* widget = dynamic_cast<CV_Button*>(button);
    return widget && widget->GetForbidState() != 0;
}

RECT workArea() {
    RECT area{};
    // Without a work area from the platform, the whole screen stands in for it.
    if (!platform::getWorkArea(&area))
        area = RECT{0, 0, platform::getSystemMetrics(platform::SM_CXSCREEN), platform::getSystemMetrics(platform::SM_CYSCREEN)};
    return area;
}

std::optional<platform::WindowIcon> loadIconFile(const char* path) {
    if (!path || !IsExistingFile(path)) return std::nullopt;
    // The name is the working folder's, as the check above reads it; the picture loader would take a
    // relative name as the folder of the script running now (a skin's, while it makes its windows).
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(platform::mapName(path), error);
    if (error) return std::nullopt;
    const std::string name = platform::toGbkName(full);
    std::unique_ptr<AniGraph, SurfaceRelease> graph(new AniGraph());
    pictures::PictureRead read = pictures::loadPictureByType(*graph, name.c_str(), ".ico");
    if (!read.pixels || read.width <= 0 || read.height <= 0) return std::nullopt;
    platform::WindowIcon icon;
    icon.width = read.width;
    icon.height = read.height;
    // Both factors are widened before multiplying, so a large picture cannot overflow int. The
    // copy below takes the rows as packed, with no gap between them.
    icon.argb.resize(static_cast<std::size_t>(read.width) * static_cast<std::size_t>(read.height));
    const std::uint16_t* pixels = read.pixels.get();
    for (std::size_t i = 0; i < icon.argb.size(); ++i) {
        const std::uint32_t p = pixels[i];
        const std::uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
        // Widens 5-6-5 pixels to 8 bits a channel by repeating each channel's top bits in its low
        // ones, so full intensity stays full: red 31 gives 0xF8 | 0x07 = 0xFF, where a plain shift
        // would stop at 0xF8. Every pixel is made opaque.
        icon.argb[i] = 0xFF000000u | (r << 19 | r >> 2 << 16) | (g << 10 | g >> 4 << 8) | (b << 3 | b >> 2);
    }
    return icon;
}

std::string cutGbk(std::string_view text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const bool lead = platform::isGbkLead(static_cast<unsigned char>(text[end]));
        // A lead byte that ends the text has no partner and counts as one byte. With a limit of
        // 63, 32 double-byte characters (64 bytes) are cut to 31, or 62 bytes, because the last
        // one would not fit whole.
        const std::size_t width = lead && end + 1 < text.size() ? 2 : 1;
        if (end + width > maxBytes) break;
        end += width;
    }
    return std::string(text.substr(0, end));
}

// Carries the whole kept state but no flags; callers that add or modify set those. Window and id
// must be the same in each call, since they tell the shell which icon is meant.
platform::NotifyIconData TrayIcon::record() const {
    platform::NotifyIconData data;
    data.window = window_;
    data.id = 0;
    data.callbackMessage = message_;
    data.icon = icon_;
    data.tip = tip_;
    return data;
}

bool TrayIcon::add(HWND window, const platform::WindowIcon& icon, UINT callbackMessage, const char* tip) {
    window_ = window;
    icon_ = icon;
    message_ = callbackMessage;
    tip_ = cutGbk(tip ? tip : "", kMaxTip);
    platform::NotifyIconData data = record();
    data.flags = platform::NIF_MESSAGE | platform::NIF_ICON | platform::NIF_TIP;
    // If the shell refuses, added_ stays false and later modify and remove calls return at once;
    // add may then be tried again.
    added_ = platform::shellNotifyIcon(platform::NIM_ADD, data) != 0;
    return added_;
}

bool TrayIcon::modify(UINT mask, const platform::WindowIcon* icon, UINT callbackMessage, const char* tip) {
    if (!added_) return false;
    UINT flags = 0;
    // A null icon leaves the picture alone even when the mask asks for it, while a null tip under
    // kMaskTip empties the tip. The kept copies change before the shell is told, whatever it
    // answers.
    if ((mask & kMaskIcon) && icon) {
        icon_ = *icon;
        flags |= platform::NIF_ICON;
    }
    if (mask & kMaskMessage) {
        message_ = callbackMessage;
        flags |= platform::NIF_MESSAGE;
    }
    if (mask & kMaskTip) {
        tip_ = cutGbk(tip ? tip : "", kMaxTip);
        flags |= platform::NIF_TIP;
    }
    platform::NotifyIconData data = record();
    data.flags = flags;
    return platform::shellNotifyIcon(platform::NIM_MODIFY, data) != 0;
}

bool TrayIcon::remove() {
    if (!added_) return false;
    // Cleared before the shell call, so the icon counts as gone even if the deletion fails, and a
    // second remove does nothing.
    added_ = false;
    return platform::shellNotifyIcon(platform::NIM_DELETE, record()) != 0;
}

// Starts the tool list afresh for this owner; an existing tip element is kept and reused.
void ToolTipWindow::create(HWND owner) {
    owner_ = owner;
    tools_.clear();
}

void ToolTipWindow::addTool(const RECT& rect, const char* text) {
    if (!owner_) return;
    tools_.push_back(Tool{rect, text ? text : ""});
}

void ToolTipWindow::hover(Item* host, int x, int y) {
    const char* tip = tipAt(x, y);
    if (!tip || !host) {
        hide();
        return;
    }
    if (shown_ && shownText_ == tip) return;  // resting on the same tool: the tip stays where it is
    if (!tipElement_) {
        // The tip's colours and font are those of the system's tooltips.
        auto* text = dynamic_cast<Text*>(host->NEW("text", nullptr, true));
        if (!text) return;
        text->setFont("宋体", -1, 12);
        text->setColor(0);
        text->setBgcolor(kTipBackground);
        text->setBorder(0);
        text->setAutoenter(1);
        tipElement_ = text;
    }
    // The cast holds because tipElement_ is only ever assigned from a checked Text pointer.
    auto* text = static_cast<Text*>(tipElement_);
    text->setSrc(tip);
    const int width = std::min(text->getTextAllWidth() + 2 * kTipPadding, maxWidth_);
    // The height depends on the width the text is laid out in, so the final width is set first
    // with a provisional height, and only then is the height measured.
    text->Item2D::setSize(width, 16);
    const int height = text->getTextAllHeight() + 2 * kTipPadding;
    text->Item2D::setSize(width, height);
    // Below the pointer's tip, moved left or up to stay inside the window.
    const int left = std::max(0, std::min(x, host->getWidth() - width));
    int top = y + kPointerHeight;
    // In a host 100 high, a tip 20 high for a pointer at y 90 would end at 130, so it moves above
    // the pointer, to 90 - 20 - 2 = 68.
    if (top + height > host->getHeight()) top = std::max(0, y - height - 2);
    text->setPos(left, top);
    text->setZindex("top");
    text->setVisible(true);
    shownText_ = tip;
    shown_ = true;
}

void ToolTipWindow::hide() {
    if (tipElement_ && shown_) tipElement_->setVisible(false);
    shown_ = false;
}

// Right and bottom edges are exclusive, so tools that share an edge do not both claim it. Where
// rectangles overlap, the one added first wins.
const char* ToolTipWindow::tipAt(int x, int y) const {
    for (const Tool& tool : tools_) {
        if (x >= tool.rect.left && x < tool.rect.right && y >= tool.rect.top && y < tool.rect.bottom)
            return tool.text.c_str();
    }
    return nullptr;
}

}  // namespace chatdesk
