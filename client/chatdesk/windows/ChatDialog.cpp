/*
 * Runs the chat window for one friend, found again by account number at each step because the
 * record may no longer exist. Arriving texts enter through deliver and are shown at once, or held
 * until OnCreated has completed and an update pass shows them. Typed text goes from the input
 * editor through sendMessage to the library and then, like received and stored lines, through
 * appendEntry into a pane. Script commands arrive in fun. OnUpdate also drives the first
 * minimising and the colour chooser, whose open handle goes together with a lock on the dialog.
 */
#include "chatdesk/windows/ChatDialog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <string_view>

#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTree.h"
#include "chatdesk/Module.h"
#include "chatdesk/widgets/ComboBox.h"
#include "chatdesk/widgets/List.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/PeerTexts.h"
#include "chatdesk/windows/PhonePad.h"
#include "chatdesk/windows/Songs.h"
#include "chatdesk/windows/Support.h"
#include "core/items/Child.h"
#include "core/system/System.h"
#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/window.h"
#include "richtext/Character.h"
#include "richtext/RichEdit.h"
#include "richtext/Typeset.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgChat, Window, Window::GetRecordName(), "CV_DlgChat")

namespace {

constexpr int kVkReturn = 0x0D, kVkControl = 0x11, kVkMenu = 0x12;
constexpr int kHistoryLines = 100;
constexpr int kHintColour = 8421504;


// Null without a library or when it refuses, so callers test the result before using the own name
// or picture.
const wobbin::OwnUserRecord* ownRecord() {
    const wobbin::OwnUserRecord* own = nullptr;
    if (!im() || im()->GetMyInfo(im(), &own) < 0) return nullptr;
    return own;
}

// The library's state of a friend: true with the state when it answers.
bool peerState(const wobbin::PeerRecord* peer, std::int32_t* state) {
    *state = 0;
    return im() && peer && im()->GetPeerState(im(), peer, state) >= 0;
}

// The high bit tells that the key is down now; the low bit, about earlier presses, is masked off.
bool keyHeld(int key) { return (platform::getAsyncKeyState(key) & 0x8000) != 0; }

std::string nowText() { return chatTimeText(static_cast<std::int64_t>(std::time(nullptr))); }

// Null both when the child is missing and when it is of another class.
template <typename T>
T* childAs(Item* root, const char* name) {
    return dynamic_cast<T*>(childOf(root, name));
}

// The selected entry of a drop-down's list, or "" when nothing is selected.
std::string selectedEntry(const char* listName, Item* root) {
    auto* list = childAs<CV_List>(root, listName);
    if (!list) return {};
    auto* box = dynamic_cast<CV_ListBox*>(list->getParent());
    // The list may sit several levels below its box, so the parents are climbed until one is a
    // CV_ListBox. Without one the index stays -1 and the result is empty.
    for (Item* up = list->getParent(); !box && up; up = up->getParent()) box = dynamic_cast<CV_ListBox*>(up);
    const int index = box ? box->GetCurSel() : -1;
    if (index < 0 || index >= list->GetRowCount()) return {};
    Item* cell = list->GetCell(index, 0);
    return cell && cell->getSrc() ? cell->getSrc() : "";
}

}  // namespace

// The name goes inside a quoted markup attribute, so it is cleaned on a copy first; otherwise
// characters in a nickname could end the attribute early. The time is inserted as given. For name
// Li the part after the style reads appstr="Li 03/09/24 14:05:00, a line break, then the closing
// quote and semicolon.
std::string chatHeader(const char* name, const char* timeText) {
    std::string safe = name ? name : "";
    Typeset::ReplaceDangerChat(safe);
    std::string header = kHeaderStyle;
    header += " appstr=\"";
    header += safe;
    header += ' ';
    header += timeText ? timeText : "";
    header += "\r\n\";";
    return header;
}

// Local time with a two-digit year, such as 03/09/24 14:05:00; empty when the time cannot be
// converted.
std::string chatTimeText(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[129] = {};
    // The C locale's forms, as the runtime's default locale writes them, whatever the environment says.
    std::strftime(text, sizeof text - 1, "%m/%d/%y %H:%M:%S", &local);
    return text;
}

