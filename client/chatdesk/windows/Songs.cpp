/*
 * Lets the user find a song by category or keyword, page through the results, and send a chosen
 * one with a greeting to several receivers. The panel asks the library for a page and returns; the
 * rows come later through routeSongEvent, which hands them to showSongPage or, for greetings, to
 * the dialog's showSentences. The category, keyword and page kept in the panel are what the next
 * request is built from. Panel and sending dialog point at each other, and whichever goes first
 * clears the other's pointer. Receivers are checked in the panel and then copied into the dialog,
 * which sends from its copy.
 */
#include "chatdesk/windows/Songs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chatdesk/Module.h"
#include "chatdesk/widgets/Button.h"
#include "chatdesk/widgets/ComboBox.h"
#include "chatdesk/widgets/List.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/MessagingChecks.h"
#include "chatdesk/windows/Phonebook.h"
#include "chatdesk/windows/Support.h"
#include "chatdesk/windows/WebPage.h"
#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/system/System.h"
#include "im/ImSession.h"
#include "qel2ex/Scroll.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_PanelOrderSong, Item, Item::GetRecordName(), "CV_PanelOrderSong")
QEL_ELEMENT_DEFINE(CV_DlgOrderSong, Window, Window::GetRecordName(), "CV_DlgOrderSong")

namespace {

constexpr const char* kCaption = "Quillora";
constexpr int kHintColour = 0x808080;
// Compared with the keyword's size in bytes, so double-byte characters count twice here, unlike in
// the sender limit below.
constexpr std::size_t kMaxKeyword = 40;
constexpr std::size_t kMaxSender = 30;  // characters
constexpr int kRowBorder = 0xB9AAA0, kRowBackground = 0xF0EDE9, kPlainBackground = 0xFFFFFF;

CV_DlgParlee* mainWindow() { return dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow); }
// Needs a session and a positive answer, so zero and negative results both count as offline. A
// true result also tells the callers that im() is not null.
bool isOnline() { return im() && im()->IsOnline(im()) > 0; }

// The element or a row or cell of it has the keyboard focus.
bool holdsFocus(Item* element, Item* selected) {
    if (!element) return false;
    if (element->isFocus()) return true;
    if (!selected) return false;
    if (selected->isFocus()) return true;
    // A click on a row gives the focus to one of its cells, so the list and the row alone would
    // miss it. Only the direct cells are looked at, not what lies inside them.
    Child* cells = selected->getChild();
    for (int i = 0; cells && i < cells->size(); ++i) {
        Item* cell = cells->elementAt_Activee(i);
        if (cell && cell->isFocus()) return true;
    }
    return false;
}

