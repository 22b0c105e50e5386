#pragma once
// Elevun from its start to its exit: the instant-messaging library's object set up, the network
// started (retried while the user says Yes), the login (saved and automatic, or through the login
// dialog), then the frame: a 256 x 510 window whose page host shows the online-classroom page once the
// login answer says so, and a message-only window to which the library's events are sent (11525).
// Texts are GBK.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ElevunLogic.h"
#include "ImSession.h"
#include "WebBrowserHost.h"
#include "platform/wintypes.h"

namespace elevun {

inline constexpr UINT kImEventMessage = 11525;
// The program's title (captions of its boxes and dialog) and the frame's title before the login answer.
inline constexpr const char* kProgramTitle = "Elevun";
inline constexpr const char* kFrameTitle = "Quillora";
inline constexpr int kFrameWidth = 256;
inline constexpr int kFrameHeight = 510;

// What Elevun does to the world beyond its frame: message boxes and the login dialog.
struct ElevunServices {
    std::function<int(HWND owner, std::string_view text, std::string_view caption, UINT type)> messageBox;
    // The dialog with the accounts it offers and the check its entry must pass: the account and password
    // entered, nothing when it was closed without confirming. A refusal is the dialog's to show (over
    // itself, the dialog kept open with what was typed).
    std::function<std::optional<std::pair<std::string, std::string>>(const std::vector<std::string>& accounts,
                                                                     const LoginCheck& check)>
        loginDialog;
    // With a display: the frame's own native page view at (x, y), and its title changes; without them
    // the frame is the platform's window and its page the platform's engine.
    std::function<std::unique_ptr<platform::web::View>(int x, int y, platform::web::ViewListener* listener)> frameView;
    std::function<void(std::string_view title)> titleChanged;
    // With a display: the about box of the front end (without it, a message box).
    std::function<void(std::string_view caption, std::string_view text)> about;
};

// The Help menu's About command, and the about box's caption and two lines of product text.
inline constexpr int kCommandAbout = 57664;
inline constexpr const char* kAboutCaption = "关于 Elevun";
inline constexpr const char* kAboutText = "Elevun 1.0 版\n在线课堂登录";

class ElevunApp {
public:
    ElevunApp(wobbin::ImSession* session, ElevunServices services);
    ~ElevunApp();
    ElevunApp(const ElevunApp&) = delete;
    ElevunApp& operator=(const ElevunApp&) = delete;

    // Library folder, initialisation, network, login; false when the program ends there (after its box).
    bool Start();
    // The frame, placed where the library says; events reach it from now on (one that came earlier has
    // waited for it).
    bool CreateFrame(const classroom::WebBrowserHost::ViewFactory& factory = nullptr);
    // The page engine's work of a loop pass; whether more waits.
    void Pump() { host_.pump(); }
    bool PumpPending() const { return host_.pumpPending(); }
    // The library shut down (a failure shows its box); no event reaches the frame any more.
    void Exit();

    // A command of the frame's menu: About shows the about box; others do nothing.
    void OnCommand(int command);

    // Message 11525: an event of the library (null answers 0).
    LRESULT OnImEvent(const wobbin::ImEvent* event);

    HWND window() const { return window_; }
    HWND messageWindow() const { return messageWindow_; }
    const std::string& title() const { return title_; }
    classroom::WebBrowserHost& host() { return host_; }

private:
    bool startNetwork();
    void openClassroom();
    int box(HWND owner, std::string_view text, std::string_view caption, UINT type);
    static std::intptr_t eventCallback(const wobbin::ImEvent* event, void* owner);
    static LRESULT messageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    wobbin::ImSession* session_;
    ElevunServices services_;
    EventGate gate_;
    classroom::WebBrowserHost host_;
    HWND window_ = nullptr;
    HWND messageWindow_ = nullptr;
    std::string title_;
    bool exited_ = false;
};

}  // namespace elevun
