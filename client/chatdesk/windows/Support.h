#pragma once
// What the client's windows share: reading and writing their fields, the check messages, the work
// area, presence icons, the tray icon, the channel tooltips and the skinned widgets' state as dialogs
// drive it. Everything here runs on the user-interface thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chatdesk/Module.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "platform/wintypes.h"

class Item;

namespace chatdesk {

// The caption of the client's own check messages.
// Every client message is captioned with the program's name; only the login dialog's two prompts for
// a missing field have a caption of their own.
inline constexpr const char* kClientCaption = "Quillora";
inline constexpr const char* kPromptCaption = "提示信息";

// The child of that name anywhere below root, or null.
CHATDESK_API Item* childOf(Item* root, const char* name);
// The text an element shows ("" for none or a missing element).
CHATDESK_API std::string fieldText(Item* field);
CHATDESK_API void setFieldText(Item* field, const char* text);
// A stored secret into a field that shows it masked (the field becomes a password edit).
CHATDESK_API void setSecretText(Item* field, const char* text);
// Focuses the field (when there is one) and shows text in the client's message box under owner.
CHATDESK_API void promptAt(Item* owner, Item* field, const char* text, const char* caption = kClientCaption);
// An edit's look while it may or may not be typed in: white and editable, or 0xF0EDE9 and read-only.
CHATDESK_API void setFieldEditable(Item* field, bool editable);
// Runs a script method of an element by name (a procedure of its script class or a method of its
// class), as a script call would; false without the element.
CHATDESK_API bool callScript(Item* element, const char* name, const char* args = nullptr);

// The skinned check box and button as dialogs drive them.
CHATDESK_API void setCheck(Item* checkBox, bool checked);
CHATDESK_API bool getCheck(Item* checkBox);
CHATDESK_API void setForbidden(Item* button, bool forbidden);
CHATDESK_API bool isForbidden(Item* button);

// The desktop's work area (screen less the panels).
CHATDESK_API RECT workArea();

// An icon file ("./Icon/Online.ico"), the first picture of it; none when it cannot be read.
CHATDESK_API std::optional<platform::WindowIcon> loadIconFile(const char* path);

// Cuts text to at most maxBytes bytes without splitting a double-byte character.
CHATDESK_API std::string cutGbk(std::string_view text, std::size_t maxBytes);

// The tray icon of the main window: one notification record, added, changed by mask and deleted.
class CHATDESK_API TrayIcon {
public:
    static constexpr UINT kMaskMessage = 1, kMaskIcon = 2, kMaskTip = 4;
    static constexpr std::size_t kMaxTip = 63;

    bool add(HWND window, const platform::WindowIcon& icon, UINT callbackMessage, const char* tip);
    // Replaces the items mask names (kMask...).
    bool modify(UINT mask, const platform::WindowIcon* icon, UINT callbackMessage, const char* tip);
    bool remove();
    bool added() const { return added_; }

private:
    platform::NotifyIconData record() const;
    HWND window_ = nullptr;
    UINT message_ = 0;
    platform::WindowIcon icon_;
    std::string tip_;
    bool added_ = false;
};

// The channel tooltips: one tool per rectangle of the owner window, tips at most maxWidth wide (never
// below 50). The tip shows while the pointer rests on a tool, in a text element of the window's.
class CHATDESK_API ToolTipWindow {
public:
    struct Tool {
        RECT rect;
        std::string text;
    };
    static constexpr int kMinWidth = 50;

    void create(HWND owner);
    bool created() const { return owner_ != nullptr; }
    void addTool(const RECT& rect, const char* text);
    void setMaxTipWidth(int width) { maxWidth_ = width < kMinWidth ? kMinWidth : width; }
    int maxTipWidth() const { return maxWidth_; }
    const std::vector<Tool>& tools() const { return tools_; }
    // The tip of the tool under a point of the owner window, or null.
    const char* tipAt(int x, int y) const;
    // The pointer at a point of the owner window, whose element is host: over a tool its tip shows
    // just below the pointer (made on first use, kept inside host), elsewhere the tip hides.
    void hover(Item* host, int x, int y);
    // The pointer left the window.
    void hide();
    // The tip element (null before the first tip) and the tip it shows (null when hidden).
    Item* tipElement() const { return tipElement_; }
    const char* shownTip() const { return shown_ ? shownText_.c_str() : nullptr; }

private:
    Item* tipElement_ = nullptr;
    std::string shownText_;
    bool shown_ = false;
    HWND owner_ = nullptr;
    int maxWidth_ = kMinWidth;
    std::vector<Tool> tools_;
};

}  // namespace chatdesk
