/*
 * Runs both ends of the short message feature: composing and sending in a panel, and keeping
 * received messages in an inbox window. User actions arrive as codes in the two fun methods; mouse
 * and key handlers keep the tip and the rows current. A received message enters through
 * routeShortMessageEvent, is stored by the inbox, redrawn by showPage and counted in the panel.
 * The inbox owns the records while its visible rows carry bare pointers to them, so a removal has
 * to be followed by a redraw. Reply goes the other way, putting the opened message's number into
 * the panel's receiver field.
 */
#include "chatdesk/windows/Sms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chatdesk/ContactTree.h"
#include "chatdesk/Module.h"
#include "chatdesk/widgets/ListControl.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/MessagingChecks.h"
#include "chatdesk/windows/Phonebook.h"
#include "chatdesk/windows/Support.h"
#include "core/system/System.h"
#include "im/ImSession.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgSM, Item, Item::GetRecordName(), "CV_DlgSM")
QEL_ELEMENT_DEFINE(CV_DlgSmChat, Window, Window::GetRecordName(), "CV_DlgSmChat")

namespace {

constexpr const char* kCaption = "Quillora";
constexpr int kShown = 0, kHidden = 100;  // picture alpha

CV_DlgParlee* mainWindow() { return dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow); }

// The field takes the focus before the message is shown, so the user returns to the entry that has
// to be corrected. With focus false only the message appears.
void prompt(Item* owner, Item* field, const char* text, bool focus = true) {
    if (field && focus) field->setFocus(true);
    ShowClientMessage(owner, text, kCaption);
}

std::string inboxPicture(const char* file) {
    char path[600];
    std::snprintf(path, sizeof path, "%s\\Skins\\Default\\Img\\SmChat\\%s", GetImFolder(), file);
    return path;
}

// A null file means the row has no message: the picture is only made transparent and keeps its old
// source. With a file the source is set first and the alpha after it, so a row coming back into
// use does not show its former picture.
void showPicture(Item* picture, const char* file) {
    if (!picture) return;
    if (!file) {
        picture->setAlpha(kHidden);
        return;
    }
    picture->setSrc(inboxPicture(file).c_str());
    picture->setAlpha(kShown);
}

const char* tickPicture(const SmsInboxRecord& r) { return r.ticked ? "CheckBox_Sel.gif" : "CheckBox_NSel.gif"; }
const char* readPicture(const SmsInboxRecord& r) { return r.read ? "ReadSm.gif" : "UnReadSm.gif"; }

