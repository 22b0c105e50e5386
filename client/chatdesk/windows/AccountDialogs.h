#pragma once
// The small account dialogs the main window opens: password change, balance, top-up and the dial tip.
// Each makes the main window forget it when it goes away.
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CHATDESK_API CV_DlgChangePasswd : public Window {
public:
    QEL_ELEMENT(Window)
    void OnCreated() override;
    bool OnDelete() override;
    virtual void submitPassword();
};

class CHATDESK_API CV_DlgBalance : public Window {
public:
    QEL_ELEMENT_IDENTITY()
    bool OnDelete() override;
    // "nBalance_ParleeNum" the account, "nBalance_Balance" the balance in yuan.
    void showBalance(const char* account, std::int32_t hundredths);
};

class CHATDESK_API CV_DlgChargeValue : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;
};

class CHATDESK_API CV_DlgDialTip : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;
};

}  // namespace chatdesk