// Asks fontconfig for the families that cover simplified Chinese and returns their names in GBK,
// sorted and without repeats. Names that GBK cannot hold are left out. When a fontconfig step
// fails, the list is empty and what was already created is still released.
std::vector<std::string> chineseFontFamilies() {
    std::vector<std::string> names;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        // This pointer belongs to the font set, so the name is converted into a string of its own
        // before the set is destroyed.
        FcChar8* family = nullptr;
        // A font may name its family in several languages: each name is a face one can ask for.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
            std::string gbk;
            if (platform::utf8ToGbkStrict(reinterpret_cast<const char*>(family), gbk) && !gbk.empty())
                names.push_back(gbk);
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    // Sorting comes first because unique drops only neighbouring duplicates.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void handNumberToPad(Item* pad, const char* number) {
    if (auto* phone = dynamic_cast<CV_DlgPhone*>(pad)) phone->setNumber(number);
}

// Does nothing unless both the panel and its home in the main window exist, since a floating panel
// needs a place to return to.
void floatPanel(Item* mainWindow, Item* panel) {
    auto* main = dynamic_cast<CV_DlgParlee*>(mainWindow);
    Item* home = main ? childOf(main, "nParlee_Panels") : nullptr;
    if (!panel || !home) return;
    panel->setVisible(true);
    // The dock window takes the panel in, "nParlee_Panels" the home it goes back to, and is shown.
    main->showPanelFloating("show", panel, home);
}

// Closes a chooser that is still open, so it does not outlive the dialog that polls it.
CV_DlgChat::~CV_DlgChat() { endColourChoice(); }

// A negative peer_ means no friend is set. The record is looked up anew at each call and not kept,
// so callers must expect null at any time.
const wobbin::PeerRecord* CV_DlgChat::friendRecord() const {
    return peer_ < 0 ? nullptr : FindFriend(static_cast<std::uint32_t>(peer_));
}

// A missing editor leaves its pointer null; the methods that use the editors test for that.
void CV_DlgChat::findEditors() {
    input_ = childAs<RichEdit>(this, "nChatInputEdit");
    messages_ = childAs<Typeset>(this, "nChatNoteEdit");
    history_ = childAs<Typeset>(this, "nAllChatNoteEdit");
}

void CV_DlgChat::OnCreated() {
    Window::OnCreated();
    const std::string skin = std::string(GetImFolder()) + "\\Skins\\Default\\Img\\Chat\\";
    sendEnabledPicture_ = skin + "BTNSendMsg.gif";
    sendDisabledPicture_ = skin + "BTNSendMsgDisable.gif";
    const wobbin::PeerRecord* peer = friendRecord();
    // Without a friend the dialog never becomes complete, so texts given to deliver stay pending.
    if (!peer) return;
    findEditors();
    std::int32_t state = 0;
    // Locks the input only when the library answers that the state is 0; with no answer it stays
    // writable until refresh, which is stricter.
    if (input_ && peerState(peer, &state) && state == 0) input_->setReadonly(true);
    complete_ = true;
    setVisible(true);
    showWindow("min");
    // The window loop's first showing of a new window restores it: the minimising is done again after.
    minimiseAfterFirstShow_ = true;
}

bool CV_DlgChat::OnDelete() {
    endColourChoice();
    // The friend's row must not hand the next message to a dialog that is gone: it makes a new one.
    if (auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow); main && peer_ >= 0) {
        CV_PeerCtrl* row = FindFriendRow(main->friendTree(), static_cast<std::uint32_t>(peer_));
        // Cleared only while the row still points here, so a newer dialog for the same friend
        // keeps its link.
        if (row && row->chatDialog() == this) row->clearChat();
    }
    return Window::OnDelete();
}

void CV_DlgChat::OnUpdate(std::uint32_t passCount) {
    Window::OnUpdate(passCount);
    // Waits for the second update, by which time the first showing has happened, and then
    // minimises once.
    if (minimiseAfterFirstShow_ && getUpdateCount() >= 2) {
        minimiseAfterFirstShow_ = false;
        showWindow("min");
    }
    if (passCount >= 1 && complete_ && !pending_.empty()) {
        // The pending text is taken out and cleared before it is shown, so it cannot appear again
        // in a later pass.
        const std::string text = std::move(pending_);
        pending_.clear();
        showMessage(text.c_str());
    }
    pollColour();
}

