#pragma once
// The friend-request handshake: "CV_DlgApplyFriend" asks a user found by the search to become a
// friend; "CV_DlgAcceptFriend" shows a request that arrived (event 1285) and answers it once.
// Each keeps its own copy of the user's record: records the library or another dialog lends go away
// while the dialog is still open.
#include <cstdint>
#include <optional>
#include <string>

#include "core/items/ElementIdentity.h"
#include "im/ImSession.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

inline constexpr const char* kApplyFailed = "申请好友失败,请重试\n";
inline constexpr const char* kAnswerFailed = "回复好友邀请失败";

class CHATDESK_API CV_DlgApplyFriend : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;
    void setTarget(const wobbin::PeerRecord* target);
    // Account, nickname and gender of the target; the request text empties.
    void fill();
    // Sends the request with the text of "nAddFriend_ApplyInfo"; nothing without a target or offline.
    void apply();
    const std::optional<wobbin::PeerRecord>& target() const { return target_; }

private:
    std::optional<wobbin::PeerRecord> target_;
};

class CHATDESK_API CV_DlgAcceptFriend : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;
    // Stores the requester and fills the dialog; then asks for the requester's profile while online.
    void show(const wobbin::PeerRecord* requester, const char* text);
    void answer(bool accept);
    void detailInfo();
    std::uint32_t requester() const { return userId_; }
    bool answered() const { return answered_; }

private:
    std::uint32_t userId_ = 0;
    std::optional<wobbin::PeerRecord> record_;
    bool answered_ = false;
};

// Event 1285 at the main window: a new accept dialog ("CDlgAcceptFriend") under it shows the request,
// the record and the text read within the bytes the library lent. The dialog, or null.
CHATDESK_API CV_DlgAcceptFriend* showFriendRequest(Item* mainWindow, const wobbin::ImEvent& event);

}  // namespace chatdesk
