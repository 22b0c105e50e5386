/*
 * Turns the search fields into a 104-byte criteria record, sends it through the session and lists
 * the answer, with actions on the selected row. CV_DlgSearch::search() shows the results dialog,
 * puts it into its waiting state and hides the search dialog; the answer comes later as an event
 * through showSearchResults(), which hands it to setResults(). That stops the waiting timer,
 * copies the records into results_ and fills the rows. Row i of the list stands for results_[i],
 * and the profile and friend request actions rely on that order. Commands reach both dialogs as
 * codes in fun().
 */
#include "chatdesk/windows/FriendSearch.h"

#include <cstring>

#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTree.h"
#include "chatdesk/Module.h"
#include "chatdesk/widgets/ListControl.h"
#include "chatdesk/windows/FriendRequests.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/PeerCard.h"
#include "chatdesk/windows/PeerTexts.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgSearch, Window, Window::GetRecordName(), "CV_DlgSearch")
QEL_ELEMENT_DEFINE(CV_DlgSearchResult, Window, Window::GetRecordName(), "CV_DlgSearchResult")

namespace {

constexpr const char* kCaption = "Quillora";
constexpr const char* kWaitingTitle = "正在搜索好友，请稍候......";
constexpr const char* kTimedOutTitle = "正在搜索好友超时";
constexpr const char* kResultsTitle = "以下是为您查找到的用户";
constexpr const char* kWaitingTimer = "Timer_Waiting";
constexpr int kWaitingMs = 10000;

// Cuts to size - 1 so that a zero byte ends the text: a field of 21 bytes takes at most 20. The
// whole field is zeroed first, because a second call may write a shorter text over a longer one,
// as criteria() does when the city replaces the province.
void putCut(std::uint8_t* field, std::size_t size, const std::string& text) {
    const std::string cut = cutGbk(text, size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, cut.data(), cut.size());
}

CV_DlgParlee* mainWindow() { return dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow); }

}  // namespace

// The sizes must match the record's layout, or a long text runs into the next field: the account
// ends at 53 + 16 = 69, where the nickname starts, and the nickname ends at 69 + 21 = 90, where
// the ages start.
void PeerSearchCriteria::setPlace(const std::string& text) { putCut(bytes + 10, 21, text); }
void PeerSearchCriteria::setAccount(const std::string& text) { putCut(bytes + 53, 16, text); }
void PeerSearchCriteria::setNickname(const std::string& text) { putCut(bytes + 69, 21, text); }

// Matches the whole text, byte for byte, so the table must hold the same texts as the list the
// user picks from. Neighbouring ranges share their border: 25 is the highest age of "20-25" and
// the lowest of "25-30". Both pointers must be valid.
void ageRange(const std::string& text, std::uint8_t* low, std::uint8_t* high) {
    static const struct {
        const char* text;
        std::uint8_t low, high;
    } ranges[] = {{"20岁以下", 0, 19}, {"20-25", 20, 25}, {"25-30", 25, 30},
                  {"30-35", 30, 35},  {"35-40", 35, 40}, {"40岁以上", 40, 100}};
    *low = *high = 0;
    for (const auto& r : ranges)
        if (text == r.text) *low = r.low, *high = r.high;
}

// The main window keeps a pointer to this dialog, so it has to drop it before the base class goes
// on with the deletion.
bool CV_DlgSearch::OnDelete() {
    if (auto* main = mainWindow()) main->forgetDialog(this);
    return Window::OnDelete();
}