// The SMS panel floats in the main window's dock window with the panel area as its home.
void floatPanel(CV_DlgParlee* main, Item* panel, Item* home) {
    panel->setVisible(true);
    panel->setPos(0, 0);
    main->showPanelFloating("show", panel, home);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// CV_DlgSM

CV_DlgSM* smsPanel() {
    CV_DlgParlee* main = mainWindow();
    return main ? dynamic_cast<CV_DlgSM*>(childOf(main, "nChannel_SM")) : nullptr;
}

// The codes are worked out once, at the first call, and compared by value afterwards. A code
// handled here gives 1; any other goes to Item::fun with its arguments untouched.
std::intptr_t CV_DlgSM::fun(int code, const char* args, Item* caller) {
    static const int showPhoneBook = System::hascord("ShowPhoneBook");
    static const int showNickName = System::hascord("ShowNickName");
    static const int focusReceiver = System::hascord("OnFocusReceiver");
    static const int lostFocusReceiver = System::hascord("OnLostfocusReceiver");
    static const int updateCount = System::hascord("UpdateDivisionSmNum");
    static const int showChat = System::hascord("ShowSmChat");
    static const int sendCode = System::hascord("SendSM");
    if (code == showPhoneBook) {
        showPhonebookPicker(kPickerSms);
    } else if (code == showNickName) {
        // Filled only while empty, so a name the user has typed is not replaced by the nickname.
        if (fieldText(childOf(this, "nSmPanel_SenderName")).empty()) fillSenderName();
    } else if (code == focusReceiver) {
        Item* field = childOf(this, "nSM_ReceiverEd");
        // The hint is the field's real text, not a separate overlay, so it is recognised by
        // comparison and has to be removed before typing. The colour changes with it both ways.
        if (field && fieldText(field) == kSmsReceiverHint) {
            setFieldText(field, "");
            field->setColor(kSmsReceiverColour);
        }
    } else if (code == lostFocusReceiver) {
        Item* field = childOf(this, "nSM_ReceiverEd");
        if (field && fieldText(field).empty()) {
            setFieldText(field, kSmsReceiverHint);
            field->setColor(kSmsHintColour);
        }
    } else if (code == updateCount) {
        updateTip();
    } else if (code == showChat) {
        if (CV_DlgSmChat* inbox = smsInbox(true)) inbox->showWindow("show");
    } else if (code == sendCode) {
        send();
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

bool CV_DlgSM::OnMouseUpL(MouseEvent* event, int x, int y) {
    // A click may have switched the account box, which changes the header and with it the number
    // of parts. The tip is recounted on each click in a panel that has the box, not only on clicks
    // that hit it.
    if (childOf(this, "nSmPanel_ShowAccount")) updateTip();
    return Item::OnMouseUpL(event, x, y);
}

bool CV_DlgSM::OnKeyUp(int key) {
    Item* content = childOf(this, "nSmPanel_SendContent");
    Item* sender = childOf(this, "nSmPanel_SenderName");
    // Only these two fields feed the split by typing: the content is the text and the sender name
    // is part of the header.
    if ((content && content->isFocus()) || (sender && sender->isFocus())) updateTip();
    return Item::OnKeyUp(key);
}

void CV_DlgSM::setUnreadCount(unsigned count) {
    char text[32];
    std::snprintf(text, sizeof text, "（%u）", count);
    setFieldText(childOf(this, "nPanelSM_UnreadNum"), text);
}

void CV_DlgSM::fillSenderName() {
    const wobbin::OwnUserRecord* own = nullptr;
    Item* field = childOf(this, "nSmPanel_SenderName");
    // The record is lent by the library, not owned here, so the nickname goes into the field at
    // once and the pointer is not kept.
    if (!field || !im() || im()->GetMyInfo(im(), &own) < 0 || !own) return;
    setFieldText(field, own->nickname());
}

std::string CV_DlgSM::header() {
    const wobbin::OwnUserRecord* own = nullptr;
    const bool showAccount = getCheck(childOf(this, "nSmPanel_ShowAccount"));
    // Both stay 0 when the box is off or the own record can't be had; showAccount is passed on as
    // the box stands.
    unsigned zone = 0, number = 0;
    if (showAccount && im() && im()->GetMyInfo(im(), &own) >= 0 && own) {
        zone = own->zone();
        number = own->number();
    }
    return SmsHeader(fieldText(childOf(this, "nSmPanel_SenderName")), showAccount, zone, number);
}

// Uses the same header and the same split as send, so the two must be changed together or the tip
// would announce another number of messages than goes out.
void CV_DlgSM::updateTip() {
    const std::string text = fieldText(childOf(this, "nSmPanel_SendContent"));
    // The count is the number of parts the split makes, so the tip says what sending will do.
    setFieldText(childOf(this, "nSmPanel_SmTip"), SmsTip(SplitSmsParts(header(), text).size()).c_str());
}

// receivers_ is replaced only by a list that passed. A failed check leaves the earlier list in
// place, which is why send goes no further after false.
bool CV_DlgSM::checkReceivers(Item* field) {
    const ReceiverCheck check = CheckReceivers(fieldText(field), kSmsReceiverTexts);
    if (!check.passed) {
        prompt(this, field, check.message, check.focus);
        return false;
    }
    receivers_ = check.cleaned;
    return true;
}

// Checks run from the cheapest to the last: receivers present, text present, receivers valid,
// number of parts. Nothing is sent until all have passed, so a refusal never leaves a message half
// sent. The result counts parts for one receiver: a text of 3 parts to 2 numbers makes 6 SendSms
// calls and returns 3.
std::size_t CV_DlgSM::send() {
    Item* receiverField = childOf(this, "nSM_ReceiverEd");
    Item* contentField = childOf(this, "nSmPanel_SendContent");
    if (fieldText(receiverField).empty()) {
        prompt(this, receiverField, "请输入接收者号码");
        return 0;
    }
    const std::string text = fieldText(contentField);
    if (text.empty()) {
        prompt(this, contentField, "你所发送的内容为空");
        return 0;
    }
    if (!checkReceivers(receiverField)) return 0;
    const std::vector<std::string> parts = SplitSmsParts(header(), text);
    if (parts.size() > kSmsMaxParts) {
        // Sending the first ten parts would lose the rest of the text while reporting success.
        prompt(this, contentField, kSmsTooLong);
        return 0;
    }
    // The cleaned list, not the field's raw text: no receiver beyond its first characters is dropped
    // and no line break stays inside a number.
    if (im()) {
        // The parts of one number go out in order before the next number starts.
        for (const std::string& number : SmsNumbers(receivers_)) {
            for (const std::string& part : parts) im()->SendSms(im(), number.c_str(), part.c_str());
        }
    }
    ShowClientMessage(this, "短信请求已发出，如发送失败将提示信息!", kCaption);
    return parts.size();
}

// ---------------------------------------------------------------------------------------------------
// CV_DlgSmChat

CV_DlgSmChat* smsInbox(bool create) {
    CV_DlgParlee* main = mainWindow();
    if (!main) return nullptr;
    // An inbox already among the main window's children is preferred; only otherwise is the main
    // window asked for its kept dialog, which create allows it to make.
    if (auto* inbox = dynamic_cast<CV_DlgSmChat*>(childOf(main, "nDlg_SmChat"))) return inbox;
    return dynamic_cast<CV_DlgSmChat*>(main->keptDialog("CDlgSmChat", create));
}

int routeShortMessageEvent(const wobbin::ImEvent& event) {
    // For this event both numeric members carry addresses of strings, the source in subCode and
    // the content in data, so zero in either means there is no message to take.
    if (event.code != wobbin::kEventShortMessage || !event.subCode || !event.data) return 0;
    // The inbox is made here if need be, so a message that arrives before the user has opened the
    // window is stored too.
    CV_DlgSmChat* inbox = smsInbox(true);
    if (!inbox) return 0;
    inbox->addMessage(reinterpret_cast<const char*>(event.subCode), reinterpret_cast<const char*>(event.data));
    return 1;
}

CV_DlgSmChat::~CV_DlgSmChat() = default;

void CV_DlgSmChat::OnCreated() {
    setTitle("短信收件箱");
    // With no messages yet this gives each row null data and hides its pictures, replacing the -1
    // a fresh row carries.
    showPage(1);
    Window::OnCreated();
}

bool CV_DlgSmChat::OnDelete() {
    // The main window drops its pointer before the base class goes on with the deletion, so a
    // later smsInbox call does not get a dead dialog.
    if (CV_DlgParlee* main = mainWindow()) main->forgetDialog(this);
    return Window::OnDelete();
}

bool CV_DlgSmChat::OnClose() {
    // Closing only hides the window, because the messages are held in this object and would go
    // with it.
    showWindow("hide");
    return false;
}

CV_ListControl* CV_DlgSmChat::list() {
    // A failed search is not remembered: the pointer stays null and the next call looks again.
    if (!list_) list_ = dynamic_cast<CV_ListControl*>(childOf(this, "nSmChat_ListCtrl"));
    return list_;
}

// Pages count from 1, so row r shows message (page - 1) * 10 + r: row 4 of page 3 is message 24.
// Rows past the last message get null data, hidden pictures and empty texts, which also wipes what
// an earlier page or a deleted message left there.
void CV_DlgSmChat::showPage(int page) {
    page_ = page;
    CV_ListControl* rows = list();
    if (!rows) return;
    for (int r = 0; r < kRowsPerPage && r < rows->GetRowCount(); ++r) {
        CV_ListItem* row = rows->GetRow(r);
        const std::size_t index = static_cast<std::size_t>(page - 1) * kRowsPerPage + static_cast<std::size_t>(r);
        SmsInboxRecord* record = index < messages_.size() ? messages_[index].get() : nullptr;
        // The row borrows the record. Each record has its own allocation, so the address stays
        // valid while the deque grows and ends only when the message is erased.
        row->SetData(reinterpret_cast<std::intptr_t>(record));
        showPicture(row->GetCell(0), record ? tickPicture(*record) : nullptr);
        showPicture(row->GetCell(1), record ? readPicture(*record) : nullptr);
        setFieldText(row->GetCell(2), record ? record->source : "");
        setFieldText(row->GetCell(3), record ? record->content.c_str() : "");
    }
}

unsigned CV_DlgSmChat::unreadCount() const {
    return static_cast<unsigned>(std::count_if(messages_.begin(), messages_.end(), [](const auto& m) { return !m->read; }));
}

void CV_DlgSmChat::reportUnread() {
    if (CV_DlgSM* panel = smsPanel()) panel->setUnreadCount(unreadCount());
}

void CV_DlgSmChat::addMessage(const char* source, const char* content) {
    messages_.push_back(std::make_unique<SmsInboxRecord>(MakeInboxRecord(source, content)));
    // The page on view is redrawn, not the last one: a new message does not move the user away,
    // and it appears at once only if it falls on this page.
    showPage(page_);
    reportUnread();
}

bool CV_DlgSmChat::OnMouseUpL(MouseEvent* event, int x, int y) {
    // With no messages the selection is ignored altogether, so the row data is not looked at.
    CV_ListControl* rows = messages_.empty() ? nullptr : list();
    auto* row = rows ? dynamic_cast<CV_ListItem*>(rows->GetSelectedRow()) : nullptr;
    auto* record = row ? reinterpret_cast<SmsInboxRecord*>(row->GetData()) : nullptr;
    Item* tick = row ? row->GetCell(0) : nullptr;
    // A row without a message carries null (a fresh row -1): neither is a record.
    if (record && row->GetData() != -1 && tick && tick->isFocus()) {
        // The tick is stored in the record, not in the row, so it survives turning pages and is
        // what "DelSel" looks at.
        record->ticked = !record->ticked;
        showPicture(tick, tickPicture(*record));
    }
    return Window::OnMouseUpL(event, x, y);
}

bool CV_DlgSmChat::OnLBDClick(MouseEvent* event, int x, int y) {
    CV_ListControl* rows = messages_.empty() ? nullptr : list();
    auto* row = rows ? dynamic_cast<CV_ListItem*>(rows->GetSelectedRow()) : nullptr;
    // The -1 of a fresh row is sorted out before the cast, and null falls through the test below.
    auto* record = row && row->GetData() != -1 ? reinterpret_cast<SmsInboxRecord*>(row->GetData()) : nullptr;
    if (record) {
        // Marked read before reportUnread counts, otherwise the panel would still include this
        // message.
        record->read = 1;
        showPicture(row->GetCell(1), readPicture(*record));
        setFieldText(childOf(this, "nSmChat_MsgCntent"), record->content.c_str());
        setFieldText(childOf(this, "nSmChat_SrcPhoneNum"), record->source);
        reportUnread();
    }
    return Window::OnLBDClick(event, x, y);
}

// The erase frees the records, and until showPage has run the rows still point at them, so nothing
// that reads row data may come between the two. Page 1 is shown because the current page may be
// gone: with 25 messages on page 3, deleting 10 leaves 15, while page 3 would begin at index 20.
// The content and number fields are emptied as they may show a deleted message.
template <typename Pick>
void CV_DlgSmChat::deleteMessages(Pick pick, bool updateUnread) {
    std::erase_if(messages_, [&](const std::unique_ptr<SmsInboxRecord>& m) { return pick(*m); });
    showPage(1);
    setFieldText(childOf(this, "nSmChat_MsgCntent"), "");
    setFieldText(childOf(this, "nSmChat_SrcPhoneNum"), "");
    if (updateUnread) reportUnread();
}

void CV_DlgSmChat::reply() {
    // The number field doubles as the mark of an opened message: a double click fills it and each
    // deletion empties it, so an empty field means there is nothing to answer.
    const std::string source = fieldText(childOf(this, "nSmChat_SrcPhoneNum"));
    if (source.empty()) {
        ShowClientMessage(this, "你打算回复哪条短信呢？\n请双击选择一条短信", kCaption);
        return;
    }
    CV_DlgParlee* main = mainWindow();
    CV_DlgSM* panel = smsPanel();
    // The receiver is set before the windows change, so the panel already holds the number when it
    // comes up.
    if (panel) setFieldText(childOf(panel, "nSM_ReceiverEd"), source.c_str());
    showWindow("hide");
    if (!main) return;
    main->showWindow("show");
    main->selectChannel(3);
    Item* home = childOf(main, "nParlee_Panels");
    if (panel && home) floatPanel(main, panel, home);
}

std::intptr_t CV_DlgSmChat::fun(int code, const char* args, Item* caller) {
    static const int prevPage = System::hascord("PrevPage");
    static const int nextPage = System::hascord("NextPage");
    static const int replyCode = System::hascord("Reply");
    static const int delRead = System::hascord("DelRead");
    static const int delSel = System::hascord("DelSel");
    static const int clearAll = System::hascord("ClearAll");
    if (code == prevPage) {
        if (page_ > 1) showPage(page_ - 1);
    } else if (code == nextPage) {
        // A next page exists only if messages lie beyond this one: with 20 messages page 2 is the
        // last, as 20 < 20 fails, while a 21st opens page 3.
        if (static_cast<std::size_t>(page_) * kRowsPerPage < messages_.size()) showPage(page_ + 1);
    } else if (code == replyCode) {
        reply();
    } else if (code == delRead) {
        // Read messages are not part of the unread count, so removing them can't change it and the
        // panel is left alone. Ticked ones may be unread, hence the update in the next case.
        deleteMessages([](const SmsInboxRecord& m) { return m.read != 0; }, false);
    } else if (code == delSel) {
        deleteMessages([](const SmsInboxRecord& m) { return m.ticked != 0; }, true);
    } else if (code == clearAll) {
        deleteMessages([](const SmsInboxRecord&) { return true; }, true);
    } else {
        return Window::fun(code, args, caller);
    }
    return 1;
}

}  // namespace chatdesk
