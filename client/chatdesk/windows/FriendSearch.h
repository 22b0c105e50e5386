#pragma once
// Finding other users: "CV_DlgSearch" collects the criteria and starts the search; "CV_DlgSearchResult"
// waits for the answer (event 1284) with a time-out, lists a page of results, pages, shows a profile
// and opens the friend request dialog. The main window keeps both.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "im/ImSession.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CV_DlgApplyFriend;
class CV_ListControl;

// The criteria record of a search, 104 bytes: kind 0 (u32: 1 by account number), flags 4 (u32),
// place 10 (21), gender 52, account number text 53 (16), nickname 69 (21), lowest age 90, highest 91.
// Everything else stays zero.
struct PeerSearchCriteria {
    static constexpr std::uint32_t kGender = 0x10, kProvince = 0x20, kCity = 0x40, kNickname = 0x80, kAge = 0x100;
    std::uint8_t bytes[104] = {};
    std::uint32_t kind() const { return wobbin::detail::get32(bytes); }
    std::uint32_t flags() const { return wobbin::detail::get32(bytes + 4); }
    void setKind(std::uint32_t v) { wobbin::detail::put32(bytes, v); }
    void setFlags(std::uint32_t v) { wobbin::detail::put32(bytes + 4, v); }
    // Texts are cut to the field's bytes on a character boundary.
    void setPlace(const std::string& text);
    void setGender(std::uint8_t v) { bytes[52] = v; }
    void setAccount(const std::string& text);
    void setNickname(const std::string& text);
    void setAges(std::uint8_t low, std::uint8_t high) { bytes[90] = low, bytes[91] = high; }
};
static_assert(sizeof(PeerSearchCriteria) == 104);

// The ages of an age range text ("20-25"); 0 and 0 for a text outside the table.
CHATDESK_API void ageRange(const std::string& text, std::uint8_t* low, std::uint8_t* high);

class CHATDESK_API CV_DlgSearch : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;
    // The criteria of the fields as they are now; false when the tab and mode send nothing.
    bool criteria(PeerSearchCriteria* out);
    void search();

private:
    int tab_ = 0;
    int mode_ = 0;
    int online_ = 1;
};

class CHATDESK_API CV_DlgSearchResult : public Window {
public:
    QEL_ELEMENT(Window)
    ~CV_DlgSearchResult() override;
    bool OnDelete() override;
    void beginWaiting();
    // count records of 37 bytes from records, never more than bytes hold; count below 1 keeps none.
    void setResults(std::intptr_t count, const void* records, std::size_t bytes);
    void waitingTimedOut();
    void showDetail();
    void applyFriend();
    void forgetApplyDialog(Item* dialog);
    int resultCount() const { return static_cast<int>(results_.size()); }
    CV_DlgApplyFriend* applyDialog() const { return apply_; }

private:
    CV_ListControl* list();
    void clearRows();
    // The selected result, or null.
    const wobbin::PeerRecord* selected();

    CV_ListControl* list_ = nullptr;
    std::vector<wobbin::PeerRecord> results_;
    CV_DlgApplyFriend* apply_ = nullptr;
};

// Event 1284 at the main window: the kept results dialog ("CDlgSearchResult") takes the results,
// within the bytes the library lent. The dialog, or null when there is none.
CHATDESK_API CV_DlgSearchResult* showSearchResults(Item* mainWindow, const wobbin::ImEvent& event);

}  // namespace chatdesk