// Brings title, names, head pictures and the input lock in line with the current records, and
// returns the friend or null. The friend counts as reachable only if the library answers with a
// non-zero state; otherwise the title says so and the input is read-only.
const wobbin::PeerRecord* CV_DlgChat::refresh() {
    const wobbin::PeerRecord* peer = friendRecord();
    if (!peer) return nullptr;
    std::int32_t state = 0;
    const bool canChat = peerState(peer, &state) && state != 0;
    char title[128];
    std::snprintf(title, sizeof title, canChat ? "与 %s 聊天中" : "与 %s 聊天中(对方不在线))", peer->nickname());
    setFieldText(childOf(this, "nFrm_Title"), title);
    setTitle(title);
    const std::string sendTo = "发送到：" + std::string(peer->nickname()) + " (" + accountText(*peer) + ")";
    setFieldText(childOf(this, "nDlgChat_FriendName"), sendTo.c_str());
    // Repeats the lookup for a dialog whose editors were not found earlier.
    if (!input_ || !messages_) findEditors();
    if (auto* head = childAs<CV_HeadImg>(this, "nChat_PeerHeadImg")) {
        head->setImageSrc(0, headPicturePath(peer->head()).c_str());
        head->setStatus(peer->status());
    }
    if (const wobbin::OwnUserRecord* own = ownRecord())
        if (auto* head = childAs<CV_HeadImg>(this, "nChat_SelfHeadImg")) {
            head->setImageSrc(0, headPicturePath(own->head()).c_str());
            head->setStatus(own->status());
        }
    if (input_) input_->setReadonly(!canChat);
    return peer;
}

// Events other than chat, or without data, are ignored. The data field carries the address of the
// text, which is shown at once or copied into pending_, so the event need not outlive the call.
void CV_DlgChat::deliver(const wobbin::ImEvent& event) {
    if (event.code != wobbin::kEventChat || event.data == 0) return;
    const char* text = reinterpret_cast<const char*>(event.data);
    if (complete_) showMessage(text);
    else pending_ = text;  // kept whole; a later one replaces it
}

// One entry is the styled header, the message markup and a line end, appended in that order. The
// pane is not repainted here, so a caller adding many entries repaints once at the end.
void CV_DlgChat::appendEntry(Typeset* pane, const char* name, const char* timeText, const char* markup) {
    pane->AppendZmlSrc(chatHeader(name, timeText).c_str());
    pane->AppendZmlSrc(markup);
    char lineEnd[] = "\r\n";
    pane->appentString(lineEnd);
    // History entries are not reported, only those of the live message pane.
    if (pane == messages_ && reportPane_) reportPane();
}

// Hands the pane's content to the script as one quoted argument: the friend's number, a colon and
// the bytes in hex. Friend 1001 with the text Hi and a line break gives '1001:48690a'. Hex keeps
// quotes and GBK bytes in the messages from breaking the argument.
void CV_DlgChat::reportPane() {
    static const char* digits = "0123456789abcdef";
    std::string text = "'" + std::to_string(peer_) + ":";
    Child* children = messages_ ? messages_->getChild() : nullptr;
    for (int i = 0; children && i < children->size(); ++i) {
        Item* child = children->elementAt(i);
        // Children marked deleted may still be listed until they are tidied away.
        if (!child || child->isDestroyed()) continue;
        std::string_view bytes;
        if (auto* character = dynamic_cast<Character*>(child))
            bytes = std::string_view(character->getBytes(), static_cast<std::size_t>(character->getByteCount()));
        else if (dynamic_cast<myBR*>(child))
            bytes = "\n";
        for (const char c : bytes) {
            // The cast matters for GBK bytes of 0x80 and above: as a signed char they would give a
            // negative index into digits.
            text += digits[static_cast<unsigned char>(c) >> 4];
            text += digits[static_cast<unsigned char>(c) & 15];
        }
    }
    text += "'";
    callScript(this, "OnPaneText", text.c_str());
}

