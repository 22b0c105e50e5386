#pragma once
// The classroom's main frame: binds the room control to its message window, connects with the launch
// values, turns each room event into a change of its two panes, and takes the launch text a second
// start hands over. Windows are the platform's; headless nothing is drawn and every change is a line
// of the UI log.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ClassMaterial.h"
#include "ClassroomColumn.h"
#include "FrontEnd.h"
#include "IniFile.h"
#include "LaunchParams.h"
#include "RoomControl.h"
#include "platform/wintypes.h"

namespace classroom {

inline constexpr UINT kLaunchParamsMessage = 2024;
inline constexpr int kMaterialWidth = 200;
inline constexpr int kMinimumWidth = 800;
inline constexpr int kMinimumHeight = 600;
// The application title of the frame's boxes, and the program title (window title and the boxes the
// application itself shows).
inline constexpr const char* kFrameCaption = "ClassRoom";
inline constexpr const char* kProgramTitle = "ClassRoom";
// The frame's menu commands.
enum FrameCommand { kCommandAudioSettings = 32773, kCommandAbout = 57664, kCommandExit = 57665 };
// The about box: its caption and its two lines of product text.
inline constexpr const char* kAboutCaption = "关于 ClassRoom";
inline constexpr const char* kAboutText = "ClassRoom 1.0 版\n在线英语课堂";

// What the frame does to the world beyond its windows: message boxes and the end of the program.
struct FrameServices {
    std::function<int(HWND owner, std::string_view text, std::string_view caption, UINT type)> messageBox;
    std::function<void(int exitCode)> quit;
};
// The platform's boxes and the quit message.
FrameServices platformServices();

class MainFrame {
public:
    MainFrame(room::RoomControl& control, LaunchParams& params, ClassroomColumn& column,
              const ClassroomSettings& settings, FrameServices services, FrontEnd* frontEnd = nullptr);
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // The frame's windows, the control bound to the message window, the panes, then Connect. False
    // (after its box, where there is one) when any step fails.
    bool Create();
    // Drops the connection and connects with the launch values, when all four are set (and the host is
    // trusted, or the user says so). A refused connect ends the program with exit code 1.
    void Connect();
    // The frame is shown maximized and brought to the front.
    void Present();
    // Each pass of the loop: the pages' engines run.
    void Pump();
    // Whether a page engine has work for the next pass at once.
    bool PumpPending();

    // The frame's client area changed: the left column stays kMaterialWidth wide.
    void OnSize(int width, int height);
    // While the frame is dragged: at least 800 x 600, the opposite edge kept (WMSZ_ edge numbers).
    static void OnSizing(int edge, RECT& rectangle);

    // A command of the frame's menu (the front end's, or WM_COMMAND to the frame's window): the audio
    // settings box, the end of the program as the close box ends it, the about box.
    void OnCommand(int command);

    // Messages 2024 (hand-off) and 3025 (room events); the rest gets the default handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    HWND messageWindow() const { return messageWindow_; }
    HWND window() const { return window_; }
    ClassMaterial& material() { return material_; }
    const LaunchParams& launch() const { return params_; }
    // Whether the frame may connect to the host: named in TrustedServers, or the user agreed.
    bool trusted(std::string_view host);

private:
    static LRESULT messageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onRoomEvent(const room::RoomEvent* event);
    void onLaunchParams(WPARAM block, LPARAM size);

    room::RoomControl& control_;
    LaunchParams& params_;
    ClassroomColumn& column_;
    const ClassroomSettings& settings_;
    FrameServices services_;
    FrontEnd* frontEnd_;
    ClassMaterial material_;
    HWND window_ = nullptr;
    HWND messageWindow_ = nullptr;
    bool splitterReady_ = false;
    std::vector<std::string> agreedHosts_;
};

}  // namespace classroom
