#pragma once
// The control host of pages' embedded movies, in the shape of ATL's: a window of class "AtlAxWin71"
// whose window text is a control's ProgID makes that control as a child window. The one control known
// here is the Flash Player's ("ShockwaveFlash.ShockwaveFlash.1"): no player exists on this system, so
// its stand-in, a child window of class "MacromediaFlashPlayerActiveX", draws nothing and only records
// what it is asked (put_Movie, Play) and the input messages it receives.
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

constexpr const char* kAxHostClass = "AtlAxWin71";
constexpr const char* kFlashProgId = "ShockwaveFlash.ShockwaveFlash.1";
constexpr const char* kFlashControlClass = "MacromediaFlashPlayerActiveX";

// The two operations of the player's interface that pages use.
class PLATFORM_API ShockwaveFlash {
public:
    virtual ~ShockwaveFlash() = default;
    virtual HRESULT put_Movie(std::string_view movie) = 0;
    // Succeeds once a movie is set.
    virtual HRESULT Play() = 0;
};

// Registers the host window class (and the control's); true when they are registered afterwards.
PLATFORM_API bool atlAxWinInit();
// The control of a host window; null for a window without one. It lives as long as the host window.
PLATFORM_API ShockwaveFlash* atlAxGetControl(HWND host);
// Every window below parent: its children in creation order, then their children, and so on.
PLATFORM_API std::vector<HWND> enumChildWindows(HWND parent);

// What the stand-in controls were asked so far, one text each ("put_Movie:<movie>", "Play",
// "message:0x0204"); taking them clears the record.
PLATFORM_API std::vector<std::string> takeFlashControlCalls();

}  // namespace platform
