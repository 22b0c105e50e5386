#include "chatdesk/windows/MainWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chatdesk/Module.h"
#include "chatdesk/windows/AccountDialogs.h"
#include "chatdesk/windows/LoginDialog.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "platform/window.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgParlee, Window, Window::GetRecordName(), "CV_DlgParlee")

namespace {

constexpr const char* kTrayTip = "Quillora v1.0";
constexpr const char* kIconFiles[kPresenceIcons] = {"./Icon/Offline.ico", "./Icon/Online.ico", "./Icon/Busy.ico",
                                                    "./Icon/Busy.ico",    "./Icon/Hidden.ico", "./Icon/Leave.ico"};
constexpr int kToolTipWidth = 210;
constexpr int kFlashMs = 500;
constexpr int kBulletinMs = 7000;
constexpr int kShowMaximized = 3;

struct ChannelRow {
    const char* button;
    const char* panel;
    const char* tip;
};
constexpr ChannelRow kChannels[kChannelCount] = {
    {"nChannelButton_News", "nChannel_News", "资讯中心"},
    {"nChannelButton_Course", "nChannel_Course", "选课中心"},
    {"nChannelButton_Study", "nChannel_Study", "学习中心"},
    {"nChannelButton_IM", "nChannel_IM", "在线聊天"},
    {"nChannelButton_Service", "nChannel_Service", "在线课堂"},
};
constexpr int kChannelTable = 32;

wobbin::ImSession* im() { return moduleState().im; }

std::uint16_t settings16(const wobbin::ClientSettingsRecord& s, std::size_t at) {
    return wobbin::detail::get16(s.bytes + at);
}

bool readSettings(wobbin::ClientSettingsRecord& settings) {
    std::memset(&settings, 0, sizeof settings);
    return im() && im()->GetClientSettings(im(), &settings) >= 0;
}

std::string webBase() {
    char base[260] = {};
    if (im()) im()->GetWebBaseUrl(im(), base, sizeof base);
    return base;
}

}  // namespace

CV_DlgParlee::~CV_DlgParlee() {
    if (moduleState().mainWindow == this) moduleState().mainWindow = nullptr;
}

void CV_DlgParlee::OnCreat() {
    Window::OnCreat();
    moduleState().mainWindow = this;
}

const platform::WindowIcon* CV_DlgParlee::presenceIcon(int status) const {
    if (status < 0 || status >= kPresenceIcons || !icons_[status]) return nullptr;
    return &*icons_[status];
}

void CV_DlgParlee::OnCreated() {
    setVisible(false);
    for (int i = 0; i < kPresenceIcons; ++i) icons_[i] = loadIconFile(kIconFiles[i]);
    // Without the offline icon the window stays as the skin made it: no tray icon, tips or placement.
    if (!icons_[0]) return;
    HWND window = getHWnd();
    tray_.add(window, *icons_[0], kTrayNotifyMessage, kTrayTip);

    toolTips_.create(window);
    for (const ChannelRow& row : kChannels) {
        Item* button = childOf(this, row.button);
        if (!button) continue;
        int x = 0, y = 0;
        button->getPosOfWindow(x, y);
        toolTips_.addTool(RECT{x, y, x + button->getWidth(), y + button->getHeight()}, row.tip);
    }
    toolTips_.setMaxTipWidth(kToolTipWidth);

    friendTree_ = childOf(this, "nTC_ParleeFriend");
    phonebookTree_ = childOf(this, "nTC_PhoneBook");
    static const int loginCode = System::hascord("CV_DlgLogin", -1);
    Item* login = childOf(this, "nDlg_Login");
    login_ = login && login->ISTHISCLASS(loginCode) ? static_cast<CV_DlgLogin*>(login) : nullptr;
    dock_ = childOf(this, "nParlee_DlgDock");

    wobbin::ClientSettingsRecord settings;
    if (readSettings(settings)) {
        const int left = settings16(settings, kSettingsLeft), top = settings16(settings, kSettingsTop);
        const int width = settings16(settings, kSettingsWidth), height = settings16(settings, kSettingsHeight);
        const RECT area = workArea();
        const bool set = left != kUnset && top != kUnset && width != kUnset && height != kUnset;
        if (set && left >= area.left && left < area.right && top >= area.top && top < area.bottom) {
            setPos(left, top);
            setSize(width, height);
        } else {
            wobbin::ImPoint place{};
            if (im()->GetDefaultWindowPos(im(), 4, getWidth(), getHeight(), &place) >= 0) setPos(place.x, place.y);
        }
    }
    if (getParent())
        Screen::setMainWndProperty(kMainWindowProperty, reinterpret_cast<void*>(kMainWindowPropertyValue));
    Window::OnCreated();
}

