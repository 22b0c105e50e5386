/*
 * Runs the classroom's frame as a link between the room control, the two panes and the user.
 * Create makes a message-only window for room events and hand-offs and a visible one for sizing,
 * commands and closing; both find the frame through a pointer in window slot 0. From there a
 * session moves by events: Connect starts the login, a good login result enters the room, and a
 * good enter result opens the class page. The launch values are shared with the caller, and a
 * hand-off from a second start replaces them before connecting again. Boxes and the end of the
 * program go through the services object, so both can be exchanged from outside.
 */
#include "MainFrame.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Schemereg.h"
#include "UiLog.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace classroom {
namespace {

// WM_SIZING's edges.
enum SizingEdge { kLeft = 1, kRight, kTop, kTopLeft, kTopRight, kBottom, kBottomLeft, kBottomRight };

// Passed to the column once the room is entered and the control reports the user as teacher.
constexpr int kTeacherToolRow = 40;

}  // namespace

// Neither lambda captures anything, so the result may outlive any frame.
FrameServices platformServices() {
    return FrameServices{
        [](HWND owner, std::string_view text, std::string_view caption, UINT type) {
            return platform::messageBox(owner, text, caption, type);
        },
        [](int exitCode) { platform::postQuitMessage(exitCode); }};
}

// Makes no window and starts nothing; that is left to Create. Control, launch values, column,
// settings and front end are kept by reference or pointer, so they must outlive the frame, and a
// hand-off writes into the caller's own LaunchParams.
MainFrame::MainFrame(room::RoomControl& control, LaunchParams& params, ClassroomColumn& column,
                     const ClassroomSettings& settings, FrameServices services, FrontEnd* frontEnd)
    : control_(control),
      params_(params),
      column_(column),
      settings_(settings),
      services_(std::move(services)),
      frontEnd_(frontEnd) {}

// The front end's handler captures this, so it is removed first. Each window's slot is cleared
// before the window is destroyed: messages sent during the destruction then get the default
// handling instead of reaching a frame that is going away. The isWindow tests cover a Create that
// failed halfway.
MainFrame::~MainFrame() {
    if (frontEnd_ != nullptr) frontEnd_->setCommandHandler(nullptr);
    if (platform::isWindow(messageWindow_)) {
        platform::setWindowLongPtr(messageWindow_, 0, 0);
        platform::destroyWindow(messageWindow_);
    }
    if (platform::isWindow(window_)) {
        platform::setWindowLongPtr(window_, 0, 0);
        platform::destroyWindow(window_);
    }
}

// The slot is null until Create has filled it and again once the destructor has cleared it;
// messages in those times get the default handling.
LRESULT MainFrame::messageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* frame = reinterpret_cast<MainFrame*>(platform::getWindowLongPtr(window, 0));
    if (frame != nullptr) return frame->WindowProc(message, wParam, lParam);
    return platform::defWindowProc(window, message, wParam, lParam);
}

LRESULT MainFrame::frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* frame = reinterpret_cast<MainFrame*>(platform::getWindowLongPtr(window, 0));
    if (frame != nullptr) {
        if (message == WM_SIZE) {
            // The low word is the width and the high word the height: 0x02580320 gives 800 by 600.
            frame->OnSize(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
        } else if (message == platform::WM_SIZING && lParam != 0) {
            // The rectangle belongs to the sender and is corrected in place; the 1 returned
            // reports the message as handled.
            OnSizing(static_cast<int>(wParam), *reinterpret_cast<RECT*>(lParam));
            return 1;
        } else if (message == WM_COMMAND) {
            frame->OnCommand(static_cast<int>(wParam & 0xFFFF));
            return 0;
        } else if (message == WM_CLOSE) {
            // Closing the window ends the program.
            frame->services_.quit(0);
            // Not passed on, because the default handling would destroy the window at once; it
            // stays until the destructor runs.
            return 0;
        }
    }
    return platform::defWindowProc(window, message, wParam, lParam);
}

