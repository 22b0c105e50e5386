#include "ElevunApp.h"

#include <filesystem>

#include "platform/msgbox.h"
#include "platform/window.h"

namespace elevun {
namespace {

// Set up once per process (the callback registered), and started once it succeeded.
bool g_networkSetUp = false;
bool g_networkStarted = false;

constexpr UINT MB_TASKMODAL = 0x2000, MB_TOPMOST = 0x40000;
constexpr std::uint32_t kFlagScrollBarsHidden = 4, kFlagFlat = 16, kFlagDialog = 1, kFlagNoBorder = 128;

}  // namespace

ElevunApp::ElevunApp(wobbin::ImSession* session, ElevunServices services)
    : session_(session), services_(std::move(services)) {}

ElevunApp::~ElevunApp() {
    Exit();
    host_.Destroy();
    if (platform::isWindow(window_)) platform::destroyWindow(window_);
    if (platform::isWindow(messageWindow_)) platform::destroyWindow(messageWindow_);
}

int ElevunApp::box(HWND owner, std::string_view text, std::string_view caption, UINT type) {
    return services_.messageBox ? services_.messageBox(owner, text, caption, type) : IDOK;
}

bool ElevunApp::Start() {
    if (session_ == nullptr) return false;
    char folder[260] = {};
    if (session_->GetLibraryFolder(session_, folder, sizeof folder) >= 0 && folder[0] != '\0') {
        std::error_code ignored;
        std::filesystem::current_path(folder, ignored);
    }
    if (session_->Initialize(session_) < 0) {
        box(nullptr, "加载配置文件失败,\n 配置文件可能不存在或者已经损坏", kProgramTitle, MB_OK);
        return false;
    }
    while (!startNetwork()) {
        if (box(nullptr, "系统初始化失败,请确认您的计算机\n已经联网,是否再试一次?\n", kProgramTitle,
                MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return false;
        }
    }
    char account[16] = {};
    char password[41] = {};
    std::int32_t result = -1;
    if (session_->GetAutoLogin(session_) != 0 &&
        session_->GetSavedLogin(session_, account, sizeof account, password, sizeof password) >= 0) {
        result = session_->Login(session_, account, password, 1, 1);
    } else {
        const std::vector<std::string> accounts = listAccounts(std::filesystem::current_path());
        const LoginCheck check = [](const std::string& typedAccount, const std::string& typedPassword) {
            return checkLogin(typedAccount, typedPassword);
        };
        const std::optional<std::pair<std::string, std::string>> entered =
            services_.loginDialog ? services_.loginDialog(accounts, check) : std::nullopt;
        if (!entered) return false;  // closed without confirming
        // The dialog gives back only what the check passed; checked again all the same, as the login
        // must never see an entry the check refuses.
        if (checkLogin(entered->first, entered->second)) return false;
        result = session_->Login(session_, entered->first.c_str(), entered->second.c_str(), 1, 0);
    }
    if (result < 0) {
        box(nullptr, "登录出现异常错误，请重新启动尝试", "提示", MB_OK);
        return false;
    }
    return true;
}

bool ElevunApp::startNetwork() {
    if (g_networkStarted) return true;
    if (!g_networkSetUp) {
        if (session_->SetEventCallback(session_, &ElevunApp::eventCallback, this) < 0) return false;
        g_networkSetUp = true;
    }
    if (session_->StartNetwork(session_) < 0 || session_->OpenChannel(session_, 1) < 0 ||
        session_->OpenChannel(session_, 2) < 0 || session_->IsNetworkReady(session_) == 0) {
        return false;
    }
    g_networkStarted = true;
    return true;
}

std::intptr_t ElevunApp::eventCallback(const wobbin::ImEvent* event, void* owner) {
    // The library's thread: the event waits (bounded) for the frame, lent to it for the one send.
    return owner != nullptr ? static_cast<ElevunApp*>(owner)->gate_.pass(event) : 0;
}

LRESULT ElevunApp::messageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* app = reinterpret_cast<ElevunApp*>(platform::getWindowLongPtr(window, 0));
    if (message == kImEventMessage && app != nullptr) return app->OnImEvent(reinterpret_cast<const wobbin::ImEvent*>(wParam));
    return platform::defWindowProc(window, message, wParam, lParam);
}

bool ElevunApp::CreateFrame(const classroom::WebBrowserHost::ViewFactory& factory) {
    platform::registerWindowClass("ElevunMessages", &ElevunApp::messageProcedure, nullptr);
    platform::registerWindowClass("ElevunFrame", platform::defWindowProc, nullptr);
    wobbin::ImPoint at{0, 0};
    if (session_->GetDefaultWindowPos(session_, 20, kFrameWidth, kFrameHeight, &at) < 0) at = {0, 0};
    messageWindow_ = platform::createWindow(0, "ElevunMessages", "", 0, 0, 0, 0, 0, platform::HWND_MESSAGE);
    window_ = platform::createWindow(0, "ElevunFrame", kFrameTitle,
                                     platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_THICKFRAME |
                                         platform::WS_MINIMIZEBOX,
                                     at.x, at.y, kFrameWidth, kFrameHeight, nullptr);
    if (messageWindow_ == nullptr || window_ == nullptr) return false;
    platform::setWindowLongPtr(messageWindow_, 0, reinterpret_cast<std::intptr_t>(this));
    title_ = kFrameTitle;
    for (std::uint32_t flag : {kFlagScrollBarsHidden, kFlagFlat, kFlagDialog, kFlagNoBorder}) host_.SetHostFlag(flag, true);
    host_.SetContextMenuEnabled(false);
    RECT client{};
    platform::getClientRect(window_, &client);
    classroom::WebBrowserHost::ViewFactory views = factory;
    if (!views && services_.frameView) {
        views = [this, at](int, int, platform::web::ViewListener* listener) { return services_.frameView(at.x, at.y, listener); };
    }
    if (host_.Create(window_, window_, views)) host_.Resize(client);
    // With a display of the front end's own, its frame is the one shown.
    if (!services_.frameView) platform::showWindow(window_, platform::SW_SHOW);
    // From now on the library's events reach the frame, sent to its message window.
    const HWND target = messageWindow_;
    gate_.open([target](const void* event) {
        return static_cast<std::intptr_t>(platform::sendMessage(target, kImEventMessage, reinterpret_cast<WPARAM>(event), 0));
    });
    return true;
}

LRESULT ElevunApp::OnImEvent(const wobbin::ImEvent* event) {
    if (event == nullptr) return 0;
    const auto code = static_cast<std::uint32_t>(event->code);
    const auto subCode = static_cast<std::uint32_t>(event->subCode);
    if (code == wobbin::kEventLoginResult && subCode == 0) {
        openClassroom();
        return 0;
    }
    if (const std::optional<AccountBox> shown = accountEventBox(code, subCode, static_cast<std::uint32_t>(event->data))) {
        UINT type = MB_OK;
        if (shown->errorIcon) type |= MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST;
        box(window_, shown->text, kProgramTitle, type);
    }
    return 0;  // every event is answered with 0
}

void ElevunApp::OnCommand(int command) {
    if (command != kCommandAbout) return;
    if (services_.about) {
        services_.about(kAboutCaption, kAboutText);
    } else {
        box(window_, kAboutText, kAboutCaption, MB_OK);
    }
}

void ElevunApp::openClassroom() {
    char base[512] = {};
    char course[256] = {};
    const wobbin::OwnUserRecord* own = nullptr;
    if (session_->GetCourseCode(session_, course, sizeof course) < 0 || session_->GetMyInfo(session_, &own) < 0 ||
        own == nullptr) {
        return;
    }
    session_->GetWebBaseUrl(session_, base, sizeof base);
    if (const std::optional<std::string> address = classroomAddress(base, course, own->userId())) host_.Navigate(*address);
    title_ = accountTitle(own->zone(), own->number());
    platform::setWindowText(window_, title_);
    if (services_.titleChanged) services_.titleChanged(title_);
}

void ElevunApp::Exit() {
    if (exited_) return;
    exited_ = true;
    gate_.open(nullptr);  // an event still on its way is dropped, not kept waiting
    if (session_ != nullptr && session_->Shutdown(session_) < 0) box(nullptr, "释放Parlee库失败", kProgramTitle, MB_OK);
    // The library forgets its callback when it shuts down: a later start sets it up again.
    g_networkStarted = false;
    g_networkSetUp = false;
}

}  // namespace elevun
