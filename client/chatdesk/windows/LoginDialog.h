#pragma once
// The login dialog "CV_DlgLogin" (the main window's child "nDlg_Login") and the proxy dialog
// "CV_DlgNetwork" it opens.
#include <cstdint>

#include "chatdesk/windows/Support.h"
#include "core/items/ElementIdentity.h"
#include "im/ImSession.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

inline constexpr const char* kFirstStartQuestion = "系统初始化失败,请确认您的计算机\n已经联网,是否再试一次?\n";
inline constexpr const char* kReloginQuestion = "重新登录失败,请确认您的计算机\n已经联网,是否再试一次?\n";

// Starts the network, asking with question after each failure; a No stops the network and deletes the
// main window's parent (the program ends). True once the network is up.
CHATDESK_API bool NetworkStartWithPrompt(const char* question);
// The own account as "%u%u" of zone and number into out; false when not logged in.
CHATDESK_API bool OwnAccount(char* out, std::size_t size);

class CHATDESK_API CV_DlgLogin : public Window {
public:
    QEL_ELEMENT(Window)
    ~CV_DlgLogin() override;
    void OnCreated() override;
    bool OnKeyDown(int key) override;
    bool OnClose() override;
    void showWindow(const char* how) override;
    // Keyboard focus coming back to the dialog (after a message box over it took it) goes to the
    // account field unless one of the two fields holds it.
    bool WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    bool LoginWithAccount(const char* account, const char* password, int status);
    bool LoginWithStatus(int status);
    void ShowProposedAccount(int subCode, std::uint32_t number);

    // The dialogs it opened, going away.
    void forgetDialog(Item* dialog);
    Item* networkDialog() const { return network_; }
    Item* registrationDialog() const { return registration_; }
    const char* keptAccount() const { return account_; }

private:
    void hideWithKeyboard();
    void fillAccountList();

    char account_[16] = {};
    char password_[41] = {};
    Item* network_ = nullptr;
    Item* keyboard_ = nullptr;
    Item* registration_ = nullptr;
};

// The proxy types and their texts.
inline constexpr const char* kProxyTypeTexts[4] = {"不使用代理", "SOCKS5代理", "HTTP代理", "使用浏览器设置"};
inline constexpr std::int32_t kProxyBrowser = 3;
inline constexpr std::uint32_t kProxyTimeout = 5;

class CHATDESK_API CV_DlgNetwork : public Window {
public:
    QEL_ELEMENT(Window)
    void OnCreated() override;
    bool OnDelete() override;

    void setOpener(CV_DlgLogin* opener) { opener_ = opener; }
    int typeIndex() const { return typeIndex_; }
    // Checks the fields, tests the proxy and, with store, stores it; true on success.
    bool checkTestAndStore(bool store);

private:
    void applyTypeLook();

    CV_DlgLogin* opener_ = nullptr;
    int typeIndex_ = 0;
};

// The proxy type a shown text stands for: 0 none, 1 SOCKS5, 2 HTTP, 3 browser settings; other texts 0.
CHATDESK_API int ProxyTypeOfText(const char* text);

}  // namespace chatdesk
