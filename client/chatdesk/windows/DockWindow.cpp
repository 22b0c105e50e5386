#include "chatdesk/windows/DockWindow.h"

#include <cstdio>

#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgDockWnd, Window, Window::GetRecordName(), "CV_DlgDockWnd")
QEL_ELEMENT_DEFINE(CV_DlgOnLineTip, Window, Window::GetRecordName(), "CV_DlgOnLineTip")

namespace {

struct Caption {
    const char* panel;
    const char* caption;
};
constexpr Caption kCaptions[] = {
    {"nChannel_Phone", "浮动窗口---网络电话"},
    {"nChannel_SM", "浮动窗口---手机短信"},
    {"nChannel_OrderSong", "浮动窗口---语音祝福"},
};

// The movement animations keep the element's alpha.
constexpr int kKeepAlpha = -300;

}  // namespace

// --- dock window ---

void CV_DlgDockWnd::OnCreated() {
    client_ = childOf(this, "nDlgDock_Client");
    Window::OnCreated();
}

void CV_DlgDockWnd::DockPanel(Item* panel, Item* home) {
    UndockPanel();
    if (!panel || !home || !client_) return;
    panel->setParent(client_);
    panel_ = panel;
    home_ = home;
    const char* name = panel->getName();
    for (const Caption& row : kCaptions)
        if (Item::STREQUETE(name, row.panel)) setFieldText(childOf(this, "nFrm_Title"), row.caption);
}

void CV_DlgDockWnd::UndockPanel() {
    if (!panel_ || !home_) return;
    panel_->setParent(home_);
    home_->repaint();
    panel_ = home_ = nullptr;
}

std::intptr_t CV_DlgDockWnd::fun(int code, const char* args, Item* caller) {
    static const int detach = System::hascord("DetachItem");
    if (code == detach) {
        // Kept as the service's client has it: only the phone sends the main window back to its
        // first channel.
        if (panel_ && Item::STREQUETE(panel_->getName(), "nChannel_Phone"))
            if (auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow)) main->selectChannel(0);
        UndockPanel();
        return 1;
    }
    return Window::fun(code, args, caller);
}

// The main window's side: float a panel in its dock window.
bool CV_DlgParlee::showPanelFloating(const char* mode, Item* panel, Item* home) {
    auto* dock = dynamic_cast<CV_DlgDockWnd*>(dock_);
    if (!dock) return false;
    dock->DockPanel(panel, home);
    dock->setVisible(true);
    dock->showWindow(mode);
    return true;
}

// --- online tip ---

void CV_DlgOnLineTip::OnCreated() {
    // Not top-most, as the service's client has it: a full-screen window stays above the tip.
    setTOPMOST(false);
    Window::OnCreated();
    const RECT area = workArea();
    setPos(area.right - getWidth() - kRightMargin, area.bottom);
    fly(0, 0, -getHeight(), kSlideMs, kKeepAlpha);
    // The slide out is "fly(0, 0, getHeight(), 800, 0);" with the height written in: the runtime's
    // script passes a call among a method's arguments on as text, where it counts 0.
    char slideOut[64];
    std::snprintf(slideOut, sizeof slideOut, "fly(0, 0, %d, %d, 0);", getHeight(), kSlideMs);
    setTimer(kStayMs, slideOut, "timer1", 1);
    setTimer(kGoneMs, "window.del()", "timer2", 1);
}

bool CV_DlgOnLineTip::OnDelete() {
    killtimer("timer1");
    killtimer("timer2");
    return Window::OnDelete();
}

}  // namespace chatdesk