// Needs the friend, the own record and both editors; if one is missing the text is dropped, not
// queued again.
void CV_DlgChat::showMessage(const char* text) {
    const wobbin::PeerRecord* peer = friendRecord();
    if (!peer || !ownRecord() || !input_ || !messages_ || !text) return;
    appendEntry(messages_, peer->nickname(), nowText().c_str(), text);
    messages_->repaint();
}

// Sends the input's markup to the friend, shows it in the message pane under the own name and
// empties the input. Each early return comes before the input is cleared, so what the user typed
// is kept.
void CV_DlgChat::sendMessage() {
    const wobbin::PeerRecord* peer = friendRecord();
    const wobbin::OwnUserRecord* own = ownRecord();
    if (!peer || !own || !input_ || !messages_) return;
    const std::string time = nowText();
    const char* markup = input_->getAllSubZmlString();
    std::string message = markup ? markup : "";
    // The added space is part of what is sent and counts towards the length limit below.
    message += ' ';
    std::int32_t state = 0;
    // An offline friend, or no answer about the state, stops the send without a message.
    if (!peerState(peer, &state) || state == 0) return;
    if (message.size() > kMaxChatMessage) {
        // The service takes 800 bytes with the terminator: a longer message would arrive cut in the
        // middle of a statement. The input keeps its text so the user can split it.
        ShowClientMessage(this, kMessageTooLong, "Quillora");
        return;
    }
    im()->SendChatMessage(im(), peer, message.c_str(), 0);
    appendEntry(messages_, own->nickname(), time.c_str(), message.c_str());
    // Cleared only after the markup was copied, sent and shown; the focus then goes back so the
    // user can type on.
    input_->ClearAll();
    input_->setFocus(true);
    input_->repaint();
    messages_->repaint();
}

void CV_DlgChat::loadHistory(int count) {
    // Emptied before the checks, so a failed load leaves an empty pane and not the lines of an
    // earlier one.
    if (history_) history_->ClearAll();
    const wobbin::PeerRecord* peer = friendRecord();
    const wobbin::OwnUserRecord* own = ownRecord();
    if (!peer || !own || !messages_ || !history_) return;
    wobbin::ImList list{};
    if (im()->GetChatHistory(im(), accountText(*peer).c_str(), 2, count, &list) < 0) {
        // The list is released on failure too, in case it was partly filled; a list without a
        // release function is skipped.
        if (list.release) list.release(&list);
        return;
    }
    for (wobbin::ImListNode* node = list.first; node; node = node->next) {
        // Each payload holds the time at byte 4, the direction at byte 8 and the text from byte
        // 12.
        const auto* line = static_cast<const std::uint8_t*>(node->payload);
        if (!line) continue;
        // The time is a signed 32-bit C time: widened, not taken as unsigned.
        const auto time = static_cast<std::int32_t>(wobbin::detail::get32(line + 4));
        const std::uint32_t direction = wobbin::detail::get32(line + 8);
        // Direction 1 puts the friend's name over the line; other values put the own name.
        const char* name = direction == 1 ? peer->nickname() : own->nickname();
        appendEntry(history_, name, chatTimeText(time).c_str(), reinterpret_cast<const char*>(line + 12));
    }
    if (list.release) list.release(&list);
    history_->repaint();
}

// Fills the two drop-downs the first time they are needed, since listing the fonts again would
// only repeat the rows. The sizes are the ten even numbers from 12 to 30.
void CV_DlgChat::selectFont() {
    auto* faces = childAs<CV_List>(this, "nChat_FontTypeList");
    if (faces && faces->GetRowCount() == 0) {
        for (const std::string& family : chineseFontFamilies()) faces->AddRow(family.c_str(), -1, 0);
    } else if (faces) {
        return;  // a filled face list: nothing changes, not even the sizes
    }
    auto* sizes = childAs<CV_List>(this, "nChat_FontSizeList");
    if (!sizes || sizes->GetRowCount() != 0) return;
    for (int size = 12; size <= 30; size += 2) sizes->AddRow(std::to_string(size).c_str(), -1, 0);
    setFieldText(childOf(this, "nChat_FontFaceName"), "宋体");
    setFieldText(childOf(this, "nChat_FontSize"), "12");
}

