/*
 * Runs four small dialogs that read their named child fields, check the input and pass it to the
 * messaging library. The skin's script reaches them through fun, which compares the code with
 * hashed command names and leaves unknown ones to Window. A dialog that submits something deletes
 * itself once the library accepts it and otherwise stays open with a message. On deletion each
 * first makes the main window drop its pointer, then lets Window finish.
 */
#include "chatdesk/windows/AccountDialogs.h"

#include <string>

#include "chatdesk/Module.h"
#include "chatdesk/windows/FieldChecks.h"
#include "chatdesk/windows/LoginDialog.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgChangePasswd, Window, Window::GetRecordName(), "CV_DlgChangePasswd")
QEL_ELEMENT_DEFINE(CV_DlgBalance, Window, Window::GetRecordName(), "CV_DlgBalance")
QEL_ELEMENT_DEFINE(CV_DlgChargeValue, Window, Window::GetRecordName(), "CV_DlgChargeValue")
QEL_ELEMENT_DEFINE(CV_DlgDialTip, Window, Window::GetRecordName(), "CV_DlgDialTip")

namespace {


// Does nothing when there is no main window or it is of another class, so a dialog may be deleted
// after the main window has gone.
void forgetInMainWindow(Item* dialog) {
    if (auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow)) main->forgetDialog(dialog);
}

}  // namespace

// The account field is filled before the base handler runs; it keeps its skin text when the own
// account is not known.
void CV_DlgChangePasswd::OnCreated() {
    char account[32] = {};
    if (OwnAccount(account, sizeof account)) setFieldText(childOf(this, "nAccount"), account);
    Window::OnCreated();
}

bool CV_DlgChangePasswd::OnDelete() {
    forgetInMainWindow(this);
    return Window::OnDelete();
}

void CV_DlgChangePasswd::submitPassword() {
    Item* fields[3] = {childOf(this, "nCurPasswd"), childOf(this, "nNewPasswd1"), childOf(this, "nNewPasswd2")};
    const std::string current = fieldText(fields[0]), new1 = fieldText(fields[1]), new2 = fieldText(fields[2]);
    // The check names the field at fault, and the prompt is placed at that field. On a mismatch
    // both new passwords are emptied, since either may hold the typing error, while the current
    // password stays.
    if (CheckResult problem = CheckPasswordChange(current.c_str(), new1.c_str(), new2.c_str())) {
        if (problem->message == kPasswordMismatch) {
            setFieldText(fields[1], "");
            setFieldText(fields[2], "");
        }
        promptAt(this, childOf(this, problem->field), problem->message.c_str());
        return;
    }
    // A negative result or an absent library leads to the failure message, and the dialog keeps
    // its fields for another try.
    if (im() && im()->ChangePassword(im(), current.c_str(), new1.c_str()) >= 0) {
        del();
        return;
    }
    ShowClientMessage(this, "修改密码失败,请重试", kClientCaption);
}

std::intptr_t CV_DlgChangePasswd::fun(int code, const char* args, Item* caller) {
    // Hashed once, at the first call, and reused for later script calls.
    static const int ok = System::hascord("OnOk");
    if (code == ok) {
        submitPassword();
        return 1;
    }
    return Window::fun(code, args, caller);
}

bool CV_DlgBalance::OnDelete() {
    forgetInMainWindow(this);
    return Window::OnDelete();
}

void CV_DlgBalance::showBalance(const char* account, std::int32_t hundredths) {
    setFieldText(childOf(this, "nBalance_ParleeNum"), account);
    setFieldText(childOf(this, "nBalance_Balance"), BalanceText(static_cast<std::uint32_t>(hundredths)).c_str());
}

bool CV_DlgChargeValue::OnDelete() {
    forgetInMainWindow(this);
    return Window::OnDelete();
}

std::intptr_t CV_DlgChargeValue::fun(int code, const char* args, Item* caller) {
    static const int ok = System::hascord("OnOk");
    static const int buy = System::hascord("BuyCard");
    static const int tariff = System::hascord("ZiFei");
    if (code == ok) {
        const std::string card = fieldText(childOf(this, "nDlgChargeValue_CardNum"));
        const std::string password = fieldText(childOf(this, "nDlgChargeValue_CardPasswd"));
        // The three outcomes exclude each other: a failed check never reaches the library, and
        // only an accepted card closes the dialog.
        if (CheckResult problem = CheckTopUp(card.c_str(), password.c_str())) {
            promptAt(this, childOf(this, problem->field), problem->message.c_str());
        } else if (im() && im()->ChargeCard(im(), card.c_str(), password.c_str()) >= 0) {
            del();
        } else {
            ShowClientMessage(this, "激活点卡失败, 请确认检查卡号和密码是否有误", kClientCaption);
        }
        return 1;
    }
    if (code == buy || code == tariff) return 1;
    return Window::fun(code, args, caller);
}

bool CV_DlgDialTip::OnDelete() {
    forgetInMainWindow(this);
    return Window::OnDelete();
}

std::intptr_t CV_DlgDialTip::fun(int code, const char* args, Item* caller) {
    static const int ok = System::hascord("OnOk");
    if (code == ok) {
        wobbin::ClientSettingsRecord settings{};
        if (im() && im()->GetClientSettings(im(), &settings) >= 0) {
            Item* box = childOf(this, "nShowDialTip_Msg");
            const std::uint32_t stored = wobbin::detail::get32(settings.bytes + kSettingsDialTip);
            std::uint32_t mask = 0;
            // The box shows "show the tip", the field holds "do not".
            if (getCheck(box) == (stored != 0)) {
                wobbin::detail::put32(settings.bytes + kSettingsDialTip, stored ? 0 : 1);
                mask = kSettingsMaskDialTip;
            }
            im()->SetClientSettings(im(), mask, &settings);
        }
        // The waiting call goes on whether or not the settings could be read or saved.
        if (Item* parent = getParent())
            if (Item* phone = childOf(parent, "nChannel_Phone")) callScript(phone, "continueCall");
        return 1;
    }
    return Window::fun(code, args, caller);
}

}  // namespace chatdesk