bool CV_DlgParlee::OnDelete() {
    wobbin::ClientSettingsRecord settings;
    readSettings(settings);
    // The rectangle is written even when the read failed.
    auto put = [&](std::size_t at, int value) {
        wobbin::detail::put16(settings.bytes + at, static_cast<std::uint16_t>(value));
    };
    put(kSettingsLeft, getX());
    put(kSettingsTop, getY());
    put(kSettingsWidth, getWidth());
    put(kSettingsHeight, getHeight());
    if (im()) im()->SetClientSettings(im(), kSettingsMaskRect, &settings);
    tray_.remove();
    killtimer("Timer_TrayIcon");
    ClientNetworkStop();
    platform::postQuitMessage(kQuitCode);
    if (moduleState().mainWindow == this) moduleState().mainWindow = nullptr;
    return Window::OnDelete();
}

bool CV_DlgParlee::OnClose() {
    if (Item* parent = getParent()) parent->del();
    return false;
}

void CV_DlgParlee::showWindow(const char* how) {
    if (Item::STREQUETE(how, "hide") || Item::STREQUETE(how, "min")) {
        shown_ = false;
    } else if (Item::STREQUETE(how, "show") || Item::STREQUETE(how, "max")) {
        shown_ = true;
    } else {
        return;
    }
    Window::showWindow(how);
}

bool CV_DlgParlee::isShown() { return shown_; }

bool CV_DlgParlee::online() const { return im() && im()->IsOnline(im()) > 0; }

std::intptr_t CV_DlgParlee::fun(int code, const char* args, Item* caller) {
    static const int selectChannelCode = System::hascord("SelectChannel");
    static const int flip = System::hascord("OnFlipTrayIcon");
    static const int onSize = System::hascord("_OnSize");
    static const int config = System::hascord("ShowDlg_Config");
    static const int phoneBook = System::hascord("ShowDlg_PhoneBook");
    static const int search = System::hascord("SearchParleePeer");
    static const int detachAudition = System::hascord("DetachDlg_Audition");
    static const int showBulletinCode = System::hascord("FunShowSysBul");
    static const int detachBulletin = System::hascord("DetachDlg_SysBulletin");
    static const int gotoClass = System::hascord("GotoSelectClass");
    if (code == selectChannelCode) {
        PARAM p[1];
        if (Item::getParamByStr("i", args, p) >= 1) selectChannel(p[0].value);
        return 1;
    }
    if (code == flip) {
        flipTrayIcon();
        return 1;
    }
    if (code == onSize || code == phoneBook || code == gotoClass) return 1;
    if (code == config) {
        keptDialog("CDlgConfig");
        return 1;
    }
    if (code == search) {
        keptDialog("CDlgSearch");
        return 1;
    }
    if (code == detachAudition) {
        dialogs_.erase("CDlgAudition");
        return 1;
    }
    if (code == detachBulletin) {
        killtimer("timer1");
        return 1;
    }
    if (code == showBulletinCode) {
        if (Item* parent = getParent()) {
            Item* bulletin = parent->find("nSysBulletinWnd", true);
            if (Item* web = bulletin ? bulletin->find("nSysBulletin_Web", true) : nullptr) {
                web->setVisible(true);
                if (auto* window = dynamic_cast<Window*>(bulletin)) window->showWindow("show");
                killtimer("timer1");
            }
        }
        // The window's own handling runs too.
    }
    return Window::fun(code, args, caller);
}

