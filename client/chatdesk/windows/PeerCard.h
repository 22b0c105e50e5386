#pragma once
// Another user shown: "CV_DlgPeerCard", a friend's short card with buttons to the main window's
// channels, and "CV_DlgPeerInfo", a user's full profile as event 1287 brings it. The main window keeps
// one of each; each keeps copies of the records it shows.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/items/ElementIdentity.h"
#include "im/ImSession.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CHATDESK_API CV_DlgPeerCard : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    void setPeer(std::uint32_t userId) { userId_ = userId; }
    // Head, account, nickname, gender and phone of the friend; nothing when the friend is not listed.
    void fill();
    // What the focused button does (left button up anywhere on the card).
    void runFocusedButton();

private:
    std::uint32_t userId_ = 0;
};

class CHATDESK_API CV_DlgPeerInfo : public Window {
public:
    QEL_ELEMENT(Window)
    bool OnDelete() override;
    void setRecord(const wobbin::PeerRecord* record);
    // A profile of at most the record's size; fewer bytes leave the rest zero.
    void setProfile(const void* profile, std::size_t bytes);
    // Fills every element there is from the record and the profile; nothing unless both are set.
    void fill();
    void queryPeerInfo();
    const std::optional<wobbin::PeerRecord>& record() const { return record_; }

private:
    std::optional<wobbin::PeerRecord> record_;
    std::optional<wobbin::DetailRecord> profile_;
};

// Event 1287 at the main window: the kept information dialog ("CDlgPeerInfo") takes the profile (the
// event's bytes, within what the library lent) and the requester's record when it has none, is filled
// and shown. The record is the dialog's own copy when it is this user's, else the friend's; a profile of
// a user with neither fills nothing.
CHATDESK_API CV_DlgPeerInfo* showPeerProfile(Item* mainWindow, const wobbin::ImEvent& event);

}  // namespace chatdesk