bool MainFrame::Create() {
    platform::registerWindowClass("ClassRoomMessages", messageProcedure, nullptr);
    platform::registerWindowClass("ClassRoomFrame", frameProcedure, nullptr);
    messageWindow_ = platform::createWindow(0, "ClassRoomMessages", "", 0, 0, 0, 0, 0, platform::HWND_MESSAGE);
    window_ = platform::createWindow(0, "ClassRoomFrame", kProgramTitle, platform::WS_OVERLAPPEDWINDOW, 0, 0,
                                     kMinimumWidth, kMinimumHeight, nullptr);
    if (messageWindow_ == nullptr || window_ == nullptr) return false;
    // From here on messages reach this object. The slots must be filled before the control is
    // bound, or its first events would fall to the default handling.
    platform::setWindowLongPtr(messageWindow_, 0, reinterpret_cast<std::intptr_t>(this));
    platform::setWindowLongPtr(window_, 0, reinterpret_cast<std::intptr_t>(this));
    // The mark a second start looked for; here the hand-off socket finds the frame (the program).
    platform::setProp(window_, "1F3ECE4A_C13A_4f73_9B0E_05B297E0492C", reinterpret_cast<HANDLE>(std::intptr_t{76812}));
    // Bound before Start, so the control has a window to report to as soon as it runs.
    if (control_.SetNotifyWindow(messageWindow_, room::kRoomEventMessage) == 0) {
        services_.messageBox(window_, "系统模块初始化失败，请检查你的程序安装是否完整", kFrameCaption, MB_OK);
        return false;
    }
    if (control_.Start(0) == 0) {
        services_.messageBox(window_, "系统模块初始化失败，请检查你的网络连接是否正常", kFrameCaption, MB_OK);
        return false;
    }
    if (frontEnd_ != nullptr) frontEnd_->setCommandHandler([this](int command) { OnCommand(command); });
    RECT client{};
    platform::getClientRect(window_, &client);
    WebBrowserHost::ViewFactory factory;
    if (frontEnd_ != nullptr) {
        // Width and height are ignored; the front end gets the listener alone. Without a front end
        // the factory stays empty.
        factory = [this](int, int, platform::web::ViewListener* listener) { return frontEnd_->createMaterialView(listener); };
    }
    if (!material_.Create(window_, kMaterialWidth, client.bottom - client.top, factory)) return false;
    // Links of the course material that want a new window show in the classroom column.
    material_.host().SetNewWindowTarget(column_.secondWebHost());
    // Until now OnSize returned at once, since the material pane did not exist. The layout those
    // early size messages missed is made up by the direct call below.
    splitterReady_ = true;
    OnSize(client.right - client.left, client.bottom - client.top);
    // Connect returns nothing: with incomplete values or a declined host the frame stays open
    // unconnected and Create still gives true.
    Connect();
    return true;
}

