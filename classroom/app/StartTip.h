#pragma once
// The tip shown at start: the service's tip page in a web host and a box "不再显示此信息" that, ticked
// when the tip is closed, keeps it from showing again (DontShowStartTip=1 in Classroom.ini).
#include <string>

#include "FrontEnd.h"
#include "IniFile.h"
#include "WebBrowserHost.h"
#include "platform/wintypes.h"

namespace classroom {

// The service's site (the product's; QEL_CLASSROOM_SITE replaces it) and its tip page.
std::string serviceSite();
std::string startTipAddress();

class StartTip {
public:
    explicit StartTip(ClassroomSettings& settings) : settings_(settings) {}
    ~StartTip();
    StartTip(const StartTip&) = delete;
    StartTip& operator=(const StartTip&) = delete;

    // The tip's window (455 x 640) with its page host (455 x 560, no scroll bars, no menu) opening the
    // tip page. False when the window cannot be made.
    bool Show(HWND owner, FrontEnd* frontEnd = nullptr);
    // Closed by its button or its close box: a ticked box is written at once.
    void Close(bool dontShowAgain);
    bool shown() const { return window_ != nullptr; }
    WebBrowserHost& host() { return host_; }
    HWND window() const { return window_; }

private:
    ClassroomSettings& settings_;
    WebBrowserHost host_;
    HWND window_ = nullptr;
    HWND placeholder_ = nullptr;
};

}  // namespace classroom
