#pragma once
// Icons in the desktop's notification area (Shell_NotifyIcon's contract). Every call is kept in a
// process-wide record, which tests read; clicks and balloon events come back as the icon's callback
// message posted to its window, wParam the icon's id and lParam the notification (WM_LBUTTONUP,
// NIN_BALLOONSHOW ...).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/window.h"
#include "platform/wintypes.h"

namespace platform {

constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4, NIF_INFO = 0x10;
constexpr DWORD NIIF_NONE = 0, NIIF_INFO = 1, NIIF_WARNING = 2, NIIF_ERROR = 3;
constexpr UINT NIN_KEYSELECT = 0x0401, NIN_BALLOONSHOW = 0x0402, NIN_BALLOONHIDE = 0x0403,
               NIN_BALLOONTIMEOUT = 0x0404, NIN_BALLOONUSERCLICK = 0x0405;

struct NotifyIconData {
    HWND window = nullptr;
    std::uintptr_t id = 0;
    UINT flags = 0;
    UINT callbackMessage = 0;
    WindowIcon icon;            // empty: no icon
    std::string tip;            // GBK, at most 127 bytes
    std::string info;           // GBK, at most 255 bytes
    std::string infoTitle;      // GBK, at most 63 bytes
    UINT timeout = 0;           // milliseconds a balloon stays
    DWORD infoFlags = 0;        // NIIF_ in the low four bits
};

// NIM_ADD, NIM_MODIFY (the members that flags names) or NIM_DELETE; TRUE when done. Adding an icon
// that is there, or changing or deleting one that is not, fails.
PLATFORM_API BOOL shellNotifyIcon(DWORD message, const NotifyIconData& data);

struct TrayCall {
    DWORD message;
    NotifyIconData data;
    BOOL result;
};
PLATFORM_API std::vector<TrayCall> recordedTrayCalls();
PLATFORM_API void clearRecordedTrayCalls();
// The icons shown now, in the order they were added.
PLATFORM_API std::vector<NotifyIconData> trayIcons();
// What the desktop does when the user acts on an icon: posts its callback message. False when no such
// icon is shown.
PLATFORM_API bool notifyTrayIcon(HWND window, std::uintptr_t id, UINT notification);

}  // namespace platform