bool MainFrame::trusted(std::string_view host) {
    auto same = [&](const std::string& known) {
        // Lengths are compared first, so a listed "abc" does not match "abcd", and the bounded
        // comparison needs no NUL at the end of host. Letter case is ignored.
        return known.size() == host.size() && ::strncasecmp(known.c_str(), host.data(), host.size()) == 0;
    };
    const std::vector<std::string> listed = settings_.trustedServers();
    if (std::any_of(listed.begin(), listed.end(), same) || std::any_of(agreedHosts_.begin(), agreedHosts_.end(), same)) {
        return true;
    }
    // Any web page can start the classroom against any server, and the server then says where the
    // microphone's sound goes: a host the installation did not name is the user's decision.
    const std::string text = "课堂服务器 " + std::string(host) + " 不在受信任的服务器列表中。\n仍要连接吗？";
    // No is the preselected button, and any answer but Yes counts as a refusal. A refusal is not
    // remembered, so the same host is asked about again next time.
    if (services_.messageBox(window_, text, kFrameCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        uiLogGbk("untrusted ", host);
        return false;
    }
    // Kept in memory for the life of this frame, so a later connect to the same host does not ask
    // again.
    agreedHosts_.emplace_back(host);
    return true;
}

void MainFrame::Connect() {
    if (!params_.complete()) return;
    if (!trusted(params_.addr)) return;
    // Comes after the trust check, so a declined host leaves a running connection as it is.
    control_.Disconnect();
    // Address and port only; the token stays out of the log.
    uiLogGbk("connect ", std::string(params_.addr) + ":" + std::to_string(params_.port));
    // A nonzero result is not yet a login: that outcome arrives later as RE_LOGIN_RESULT.
    if (control_.Connect(params_.addr, params_.port, params_.token) == 0) {
        services_.messageBox(window_, "连接服务器失败，请检查你的网络设置", kFrameCaption, MB_OK);
        services_.quit(1);
    }
}

void MainFrame::Present() {
    if (frontEnd_ != nullptr) {
        frontEnd_->present();
    } else {
        platform::showWindow(window_, platform::SW_MAXIMIZE);
        platform::setForegroundWindow(window_);
    }
    uiLog("presented maximized");
}

void MainFrame::Pump() {
    if (frontEnd_ != nullptr) {
        frontEnd_->iterate();
        if (frontEnd_->closeRequested()) services_.quit(0);
    }
    material_.host().pump();
    // The column may have no second web view, hence the null test here and in PumpPending.
    if (WebBrowserHost* second = column_.secondWebHost()) second->pump();
}

bool MainFrame::PumpPending() {
    WebBrowserHost* second = column_.secondWebHost();
    return material_.host().pumpPending() || (second != nullptr && second->pumpPending());
}

void MainFrame::OnCommand(int command) {
    switch (command) {
        case kCommandAudioSettings:
            // Only its own name: the classroom has no audio-device dialog.
            services_.messageBox(window_, "音频设置", kFrameCaption, MB_OK);
            break;
        case kCommandExit:
            uiLog("menu exit");
            services_.quit(0);
            break;
        case kCommandAbout:
            uiLog("menu about");
            if (frontEnd_ != nullptr) {
                frontEnd_->showAbout(kAboutCaption, kAboutText);
            } else {
                services_.messageBox(window_, kAboutText, kAboutCaption, MB_OK);
            }
            break;
        default:
            break;
    }
}

void MainFrame::OnSize(int width, int height) {
    if (!splitterReady_) return;
    material_.OnSize(kMaterialWidth, height);
    if (platform::isWindow(material_.window())) {
        // A frame narrower than the pane cuts the pane's window: width 150 gives it 150 and the
        // column 0, width 800 gives 200 and 600.
        platform::moveWindow(material_.window(), 0, 0, std::min(kMaterialWidth, std::max(width, 0)), height, true);
    }
    column_.OnSize(std::max(width - kMaterialWidth, 0), height);
}

// The dragged edge is moved back and the opposite one stays: left 300 and right 1000, dragged at
// the left edge, become 200 and 1000. A corner can be corrected in both directions, as the two
// blocks are independent.
void MainFrame::OnSizing(int edge, RECT& r) {
    if (r.right - r.left < kMinimumWidth) {
        if (edge == kLeft || edge == kTopLeft || edge == kBottomLeft) r.left = r.right - kMinimumWidth;
        if (edge == kRight || edge == kTopRight || edge == kBottomRight) r.right = r.left + kMinimumWidth;
    }
    if (r.bottom - r.top < kMinimumHeight) {
        if (edge == kTop || edge == kTopLeft || edge == kTopRight) r.top = r.bottom - kMinimumHeight;
        if (edge == kBottom || edge == kBottomLeft || edge == kBottomRight) r.bottom = r.top + kMinimumHeight;
    }
}

LRESULT MainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == room::kRoomEventMessage) return onRoomEvent(reinterpret_cast<const room::RoomEvent*>(wParam));
    // The block's address travels in wParam and its size in lParam. Unlike a room event, the
    // message still goes on to the default handling.
    if (message == kLaunchParamsMessage && wParam != 0) onLaunchParams(wParam, lParam);
    return platform::defWindowProc(messageWindow_, message, wParam, lParam);
}