// Starts from a zeroed record, so a field that is not filled in adds no condition. The fields read
// depend on tab_ and mode_, which the dialog sets through fun().
bool CV_DlgSearch::criteria(PeerSearchCriteria* out) {
    *out = PeerSearchCriteria{};
    if (tab_ == 0 && mode_ == 0) return true;
    if (tab_ == 0 && mode_ == 1) {
        const std::string number = fieldText(childOf(this, "nSearchBase_ParleeNum"));
        const std::string nickname = fieldText(childOf(this, "nSearchBase_NickName"));
        // The account number wins when both fields are filled. It is marked by kind 1 with flags
        // 0, the nickname by its flag with kind 0; with both empty the record stays zero and is
        // still sent.
        if (!number.empty()) {
            out->setKind(1);
            out->setAccount(number);
        } else if (!nickname.empty()) {
            out->setFlags(PeerSearchCriteria::kNickname);
            out->setNickname(nickname);
        }
        return true;
    }
    // Tab 0 with a mode other than 0 or 1 ends here too.
    if (tab_ != 1) return false;
    std::uint32_t flags = 0;
    const std::string province = fieldText(childOf(this, "nFindAdvance_Province"));
    const std::string city = fieldText(childOf(this, "nFindAdvance_City"));
    const std::string gender = fieldText(childOf(this, "nFindAdvance_Gender"));
    const std::string ages = fieldText(childOf(this, "nFindAdvance_AgeRange"));
    // Province and city each set their own bit: with both filled the flags hold 0x20 | 0x40 =
    // 0x60, while the place field ends up with the city.
    if (!province.empty()) flags |= PeerSearchCriteria::kProvince, out->setPlace(province);
    // One place field: the city replaces the province.
    if (!city.empty()) flags |= PeerSearchCriteria::kCity, out->setPlace(city);
    // A gender text other than these two sets neither the flag nor the byte.
    if (!gender.empty()) {
        if (gender == "男") flags |= PeerSearchCriteria::kGender, out->setGender(1);
        else if (gender == "女") flags |= PeerSearchCriteria::kGender, out->setGender(2);
    }
    // "25-30" sets flag 0x100 and puts 25 and 30 into bytes 90 and 91.
    if (!ages.empty()) {
        flags |= PeerSearchCriteria::kAge;
        std::uint8_t low = 0, high = 0;
        ageRange(ages, &low, &high);
        out->setAges(low, high);
    }
    out->setFlags(flags);
    return true;
}

void CV_DlgSearch::search() {
    if (!online()) return;
    PeerSearchCriteria c;
    if (criteria(&c)) im()->SearchPeers(im(), c.bytes);
    // The results dialog is shown before it is looked up; the lookup with false may still give
    // null, and then the waiting state is left out.
    if (auto* main = mainWindow()) {
        main->showDialog("CDlgSearchResult", "show");
        if (auto* results = dynamic_cast<CV_DlgSearchResult*>(main->keptDialog("CDlgSearchResult", false)))
            results->beginWaiting();
        main->showDialog("CDlgSearch", "hide");
    }
}

std::intptr_t CV_DlgSearch::fun(int code, const char* args, Item* caller) {
    static const int selectTab = System::hascord("SelectTab");
    static const int setMode = System::hascord("SetSearchMode");
    static const int setOnline = System::hascord("SetSearchOnline");
    static const int searchCode = System::hascord("SearchPeer");
    // The three setters share one path: one integer is parsed and stored in the member the code
    // selects. Arguments without an integer leave the member as it was, yet the command counts as
    // handled.
    if (code == selectTab || code == setMode || code == setOnline) {
        PARAM p[1];
        if (Item::getParamByStr("i", args, p) >= 1) (code == selectTab ? tab_ : code == setMode ? mode_ : online_) = p[0].value;
        return 1;
    }
    if (code == searchCode) {
        search();
        return 1;
    }
    return Window::fun(code, args, caller);
}

CV_DlgSearchResult::~CV_DlgSearchResult() = default;

bool CV_DlgSearchResult::OnDelete() {
    if (auto* main = mainWindow()) main->forgetDialog(this);
    return Window::OnDelete();
}

// Clears the pointer only for the dialog held here. Once it is null, applyFriend() makes a new
// dialog instead of using a deleted one.
void CV_DlgSearchResult::forgetApplyDialog(Item* dialog) {
    if (apply_ == dialog) apply_ = nullptr;
}

