/*
 * Shows another user in two dialogs and positions the smaller one beside the main window. The card
 * keeps just a user id and looks the friend up whenever it fills or a button acts, while the
 * profile dialog works from its own copies of a record and a profile. A profile event goes through
 * showPeerProfile, which gets the dialog from the main window, settles the record, stores the
 * bytes, then fills and shows it. Both dialogs have the main window forget them when they are
 * deleted.
 */
#include "chatdesk/windows/PeerCard.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTree.h"
#include "chatdesk/Module.h"
#include "chatdesk/windows/ChatDialog.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/PeerTexts.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"
#include "platform/window.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgPeerCard, Window, Window::GetRecordName(), "CV_DlgPeerCard")
QEL_ELEMENT_DEFINE(CV_DlgPeerInfo, Window, Window::GetRecordName(), "CV_DlgPeerInfo")

namespace {


// Both OnDelete methods call this ahead of the base version, so the main window lets go of the
// dialog before it is torn down.
void forgetInMainWindow(Item* dialog) {
    if (auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow)) main->forgetDialog(dialog);
}

bool focused(Item* root, const char* name) {
    Item* button = childOf(root, name);
    return button && button->isFocus();
}

// A missing element is skipped, so a layout may leave out fields.
void setIfThere(Item* root, const char* name, const char* text) {
    if (Item* field = childOf(root, name)) setFieldText(field, text);
}

}  // namespace

bool CV_DlgPeerCard::OnDelete() {
    forgetInMainWindow(this);
    return Window::OnDelete();
}

void CV_DlgPeerCard::fill() {
    const wobbin::PeerRecord* peer = FindFriend(userId_);
    // For a user who is not in the friend list, the fields keep what they already show.
    if (!peer) return;
    setIfThere(this, "nPeerCard_ImgHead", headPicturePath(peer->head()).c_str());
    setIfThere(this, "nCard_ParleeNum", accountText(*peer).c_str());
    setIfThere(this, "nCard_Nickname", peer->nickname());
    setIfThere(this, "nCard_Sex", genderText(peer->gender()));
    setIfThere(this, "nCard_RegPhone", phoneText(peer->flags()));
}

// Focus decides which button acts, not the pointer's place. OnMouseUpL calls this before the base
// handler gets the event, and either button needs the friend to be listed still.
void CV_DlgPeerCard::runFocusedButton() {
    const wobbin::PeerRecord* peer = FindFriend(userId_);
    auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow);
    if (!peer || !main) return;
    if (focused(this, "nCard_GO_Chat")) main->selectChannel(3);
    if (focused(this, "nCard_GO_Phone")) {
        setZ(-1);
        main->selectChannel(0);
        handNumberToPad(childOf(main, "nChannel_Phone"), accountText(*peer).c_str());
    }
}

bool CV_DlgPeerCard::OnMouseUpL(MouseEvent* event, int x, int y) {
    runFocusedButton();
    return Window::OnMouseUpL(event, x, y);
}

std::intptr_t CV_DlgPeerCard::fun(int code, const char* args, Item* caller) { return Window::fun(code, args, caller); }

bool CV_DlgPeerInfo::OnDelete() {
    forgetInMainWindow(this);
    return Window::OnDelete();
}

void CV_DlgPeerInfo::setRecord(const wobbin::PeerRecord* record) {
    // A copy, so the dialog does not depend on the friend list's entry staying in place.
    if (record) record_ = *record;
    else record_.reset();
}

void CV_DlgPeerInfo::setProfile(const void* profile, std::size_t bytes) {
    if (!profile) {
        profile_.reset();
        return;
    }
    // Starting from zeros keeps bytes of an earlier profile out of a short one; bytes beyond the
    // record's size are dropped.
    wobbin::DetailRecord copy{};
    std::memcpy(copy.bytes, profile, bytes < sizeof copy.bytes ? bytes : sizeof copy.bytes);
    profile_ = copy;
}

