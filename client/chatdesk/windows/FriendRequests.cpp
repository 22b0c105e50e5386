/*
 * Sends friend requests and answers incoming ones through the IM library. The apply dialog keeps a
 * copy of its target's record, shows it, and sends the typed text with the request. For an
 * incoming request, showFriendRequest unpacks the event and opens the accept dialog, which holds
 * its own copy of the requester and remembers whether an answer went out. Closing that dialog
 * without an answer sends a refusal. Calls to the library are made only while online, and a
 * negative result from sending or answering is shown to the user.
 */
#include "chatdesk/windows/FriendRequests.h"

#include <cstring>

#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTree.h"
#include "chatdesk/Module.h"
#include "chatdesk/windows/FriendSearch.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/PeerCard.h"
#include "chatdesk/windows/PeerTexts.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgApplyFriend, Window, Window::GetRecordName(), "CV_DlgApplyFriend")
QEL_ELEMENT_DEFINE(CV_DlgAcceptFriend, Window, Window::GetRecordName(), "CV_DlgAcceptFriend")

namespace {

constexpr const char* kCaption = "Quillora";

}  // namespace

bool CV_DlgApplyFriend::OnDelete() {
    // Looks for the nearest search result window among the parents and tells it that this dialog
    // is going, before the base class handles the deletion.
    for (Item* up = getParent(); up; up = up->getParent())
        if (auto* results = dynamic_cast<CV_DlgSearchResult*>(up)) {
            results->forgetApplyDialog(this);
            break;
        }
    return Window::OnDelete();
}

// The record is copied, so the caller's may go away afterwards. Null clears the target, and then
// fill and apply do nothing.
void CV_DlgApplyFriend::setTarget(const wobbin::PeerRecord* target) {
    if (target) target_ = *target;
    else target_.reset();
}

void CV_DlgApplyFriend::fill() {
    if (!target_) return;
    setFieldText(childOf(this, "nAddFriend_Account"), accountText(*target_).c_str());
    setFieldText(childOf(this, "nAddFriend_NikeName"), target_->nickname());
    setFieldText(childOf(this, "nAddFriend_Sex"), genderText(target_->gender()));
    setFieldText(childOf(this, "nAddFriend_ApplyInfo"), "");
}

void CV_DlgApplyFriend::apply() {
    Item* field = childOf(this, "nAddFriend_ApplyInfo");
    const std::string text = fieldText(field);
    if (!target_ || !online()) return;
    // Without an input element the library gets null rather than an empty text.
    if (im()->ApplyFriend(im(), target_->userId(), field ? text.c_str() : nullptr) < 0)
        ShowClientMessage(this, kApplyFailed, kCaption);
}

std::intptr_t CV_DlgApplyFriend::fun(int code, const char* args, Item* caller) {
    static const int applyCode = System::hascord("OnApplyFriend");
    if (code == applyCode) {
        apply();
        return 1;
    }
    return Window::fun(code, args, caller);
}

void CV_DlgAcceptFriend::show(const wobbin::PeerRecord* requester, const char* text) {
    if (!requester) return;
    record_ = *requester;
    // The user id is kept apart from the record because answers, the detail request and the
    // refusal on closing all address the requester by it.
    userId_ = record_->userId();
    if (auto* head = dynamic_cast<CV_HeadImg*>(childOf(this, "nAddFriend_HeadImg")))
        head->setImageSrc(0, headPicturePath(record_->head()).c_str());
    setFieldText(childOf(this, "nAddFriend_Account"), accountText(*record_).c_str());
    setFieldText(childOf(this, "nAddFriend_Nickname"), record_->nickname());
    setFieldText(childOf(this, "nAddFriend_Sex"), genderText(record_->gender()));
    setFieldText(childOf(this, "nAddFriend_Phone"), phoneText(record_->flags()));
    setFieldText(childOf(this, "nAddFriend_ApplyInfo"), text ? text : "");
    if (online()) im()->RequestPeerInfo(im(), userId_);
}

void CV_DlgAcceptFriend::answer(bool accept) {
    if (!online()) return;
    // A failed answer leaves answered_ false, so the user can try again and closing the dialog
    // still sends a refusal.
    if (im()->AnswerFriendRequest(im(), userId_, accept ? 1 : 0) < 0) {
        ShowClientMessage(this, kAnswerFailed, kCaption);
        return;
    }
    answered_ = true;
}

void CV_DlgAcceptFriend::detailInfo() {
    auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow);
    if (!online() || !main) return;
    // The dialog is shown first and then fetched to receive the copied record, so it has the data
    // from the request before fresh information is asked for.
    main->showDialog("CDlgPeerInfo", "show");
    if (auto* info = dynamic_cast<CV_DlgPeerInfo*>(main->keptDialog("CDlgPeerInfo", false)))
        info->setRecord(record_ ? &*record_ : nullptr);
    im()->RequestPeerInfo(im(), userId_);
}

bool CV_DlgAcceptFriend::OnDelete() {
    // A request is answered at least once: a dialog closed without an answer refuses it. One that was
    // answered already is left alone, so an acceptance is never taken back.
    if (!answered_ && record_ && online()) {
        // Set before the call, so a refusal that fails is not sent again if this method runs
        // twice.
        answered_ = true;
        if (im()->AnswerFriendRequest(im(), userId_, 0) < 0) {
            // The message belongs to the main window where there is one, as this dialog is being
            // deleted.
            Item* owner = moduleState().mainWindow ? moduleState().mainWindow : this;
            ShowClientMessage(owner, kAnswerFailed, kCaption);
        }
    }
    return Window::OnDelete();
}

std::intptr_t CV_DlgAcceptFriend::fun(int code, const char* args, Item* caller) {
    static const int detail = System::hascord("DetailInfo");
    static const int agree = System::hascord("AgreeApply");
    static const int refuse = System::hascord("RefuseApply");
    if (code == detail) detailInfo();
    else if (code == agree) answer(true);
    else if (code == refuse) answer(false);
    else return Window::fun(code, args, caller);
    return 1;
}

// Returns the new dialog, or null when the event is no friend request, carries no record or the
// dialog can't be made. For this event subCode holds the address of the requester's record and
// data that of the text.
CV_DlgAcceptFriend* showFriendRequest(Item* mainWindow, const wobbin::ImEvent& event) {
    if (!mainWindow || event.code != wobbin::kEventFriendRequest || event.subCode == 0) return nullptr;
    // The record comes first and whole (the library checks its size); the text follows, terminated.
    wobbin::PeerRecord requester{};
    std::memcpy(requester.bytes, reinterpret_cast<const void*>(event.subCode), sizeof requester.bytes);
    const std::size_t textBytes = wobbin::eventDataBytes(&event);
    // The length is bounded by the event's data size, so reading stops there even if no terminator
    // comes first.
    const std::string text = event.data ? std::string(reinterpret_cast<const char*>(event.data), strnlen(reinterpret_cast<const char*>(event.data), textBytes)) : "";
    auto* dialog = dynamic_cast<CV_DlgAcceptFriend*>(mainWindow->NEW("CDlgAcceptFriend", nullptr, true));
    if (!dialog) return nullptr;
    dialog->showWindow("show");
    // Both arguments are locals; this works because show copies the record and hands the text to
    // the field before returning.
    dialog->show(&requester, text.c_str());
    return dialog;
}

}  // namespace chatdesk
