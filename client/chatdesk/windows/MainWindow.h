#pragma once
// The client's main window "CV_DlgParlee": one per run, made by the skin's start script. It owns the
// tray icon with the presence icons, the channel panels and their tooltips, keeps the secondary
// dialogs it opens, and carries the task-bar menu's commands.
#include <array>
#include <map>
#include <optional>
#include <string>

#include "chatdesk/windows/Support.h"
#include "core/items/ElementIdentity.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace wobbin {
struct ImEvent;
}

namespace chatdesk {

class CV_DlgLogin;
class CV_TreeContainer;

// The tray icon's callback message.
inline constexpr UINT kTrayNotifyMessage = 11526;
// Presence icons by status: 0 offline, 1 online, 2 and 3 busy, 4 hidden, 5 away.
inline constexpr int kPresenceIcons = 6;
inline constexpr const char* kMainWindowProperty = "{9B99FB05-0B3A-47c4-941F-D5ADBFC4DA75}";
inline constexpr std::intptr_t kMainWindowPropertyValue = 864;
inline constexpr int kQuitCode = 18;
inline constexpr int kChannelCount = 5;

// The client settings record's rectangle (16-bit each, 65535 unset) and its store mask.
inline constexpr std::size_t kSettingsLeft = 20, kSettingsTop = 22, kSettingsWidth = 24, kSettingsHeight = 26;
inline constexpr std::size_t kSettingsTopMost = 8, kSettingsDialTip = 16;
inline constexpr std::uint32_t kSettingsMaskRect = 64, kSettingsMaskDialTip = 32;
inline constexpr std::uint16_t kUnset = 65535;

// Task-bar menu commands.
enum TaskBarCommand : int {
    kCommandToggle = 0,
    kCommandHelp = 1,
    kCommandBalance = 2,
    kCommandTopUp = 3,
    kCommandLogin = 5,
    kCommandPassword = 6,
    kCommandSettings = 7,
    kCommandExit = 8,
    kCommandOnline = 2100,
    kCommandBusy = 2101,
    kCommandAway = 2102,
    kCommandAway2 = 2103,
};

class CHATDESK_API CV_DlgParlee : public Window {
public:
    QEL_ELEMENT(Window)
    ~CV_DlgParlee() override;
    void OnCreat() override;
    void OnCreated() override;
    bool OnDelete() override;
    bool OnClose() override;
    void showWindow(const char* how) override;
    // IM events (11525) go through the event table below, tray notifications (11526) toggle the window
    // or open the login dialog and the task-bar menu; every message then goes on to the window.
    bool WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual bool isShown();

    // --- The event table and the tray ---
    void onImEvent(const wobbin::ImEvent& event);
    // lParam of the tray message: 515 double click, 514 a status-notifier host's Activate (such hosts
    // have no double click), 517 right button up.
    void onTrayNotify(LPARAM what);
    // After login and on list changes: own records, user folder, own head, account texts, both trees.
    void afterLoginSetUp();
    // The own head picture in "nParlee_MyIcon": the given head number, or (negative) the own record's.
    void refreshOwnHead(int head = -1);

    // --- Operations the other windows call ---
    void showMainPanel(bool shown);
    void clearTrees();
    void setTrayIconByStatus(int status);
    void startLoginFlashing(int mode);
    void stopFlashing();
    void flipTrayIcon();
    // The status text of a status (negative: the own one) in "nParlee_MyImStatus".
    void setStatusText(int status = -1);
    bool loginWithStatus(int status);
    void showLoginDialog(const char* mode);
    void selectChannel(int index);
    // The channel whose panel holds element; the contacts' own channel, "nChannel_IM", when none does.
    int channelHolding(const Item* element) const;
    // The kept dialog of that script class, made on first use as a child of this window (null when the
    // skin has no such class, or with create false when there is none yet).
    Item* keptDialog(const char* scriptClass, bool create = true);
    // A kept dialog going away: the next use makes it again.
    void forgetDialog(Item* dialog);
    // Settings, search, top-up or password: showWindow with the mode.
    void showDialog(const char* scriptClass, const char* mode);
    void showBalance(const char* mode, bool create);
    void showDialTip(const char* mode);
    // The peer card of a friend beside this window at the pointer's height, shown with the mode and
    // filled (PeerCard.cpp).
    void showPeerCard(const char* mode, std::uint32_t userId);
    // Floats a panel in the dock window "nParlee_DlgDock" (home: where it returns), shown with the
    // mode; false without the dock window (DockWindow.cpp).
    bool showPanelFloating(const char* mode, Item* panel, Item* home);
    void onTaskBarCommand(int command);
    // A bulletin window of the given size (server numbers) showing the address, kept inside the work area.
    Item* showBulletin(const char* address, int width, int height);

    // --- State, for the other windows and for tests ---
    const TrayIcon& trayIcon() const { return tray_; }
    const ToolTipWindow& toolTips() const { return toolTips_; }
    int flashingMode() const { return flashingMode_; }
    CV_DlgLogin* loginDialog() const { return login_; }
    CV_TreeContainer* friendTree() const { return friendTree_; }
    CV_TreeContainer* phonebookTree() const { return phonebookTree_; }
    Item* taskBarMenu() const { return taskBarMenu_; }
    const platform::WindowIcon* presenceIcon(int status) const;

private:
    bool online() const;
    void message(const char* text);
    void popTaskBarMenu();
    void channelAddress(int index, char* out, std::size_t size);

    std::map<std::string, Item*> dialogs_;
    Item* taskBarMenu_ = nullptr;
    CV_TreeContainer* friendTree_ = nullptr;
    CV_TreeContainer* phonebookTree_ = nullptr;
    CV_DlgLogin* login_ = nullptr;
    Item* dock_ = nullptr;
    std::array<std::optional<platform::WindowIcon>, kPresenceIcons> icons_;
    TrayIcon tray_;
    ToolTipWindow toolTips_;
    bool shown_ = false;
    int flashingMode_ = 0;
    bool flashOnline_ = false;
};

}  // namespace chatdesk
