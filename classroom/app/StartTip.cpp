/*
 * Shows the tip page in a web host placed on a child window and records the wish not to see it
 * again. Show builds the window, the child and the host in that order; Close, also reached from
 * the front end's callback, saves the choice and takes them down, host first.
 */
#include "StartTip.h"

#include <cstdlib>

#include "UiLog.h"
#include "platform/window.h"

namespace classroom {

std::string serviceSite() {
    const char* site = std::getenv("QEL_CLASSROOM_SITE");
    // A variable that is set but empty counts as unset.
    return site != nullptr && *site != '\0' ? site : "http://www.qel2-classroom.invalid";
}

std::string startTipAddress() { return serviceSite() + "/clew.html"; }

StartTip::~StartTip() {
    host_.Destroy();
    // After Close the handle is null, so only a tip still showing is destroyed here.
    if (platform::isWindow(window_)) platform::destroyWindow(window_);
}

bool StartTip::Show(HWND owner, FrontEnd* frontEnd) {
    platform::registerWindowClass("ClassRoomStartTip", platform::defWindowProc, nullptr);
    window_ = platform::createWindow(0, "ClassRoomStartTip", "提示信息", platform::WS_CAPTION | platform::WS_SYSMENU,
                                     0, 0, 455, 640, nullptr);
    if (window_ == nullptr) return false;
    (void)owner;
    placeholder_ = platform::createWindow(0, "ClassRoomStartTip", "", platform::WS_CHILD | platform::WS_VISIBLE, 0, 0,
                                          455, 560, window_);
    host_.SetHostFlag(kFlagNo3dBorder, true);
    host_.SetHostFlag(kFlagDisableScriptInactive, true);
    host_.SetHostFlag(kFlagDialog, true);
    host_.SetHostFlag(kFlagScrollNo, true);
    host_.SetContextMenuEnabled(false);
    WebBrowserHost::ViewFactory factory;
    if (frontEnd != nullptr) {
        // The view's callback holds this, so the tip must outlive the view. Without a front end
        // the factory stays empty.
        factory = [this, frontEnd](int, int, platform::web::ViewListener* listener) {
            return frontEnd->showStartTip(listener, [this](bool dontShowAgain) { Close(dontShowAgain); });
        };
    }
    // A failed host only skips the page: the window still appears and Show returns true.
    if (host_.Create(placeholder_, window_, factory)) host_.Navigate(startTipAddress());
    platform::showWindow(window_, platform::SW_SHOW);
    uiLog("start tip " + startTipAddress());
    return true;
}

void StartTip::Close(bool dontShowAgain) {
    // Makes a second close do nothing, so the setting is not written twice.
    if (window_ == nullptr) return;
    if (dontShowAgain) settings_.SetDontShowStartTip(true);
    host_.Destroy();
    platform::destroyWindow(window_);
    window_ = placeholder_ = nullptr;
    uiLog(dontShowAgain ? "start tip closed, not again" : "start tip closed");
}

}  // namespace classroom
