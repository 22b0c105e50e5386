#pragma once
// Short messages: the SMS panel "nChannel_SM" of the main window's panel area, which checks the
// receivers, shows the parts and price of a text and sends every part to every receiver, and the inbox
// "nDlg_SmChat", which lists received messages ten to a page and answers one through the panel.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "chatdesk/windows/MessagingChecks.h"
#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace wobbin {
struct ImEvent;
}

namespace chatdesk {

class CV_ListControl;

// The receiver field's hint while it is empty and has no focus.
inline constexpr const char* kSmsReceiverHint = "请直接输入手机号，小灵通号前加区号，输入多个号码之间用“,”分开";
inline constexpr int kSmsReceiverColour = 686090;     // 0x0A780A, while typing
inline constexpr int kSmsHintColour = 8421504;        // 0x808080
inline constexpr const char* kSmsTooLong = "短信内容过长,最多分10条发送";

class CHATDESK_API CV_DlgSM : public Item {
public:
    QEL_ELEMENT(Item)
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnKeyUp(int key) override;

    // "nPanelSM_UnreadNum" shows "（n）".
    void setUnreadCount(unsigned count);
    // The own nickname into the sender name field (nothing without the own record or the field).
    void fillSenderName();
    // The tip "nSmPanel_SmTip" for the typed header and text.
    void updateTip();
    // "SendSM": checks, splits and sends; the parts sent per receiver (0 when nothing was sent).
    std::size_t send();
    // The receivers of the last passing check (digits and commas).
    const std::string& receivers() const { return receivers_; }

private:
    std::string header();
    bool checkReceivers(Item* field);
    std::string receivers_;
};

class CHATDESK_API CV_DlgSmChat : public Window {
public:
    QEL_ELEMENT(Window)
    static constexpr int kRowsPerPage = 10;

    CV_DlgSmChat() : Window(true) {}
    ~CV_DlgSmChat() override;
    void OnCreated() override;
    bool OnDelete() override;
    bool OnClose() override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;

    // A received message: unread, not ticked, at the end; the page is redrawn and the panel's unread
    // count follows. The source is cut to 20 bytes on a character boundary.
    void addMessage(const char* source, const char* content);
    void showPage(int page);
    int page() const { return page_; }
    std::size_t messageCount() const { return messages_.size(); }
    const SmsInboxRecord& message(std::size_t index) const { return *messages_[index]; }
    unsigned unreadCount() const;
    // The skin's list control, found on first use.
    CV_ListControl* list();

private:
    // Deletes the messages the predicate picks and shows page 1 with nothing open.
    template <typename Pick>
    void deleteMessages(Pick pick, bool updateUnread);
    void reportUnread();
    void reply();

    std::deque<std::unique_ptr<SmsInboxRecord>> messages_;
    CV_ListControl* list_ = nullptr;
    int page_ = 1;
};

// The SMS panel of the main window's panel area and the inbox, or null.
CHATDESK_API CV_DlgSM* smsPanel();
CHATDESK_API CV_DlgSmChat* smsInbox(bool create);
// Event 1249, a received short message, into the inbox; 1 when it was taken.
CHATDESK_API int routeShortMessageEvent(const wobbin::ImEvent& event);

}  // namespace chatdesk
