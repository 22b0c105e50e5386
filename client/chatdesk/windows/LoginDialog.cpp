/*
 * Signs the user in with typed, remembered or saved credentials and edits the proxy settings. Each
 * login path brings the network up through NetworkStartWithPrompt() before it calls the session's
 * Login; when that returns false the program is already being ended, and the path stops.
 * CV_DlgLogin remembers the last accepted account and password for LoginWithStatus(), and holds
 * pointers to the network, keyboard and registration dialogs it opens, which forgetDialog()
 * clears. CV_DlgNetwork checks the proxy fields, has the session test them and stores them if
 * asked, in that order.
 */
#include "chatdesk/windows/LoginDialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>
#include <vector>

#include "chatdesk/Module.h"
#include "chatdesk/widgets/List.h"
#include "chatdesk/windows/FieldChecks.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/Registration.h"
#include "chatdesk/windows/SoftKeyboard.h"
#include "core/items/Child.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/signals.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgNetwork, Window, Window::GetRecordName(), "CV_DlgNetwork")
QEL_ELEMENT_DEFINE(CV_DlgLogin, Window, Window::GetRecordName(), "CV_DlgLogin")

namespace {

constexpr int kEnter = 13;
constexpr int kUnattendedRetryMs = 1000;

CV_DlgParlee* mainWindow() { return dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow); }

// Deletes the main window's parent rather than the window itself; without a main window or a
// parent nothing happens. Callers return straight after it.
void endProgram() {
    if (Item* main = moduleState().mainWindow)
        if (Item* parent = main->getParent()) parent->del();
}

// The soft keyboard is shown and hidden on alternate calls, one toggle for the whole program.
bool g_keyboardShown = false;