// A row selected in a list wins over the text shown in the field, which serves when nothing is
// selected, as after the first filling. Size text that does not start with a number becomes 0.
void CV_DlgChat::changeFont() {
    if (!input_) return;
    std::string face = selectedEntry("nChat_FontTypeList", this);
    if (face.empty()) face = fieldText(childOf(this, "nChat_FontFaceName"));
    std::string size = selectedEntry("nChat_FontSizeList", this);
    if (size.empty()) size = fieldText(childOf(this, "nChat_FontSize"));
    input_->setFont(face.c_str(), -1, std::atoi(size.c_str()), true, false);
    input_->repaint();
}

void CV_DlgChat::chooseColour() {
    // A non-zero handle means a chooser is already open; a second request would lock the dialog
    // again and lose the first handle.
    if (colourChooser_ != 0 || !input_) return;
    // The dialog stays alive while the chooser is open; the answer is taken in the update pass.
    lock();
    colourChooser_ = platform::openColourChooser(getHWnd(), RGB(255, 255, 255));
}

// Called from the update pass and returns at once while the chooser is open, so the window keeps
// running. A finished chooser, with or without a colour, ends the choice and gives back the lock.
void CV_DlgChat::pollColour() {
    if (colourChooser_ == 0) return;
    COLORREF colour = 0;
    const platform::ColourPoll poll = platform::pollColourChooser(colourChooser_, &colour);
    if (poll == platform::ColourPoll::Open) return;
    if (poll == platform::ColourPoll::Chosen && input_ && !isDestroyed()) {
        char text[16];
        // COLORREF keeps red in the lowest byte and the markup wants it first: 0x00804020 becomes
        // #204080.
        std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
        input_->setColor(text, true, false);
    }
    colourChooser_ = 0;
    unlock();
}

// Ends the choice from outside when the dialog is going away. The handle is zeroed, so calling
// this from OnDelete and again from the destructor unlocks only once.
void CV_DlgChat::endColourChoice() {
    if (colourChooser_ == 0) return;
    platform::closeColourChooser(colourChooser_);
    colourChooser_ = 0;
    unlock();
}

void CV_DlgChat::updateSendButton() {
    // The editor returns null for its markup when it has nothing to send.
    const bool enabled = input_ && input_->getAllSubZmlString() != nullptr;
    Item* button = childOf(this, "nChat_SendMsgBT");
    if (!button) return;
    button->setSrc(enabled ? sendEnabledPicture_.c_str() : sendDisabledPicture_.c_str());
    // Set only if the button's skin has this variable; a skin without it just gets the picture.
    if (button->getVarClass("_vbEnable")) button->setVar("_vbEnable", enabled ? "1" : "0");
}

bool CV_DlgChat::OnKeyUp(int key) {
    // Done on release of the key, when the editor has already taken the key press and its content
    // is current.
    if (input_ && input_->isFocus()) updateSendButton();
    return Window::OnKeyUp(key);
}

bool CV_DlgChat::OnKeyDown(int key) {
    const bool inputFocused = input_ && input_->isFocus();
    if (key == 'Z' && keyHeld(kVkControl) && inputFocused) {
        input_->ClearAll();
        input_->repaint();
        return true;  // emptied, not undone
    }
    // Alt+S and Ctrl+Enter send regardless of focus, and the key still goes on to Window. Letters
    // are compared as capitals because virtual-key codes use those values.
    if ((key == 'S' && keyHeld(kVkMenu)) || (key == kVkReturn && keyHeld(kVkControl))) sendMessage();
    return Window::OnKeyDown(key);
}

void CV_DlgChat::OnLostFocus() {
    if (input_) input_->setFocus(false);
    Window::OnLostFocus();
}

// Brings the main window forward on a channel and returns the named panel. It returns null when
// the friend or the main window is missing, so a caller with a non-null panel may use the friend
// record it fetched just before.
Item* CV_DlgChat::showPanel(const char* panelName, int channel) {
    auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow);
    if (!friendRecord() || !main) return nullptr;
    main->showWindow("show");
    main->selectChannel(channel);
    return childOf(main, panelName);
}