void MainFrame::onLaunchParams(WPARAM block, LPARAM size) {
    // Only a block a hand-off gave this process is read and freed; anything else posted under the
    // same number is left alone.
    void* data = reinterpret_cast<void*>(block);
    if (!schemereg::isHandedBlock(data) || size < 0) return;
    LaunchParams fresh;
    // Parsed into a fresh object, so a text that fails halfway leaves the current launch values
    // untouched. The values are copied into its arrays, which is why the block can be freed right
    // after.
    const bool parsed = ParseLaunchText(std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size)), fresh);
    UP_FreeData(data);
    // Even an unreadable or identical hand-off brings the frame to the front.
    Present();
    if (!parsed) {
        uiLog("hand-off ignored");
        return;
    }
    // The same class started again keeps its connection.
    if (sameLaunch(fresh, params_)) {
        uiLog("hand-off same");
        return;
    }
    // Asked before the values are replaced, so after a refusal the frame still holds those of its
    // present session. Connect's own check then passes without a second question.
    if (!trusted(fresh.addr)) return;
    params_ = fresh;
    uiLog("hand-off reconnect");
    Connect();
}

LRESULT MainFrame::onRoomEvent(const room::RoomEvent* event) {
    if (event == nullptr) return 1;
    // The value a is a number for some events and a pointer for others, such as chat messages; it
    // is logged for codes 3 and 4 alone, and 0 is written otherwise.
    uiLog("event " + std::to_string(event->code) + " " + std::to_string(event->code == 3 || event->code == 4 ? event->a : 0));
    switch (event->code) {
        case room::RE_RECEIVE_FAILED:
            services_.messageBox(window_, "与服务器连接断开，请检查您的网络设置", kFrameCaption, MB_OK);
            services_.quit(0);
            break;
        case room::RE_CONNECTION_LOST:
            services_.messageBox(window_, "与服务器连接断开，请检查您的网络设置.", kFrameCaption, MB_OK);
            services_.quit(0);
            break;
        case room::RE_LOGIN_RESULT:
            // Zero means success here and in the enter result. A failure shows its box but leaves
            // the program running, unlike the two lost-connection events above.
            if (event->a == 0) {
                control_.EnterRoom(params_.room);
            } else {
                services_.messageBox(window_,
                                     "登录服务器失败，请检查网络设置是否正确\n或者您选择的课程还没有开始\n请于开课前五分钟进入课堂",
                                     kFrameCaption, MB_OK);
            }
            break;
        case room::RE_ENTER_RESULT:
            if (event->a == 0) {
                // Room information and the teacher role are asked for only after the room has been
                // entered.
                material_.OpenClassPage(control_.GetRoomInfo(), room::kRoomInfoSize);
                if (control_.IsTeacher()) column_.setTeacherMode(kTeacherToolRow);
            } else {
                services_.messageBox(nullptr,
                                     "进入课堂失败，请确认您已经预订了此课程\n或者您选择的课程还没有开始\n请于开课前五分钟进入课堂",
                                     kProgramTitle, MB_OK);
            }
            break;
        case room::RE_MEMBERS_CHANGED:
            column_.refreshMembers();
            break;
        case room::RE_MICROPHONE_ON:
            column_.addNotice("Your microphone is on, you can talk now.");
            break;
        case room::RE_MICROPHONE_OFF:
            column_.addNotice("Your microphone is off, you cannot talk.");
            break;
        case room::RE_MESSAGE:
            if (event->a != 0) {
                const auto* chat = reinterpret_cast<const room::RoomMessage*>(event->a);
                column_.addChatLine(chat->kind, chat->senderId, chat->text);
            }
            break;
        case room::RE_TEACHER_TEXT:
            if (event->a != 0) {
                const char* text = reinterpret_cast<const char*>(event->a);
                // Empty text and text that is no web address are dropped without a notice.
                if (*text != '\0' && isWebAddress(text)) column_.openTeacherPage(text);
            }
            break;
        default:
            break;  // 9 and anything else: nothing
    }
    return 1;
}

}  // namespace classroom