CV_PanelOrderSong* songPanel() {
    CV_DlgParlee* main = mainWindow();
    return main ? dynamic_cast<CV_PanelOrderSong*>(childOf(main, "nChannel_OrderSong")) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// CV_PanelOrderSong

CV_PanelOrderSong::~CV_PanelOrderSong() {
    // The dialog may outlive the panel; without this its OnDelete would call forgetDialog on a
    // destroyed panel.
    if (dialog_) dialog_->setPanel(nullptr);
}

void CV_PanelOrderSong::OnCreated() {
    Item::OnCreated();
    // The callback gets the bare panel pointer as its argument, so choosing in the box leads to
    // the same method as the "OnTypeChange" code.
    if (auto* box = dynamic_cast<CV_ListBox*>(childOf(this, "nSongType_ListBox")))
        box->SetCallback([](void* panel) { static_cast<CV_PanelOrderSong*>(panel)->chooseCategory(); }, this);
}

std::intptr_t CV_PanelOrderSong::fun(int code, const char* args, Item* caller) {
    static const int searchCode = System::hascord("OnSearch");
    static const int focusEvent = System::hascord("OnEditFocusEvent");
    static const int typeChange = System::hascord("OnTypeChange");
    static const int pageUp = System::hascord("OnPageUp");
    static const int pageDown = System::hascord("OnPageDown");
    static const int phoneBook = System::hascord("PhoneBook");
    static const int sendCode = System::hascord("OnSend");
    if (code == focusEvent) {
        PARAM p[2];
        // Needs both numbers, the field and whether it gained the focus. With fewer the code
        // matches nothing below and ends in Item::fun.
        if (Item::getParamByStr("dd", args, p) == 2) {
            focusHint(p[0].value, p[1].value != 0);
            return 1;
        }
    }
    if (code == searchCode) {
        search();
    } else if (code == typeChange) {
        chooseCategory();
    } else if (code == pageUp || code == pageDown) {
        turnPage(code == pageDown);
    } else if (code == phoneBook) {
        showPhonebookPicker(kPickerSongs);
    } else if (code == sendCode) {
        openSendingDialog();
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

// The hint is the field's real text: gaining the focus removes it only if it is still there
// unchanged, and losing the focus puts it back only into an empty field, so typed text stays as it
// is. Zero means the keyword field, any other value the receiver field.
void CV_PanelOrderSong::focusHint(int which, bool focused) {
    Item* field = childOf(this, which == 0 ? "nOrderSong_SearchSong" : "nSongPanle_ReceiverEd");
    const char* hint = which == 0 ? kSongKeywordHint : kSongReceiverHint;
    if (!field) return;
    if (focused && fieldText(field) == hint) {
        setFieldText(field, "");
        field->setColor(0);
    } else if (!focused && fieldText(field).empty()) {
        setFieldText(field, hint);
        field->setColor(kHintColour);
    }
}

void CV_PanelOrderSong::showLoading(bool shown) {
    // The loading element is made at the first request to show it and then reused. Hiding it
    // before that does nothing.
    if (!loading_ && shown) {
        Item* host = childOf(this, "nOrderSong_List");
        if (host) loading_ = host->NEW("V_Loading", nullptr, true);
    }
    if (loading_) loading_->setVisible(shown);
}

bool CV_PanelOrderSong::online(const char* message) {
    if (isOnline()) return true;
    ShowClientMessage(this, message, kCaption);
    return false;
}

void CV_PanelOrderSong::chooseCategory() {
    showLoading(true);
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nSongType_List"));
    if (!list) return;
    // Page -1 stands for no page received yet, so "next" would ask for offset 0. The keyword is
    // dropped with it, as a category is listed whole and turning its pages must not filter by an
    // older search.
    page_ = -1;
    direction_ = 1;
    keyword_.clear();
    auto* row = dynamic_cast<CV_ListItem*>(list->GetSelectedRow());
    if (!row) return;
    // Kept for later: search and turnPage both ask within this category.
    category_ = row->GetData();
    // A result of 0 or more only means the request was accepted. The loading element then stays
    // until showSongPage hides it; on failure no page will come, so it is hidden here.
    if (!im() || im()->GetSongPage(im(), category_, "", kSongsPerPage, 0, 2) < 0) {
        showLoading(false);
        ShowClientMessage(this, "搜索失败", kCaption);
    }
}

void CV_PanelOrderSong::search() {
    if (!online("请登陆以后再开始搜索媒体")) return;
    Item* field = childOf(this, "nOrderSong_SearchSong");
    const std::string text = fieldText(field);
    if (text.size() > kMaxKeyword) {
        ShowClientMessage(this, "搜索关键字不能大于 40 个字节", kCaption);
        return;
    }
    showLoading(true);
    // Remembered because the field goes back to its hint below, and turnPage needs the same
    // keyword for the following pages.
    keyword_ = text;
    if (im()->GetSongPage(im(), category_, keyword_.c_str(), kSongsPerPage, 0, 2) < 0) {
        showLoading(false);
        ShowClientMessage(this, "媒体搜索失败", kCaption);
        return;
    }
    page_ = -1;
    direction_ = 1;
    if (field) {
        setFieldText(field, kSongKeywordHint);
        field->setColor(kHintColour);
    }
}

void CV_PanelOrderSong::turnPage(bool next) {
    if (!online("请登陆以后再开始搜索媒体")) return;
    // From page 2 "next" asks for offset 3 * kSongsPerPage and "back" for 1 * kSongsPerPage. From
    // page 0 "back" gives a negative offset and stops at the next test.
    const int offset = (next ? page_ + 1 : page_ - 1) * kSongsPerPage;
    // Before the first page (or on it) there is nothing to go back to: no negative offset is asked.
    if (offset < 0) return;
    showLoading(true);
    if (im()->GetSongPage(im(), category_, keyword_.c_str(), kSongsPerPage, offset, 2) < 0) {
        showLoading(false);
        ShowClientMessage(this, "媒体搜索失败", kCaption);
        return;
    }
    // page_ is left as it is: it moves only when the page arrives, so a refused request does not
    // shift the position.
    direction_ = next ? 1 : 0;
}

// The position is taken from the offset that came with the rows, not from what was asked last, so
// the next turn starts from the page actually shown.
void CV_PanelOrderSong::showSongPage(std::uint32_t offset, const std::vector<ListRow>& songs) {
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nOrderSong_SongList"));
    if (list) {
        list->Clear();
        for (const ListRow& song : songs) {
            if (CV_ListItem* row = list->AddRow(song.text.c_str(), -1, 0)) row->SetData(song.data);
        }
    }
    page_ = static_cast<int>(offset / kSongsPerPage);
    showLoading(false);
}

bool CV_PanelOrderSong::OnKeyChar(int key) {
    Item* field = childOf(this, "nSongPanle_ReceiverEd");
    if (field && field->isFocus()) {
        // Digits and commas are what a receiver list consists of. With the focus in this field any
        // character other than these and the carriage return gives true; with the focus elsewhere
        // the result is false.
        const bool kept = (key >= '0' && key <= '9') || key == ',' || key == '\r';
        if (!kept) return true;
    }
    return false;
}

bool CV_PanelOrderSong::OnMouseWhell(MouseEvent* event, int x, int y) {
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nOrderSong_SongList"));
    if (auto* bar = list ? dynamic_cast<CScroll*>(list->scrollBar()) : nullptr) {
        // The wheel distance is the high word of wParam, signed; integer division rounds toward zero.
        const int delta = event ? static_cast<std::int16_t>((static_cast<std::uintptr_t>(event->wParam) >> 16) & 0xFFFF) : 0;
        // One notch of 120 moves the bar by 18, a notch the other way by -18. Multiplying before
        // dividing keeps small distances alive: 10 gives 180 / 120 = 1, where dividing first would
        // give 0.
        bar->SetPressBar(delta * 18 / 120);
    }
    return Item::OnMouseWhell(event, x, y);
}

void CV_PanelOrderSong::openAudition(std::int32_t mediaId) {
    char address[1024];
    std::snprintf(address, sizeof address, "%s/client/mediaplayer.asp?mediaID=%d&MediaType=%d", mediaSite().c_str(),
                  mediaId, 0);
    CV_DlgParlee* main = mainWindow();
    // The main window keeps this dialog, so a further audition loads its address into the same
    // window.
    Item* audition = main ? main->keptDialog("CDlgAudition") : nullptr;
    if (!audition) return;
    setFieldText(childOf(audition, "nAudition_Web"), address);
    if (auto* window = dynamic_cast<Window*>(audition)) window->showWindow("show");
}

bool CV_PanelOrderSong::OnMouseUpL(MouseEvent* event, int x, int y) {
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nOrderSong_SongList"));
    auto* selected = list ? dynamic_cast<CV_ListItem*>(list->GetSelectedRow()) : nullptr;
    if (list && holdsFocus(list, selected)) {
        // All rows are set back first, since the row highlighted by an earlier click is not
        // remembered anywhere; the selected one is then marked again.
        for (int i = 0; i < list->GetRowCount(); ++i) {
            list->GetRow(i)->setBorderSize(0);
            list->GetRow(i)->setBgcolor(kPlainBackground);
        }
        if (selected) {
            selected->setBorder(kRowBorder);
            selected->setBgcolor(kRowBackground);
            Item* audition = childOf(selected, "nOrderSong_Audition");
            // The row counts as clicked wherever it was hit, but only its audition element starts
            // playing. The row data is the media id.
            if (audition && audition->isFocus()) openAudition(static_cast<std::int32_t>(selected->GetData()));
        }
    }
    return Item::OnMouseUpL(event, x, y);
}

bool CV_PanelOrderSong::OnLBDClick(MouseEvent* event, int x, int y) {
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nOrderSong_SongList"));
    // The focus test keeps a double click elsewhere on the panel from opening the dialog for a
    // song that merely is still selected.
    if (list && holdsFocus(list, list->GetSelectedRow())) openSendingDialog();
    return Item::OnLBDClick(event, x, y);
}

int CV_PanelOrderSong::checkReceivers() {
    Item* field = childOf(this, "nSongPanle_ReceiverEd");
    const std::string text = fieldText(field);
    // Sets the focus before showing the message and returns 0, so each refusal below can be a
    // single return.
    auto fail = [&](const char* message, bool focus) {
        if (field && focus) field->setFocus(true);
        ShowClientMessage(this, message, kCaption);
        return 0;
    };
    // The untouched hint is text like any other, so it is caught before the character check and
    // answered with the request to enter a number.
    if (text == kSongReceiverHint) return fail("请输入接收者号码", true);
    const ReceiverCheck check = CheckReceivers(text, kSongReceiverTexts);
    // The kept digits and commas become the receivers once every character passed, even when an entry
    // fails later.
    if (!text.empty() && (check.passed || check.message != kSongReceiverTexts.badCharacter)) receivers_ = check.cleaned;
    if (!check.passed) return fail(check.message, check.focus);
    return 1;
}

bool CV_PanelOrderSong::openSendingDialog() {
    // Passing this also guarantees a session for the GetSongSentences call further down.
    if (!online("请登陆以后再点送曲目")) return false;
    if (fieldText(childOf(this, "nSongPanle_ReceiverEd")).empty()) return false;
    if (!checkReceivers()) return false;
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nOrderSong_SongList"));
    if (!list) return false;
    auto* song = dynamic_cast<CV_ListItem*>(list->GetSelectedRow());
    if (!song) {
        ShowClientMessage(this, "请选择歌曲", kCaption);
        return false;
    }
    // One dialog serves all sendings: it is made at the first one, hidden until it is filled, and
    // made anew only after its OnDelete has called forgetDialog.
    if (!dialog_) {
        dialog_ = dynamic_cast<CV_DlgOrderSong*>(NEW("V_DlgOrderSong", nullptr, false));
        if (!dialog_) return false;
        dialog_->setPanel(this);
        dialog_->setVisible(false);
    }
    // Asked for only once dialog_ is set, because routeSongEvent finds the receiver of the
    // sentences through the panel's dialog pointer and would drop them otherwise.
    if (im()->GetSongSentences(im(), 1, 0, kSongsPerPage, 0, 2) < 0) return false;
    if (auto* window = dynamic_cast<CV_DlgOrderSong*>(childOf(this, "nSendSongWnd"))) window->FillTypes();
    else dialog_->FillTypes();
    const std::string name = fieldText(song->GetCell(0));
    setFieldText(childOf(dialog_, "nSendSong_SongName"), name.c_str());
    dialog_->SetSong(static_cast<std::int32_t>(song->GetData()), name.c_str());
    dialog_->showWindow("show");
    // Hands over the cleaned list from checkReceivers, not the raw text of the field.
    dialog_->SetReceivers(receivers_.c_str());
    return true;
}

// ---------------------------------------------------------------------------------------------------
// CV_DlgOrderSong

void CV_DlgOrderSong::OnCreated() {
    setTitle("发送歌曲");
    Window::OnCreated();
    if (auto* box = dynamic_cast<CV_ListBox*>(childOf(this, "nSendSong_TypeCombo")))
        box->SetCallback([](void* dialog) { static_cast<CV_DlgOrderSong*>(dialog)->chooseType(); }, this);
}

bool CV_DlgOrderSong::OnDelete() {
    // The panel forgets the dialog before the deletion goes on, so the next sending makes a new
    // one instead of using a dead pointer.
    if (panel_) panel_->forgetDialog();
    panel_ = nullptr;
    return Window::OnDelete();
}

void CV_DlgOrderSong::FillTypes() {
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nSendSong_TypeList"));
    if (!list || !im()) return;
    list->Clear();
    // Starts with both pointers null, so the tests below can tell whether the library supplied a
    // list and a way to release it, even when the call failed.
    wobbin::ImList types{nullptr, nullptr};
    std::int32_t count = 0;
    if (im()->GetSongTypes(im(), &types, &count) < 0 || !types.first) {
        if (types.release) types.release(&types);
        return;
    }
    for (wobbin::ImListNode* node = types.first; node; node = node->next) {
        auto* type = static_cast<const wobbin::SongTypeRecord*>(node->payload);
        if (!type) continue;
        // One record can give several rows or none; each row carries the number chooseType later
        // asks the sentences for.
        for (const ListRow& category : SongTypeRows(type->bytes, 1)) {
            if (CV_ListItem* row = list->AddRow(category.text.c_str(), -1, 0)) row->SetData(category.data);
        }
    }
    // Released only after the last node has been read, as nodes and payloads belong to the list.
    if (types.release) types.release(&types);
    auto* box = dynamic_cast<CV_ListBox*>(childOf(this, "nSendSong_TypeCombo"));
    if (list->GetRowCount() > 0 && box) {
        // The first type is selected before chooseType runs, which does nothing without a selected
        // row.
        if (list->GetCell(0, 0)) box->SetCurSel(0);
        box->PlaceUnderOwner();
    }
    chooseType();
}

void CV_DlgOrderSong::SetSong(std::int32_t mediaId, const char* name) {
    // Id and name change together or not at all: a null or overlong name leaves the previous song
    // in place.
    if (!name || GbkCharacterCount(name) > kMaxSongName) return;
    songId_ = mediaId;
    songName_ = name;
}

void CV_DlgOrderSong::SetReceivers(const char* text) {
    // send works from this copy; the field only shows it. Null counts as an empty list.
    receivers_ = text ? text : "";
    setFieldText(childOf(this, "nSendSong_ReceiverEd"), receivers_.c_str());
}

void CV_DlgOrderSong::chooseType() {
    if (!isOnline()) {
        ShowClientMessage(this, "请登陆以后再选择祝福语", kCaption);
        return;
    }
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nSendSong_TypeList"));
    if (!list) return;
    // An empty list means the types have not been filled in yet, which gets its own message, while
    // a filled list with nothing selected ends quietly.
    if (list->GetRowCount() == 0) {
        ShowClientMessage(this, "请等候获得祝福语类型列表以后再开始选择", kCaption);
        return;
    }
    auto* row = dynamic_cast<CV_ListItem*>(list->GetSelectedRow());
    if (!row) return;
    // Only the request is made here; the sentences arrive as an event and are put in by
    // showSentences.
    if (im()->GetSongSentences(im(), row->GetData(), 0, kSongsPerPage, 0, 2) < 0)
        ShowClientMessage(this, "祝福语列表显示失败", kCaption);
}

void CV_DlgOrderSong::showSentences(const std::vector<ListRow>& sentences) {
    auto* list = dynamic_cast<CV_List*>(childOf(this, "nSendSong_SentenceList"));
    if (!list) return;
    list->Clear();
    for (const ListRow& sentence : sentences) {
        if (CV_ListItem* row = list->AddRow(sentence.text.c_str(), -1, 0)) row->SetData(sentence.data);
    }
}

int CV_DlgOrderSong::send() {
    if (!isOnline()) {
        ShowClientMessage(this, "请登陆以后再使用点歌功能", kCaption);
        return 0;
    }
    auto* sentences = dynamic_cast<CV_List*>(childOf(this, "nSendSong_SentenceList"));
    if (!sentences) return 0;
    auto* chosen = dynamic_cast<CV_ListItem*>(sentences->GetSelectedRow());
    // Choosing a greeting is optional: without a selected row the song goes out with sentence 0.
    const std::int32_t sentenceId = chosen ? static_cast<std::int32_t>(chosen->GetData()) : 0;
    Item* senderField = childOf(this, "nSendSong_Sender");
    const std::string sender = fieldText(senderField);
    if (sender.empty()) {
        ShowClientMessage(this, "请设置你的称呼", kCaption);
        return 0;
    }
    if (GbkCharacterCount(sender) > kMaxSender) {
        ShowClientMessage(this, "自己的称呼不能超过 30 个字符", kCaption);
        return 0;
    }
    auto* sexes = dynamic_cast<CV_List*>(childOf(this, "nSendSong_SexList"));
    const int sexRow = sexes ? sexes->IndexOfRow(sexes->GetSelectedRow()) : -1;
    // The value sent is the row number plus one, so the first row is 1 and the second 2. With no
    // list or no selection it is 1 as well.
    const std::int32_t sex = sexRow >= 0 ? sexRow + 1 : 1;
    Item* button = childOf(this, "nSendSong_BN");
    // Blocks the button before the first request, so a second click does not send the song to the
    // same receivers again; a refused request opens it for another try.
    setForbidden(button, true);
    int sent = 0;
    for (const std::string& entry : ReceiverEntries(receivers_)) {
        std::int32_t request = 0;
        std::int32_t result;
        // The first digit decides the kind of receiver: "02112345" goes out as a phone number with
        // its leading zero kept as text, "12345" as account number 12345.
        if (entry[0] == '0') {
            // Zeroed first, so the fields other than the number are empty in the record passed on.
            wobbin::PhonebookEntry receiver{};
            wobbin::detail::putText(receiver.bytes + 22, 21, entry.c_str());
            result = im()->SendSongToPhone(im(), sender.c_str(), sex, &receiver, 0, 0, songId_, sentenceId, &request, 0);
        } else {
            result = im()->SendSongToAccount(im(), sender.c_str(), sex,
                                             static_cast<std::uint32_t>(std::strtoul(entry.c_str(), nullptr, 10)), 0, 0,
                                             songId_, sentenceId, &request, 0);
        }
        if (result < 0) {
            ShowClientMessage(this, "彩音发送失败，请重试\n", kCaption);
            setForbidden(button, false);
            // A refusal concerns this receiver only and the rest are still tried: with 3 entries
            // and one refused, the result is 2.
            continue;
        }
        ++sent;
    }
    return sent;
}

std::intptr_t CV_DlgOrderSong::fun(int code, const char* args, Item* caller) {
    static const int typeChange = System::hascord("OnTypeChange");
    static const int sendCode = System::hascord("Sendcs");
    if (code == typeChange) {
        chooseType();
    } else if (code == sendCode) {
        send();
    } else {
        return Window::fun(code, args, caller);
    }
    return 1;
}

int routeSongEvent(const wobbin::ImEvent& event) {
    // The library never lends more than a page; a count beyond it is no page of its.
    if (event.subCode < 0 || static_cast<std::size_t>(event.subCode) > kMaxRecordsPerList || !event.data) return 0;
    const auto count = static_cast<std::size_t>(event.subCode);
    const auto* data = reinterpret_cast<const std::uint8_t*>(event.data);
    // Both kinds of event are delivered through the panel, so without it neither is taken and the
    // result is 0.
    CV_PanelOrderSong* panel = songPanel();
    if (event.code == wobbin::kEventSongPage) {
        if (!panel) return 0;
        // Filled in by SongPageRows along with the rows; showSongPage derives the page number from
        // it.
        std::uint32_t offset = 0;
        const std::vector<ListRow> songs = SongPageRows(data, count, &offset);
        panel->showSongPage(offset, songs);
        return 1;
    }
    if (event.code == wobbin::kEventSentences) {
        CV_DlgOrderSong* dialog = panel ? panel->dialog() : nullptr;
        // Sentences that arrive after the dialog has gone have nowhere to be shown and are
        // reported as not taken.
        if (!dialog) return 0;
        dialog->showSentences(SentenceRows(data, count));
        return 1;
    }
    return 0;
}

}  // namespace chatdesk