// Looks the list up on first use and keeps the pointer; while it is not found, each call tries
// again, so callers test for null.
CV_ListControl* CV_DlgSearchResult::list() {
    if (!list_) list_ = dynamic_cast<CV_ListControl*>(childOf(this, "nSearchResult_ListCtrl"));
    return list_;
}

// Blanks what is displayed and leaves results_ alone. It also writes the results title, so a
// caller that wants another title must set it afterwards, as beginWaiting() does.
void CV_DlgSearchResult::clearRows() {
    setFieldText(childOf(this, "nSearchResultTitle"), kResultsTitle);
    CV_ListControl* rows = list();
    for (int i = 0; rows && i < rows->GetRowCount(); ++i) {
        if (Item* head = rows->GetCell(i, 0)) head->setVisible(false);
        for (int cell = 1; cell <= 3; ++cell)
            if (Item* text = rows->GetCell(i, cell)) text->setSrc("");
    }
}

void CV_DlgSearchResult::beginWaiting() {
    clearRows();
    setFieldText(childOf(this, "nSearchResultTitle"), kWaitingTitle);
    // After 10 seconds the timer sends the command that fun() passes to waitingTimedOut(). Its
    // name lets setResults() stop it when the answer comes earlier.
    setTimer(kWaitingMs, "OnWaitingTimeOut", kWaitingTimer, 1);
}

// Changes the title and nothing else; an answer that arrives later is still listed, since
// setResults() does not ask whether the wait is over.
void CV_DlgSearchResult::waitingTimedOut() {
    killtimer(kWaitingTimer);
    setFieldText(childOf(this, "nSearchResultTitle"), kTimedOutTitle);
}

void CV_DlgSearchResult::setResults(std::intptr_t count, const void* records, std::size_t bytes) {
    results_.clear();
    // Only what the event carries: a count beyond its bytes takes the records there are.
    if (count > 0 && records) {
        // Whole records only: with 100 bytes and a count of 10, 100 / 37 gives 2 records, and the
        // 26 bytes left over are ignored.
        const std::size_t whole = bytes / sizeof(wobbin::PeerRecord);
        const std::size_t n = static_cast<std::size_t>(count) < whole ? static_cast<std::size_t>(count) : whole;
        results_.resize(n);
        if (n > 0) std::memcpy(results_.data(), records, n * sizeof(wobbin::PeerRecord));
    }
    // An empty answer ends the wait as well, so the time-out title cannot appear after it.
    killtimer(kWaitingTimer);
    if (results_.empty()) return;  // the title keeps its waiting text
    clearRows();
    CV_ListControl* rows = list();
    // Stops at the shorter of the two: records beyond the last row are kept but not displayed, and
    // rows beyond the last record stay blank from clearRows().
    for (int i = 0; rows && i < rows->GetRowCount() && i < resultCount(); ++i) {
        const wobbin::PeerRecord& r = results_[static_cast<std::size_t>(i)];
        if (auto* head = dynamic_cast<CV_HeadImg*>(rows->GetCell(i, 0))) {
            head->setImageSrc(0, headPicturePath(r.head()).c_str());
            head->setVisible(true);
        }
        if (Item* cell = rows->GetCell(i, 1)) cell->setSrc(r.nickname());
        if (Item* cell = rows->GetCell(i, 2)) cell->setSrc(accountText(r).c_str());
        const unsigned g = r.gender();
        if (Item* cell = rows->GetCell(i, 3)) cell->setSrc(g == 1 ? "男" : g == 2 ? "女" : g == 3 ? "保密" : "");
    }
}

// Returns a pointer into results_, good until the next setResults(). The row is checked against
// the results as well as the list, because blank rows can be selected too: with 3 results, row 5
// gives null.
const wobbin::PeerRecord* CV_DlgSearchResult::selected() {
    CV_ListControl* rows = list();
    if (!rows || results_.empty()) return nullptr;
    const int row = rows->GetCurrentRow();
    if (row < 0 || row >= rows->GetRowCount() || row >= resultCount()) return nullptr;
    return &results_[static_cast<std::size_t>(row)];
}