// Wipes a kept secret before its buffer is reused or freed.
void wipe(char* buffer, std::size_t size) {
    // Through a volatile pointer the writes must be carried out; plain writes to a buffer about to
    // be freed could be optimized away.
    volatile char* p = buffer;
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// Waits ms, or less when the program is asked to end.
void pauseUnlessStopped(int ms) {
    pollfd stop{platform::stopSignalDescriptor(), POLLIN, 0};
    // Without a descriptor to wait on, the full time is slept.
    if (stop.fd < 0) {
        platform::sleepMs(ms);
        return;
    }
    // poll gives 0 after the time and 1 when the descriptor is ready, and both end the loop.
    // Another signal breaks it off with EINTR, and the wait starts again with the full ms, so it
    // can last longer than asked.
    while (platform::stopSignal() == 0 && ::poll(&stop, 1, ms) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Returns true only once the network has started. The question comes up after each failed try; any
// answer but Yes ends the program, so after false the caller should do no more than return.
bool NetworkStartWithPrompt(const char* question) {
    for (int attempt = 1; !ClientNetworkStart(); ++attempt) {
        const int answer = platform::messageBox(nullptr, question, "Quillora", MB_YESNO | MB_ICONQUESTION);
        if (answer != IDYES) {
            ClientNetworkStop();
            endProgram();
            return false;
        }
        // Nobody chose "again" (a box without a display takes its default): the tries are paced, one
        // line each, where they would otherwise follow each other as fast as the machine goes.
        if (platform::messageBoxAnsweredUnattended()) {
            std::fprintf(stderr, "Quillora: network start failed (try %d), trying again in %d ms\n", attempt,
                         kUnattendedRetryMs);
            pauseUnlessStopped(kUnattendedRetryMs);
        }
        // A termination request during the pause: no further try, whose connection and set-up would only
        // delay the end; it ends as the box's No does.
        if (platform::stopSignal() != 0) {
            ClientNetworkStop();
            endProgram();
            return false;
        }
    }
    return true;
}

// Writes zone and number one after the other, without separator or padding: zone 12 and number
// 34567 give "1234567". LoginWithAccount() compares this text with the typed account. On false,
// out is left untouched.
bool OwnAccount(char* out, std::size_t size) {
    const wobbin::OwnUserRecord* own = nullptr;
    if (!im() || im()->GetMyInfo(im(), &own) < 0 || !own) return false;
    std::snprintf(out, size, "%u%u", own->zone(), own->number());
    return true;
}

// --- login dialog ---

CV_DlgLogin::~CV_DlgLogin() { wipe(password_, sizeof password_); }

// Called when an opened dialog goes away; with its pointer null, the next command for it in fun()
// makes a new one.
void CV_DlgLogin::forgetDialog(Item* dialog) {
    if (network_ == dialog) network_ = nullptr;
    if (keyboard_ == dialog) keyboard_ = nullptr;
    if (registration_ == dialog) registration_ = nullptr;
}

void CV_DlgLogin::OnCreated() {
    setTitle("登录");
    Window::OnCreated();
    if (!im()) return;
    // A missing configuration counts as automatic login too, so the box may be ticked here
    // although the session's own setting is off.
    const bool automatic = im()->GetAutoLogin(im()) > 0 || moduleState().configMissing;
    setCheck(childOf(this, "nLogin_AutoLogin"), automatic);
    if (im()->GetLastAccount(im(), account_, 15) >= 0) setFieldText(childOf(this, "nLogin_Account"), account_);
    // The dialog shows with its first frames: typing goes to the account, as whenever it is shown.
    if (Item* account = childOf(this, "nLogin_Account")) account->setFocus(true);
    if (automatic) {
        if (!NetworkStartWithPrompt(kFirstStartQuestion)) return;
        char account[16] = {}, password[41] = {};
        if (im()->GetSavedLogin(im(), account, sizeof account, password, sizeof password) >= 0) {
            // Saved credentials go with 1 as the last argument, while LoginWithAccount() passes 0
            // for typed ones; the flag has to match where the password came from.
            const int result = im()->Login(im(), account, password, 1, 1);
            // Wiped before the result is looked at, so a failed login does not leave the password
            // on the stack either.
            wipe(password, sizeof password);
            if (result < 0) return;
            if (CV_DlgParlee* main = mainWindow()) {
                // The base version is called because the override would write the box's tick into
                // the session, and that tick may stand for nothing more than the missing
                // configuration.
                Window::showWindow("hide");
                setVisible(false);
                main->startLoginFlashing(1);
            }
        }
    }
    fillAccountList();
}

// Offers the accounts used on this computer: each subfolder of the Im folder whose name is all
// digits becomes a row. Rows are added to those already there, so a second call would list them
// twice.
void CV_DlgLogin::fillAccountList() {
    Item* list = childOf(this, "nParleeAcct_List");
    if (!list) return;
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> names;
    // With the error argument a folder that cannot be opened gives an empty range instead of an
    // exception, and the list stays empty.
    for (const auto& entry : fs::directory_iterator(platform::mapName(GetImFolder()), error)) {
        if (!entry.is_directory(error)) continue;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !IsAllDigits(name.c_str())) continue;
        names.push_back(name);
    }
    // Sorted as text, not by value: "100" comes before "99".
    std::sort(names.begin(), names.end());
    if (auto* rows = dynamic_cast<CV_List*>(list))
        for (const std::string& name : names) rows->AddRow(name.c_str(), -1, 0);
}

// Hides through the base class, so unlike showWindow("hide") it does not store the auto-login
// tick. Clearing the toggle makes the next keyboard command show the keyboard instead of hiding
// it.
void CV_DlgLogin::hideWithKeyboard() {
    Window::showWindow("hide");
    setVisible(false);
    if (auto* keyboard = dynamic_cast<Window*>(keyboard_)) {
        keyboard->showWindow("hide");
        g_keyboardShown = false;
    }
}

// Hides the dialog first and shows it again only if the session refuses the login. The pointers
// must not lead into account_ or password_, since password_ is wiped before the new text is copied
// in.
bool CV_DlgLogin::LoginWithAccount(const char* account, const char* password, int status) {
    hideWithKeyboard();
    if (!NetworkStartWithPrompt(kFirstStartQuestion)) return false;
    if (online()) {
        char own[32] = {};
        // Already online with this very account: nothing is sent, and the status is not applied.
        // For another account the session logs out and the main window drops its panel and trees
        // before the new login.
        if (OwnAccount(own, sizeof own) && account && std::strcmp(own, account) == 0) return true;
        im()->Logout(im());
        if (CV_DlgParlee* main = mainWindow()) {
            main->showMainPanel(false);
            main->clearTrees();
        }
    }
    if (CV_DlgParlee* main = mainWindow()) main->startLoginFlashing(1);
    if (im()->Login(im(), account ? account : "", password ? password : "", status, 0) < 0) {
        // The override is wanted here: it makes the dialog visible again, reads the auto-login
        // tick back and gives the account the focus.
        showWindow("show");
        return false;
    }
    std::snprintf(account_, sizeof account_, "%s", account ? account : "");
    // Wiped first, since snprintf writes no further than the new text's ending zero: "abc" over
    // "secret12" would leave "et12" behind it.
    wipe(password_, sizeof password_);
    std::snprintf(password_, sizeof password_, "%s", password ? password : "");
    return true;
}

// Logs in again without asking for credentials. With auto-login off it takes those
// LoginWithAccount() remembered, otherwise the ones the session saved.
bool CV_DlgLogin::LoginWithStatus(int status) {
    if (CV_DlgParlee* main = mainWindow()) {
        hideWithKeyboard();
        main->startLoginFlashing(1);
    }
    if (!im()) return false;
    if (im()->GetAutoLogin(im()) <= 0) {
        // Copies, because LoginWithAccount() wipes password_ and then reads its argument.
        const std::string account = account_, password = password_;
        return LoginWithAccount(account.c_str(), password.c_str(), status);
    }
    if (!NetworkStartWithPrompt(kReloginQuestion)) return false;
    // Just whether a last account exists matters here; its text is not used. Passing 15 for the 16
    // bytes keeps the final zero.
    char last[16] = {};
    if (im()->GetLastAccount(im(), last, 15) < 0) return false;
    char account[16] = {}, password[41] = {};
    if (im()->GetSavedLogin(im(), account, sizeof account, password, sizeof password) < 0) return true;
    const int result = im()->Login(im(), account, password, 1, 1);
    wipe(password, sizeof password);
    return result >= 0;
}

// Takes the answer to a request for a new account number. If the registration dialog has been
// closed meanwhile, the answer is dropped.
void CV_DlgLogin::ShowProposedAccount(int subCode, std::uint32_t number) {
    Item* registration = registration_;
    if (!registration) return;
    if (subCode == 0) {
        // The answer carries the number alone; the zone comes from the registration dialog. Joined
        // as in OwnAccount(), the text also serves as the first nickname.
        std::uint16_t zone = 0;
        if (auto* reg = dynamic_cast<CV_DlgReg*>(registration)) zone = reg->zone();
        char account[32];
        std::snprintf(account, sizeof account, "%u%u", zone, number);
        setFieldText(childOf(registration, "nRegInfo_Account"), account);
        setFieldText(childOf(registration, "nRegInfo_NickName"), account);
    } else {
        // 255 stands for a time-out, any other code but 0 for a failure.
        ShowClientMessage(registration, subCode == 255 ? "获取系统提供的账号超时" : "获取系统提供的账号失败", kClientCaption);
    }
}

std::intptr_t CV_DlgLogin::fun(int code, const char* args, Item* caller) {
    static const int login = System::hascord("Login");
    static const int close = System::hascord("CloseLogin");
    static const int network = System::hascord("ShowDlg_Network");
    static const int keyboard = System::hascord("ShowDlg_SoftKeyboard");
    static const int reg = System::hascord("ShowDlg_Reg");
    if (code == login) {
        Item* accountField = childOf(this, "nLogin_Account");
        Item* passwordField = childOf(this, "nLogin_PassWord");
        const std::string account = fieldText(accountField), password = fieldText(passwordField);
        // One prompt at a time: the password is looked at only when an account has been entered.
        if (account.empty()) {
            promptAt(this, accountField, "请输入您的号码", kPromptCaption);
        } else if (password.empty()) {
            promptAt(this, passwordField, "请输入您的密码", kPromptCaption);
        } else {
            LoginWithAccount(account.c_str(), password.c_str(), 1);
            // Both fields are emptied whether the login went out or not; what a relogin needs is
            // in account_ and password_ by then.
            setFieldText(accountField, "");
            setFieldText(passwordField, "");
        }
        return 1;
    }
    if (code == close) {
        // Online, closing just hides the dialog; offline there is nothing to go back to, so the
        // program ends.
        if (online()) hideWithKeyboard();
        else endProgram();
        return 1;
    }
    if (code == network) {
        // Made once and reused while it lives. The opener must be set, because through it the
        // dialog reports its deletion and network_ is cleared.
        if (!network_) {
            network_ = NEW("CDlgNetwork", nullptr, false);
            if (auto* dialog = dynamic_cast<CV_DlgNetwork*>(network_)) dialog->setOpener(this);
        }
        if (auto* dialog = dynamic_cast<Window*>(network_)) dialog->showWindow("show");
        return 1;
    }
    if (code == keyboard) {
        if (!keyboard_) keyboard_ = NEW("CDlgSoftKeyboard", nullptr, false);
        if (auto* dialog = dynamic_cast<Window*>(keyboard_)) {
            dialog->setVisible(true);
            if (auto* keys = dynamic_cast<CV_DlgSoftKeyboard*>(keyboard_)) {
                // The opener comes first, since the placing depends on it, and both come before
                // showWindow() so that the keyboard appears in its place.
                keys->setOpener(this);
                keys->placeBesideOpener();
            }
            // The first command turns the flag to true and shows the keyboard, the second hides
            // it.
            g_keyboardShown = !g_keyboardShown;
            dialog->showWindow(g_keyboardShown ? "show" : "hide");
        }
        return 1;
    }
    if (code == reg) {
        if (!registration_) {
            registration_ = NEW("CDlgReg", nullptr, false);
            if (auto* dialog = dynamic_cast<CV_DlgReg*>(registration_)) dialog->setOpener(this);
        }
        if (auto* dialog = dynamic_cast<Window*>(registration_)) {
            dialog->setVisible(true);
            dialog->showWindow("show");
        }
        return 1;
    }
    return Window::fun(code, args, caller);
}

bool CV_DlgLogin::OnKeyDown(int key) {
    // Enter logs in when the dialog itself has the focus; the key goes on to the base class in
    // either case.
    if (key == kEnter && isFocus()) {
        const std::string account = fieldText(childOf(this, "nLogin_Account"));
        const std::string password = fieldText(childOf(this, "nLogin_PassWord"));
        LoginWithAccount(account.c_str(), password.c_str(), 1);
    }
    return Window::OnKeyDown(key);
}

// Returns false in both cases; offline the call changes nothing.
bool CV_DlgLogin::OnClose() {
    if (online()) hideWithKeyboard();
    return false;
}

bool CV_DlgLogin::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool handled = Window::WndProc(window, message, wParam, lParam);
    // Runs after the base class has handled the message. The focus moves to the account unless the
    // account or password field already has it, so a user coming back halfway through the password
    // goes on typing there.
    if (message == WM_SETFOCUS) {
        Item* account = childOf(this, "nLogin_Account");
        Item* password = childOf(this, "nLogin_PassWord");
        if (account && !account->isFocus() && !(password && password->isFocus())) account->setFocus(true);
    }
    return handled;
}

void CV_DlgLogin::showWindow(const char* how) {
    Item* box = childOf(this, "nLogin_AutoLogin");
    // Any word but "hide" counts as showing. Showing reads the auto-login tick from the session
    // and hiding writes it back, so a change made in the box is stored when the dialog is hidden
    // through this method.
    if (!Item::STREQUETE(how, "hide")) {
        // Needed because hideWithKeyboard() and the automatic login also set the dialog invisible.
        setVisible(true);
        if (im()) setCheck(box, im()->GetAutoLogin(im()) > 0);
    } else if (im() && box) {
        im()->SetAutoLogin(im(), getCheck(box) ? 1 : 0);
    }
    if (Item* account = childOf(this, "nLogin_Account")) account->setFocus(true);
    Window::showWindow(how);
}

// --- network dialog ---

// Only the three proxy texts name a type; the browser's and any other text stand for 0.
int ProxyTypeOfText(const char* text) {
    // The position in the table is the type number itself. A null text matches nothing and gives
    // 0.
    for (int i = 0; i < kProxyBrowser; ++i)
        if (text && std::strcmp(text, kProxyTypeTexts[i]) == 0) return i;
    return 0;
}

// Type 0 uses no proxy server, so the test item is blocked and the four fields cannot be edited;
// any other type opens them.
void CV_DlgNetwork::applyTypeLook() {
    setForbidden(childOf(this, "nNC_TextBN"), typeIndex_ == 0);
    for (const char* name : {"nServerAdress", "nServerPort", "nUserName", "nUserPasswd"})
        setFieldEditable(childOf(this, name), typeIndex_ != 0);
}

void CV_DlgNetwork::OnCreated() {
    setForbidden(childOf(this, "nNC_TextBN"), typeIndex_ == 0);
    // Offline nothing is read, and the fields stay as the skin made them.
    if (!online()) return;
    wobbin::ProxyRecord proxy{};
    proxy.setTimeoutSeconds(kProxyTimeout);
    std::int32_t type = 0;
    if (im()->GetProxy(im(), &type, &proxy) >= 0) {
        // Brought into 0 to kProxyBrowser because it is used as an index into the type texts: -1
        // becomes 0, and a number above the range becomes kProxyBrowser.
        typeIndex_ = type >= kProxyBrowser ? kProxyBrowser : (type < 0 ? 0 : type);
        setFieldText(childOf(this, "nNetConfig_ServerType"), kProxyTypeTexts[typeIndex_]);
        setFieldText(childOf(this, "nServerAdress"), proxy.address());
        setFieldText(childOf(this, "nServerPort"), std::to_string(proxy.port()).c_str());
        setFieldText(childOf(this, "nUserName"), proxy.user());
        setSecretText(childOf(this, "nUserPasswd"), proxy.password());
        if (typeIndex_ == 0) applyTypeLook();
        else setForbidden(childOf(this, "nNC_TextBN"), false);
        // The record holds the proxy password in plain form, so it is wiped once the fields are
        // filled.
        wipe(reinterpret_cast<char*>(proxy.bytes), sizeof proxy.bytes);
    }
    Window::OnCreated();
}

bool CV_DlgNetwork::OnDelete() {
    // The opener must drop its pointer before this dialog is gone, or its next command would use a
    // deleted object.
    if (opener_) opener_->forgetDialog(this);
    return Window::OnDelete();
}

// Returns true when the dialog may close. The fields are checked first, then the session tests the
// proxy, and only a proxy that passed is stored, so a failure at any step leaves the stored
// settings as they were.
bool CV_DlgNetwork::checkTestAndStore(bool store) {
    if (typeIndex_ == 0) return true;
    // The type sent comes from the text in the field, not from typeIndex_; the browser's text
    // therefore goes out as 0.
    const int type = ProxyTypeOfText(fieldText(childOf(this, "nNetConfig_ServerType")).c_str());
    const std::string address = fieldText(childOf(this, "nServerAdress"));
    const std::string port = fieldText(childOf(this, "nServerPort"));
    const std::string user = fieldText(childOf(this, "nUserName"));
    // Not const like the others, so that it can be wiped in place on both ways out below.
    std::string password = fieldText(childOf(this, "nUserPasswd"));
    wobbin::ProxyRecord proxy{};
    proxy.setTimeoutSeconds(kProxyTimeout);
    // Any chosen row (the index is not 0 here) has its fields checked, whatever type its text names.
    if (CheckResult problem = CheckProxyFields({address.c_str(), port.c_str(), user.c_str(), password.c_str()}, false)) {
        wipe(password.data(), password.size());
        promptAt(this, childOf(this, problem->field), problem->message.c_str());
        return false;
    }
    proxy.setAddress(address.c_str());
    std::uint64_t value = 0;
    // Needs a port made of digits and no higher than 65535: another character would give a wrong
    // value, and the cast below drops the upper bits. "1080" builds up as 1, 10, 108, 1080.
    for (char c : port) value = value * 10 + static_cast<unsigned>(c - '0');
    proxy.setPort(static_cast<std::uint16_t>(value));
    proxy.setUser(user.c_str());
    proxy.setPassword(password.c_str());
    wipe(password.data(), password.size());
    if (!im()) return false;
    char error[256] = {};
    // One byte less than the buffer is offered, so the last zero stays and the message ends even
    // if it fills the rest.
    const bool tested = im()->TestProxy(im(), type, &proxy, error, sizeof error - 1) >= 0;
    // Without store the result of the test is the answer; with it, the storing must succeed as
    // well.
    bool stored = tested;
    if (!tested) ShowClientMessage(this, error, kClientCaption);
    else if (store) stored = im()->SetProxy(im(), type, &proxy) >= 0;
    wipe(reinterpret_cast<char*>(proxy.bytes), sizeof proxy.bytes);
    return stored;
}

std::intptr_t CV_DlgNetwork::fun(int code, const char* args, Item* caller) {
    static const int ok = System::hascord("OnOk");
    static const int typeChange = System::hascord("OnServerTypeChange");
    static const int text = System::hascord("OnText");
    if (code == ok) {
        // On failure the dialog stays open with the fields as typed, so the user can correct them.
        if (checkTestAndStore(true)) {
            Window::showWindow("hide");
            setVisible(false);
        }
        return 1;
    }
    if (code == typeChange) {
        // The row that has the focus, counted from the end of the list.
        if (Item* list = childOf(this, "ComboList")) {
            int index = 0, selected = -1;
            std::vector<Item*> rows;
            // Empty places are left out, so the index counts real rows and matches the order of
            // the type texts.
            if (Child* children = list->getChild())
                for (int i = 0; i < children->size(); ++i)
                    if (Item* row = children->elementAt_Activee(i)) rows.push_back(row);
            for (int i = static_cast<int>(rows.size()) - 1; i >= 0 && selected < 0; --i)
                if (rows[i]->isFocus()) selected = i;
            // Without a focused row the choice falls back to 0, and a row past the known types
            // counts as kProxyBrowser.
            index = selected < 0 ? 0 : selected;
            typeIndex_ = index > kProxyBrowser ? kProxyBrowser : index;
        }
        applyTypeLook();
        return 1;
    }
    if (code == text) {
        PARAM p[1];
        const int n = Item::getParamByStr("d", args, p);
        // A nonzero argument tests and stores; zero or no argument only tests. The dialog stays
        // open either way.
        checkTestAndStore(n >= 1 && p[0].value != 0);
        return 1;
    }
    return Window::fun(code, args, caller);
}

}  // namespace chatdesk
