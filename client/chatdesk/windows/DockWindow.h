#pragma once
// The dock window "nParlee_DlgDock" into which a channel panel of the main window (net phone, SMS,
// song greetings) floats and from which it goes home, and the online tip that slides up from the work
// area's bottom right corner, stays three seconds, slides back and deletes itself.
#include "core/items/ElementIdentity.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CHATDESK_API CV_DlgDockWnd : public Window {
public:
    QEL_ELEMENT(Window)
    void OnCreated() override;
    // The window never closes by itself: "DetachItem" puts its panel back.
    bool OnClose() override { return false; }

    // Puts back any docked panel, then moves panel under the client area "nDlgDock_Client" and
    // captions the window by the panel's name. Nothing more with a null panel, home or client area.
    void DockPanel(Item* panel, Item* home);
    void UndockPanel();
    Item* dockedPanel() const { return panel_; }
    Item* panelHome() const { return home_; }

private:
    Item* client_ = nullptr;
    Item* panel_ = nullptr;
    Item* home_ = nullptr;
};

class CHATDESK_API CV_DlgOnLineTip : public Window {
public:
    QEL_ELEMENT_IDENTITY()
    void OnCreated() override;
    bool OnDelete() override;

    static constexpr int kSlideMs = 800, kStayMs = 3000, kGoneMs = 3800, kRightMargin = 10;
};

}  // namespace chatdesk