void CV_DlgParlee::showMainPanel(bool shown) {
    wobbin::ClientSettingsRecord settings;
    const bool read = readSettings(settings);
    if (auto* parent = dynamic_cast<Window*>(getParent())) {
        if (read) parent->setTOPMOST(wobbin::detail::get32(settings.bytes + kSettingsTopMost) != 0);
        parent->setVisible(false);
    }
    setVisible(shown);
    if (!shown) {
        showWindow("hide");
        return;
    }
    showWindow("show");
    const std::string base = webBase();
    char address[1024];
    std::snprintf(address, sizeof address, "%s%s", base.c_str(), "/ad.asp");
    setFieldText(childOf(this, "nParlee_WebAD"), address);
    std::snprintf(address, sizeof address, "%s%s", base.c_str(), "/NewsCenter.asp");
    setFieldText(childOf(this, "nWeb_Channel_News"), address);
    for (int index : {1, 2, 4}) {
        channelAddress(index, address, sizeof address);
        const char* names[] = {nullptr, "nWeb_Channel_Course", "nWeb_Channel_Study", nullptr, "nWeb_Channel_Service"};
        setFieldText(childOf(this, names[index]), address);
    }
    int last = im() ? im()->GetLastChannel(im()) : 0;
    last = std::clamp(last, 0, kChannelCount - 1);
    if (Item* button = childOf(this, kChannels[last].button)) callScript(button, "OnClick");
}

void CV_DlgParlee::channelAddress(int index, char* out, std::size_t size) {
    const char* path = index == 1   ? "/CourseCenter.asp?cour="
                       : index == 2 ? "/StudyCenter/AdvancClass11.asp?cour="
                                    : "/OlClassroom.asp?cour=";
    char course[64] = {};
    if (im()) im()->GetCourseCode(im(), course, sizeof course);
    const wobbin::OwnUserRecord* own = nullptr;
    std::uint32_t user = 0;
    if (im() && im()->GetMyInfo(im(), &own) >= 0 && own) user = own->userId();
    std::snprintf(out, size, "%s%s%s%u", webBase().c_str(), path, course, user);
}

void CV_DlgParlee::selectChannel(int index) {
    if (index < 0 || index >= kChannelTable) return;
    setVisible(true);
    callScript(this, "top");
    setFocus(true);
    char address[1024];
    for (int i = 0; i < kChannelCount; ++i) {
        Item* panel = childOf(this, kChannels[i].panel);
        if (!panel) continue;
        if (i == index) {
            if (im()) im()->SetLastChannel(im(), index);
            if (i == 1 || i == 2 || i == 4) {
                channelAddress(i, address, sizeof address);
                if (i == 1) setFieldText(childOf(this, "nWeb_Channel_Course"), address);
                if (i == 2) callScript(childOf(this, "nWeb_Channel_Study"), "HrefDisableCache", address);
                if (i == 4) setFieldText(childOf(this, "nWeb_Channel_Service"), address);
            }
        }
        panel->setVisible(i == index);
    }
}

void CV_DlgParlee::clearTrees() {
    if (friendTree_) friendTree_->delAllChild();
    if (phonebookTree_) phonebookTree_->delAllChild();
}

void CV_DlgParlee::setTrayIconByStatus(int status) {
    if (const platform::WindowIcon* icon = presenceIcon(status)) tray_.modify(TrayIcon::kMaskIcon, icon, 0, nullptr);
}

void CV_DlgParlee::startLoginFlashing(int mode) {
    killtimer("Timer_TrayIcon");
    flashingMode_ = mode;
    flashOnline_ = false;
    setTimer(kFlashMs, "OnFlipTrayIcon", "Timer_TrayIcon", 0);
}

void CV_DlgParlee::flipTrayIcon() {
    flashOnline_ = !flashOnline_;
    setTrayIconByStatus(flashOnline_ ? 1 : 0);
}

void CV_DlgParlee::stopFlashing() {
    killtimer("Timer_TrayIcon");
    setTrayIconByStatus(im() ? im()->GetMyStatus(im()) : 0);
    flashingMode_ = 0;
}

void CV_DlgParlee::setStatusText(int status) {
    if (!im()) return;
    if (status < 0) status = im()->GetMyStatus(im());
    char name[64] = {};
    if (im()->GetStatusText(im(), status, name, sizeof name) < 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "（%s）", name);
    setFieldText(childOf(this, "nParlee_MyImStatus"), text);
}

bool CV_DlgParlee::loginWithStatus(int status) { return login_ && login_->LoginWithStatus(status); }

void CV_DlgParlee::showLoginDialog(const char* mode) {
    if (login_) login_->showWindow(mode);
}

Item* CV_DlgParlee::keptDialog(const char* scriptClass, bool create) {
    auto it = dialogs_.find(scriptClass);
    if (it != dialogs_.end() && it->second) return it->second;
    if (!create) return nullptr;
    Item* made = NEW(scriptClass, nullptr, false);
    if (made) dialogs_[scriptClass] = made;
    return made;
}