void CV_DlgChat::callPhone() {
    const wobbin::PeerRecord* peer = friendRecord();
    Item* pad = showPanel("nChannel_Phone", 3);
    if (!pad) return;
    handNumberToPad(pad, accountText(*peer).c_str());
    // Only a main window with a home for panels can float the pad; in others it stays in its
    // channel.
    if (childOf(moduleState().mainWindow, "nParlee_Panels")) floatPanel(moduleState().mainWindow, pad);
}

void CV_DlgChat::callOrderSong() {
    const wobbin::PeerRecord* peer = friendRecord();
    Item* panel = showPanel("nChannel_OrderSong", 3);
    if (!panel) return;
    if (Item* receiver = childOf(panel, "nSongPanle_ReceiverEd")) {
        // The flag decides between the friend's account in black and a grey hint that the user
        // replaces.
        if (peer->flags() & 0x40) {
            setFieldText(receiver, accountText(*peer).c_str());
            receiver->setColor(0);
        } else {
            setFieldText(receiver, kSongReceiverHint);
            receiver->setColor(kHintColour);
            receiver->setFocus(false);
        }
    }
    if (childOf(moduleState().mainWindow, "nParlee_Panels")) floatPanel(moduleState().mainWindow, panel);
}

void CV_DlgChat::callSms() {
    Item* panel = showPanel("nChannel_SM", 3);
    if (panel && childOf(moduleState().mainWindow, "nParlee_Panels")) floatPanel(moduleState().mainWindow, panel);
}

// Dispatches the skin's commands and returns 1 for each one it knows, even when the action could
// do nothing. Other codes go to Window.
std::intptr_t CV_DlgChat::fun(int code, const char* args, Item* caller) {
    static const int send = System::hascord("SendSingleMsg");
    static const int mouseUp = System::hascord("MouseUpREvent");
    static const int config = System::hascord("ShowDlg_Config");
    static const int detail = System::hascord("ShowDlg_DetailInfo");
    static const int log = System::hascord("LoadChatLog");
    static const int allLog = System::hascord("LoadAllChatLog");
    static const int phone = System::hascord("_CallPhoneService");
    static const int song = System::hascord("_CallOrderSongService");
    static const int sms = System::hascord("_CallSmService");
    static const int selectFontCode = System::hascord("SelectFont");
    static const int fontChange = System::hascord("OnFontChange");
    static const int bold = System::hascord("ChangeBold");
    static const int italic = System::hascord("ChangeItalic");
    static const int underline = System::hascord("ChangeUnderLine");
    static const int colour = System::hascord("ChooseFontColor");
    static const int reportPaneCode = System::hascord("ReportPane");
    if (code == reportPaneCode) {
        PARAM p[1];
        // Reporting is on only for a single non-zero number; missing or unreadable arguments turn
        // it off.
        reportPane_ = Item::getParamByStr("i", args, p) == 1 && p[0].value != 0;
        return 1;
    }
    if (code == send) sendMessage();
    else if (code == mouseUp) {}
    else if (code == config) {
        if (auto* main = dynamic_cast<CV_DlgParlee*>(moduleState().mainWindow)) main->showDialog("CDlgConfig", "show");
    } else if (code == detail) {
        if (moduleState().mainWindow && im() && peer_ >= 0) im()->RequestPeerInfo(im(), static_cast<std::uint32_t>(peer_));
    } else if (code == log) loadHistory(kHistoryLines);
    else if (code == allLog) loadHistory(-1);
    else if (code == phone) callPhone();
    else if (code == song) callOrderSong();
    else if (code == sms) callSms();
    else if (code == selectFontCode) selectFont();
    else if (code == fontChange) changeFont();
    else if (code == bold || code == italic || code == underline) {
        PARAM p[1];
        // Without an argument the style is switched off.
        const int on = Item::getParamByStr("d", args, p) >= 1 ? p[0].value : 0;
        if (input_) {
            if (code == bold) input_->setBold(on, true, false);
            else if (code == italic) input_->setItalic(on, true, false);
            else input_->setTxtunderline(on, true, false);
        }
    } else if (code == colour) chooseColour();
    else return Window::fun(code, args, caller);
    return 1;
}

}  // namespace chatdesk
