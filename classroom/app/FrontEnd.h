#pragma once
// The classroom's front end with a display: its windows, widgets and native page views, in a module of
// the program folder ("libqelclassroomui.so", GTK 3 and WebKitGTK) that is loaded by full path only when
// a display exists, so headless runs never load GTK. Texts cross as GBK; the module turns them into
// UTF-8 at GTK.
#include <functional>
#include <memory>
#include <string_view>

#include "EventLoop.h"
#include "platform/webview.h"

namespace classroom {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The main window (the left column 200 pixels wide, at least 800 x 600), shown maximized.
    virtual void showMainWindow(std::string_view gbkTitle) = 0;
    // Maximized and brought to the front again (a second start).
    virtual void present() = 0;
    // The native page view of the course material, below the logo.
    virtual std::unique_ptr<platform::web::View> createMaterialView(platform::web::ViewListener* listener) = 0;
    // The start tip (its page view, the box "不再显示此信息", the button "关闭"); closing it calls back with
    // the box's value.
    virtual std::unique_ptr<platform::web::View> showStartTip(platform::web::ViewListener* listener,
                                                              std::function<void(bool dontShowAgain)> onClose) = 0;
    // The main window's close box was used.
    virtual bool closeRequested() = 0;
    // Runs GTK's pending work without blocking.
    virtual void iterate() = 0;
    // GLib's loop as the program's loop: watched descriptors and timers are GLib sources, and a pass
    // sleeps in GLib's poll, waking for the display as for them.
    virtual EventLoop& loop() = 0;

    // For tests under a virtual display: the right-clicks the pages asked a menu for (none is shown),
    // and the start tip's box and button worked as a user would.
    virtual int contextMenuRequests() = 0;
    virtual void tickStartTipBoxAndClose() = 0;
};

// The module's entry: a front end, or null when GTK cannot open the display.
using CreateFrontEndFunction = FrontEnd* (*)();
inline constexpr const char* kFrontEndModule = "libqelclassroomui.so";
inline constexpr const char* kFrontEndEntry = "qelCreateClassroomFrontEnd";

// The module loaded from the program folder (null when missing or it cannot open the display).
std::unique_ptr<FrontEnd> loadFrontEnd();

}  // namespace classroom