void CV_DlgPeerInfo::fill() {
    if (!record_ || !profile_) return;
    const wobbin::PeerRecord& r = *record_;
    const wobbin::DetailRecord& p = *profile_;
    if (auto* head = childOf(this, "nPeerInfo_HeadImg")) setFieldText(head, headPicturePath(r.head()).c_str());
    setIfThere(this, "nPeerInfo_Account", accountText(r).c_str());
    setIfThere(this, "nPeerInfo_Nickname", r.nickname());
    setIfThere(this, "nPeerInfo_Sex", genderText(r.gender()));
    setIfThere(this, "nPeerInfo_Phone", phoneText(r.flags()));
    setIfThere(this, "nPeerInfo_Email", p.email());
    // The three getters are function pointers held in the session and share one signature, so the
    // table names the member and ->* fetches it from the current session. A result below 0 leaves
    // that field as it was.
    struct Coded {
        const char* name;
        std::int32_t (*wobbin::ImSession::*text)(wobbin::ImSession*, std::int32_t, char*, std::int32_t);
        int code;
    } coded[] = {{"nPeerInfo_Genus", &wobbin::ImSession::GetZodiacText, p.zodiac()},
                 {"nPeerInfo_Constellation", &wobbin::ImSession::GetConstellationText, p.constellation()},
                 {"nPeerInfo_BloodType", &wobbin::ImSession::GetBloodTypeText, p.bloodType()}};
    for (const Coded& c : coded) {
        Item* field = childOf(this, c.name);
        char text[64] = {};
        if (field && im() && (im()->*c.text)(im(), c.code, text, sizeof text) >= 0) setFieldText(field, text);
    }
    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(p.age()));
    setIfThere(this, "nPeerInfo_Age", number);
    setIfThere(this, "nPeerInfo_Name", p.name());
    setIfThere(this, "nPeerInfo_Business", p.occupation());
    setIfThere(this, "nPeerInfo_Like", p.hobbies());
    setIfThere(this, "nPeerInfo_Province", p.province());
    setIfThere(this, "nPeerInfo_City", p.city());
    std::snprintf(number, sizeof number, "%" PRIu32, p.postalCode());
    setIfThere(this, "nPeerInfo_PostalCode", number);
    setIfThere(this, "nPeerInfo_SelfDescribe", p.description());
}

// Does not wait for an answer, since profiles come in through showPeerProfile. The user id is
// taken from the record, so without one nothing is requested.
void CV_DlgPeerInfo::queryPeerInfo() {
    if (record_ && online()) im()->RequestPeerInfo(im(), record_->userId());
}

std::intptr_t CV_DlgPeerInfo::fun(int code, const char* args, Item* caller) {
    static const int query = System::hascord("QueryPeerInfo");
    if (code == query) {
        queryPeerInfo();
        return 1;
    }
    return Window::fun(code, args, caller);
}

CV_DlgPeerInfo* showPeerProfile(Item* mainWindow, const wobbin::ImEvent& event) {
    auto* main = dynamic_cast<CV_DlgParlee*>(mainWindow);
    if (!main || event.code != wobbin::kEventProfile || event.data == 0) return nullptr;
    const auto userId = static_cast<std::uint32_t>(event.subCode);
    // A friend's profile opens the dialog; anyone else's only fills one that is open already.
    const bool friendProfile = FindFriend(userId) != nullptr;
    auto* info = dynamic_cast<CV_DlgPeerInfo*>(main->keptDialog("CDlgPeerInfo", friendProfile));
    if (!info) return nullptr;
    // A profile never shows under another user's record: without a record of this user it waits.
    if (!info->record() || info->record()->userId() != userId) info->setRecord(FindFriend(userId));
    // Has to come before fill, which needs both the record and the profile. The byte count bounds
    // the read, and setProfile makes a copy, so the event's memory is not needed afterwards.
    info->setProfile(reinterpret_cast<const void*>(event.data), wobbin::eventDataBytes(&event));
    info->fill();
    info->showWindow("show");
    return info;
}

void CV_DlgParlee::showPeerCard(const char* mode, std::uint32_t userId) {
    auto* card = dynamic_cast<CV_DlgPeerCard*>(keptDialog("CDlgPeerCard"));
    if (!card) return;
    // Beside this window at the pointer's height: left of it when the card fits there, else at its right
    // edge; moved up by its own height when it would reach the bottom of the work area.
    const RECT area = workArea();
    POINT pointer{};
    platform::getCursorPos(&pointer);
    const int width = card->getWidth(), height = card->getHeight();
    // With this window at x 100 and 200 wide, a card of width 150 would start at -50; if the work
    // area begins at 0, it goes to 300 instead. A pointer at 700, a card 300 high and a bottom of
    // 1000 give y 400.
    int x = getX() - width;
    if (x < area.left) x = getX() + getWidth();
    int y = pointer.y;
    if (y + height >= area.bottom) y -= height;
    card->setPos(x, y);
    card->showWindow(mode);
    // setPeer has to precede fill, which looks the friend up by this id. Both follow showWindow,
    // so the closing repaint is what draws the new texts.
    card->setPeer(userId);
    card->fill();
    card->repaint();
}

}  // namespace chatdesk