void CV_DlgParlee::forgetDialog(Item* dialog) {
    for (auto it = dialogs_.begin(); it != dialogs_.end();) {
        if (it->second == dialog) it = dialogs_.erase(it);
        else ++it;
    }
    if (taskBarMenu_ == dialog) taskBarMenu_ = nullptr;
}

void CV_DlgParlee::showDialog(const char* scriptClass, const char* mode) {
    if (auto* dialog = dynamic_cast<Window*>(keptDialog(scriptClass))) dialog->showWindow(mode);
}

void CV_DlgParlee::showBalance(const char* mode, bool create) {
    Item* dialog = keptDialog("CDlgBalance", create);
    if (!dialog || !online()) return;
    if (auto* window = dynamic_cast<Window*>(dialog)) window->showWindow(mode);
    static const int balanceCode = System::hascord("CV_DlgBalance", -1);
    if (!dialog->ISTHISCLASS(balanceCode)) return;
    const wobbin::OwnUserRecord* own = nullptr;
    if (im()->GetMyInfo(im(), &own) < 0 || !own) return;
    char account[32];
    std::snprintf(account, sizeof account, "%u%u", own->zone(), own->number());
    static_cast<CV_DlgBalance*>(dialog)->showBalance(account, im()->GetBalance(im()));
}

void CV_DlgParlee::showDialTip(const char* mode) {
    auto* dialog = dynamic_cast<Window*>(keptDialog("CDlgDialTip"));
    if (!dialog) return;
    dialog->showWindow(mode);
    wobbin::ClientSettingsRecord settings;
    if (readSettings(settings))
        setCheck(childOf(dialog, "nShowDialTip_Msg"), wobbin::detail::get32(settings.bytes + kSettingsDialTip) == 0);
}

void CV_DlgParlee::onTaskBarCommand(int command) {
    const bool on = online();
    switch (command) {
        case kCommandToggle:
            if (on) showWindow(shown_ ? "hide" : "show");
            break;
        case kCommandHelp:
            OpenDocument((webBase() + "/admin/help/index.htm").c_str(), ".htm", kShowMaximized);
            break;
        case kCommandBalance:
            if (on) showBalance("show", true);
            break;
        case kCommandTopUp:
            if (on) showDialog("CDlgChargeValue", "show");
            break;
        case kCommandLogin:
            if (on) showLoginDialog("show");
            break;
        case kCommandPassword:
            if (on) showDialog("CDlgChangePasswd", "show");
            break;
        case kCommandSettings:
            if (on) showDialog("CDlgConfig", "show");
            break;
        case kCommandExit:
            // Kept as the service's client has it: offline the menu's exit does nothing (closing the
            // login dialog or the window ends the program then).
            if (!on) break;
            ClientNetworkStop();
            if (Item* parent = getParent()) parent->del();
            break;
        case kCommandOnline:
        case kCommandBusy:
        case kCommandAway:
        case kCommandAway2: {
            const int status = command == kCommandOnline ? 1 : command == kCommandBusy ? 3 : 5;
            if (on) {
                im()->SetMyStatus(im(), status);
                setTrayIconByStatus(status);
                // The library reports the new status once the server took it; the text shows the choice.
                setStatusText(status);
            } else {
                loginWithStatus(status);
            }
            break;
        }
        default:
            break;
    }
}

Item* CV_DlgParlee::showBulletin(const char* address, int width, int height) {
    Item* parent = getParent();
    if (!parent) return nullptr;
    Item* bulletin = parent->NEW("CDlgSysBulletin", nullptr, false);
    if (!bulletin) return nullptr;
    // The server's numbers are kept inside the work area, frame included.
    const RECT area = workArea();
    const int frameWidth = 6, frameHeight = 29;
    const int maxWidth = std::max(0, static_cast<int>(area.right - area.left) - frameWidth);
    const int maxHeight = std::max(0, static_cast<int>(area.bottom - area.top) - frameHeight);
    width = std::clamp(width, 0, maxWidth);
    height = std::clamp(height, 0, maxHeight);
    bulletin->setSize(width + frameWidth, height + frameHeight);
    if (Item* web = childOf(bulletin, "nSysBulletin_Web")) {
        web->setSize(width, height);
        web->setSrc(address ? address : "");
    }
    setTimer(kBulletinMs, "FunShowSysBul", "timer1", 1);
    return bulletin;
}

}  // namespace chatdesk