void CV_DlgSearchResult::showDetail() {
    const wobbin::PeerRecord* peer = selected();
    CV_DlgParlee* main = mainWindow();
    if (!peer || !online() || !main) return;
    main->showDialog("CDlgPeerInfo", "hide");
    // The dialog gets the record from the list first; the request below asks for the profile of
    // the same user, unless the id is 0.
    if (auto* info = dynamic_cast<CV_DlgPeerInfo*>(main->keptDialog("CDlgPeerInfo", false))) info->setRecord(peer);
    if (peer->userId() != 0) im()->RequestPeerInfo(im(), peer->userId());
}

void CV_DlgSearchResult::applyFriend() {
    const wobbin::PeerRecord* peer = selected();
    const wobbin::ContactListRecord* contacts = moduleState().contacts;
    if (!peer || !contacts) return;
    // Both refusals come before the dialog is made, so a friend or the user's own account never
    // opens a request. If the own record cannot be read, the second test is passed over.
    if (FindFriend(contacts, peer->userId())) {
        ShowClientMessage(this, "该用户已经在你的好友名单里了,如果此用户不在合适的组里，你可以重新调整", kCaption);
        return;
    }
    const wobbin::OwnUserRecord* own = nullptr;
    if (im() && im()->GetMyInfo(im(), &own) >= 0 && own && own->userId() == peer->userId()) {
        ShowClientMessage(this, "不能将自己加为好友", kCaption);
        return;
    }
    // One request dialog is reused for as long as it exists. The target must be set before fill(),
    // which writes that target's data into the fields.
    if (!apply_) apply_ = dynamic_cast<CV_DlgApplyFriend*>(NEW("CDlgApplyFriend", nullptr, true));
    if (!apply_) return;
    apply_->showWindow("show");
    apply_->setTarget(peer);
    apply_->fill();
}

std::intptr_t CV_DlgSearchResult::fun(int code, const char* args, Item* caller) {
    static const int detail = System::hascord("GetPeerDetailInfo");
    static const int back = System::hascord("PrevStep");
    static const int prev = System::hascord("PrevPage");
    static const int next = System::hascord("NextPage");
    static const int apply = System::hascord("ApplyFriend");
    static const int timeOut = System::hascord("OnWaitingTimeOut");
    if (code == detail) showDetail();
    else if (code == back) {
        if (CV_DlgParlee* main = mainWindow()) {
            main->showDialog("CDlgSearchResult", "hide");
            main->showDialog("CDlgSearch", "show");
        }
    } else if (code == prev) {
        // Paging just sends the request; the current rows and title stay until an answer arrives.
        if (online()) im()->SearchPrevPage(im());
    } else if (code == next) {
        if (online()) im()->SearchNextPage(im());
    } else if (code == apply) applyFriend();
    else if (code == timeOut) waitingTimedOut();
    else return Window::fun(code, args, caller);
    return 1;
}

CV_DlgSearchResult* showSearchResults(Item* mainWindow, const wobbin::ImEvent& event) {
    auto* main = dynamic_cast<CV_DlgParlee*>(mainWindow);
    // For this event subCode is the record count and data the address of the records; other codes
    // are turned away before either is read that way.
    if (!main || event.code != wobbin::kEventSearchResults) return nullptr;
    // Made now, the dialog stays hidden; one the user hid (a step back, a closed list) shows again.
    Item* kept = main->keptDialog("CDlgSearchResult", false);
    auto* results = dynamic_cast<CV_DlgSearchResult*>(kept ? kept : main->keptDialog("CDlgSearchResult"));
    if (!results) return nullptr;
    if (kept) {
        results->setVisible(true);
        results->showWindow("show");
    } else {
        results->setVisible(false);
    }
    results->setResults(event.subCode, reinterpret_cast<const void*>(event.data), wobbin::eventDataBytes(&event));
    return results;
}

}  // namespace chatdesk
