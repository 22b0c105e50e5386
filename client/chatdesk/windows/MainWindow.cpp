/*
 * Runs the main window: library events and tray notifications arrive in WndProc, script and timer
 * calls in fun, and menu commands in onTaskBarCommand, and they end in changes to the contact
 * trees, the tray icon, the channel panels and the dialogs. OnCreated looks up the trees and the
 * login dialog that the event handlers rely on. A successful login clears the trees, fills them
 * again in afterLoginSetUp and then shows the main panel; a logout undoes this. Records from the
 * library are lent, so they are used soon after they are fetched. Dialogs opened from here are
 * kept by class name in dialogs_ until they are forgotten, and OnDelete saves the window's place
 * and stops the network.
 */
#include "chatdesk/windows/MainWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTreeBuild.h"
#include "chatdesk/ImEvents.h"
#include "chatdesk/Module.h"
#include "chatdesk/widgets/Menu.h"
#include "chatdesk/windows/AccountDialogs.h"
#include "chatdesk/windows/FriendRequests.h"
#include "chatdesk/windows/FriendSearch.h"
#include "chatdesk/windows/LoginDialog.h"
#include "chatdesk/windows/PeerCard.h"
#include "chatdesk/windows/Phonebook.h"
#include "chatdesk/windows/Sms.h"
#include "chatdesk/windows/Songs.h"
#include "core/system/System.h"
#include "entry/Screen.h"
#include "platform/paths.h"
#include "platform/window.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_DlgParlee, Window, Window::GetRecordName(), "CV_DlgParlee")

namespace {

constexpr const char* kTrayTip = "Quillora v1.0";
// Beside the library, in its "Icon" folder: the program's own files, wherever it was started from.
constexpr const char* kIconFiles[kPresenceIcons] = {"Offline.ico", "Online.ico", "Busy.ico",
                                                    "Busy.ico",    "Hidden.ico", "Leave.ico"};
constexpr int kToolTipWidth = 210;
constexpr int kFlashMs = 500;
constexpr int kBulletinMs = 7000;
constexpr int kShowMaximized = 3;

struct ChannelRow {
    const char* button;
    const char* panel;
    const char* tip;
};
// The row's index is the channel number used by selectChannel, the saved last channel and
// channelHolding. Other methods name channels 1, 2 and 4 (web pages with a course) and 3 (chat)
// directly, so the rows cannot be reordered alone.
constexpr ChannelRow kChannels[kChannelCount] = {
    {"nChannelButton_News", "nChannel_News", "资讯中心"},
    {"nChannelButton_Course", "nChannel_Course", "选课中心"},
    {"nChannelButton_Study", "nChannel_Study", "学习中心"},
    {"nChannelButton_IM", "nChannel_IM", "在线聊天"},
    {"nChannelButton_Service", "nChannel_Service", "在线课堂"},
};
// The limit for the number selectChannel accepts, wider than the table. A number beyond the rows
// but below 32 matches no panel, so all panels are hidden.
constexpr int kChannelTable = 32;


// The value is unsigned, so a negative coordinate does not come back as such: -5 is stored as
// 65531 and read as 65531.
std::uint16_t settings16(const wobbin::ClientSettingsRecord& s, std::size_t at) {
    return wobbin::detail::get16(s.bytes + at);
}

bool readSettings(wobbin::ClientSettingsRecord& settings) {
    // Cleared first, so that without a library the caller still holds defined bytes; OnDelete goes
    // on with the record whatever the result.
    std::memset(&settings, 0, sizeof settings);
    return im() && im()->GetClientSettings(im(), &settings) >= 0;
}


}  // namespace

CV_DlgParlee::~CV_DlgParlee() {
    // Only its own registration is withdrawn: if another main window has registered itself since,
    // that one stays.
    if (moduleState().mainWindow == this) moduleState().mainWindow = nullptr;
}

void CV_DlgParlee::OnCreat() {
    Window::OnCreat();
    moduleState().mainWindow = this;
}

// Null for a status outside the table and for an icon that did not load. The pointer leads into
// icons_, so it is good only as long as this window lives and the slot is not loaded again.
const platform::WindowIcon* CV_DlgParlee::presenceIcon(int status) const {
    if (status < 0 || status >= kPresenceIcons || !icons_[status]) return nullptr;
    return &*icons_[status];
}

void CV_DlgParlee::OnCreated() {
    setVisible(false);
    // The trees, the login dialog and the dock are found whatever the icons: without them the login
    // result would build no rows and the login events would find no dialog.
    friendTree_ = dynamic_cast<CV_TreeContainer*>(childOf(this, kFriendTreeName));
    phonebookTree_ = dynamic_cast<CV_TreeContainer*>(childOf(this, kPhonebookTreeName));
    static const int loginCode = System::hascord("CV_DlgLogin", -1);
    Item* login = childOf(this, "nDlg_Login");
    // The static_cast is allowed by the class test; an element with the right name but another
    // class leaves login_ null, and the users of login_ test for that.
    login_ = login && login->ISTHISCLASS(loginCode) ? static_cast<CV_DlgLogin*>(login) : nullptr;
    dock_ = childOf(this, "nParlee_DlgDock");
    for (int i = 0; i < kPresenceIcons; ++i) {
        char path[400];
        std::snprintf(path, sizeof path, "%s\\Icon\\%s", GetImFolder(), kIconFiles[i]);
        // The slot number is the presence status, so the order of kIconFiles matters. A file that
        // fails to load leaves its slot empty, and the tray icon then does not change for that
        // status.
        icons_[i] = loadIconFile(path);
    }
    // Without the offline icon the window stays as the skin made it: no tray icon, tips or placement.
    if (!icons_[0]) return;
    HWND window = getHWnd();
    tray_.add(window, *icons_[0], kTrayNotifyMessage, kTrayTip);

    toolTips_.create(window);
    for (const ChannelRow& row : kChannels) {
        Item* button = childOf(this, row.button);
        if (!button) continue;
        int x = 0, y = 0;
        button->getPosOfWindow(x, y);
        // The areas are taken once, in window coordinates. A button that is moved later keeps the
        // tip area of the place it has now.
        toolTips_.addTool(RECT{x, y, x + button->getWidth(), y + button->getHeight()}, row.tip);
    }
    toolTips_.setMaxTipWidth(kToolTipWidth);


    wobbin::ClientSettingsRecord settings;
    if (readSettings(settings)) {
        const int left = settings16(settings, kSettingsLeft), top = settings16(settings, kSettingsTop);
        const int width = settings16(settings, kSettingsWidth), height = settings16(settings, kSettingsHeight);
        const RECT area = workArea();
        // All four values must have been stored; a single unset one sends the window to the
        // default place.
        const bool set = left != kUnset && top != kUnset && width != kUnset && height != kUnset;
        // Only the top left corner is tested, with the right and bottom edges outside: in a work
        // area from 0 to 1920 a left of 1919 is taken and 1920 is not. A window saved left of the
        // screen reads as a number near 65535 and fails here too.
        if (set && left >= area.left && left < area.right && top >= area.top && top < area.bottom) {
            setPos(left, top);
            setSize(width, height);
        } else {
            wobbin::ImPoint place{};
            // The library is known to be there, as readSettings succeeded. If it has no default
            // place to give, the window stays where the skin put it.
            if (im()->GetDefaultWindowPos(im(), 4, getWidth(), getHeight(), &place) >= 0) setPos(place.x, place.y);
        }
    }
    if (getParent())
        Screen::setMainWndProperty(kMainWindowProperty, reinterpret_cast<void*>(kMainWindowPropertyValue));
    Window::OnCreated();
}

bool CV_DlgParlee::OnDelete() {
    wobbin::ClientSettingsRecord settings;
    readSettings(settings);
    // The rectangle is written even when the read failed.
    auto put = [&](std::size_t at, int value) {
        // Keeps the low 16 bits, the width of the fields OnCreated reads back.
        wobbin::detail::put16(settings.bytes + at, static_cast<std::uint16_t>(value));
    };
    put(kSettingsLeft, getX());
    put(kSettingsTop, getY());
    put(kSettingsWidth, getWidth());
    put(kSettingsHeight, getHeight());
    if (im()) im()->SetClientSettings(im(), kSettingsMaskRect, &settings);
    // The tray icon, the flash timer and the network are ended while the window still exists,
    // before the base class carries on with the deletion.
    tray_.remove();
    killtimer("Timer_TrayIcon");
    ClientNetworkStop();
    platform::postQuitMessage(kQuitCode);
    // Withdrawn here and not only in the destructor, so that code running between the two no
    // longer finds this window.
    if (moduleState().mainWindow == this) moduleState().mainWindow = nullptr;
    return Window::OnDelete();
}

bool CV_DlgParlee::OnClose() {
    // Closing deletes the parent rather than this window alone, the same way out as the exit
    // commands. Without a parent nothing is deleted.
    if (Item* parent = getParent()) parent->del();
    return false;
}

void CV_DlgParlee::showWindow(const char* how) {
    // "min" counts as hidden, so the next toggle from the tray brings the window back. Words other
    // than these four are dropped before the base class sees them.
    if (Item::STREQUETE(how, "hide") || Item::STREQUETE(how, "min")) {
        shown_ = false;
    } else if (Item::STREQUETE(how, "show") || Item::STREQUETE(how, "max")) {
        shown_ = true;
    } else {
        return;
    }
    Window::showWindow(how);
}

bool CV_DlgParlee::isShown() { return shown_; }

// Handles its own messages first and then passes each one on to the base class. The mouse position
// is read as signed 16-bit halves, so a point just left of the window is -1 and not 65535.
bool CV_DlgParlee::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // wParam is the address of the event, which its sender must keep alive until this call
    // returns.
    if (message == kImEventMessage && wParam) onImEvent(*reinterpret_cast<const wobbin::ImEvent*>(wParam));
    else if (message == kTrayNotifyMessage) onTrayNotify(lParam);
    else if (message == WM_MOUSEMOVE)
        toolTips_.hover(this, static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                        static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))));
    else if (message == WM_MOUSELEAVE) toolTips_.hide();
    return Window::WndProc(window, message, wParam, lParam);
}

void CV_DlgParlee::message(const char* text) { ShowClientMessage(this, text, "Quillora"); }

// The event table: one row per event code, each handing the event to the window or dialog it concerns.
void CV_DlgParlee::onImEvent(const wobbin::ImEvent& event) {
    // Shared by the cases that show a text. When imEventMessage returns false there is nothing to
    // show and the buffer is not used.
    char text[256];
    // A pointer whose bytes did not come with the event is never followed.
    if (!eventBytesWhole(event)) return;
    switch (event.code) {
        // --- login ---
        case wobbin::kEventLoginAsked:  // 1224
            // 1 is the status that onTaskBarCommand uses for kCommandOnline.
            loginWithStatus(1);
            break;
        case wobbin::kEventLoginResult:  // 1225
            if (event.subCode == 0) {
                // The old rows go before afterLoginSetUp fetches the new records and builds the
                // trees; the panel is shown last, when the window is filled.
                clearTrees();
                stopFlashing();
                afterLoginSetUp();
                showMainPanel(true);
            } else if (imEventMessage(event, text, sizeof text)) {
                message(text);
                showLoginDialog("show");
            }
            break;
        case wobbin::kEventLoggedOut:  // 1226
            if (event.subCode != 0) break;
            showMainPanel(false);
            stopFlashing();
            // Must follow stopFlashing, which sets the icon from the status the library reports;
            // this puts the offline icon in its place.
            setTrayIconByStatus(0);
            clearTrees();
            if (imEventMessage(event, text, sizeof text)) message(text);
            break;
        case wobbin::kEventOwnData:   // 1227
        case wobbin::kEventContacts:  // 1290
            // Runs the whole set-up again, which also replaces the stored pointer to the contact
            // list with the one the library lends now.
            afterLoginSetUp();
            break;
        case wobbin::kEventOwnStatus:  // 1233
            // Clamped before narrowing to int: with 64-bit values, 4294967297 would otherwise
            // become 1 and show the online icon. Both limits lie outside the icon table, so
            // presenceIcon gives null for them and the icon stays.
            setTrayIconByStatus(static_cast<int>(std::clamp<std::intptr_t>(event.subCode, -1, kPresenceIcons)));
            break;
        case wobbin::kEventUpdate:    // 1231
        case wobbin::kEventTimeOut:   // 1236
        case wobbin::kEventTopUp:     // 1232
        case wobbin::kEventAccountFree:   // 1306
        case wobbin::kEventAccountCheck:  // 1308
        case wobbin::kEventPassword:      // 1309
        case wobbin::kEventProfileChange:  // 1310
            if (imEventMessage(event, text, sizeof text)) message(text);
            break;
        // --- friends ---
        case wobbin::kEventPresenceOnline:  // 1228
        case wobbin::kEventPresence:        // 1229
            // The library lends its own list: the status byte is written where the rows read it.
            applyPresenceEvent(friendTree_, const_cast<wobbin::ContactListRecord*>(moduleState().contacts), event);
            break;
        case wobbin::kEventFriendAnswer:  // 1286
            if (const char* answer = friendAnswerMessage(event, im())) message(answer);
            break;
        case wobbin::kEventSearchResults:  // 1284
            showSearchResults(this, event);
            break;
        case wobbin::kEventFriendRequest:  // 1285
            showFriendRequest(this, event);
            break;
        case wobbin::kEventProfile:  // 1287
            showPeerProfile(this, event);
            break;
        // --- song greetings and short messages ---
        case wobbin::kEventSongPage:   // 1247
        case wobbin::kEventSentences:  // 1248
            routeSongEvent(event);
            break;
        case wobbin::kEventShortMessage:  // 1249
            routeShortMessageEvent(event);
            break;
        // --- top-up ---
        case wobbin::kEventBalance:  // 1238
            // false: the event refreshes a balance dialog that was opened before but does not make
            // one.
            showBalance("show", false);
            break;
        // --- bulletin ---
        case wobbin::kEventBulletin: {  // 1239: sub-code the address, data width and height (32 bits each)
            if (!event.subCode || !event.data) break;
            std::int32_t size[2] = {0, 0};
            // Copied byte by byte, because the lent bytes need not be aligned for 32-bit numbers.
            // showBulletin limits both values.
            std::memcpy(size, reinterpret_cast<const void*>(event.data), sizeof size);
            showBulletin(reinterpret_cast<const char*>(event.subCode), size[0], size[1]);
            break;
        }
        // --- chat ---
        case wobbin::kEventChatSent:    // 1244: data the friend's user id
        case wobbin::kEventChat:        // 1245: sub-code points at the friend's user id
        case wobbin::kEventChatStored: {  // 1246: sub-code the friend's user id
            std::uint32_t user = 0;
            if (event.code == wobbin::kEventChatSent) {
                user = static_cast<std::uint32_t>(event.data);
            } else if (event.code == wobbin::kEventChatStored) {
                user = static_cast<std::uint32_t>(event.subCode);
            } else {
                if (!event.subCode) break;
                // Here the id lies behind a pointer, while the other two codes carry it as the
                // value itself.
                std::memcpy(&user, reinterpret_cast<const void*>(event.subCode), sizeof user);
            }
            // The row is found first: a message from someone who is not a friend plays no sound.
            CV_PeerCtrl* row = FindFriendRow(friendTree_, user);
            if (!row) break;
            // Only a message coming in makes a sound; one sent or stored is just handed to the
            // row.
            if (event.code == wobbin::kEventChat && im()) im()->PlaySound(im(), 14, 0);
            row->handleChatEvent(event);
            break;
        }
        // --- account ---
        case wobbin::kEventProposedAccount:  // 1304
            if (login_)
                login_->ShowProposedAccount(static_cast<int>(event.subCode), static_cast<std::uint32_t>(event.data));
            break;
        case wobbin::kEventRegistration: {  // 1305
            if (event.subCode != 0) {
                if (imEventMessage(event, text, sizeof text)) message(text);
                break;
            }
            // The new account is read within the bytes the library lent, and shown from a copy.
            const char* lent = reinterpret_cast<const char*>(event.data);
            // The length stops at the end of the lent bytes even if no terminating zero is among
            // them, and the string then supplies one. A null pointer gives an empty account.
            const std::string account = lent ? std::string(lent, strnlen(lent, wobbin::eventDataBytes(&event))) : "";
            if (login_) setFieldText(childOf(login_, "nLogin_Account"), account.c_str());
            // The copy points into account, which lives to the end of this case and so outlasts
            // the call below.
            const wobbin::ImEvent copy{event.code, event.subCode, reinterpret_cast<std::intptr_t>(account.c_str())};
            if (imEventMessage(copy, text, sizeof text)) message(text);
            break;
        }
        default:  // 1234, 1235, 1240, 1311 and codes not listed: nothing
            break;
    }
}

void CV_DlgParlee::onTrayNotify(LPARAM what) {
    if (what == 515 || what == 514) {
        // Online a click toggles this window; offline it brings up the login dialog instead, and
        // this window stays as it is.
        if (online()) {
            showWindow(shown_ ? "hide" : "show");
        } else if (login_) {
            login_->setVisible(true);
            login_->setZindex("top");  // raised, not moved (the script word "top" sets y)
        }
    } else if (what == 517) {
        popTaskBarMenu();
    }
}

void CV_DlgParlee::popTaskBarMenu() {
    // Made at the first use and kept until forgetDialog clears the pointer, after which the next
    // use makes a new one.
    if (!taskBarMenu_) taskBarMenu_ = NEW("C_TaskBarTip", nullptr, false);
    auto* menu = dynamic_cast<CV_Menu*>(taskBarMenu_);
    if (!menu) return;
    menu->Popup(0, 0, CV_Menu::kAboveBottom);
    menu->setTOPMOST(true);
    // The runtime applies the flag to a window it has updated; a menu made just now has not been yet.
    if (HWND native = menu->getHWnd())
        platform::setWindowPos(native, platform::HWND_TOPMOST, 0, 0, 0, 0,
                               platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
    // The lambda captures nothing, so it can serve as a plain callback, and this window travels as
    // the context. The cast back needs exactly the pointer type passed here.
    menu->SetCallback([](int item, void* context) { static_cast<CV_DlgParlee*>(context)->onTaskBarCommand(item); },
                      this);
}

// Runs after a login and again whenever own data or contacts arrive, so each step has to bear
// repeating: texts are set anew and the trees are built again from the current records.
void CV_DlgParlee::afterLoginSetUp() {
    ModuleState& state = moduleState();
    if (!im()) return;
    const wobbin::OwnUserRecord* own = nullptr;
    const wobbin::ContactListRecord* contacts = nullptr;
    im()->GetMyInfo(im(), &own);
    im()->GetContactList(im(), &contacts);
    // Stored before the test for the own record, so presence events work on the newest list even
    // if the rest is skipped. It is null when the library gave no list.
    state.contacts = contacts;
    if (!own) return;

    // The user's own folder, for the user's eyes only.
    char folder[400];
    std::snprintf(folder, sizeof folder, "%s\\%u%u\\", GetImFolder(), static_cast<unsigned>(own->zone()),
                  static_cast<unsigned>(own->number()));
    const std::string path = platform::resolve(folder).string();
    // The folder is named by zone and number joined: zone 10 and number 2345 give 102345. mkdir
    // makes one level only, so the client's folder must exist already. A failure is just reported,
    // and the set-up goes on.
    if (!platform::exists(folder) && ::mkdir(path.c_str(), 0700) != 0)
        std::fprintf(stderr, "Chatdesk: cannot make the user folder %s\n", path.c_str());

    // The head number is handed over because refreshOwnHead(-1) would call GetMyInfo again, while
    // own is still needed for the texts below.
    refreshOwnHead(own->head());
    char text[96];
    std::snprintf(text, sizeof text, "%u%u （%s）", static_cast<unsigned>(own->zone()),
                  static_cast<unsigned>(own->number()), own->nickname());
    setFieldText(childOf(this, "nParlee_PersonInfo"), text);
    std::snprintf(text, sizeof text, "用户 %u%u", static_cast<unsigned>(own->zone()),
                  static_cast<unsigned>(own->number()));
    // Changes the tip alone; the mask leaves the icon to the status methods.
    tray_.modify(TrayIcon::kMaskTip, nullptr, 0, text);
    setStatusText();
    // The SMS panel signs with the own nickname, also when the own data or the list come again.
    if (CV_DlgSM* sms = smsPanel()) sms->fillSenderName();

    buildFriendTree(friendTree_, contacts);
    if (online()) buildPhonebookTree(phonebookTree_, im());
}

void CV_DlgParlee::refreshOwnHead(int head) {
    // A negative head means the caller has none at hand, so it is taken from the own record;
    // without a record the picture stays.
    if (head < 0) {
        // Read at once: the library lends the record only until its getter's next call.
        const wobbin::OwnUserRecord* own = nullptr;
        if (!im() || im()->GetMyInfo(im(), &own) < 0 || !own) return;
        head = own->head();
    }
    if (Item* picture = childOf(this, "nParlee_MyIcon")) {
        picture->setSrc(headPicturePath(static_cast<std::uint16_t>(head)).c_str());
        // Set after the source, so the picture is shown at 64 by 64 whatever size its file has.
        picture->Item2D::setSize(64, 64);
    }
}

// A negative answer, like the failures of the library's other calls, counts as offline.
bool CV_DlgParlee::online() const { return im() && im()->IsOnline(im()) > 0; }

// Receives calls by name from the skin's scripts and from this window's timers, which setTimer
// gives the names OnFlipTrayIcon and FunShowSysBul. The name codes are worked out once. A known
// name answers 1 even when its arguments do not fit; unknown names go to the base class.
std::intptr_t CV_DlgParlee::fun(int code, const char* args, Item* caller) {
    static const int selectChannelCode = System::hascord("SelectChannel");
    static const int flip = System::hascord("OnFlipTrayIcon");
    static const int onSize = System::hascord("_OnSize");
    static const int config = System::hascord("ShowDlg_Config");
    static const int phoneBook = System::hascord("ShowDlg_PhoneBook");
    static const int search = System::hascord("SearchParleePeer");
    static const int detachAudition = System::hascord("DetachDlg_Audition");
    static const int showBulletinCode = System::hascord("FunShowSysBul");
    static const int detachBulletin = System::hascord("DetachDlg_SysBulletin");
    static const int gotoClass = System::hascord("GotoSelectClass");
    static const int addGroup = System::hascord("AddPBGroup");
    static const int addContact = System::hascord("AddPBLinkman");
    if (code == selectChannelCode) {
        PARAM p[1];
        if (Item::getParamByStr("i", args, p) >= 1) selectChannel(p[0].value);
        return 1;
    }
    if (code == flip) {
        flipTrayIcon();
        return 1;
    }
    if (code == onSize) {
        if (online()) {
            if (friendTree_) friendTree_->relayout();
            if (phonebookTree_) phonebookTree_->relayout();
        }
        return 1;
    }
    if (code == addGroup) {
        PARAM p[2];
        // Both the tree's name and the group's name must be present, otherwise the call is
        // accepted without doing anything.
        if (Item::getParamByStr("ss", args, p) >= 2 && p[0].text && p[1].text) {
            CV_TreeContainer* tree = Item::STREQUETE(p[0].text, kFriendTreeName)      ? friendTree_
                                     : Item::STREQUETE(p[0].text, kPhonebookTreeName) ? phonebookTree_
                                                                                     : nullptr;
            addContactGroup(tree, p[1].text, im());
        }
        return 1;
    }
    if (code == addContact) {
        showNewPhonebookEntry();
        return 1;
    }
    if (code == phoneBook || code == gotoClass) return 1;
    if (code == config) {
        showDialog("CDlgConfig", "show");
        return 1;
    }
    if (code == search) {
        showDialog("CDlgSearch", "show");
        return 1;
    }
    if (code == detachAudition) {
        // Drops the kept pointer, so the next request for this class makes a new dialog and does
        // not use one that has gone.
        dialogs_.erase("CDlgAudition");
        return 1;
    }
    if (code == detachBulletin) {
        // The bulletin is going away, so the timer that would show it is stopped as well.
        killtimer("timer1");
        return 1;
    }
    if (code == showBulletinCode) {
        // showBulletin makes the bulletin as a child of the parent, not of this window, so the
        // search starts there.
        if (Item* parent = getParent()) {
            Item* bulletin = parent->find("nSysBulletinWnd", true);
            if (Item* web = bulletin ? bulletin->find("nSysBulletin_Web", true) : nullptr) {
                web->setVisible(true);
                if (auto* window = dynamic_cast<Window*>(bulletin)) window->showWindow("show");
                killtimer("timer1");
            }
        }
        // The window's own handling runs too; the call itself is this window's, whatever the window
        // makes of it (its timer would otherwise be reported as a function nobody has).
        Window::fun(code, args, caller);
        return 1;
    }
    return Window::fun(code, args, caller);
}

// Switches between the logged-in and logged-out look. The parent is hidden in both cases, and its
// topmost flag is changed only if the settings could be read.
void CV_DlgParlee::showMainPanel(bool shown) {
    wobbin::ClientSettingsRecord settings;
    const bool read = readSettings(settings);
    if (auto* parent = dynamic_cast<Window*>(getParent())) {
        if (read) parent->setTOPMOST(wobbin::detail::get32(settings.bytes + kSettingsTopMost) != 0);
        parent->setVisible(false);
    }
    setVisible(shown);
    if (!shown) {
        showWindow("hide");
        return;
    }
    // setVisible alone is not enough: showWindow is where shown_ is set, which the tray and
    // task-bar toggles go by.
    showWindow("show");
    const std::string base = webBase();
    char address[1024];
    std::snprintf(address, sizeof address, "%s%s", base.c_str(), "/ad.asp");
    setFieldText(childOf(this, "nParlee_WebAD"), address);
    std::snprintf(address, sizeof address, "%s%s", base.c_str(), "/NewsCenter.asp");
    setFieldText(childOf(this, "nWeb_Channel_News"), address);
    for (int index : {1, 2, 4}) {
        channelAddress(index, address, sizeof address);
        // Indexed by channel number; the gaps at 0 and 3 are the channels that take no course
        // address, and the loop leaves them out.
        const char* names[] = {nullptr, "nWeb_Channel_Course", "nWeb_Channel_Study", nullptr, "nWeb_Channel_Service"};
        setFieldText(childOf(this, names[index]), address);
    }
    int last = im() ? im()->GetLastChannel(im()) : 0;
    // Keeps the saved number inside kChannels, which it indexes next: -1 becomes 0, and a number
    // that is too large becomes the last row.
    last = std::clamp(last, 0, kChannelCount - 1);
    if (Item* button = childOf(this, kChannels[last].button)) callScript(button, "OnClick");
}

// Joins base, page, course code and user id with nothing between the last two: for index 1, course
// A1 and user 57 the address ends in "/CourseCenter.asp?cour=A157". Without library or own record
// the course is empty and the user 0. An index other than 1 or 2 gets the classroom page, and an
// address too long for out is cut off.
void CV_DlgParlee::channelAddress(int index, char* out, std::size_t size) {
    const char* path = index == 1   ? "/CourseCenter.asp?cour="
                       : index == 2 ? "/StudyCenter/AdvancClass11.asp?cour="
                                    : "/OlClassroom.asp?cour=";
    char course[64] = {};
    if (im()) im()->GetCourseCode(im(), course, sizeof course);
    const wobbin::OwnUserRecord* own = nullptr;
    std::uint32_t user = 0;
    if (im() && im()->GetMyInfo(im(), &own) >= 0 && own) user = own->userId();
    std::snprintf(out, size, "%s%s%s%u", webBase().c_str(), path, course, user);
}

int CV_DlgParlee::channelHolding(const Item* element) const {
    // Climbs from the element towards this window until a name matches a panel. A null element, or
    // one outside the panels, gives 3, the chat channel.
    for (const Item* at = element; at && at != this; at = at->getParent()) {
        const char* name = at->getName();
        for (int i = 0; name && i < kChannelCount; ++i)
            if (std::strcmp(name, kChannels[i].panel) == 0) return i;
    }
    return 3;
}

void CV_DlgParlee::selectChannel(int index) {
    if (index < 0 || index >= kChannelTable) return;
    setVisible(true);
    // Raised above its siblings: the script word "top" would set its y position instead.
    setZindex("top");
    setFocus(true);
    char address[1024];
    for (int i = 0; i < kChannelCount; ++i) {
        Item* panel = childOf(this, kChannels[i].panel);
        if (!panel) continue;
        if (i == index) {
            // Remembered only when the skin has this channel's panel, as a missing one is skipped
            // above.
            if (im()) im()->SetLastChannel(im(), index);
            if (i == 1 || i == 2 || i == 4) {
                // The address is built at each selection, so the page gets the course code and
                // user id of this moment. The study page is loaded through its own script
                // function, the other two by setting the address.
                channelAddress(i, address, sizeof address);
                if (i == 1) setFieldText(childOf(this, "nWeb_Channel_Course"), address);
                if (i == 2) callScript(childOf(this, "nWeb_Channel_Study"), "HrefDisableCache", address);
                if (i == 4) setFieldText(childOf(this, "nWeb_Channel_Service"), address);
            }
        }
        panel->setVisible(i == index);
    }
}

void CV_DlgParlee::clearTrees() {
    if (friendTree_) friendTree_->removeAllChildren();
    if (phonebookTree_) phonebookTree_->removeAllChildren();
}

void CV_DlgParlee::setTrayIconByStatus(int status) {
    // Without an icon for the status the tray keeps the one it has; the mask leaves the tip alone.
    if (const platform::WindowIcon* icon = presenceIcon(status)) tray_.modify(TrayIcon::kMaskIcon, icon, 0, nullptr);
}

void CV_DlgParlee::startLoginFlashing(int mode) {
    // An earlier timer is stopped first, so a second start does not flash on top of the first. As
    // flashOnline_ starts false, the first change, after 500 ms, shows the online icon.
    killtimer("Timer_TrayIcon");
    flashingMode_ = mode;
    flashOnline_ = false;
    setTimer(kFlashMs, "OnFlipTrayIcon", "Timer_TrayIcon", 0);
}

void CV_DlgParlee::flipTrayIcon() {
    flashOnline_ = !flashOnline_;
    setTrayIconByStatus(flashOnline_ ? 1 : 0);
}

void CV_DlgParlee::stopFlashing() {
    killtimer("Timer_TrayIcon");
    // The flashing can stop on either icon, so the one for the library's current status is put
    // back, or the offline one without a library.
    setTrayIconByStatus(im() ? im()->GetMyStatus(im()) : 0);
    flashingMode_ = 0;
}

void CV_DlgParlee::setStatusText(int status) {
    if (!im()) return;
    // A negative status stands for the library's current one. A caller that has just chosen a
    // status passes it, since the library may not report it yet.
    if (status < 0) status = im()->GetMyStatus(im());
    char name[64] = {};
    if (im()->GetStatusText(im(), status, name, sizeof name) < 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "（%s）", name);
    setFieldText(childOf(this, "nParlee_MyImStatus"), text);
}

bool CV_DlgParlee::loginWithStatus(int status) { return login_ && login_->LoginWithStatus(status); }

void CV_DlgParlee::showLoginDialog(const char* mode) {
    if (login_) login_->showWindow(mode);
}

// Keeps one dialog per script class. With create false it only looks one up. A failed creation is
// not stored, so the next call tries again. The map holds plain pointers, so a dialog going away
// must be reported to forgetDialog.
Item* CV_DlgParlee::keptDialog(const char* scriptClass, bool create) {
    auto it = dialogs_.find(scriptClass);
    if (it != dialogs_.end() && it->second) return it->second;
    if (!create) return nullptr;
    // With the runtime's report on: a skin whose dialog class stands on a missing base says so in a box
    // instead of leaving a button that silently does nothing.
    Item* made = NEW(scriptClass, nullptr, true);
    if (made) dialogs_[scriptClass] = made;
    return made;
}

void CV_DlgParlee::forgetDialog(Item* dialog) {
    for (auto it = dialogs_.begin(); it != dialogs_.end();) {
        // erase returns the next entry; stepping on from the erased one would use an invalid
        // iterator.
        if (it->second == dialog) it = dialogs_.erase(it);
        else ++it;
    }
    if (taskBarMenu_ == dialog) taskBarMenu_ = nullptr;
}

void CV_DlgParlee::showDialog(const char* scriptClass, const char* mode) {
    if (auto* dialog = dynamic_cast<Window*>(keptDialog(scriptClass))) dialog->showWindow(mode);
}

void CV_DlgParlee::showBalance(const char* mode, bool create) {
    Item* dialog = keptDialog("CDlgBalance", create);
    // Tested after keptDialog, so a dialog asked for while offline may be made but is neither
    // shown nor filled.
    if (!dialog || !online()) return;
    if (auto* window = dynamic_cast<Window*>(dialog)) window->showWindow(mode);
    static const int balanceCode = System::hascord("CV_DlgBalance", -1);
    // A dialog of another class is shown but not filled, because the cast below holds only for
    // this class.
    if (!dialog->ISTHISCLASS(balanceCode)) return;
    const wobbin::OwnUserRecord* own = nullptr;
    if (im()->GetMyInfo(im(), &own) < 0 || !own) return;
    char account[32];
    std::snprintf(account, sizeof account, "%u%u", own->zone(), own->number());
    static_cast<CV_DlgBalance*>(dialog)->showBalance(account, im()->GetBalance(im()));
}

void CV_DlgParlee::showDialTip(const char* mode) {
    auto* dialog = dynamic_cast<Window*>(keptDialog("CDlgDialTip"));
    if (!dialog) return;
    dialog->showWindow(mode);
    wobbin::ClientSettingsRecord settings;
    if (readSettings(settings))
        setCheck(childOf(dialog, "nShowDialTip_Msg"), wobbin::detail::get32(settings.bytes + kSettingsDialTip) == 0);
}

void CV_DlgParlee::onTaskBarCommand(int command) {
    // Read once for the whole command. Most entries need a login; help and exit work without one,
    // and a status chosen offline starts a login with it.
    const bool on = online();
    switch (command) {
        case kCommandToggle:
            if (on) showWindow(shown_ ? "hide" : "show");
            break;
        case kCommandHelp:
            OpenDocument((webBase() + "/admin/help/index.htm").c_str(), ".htm", kShowMaximized);
            break;
        case kCommandBalance:
            if (on) showBalance("show", true);
            break;
        case kCommandTopUp:
            if (on) showDialog("CDlgChargeValue", "show");
            break;
        case kCommandLogin:
            if (on) showLoginDialog("show");
            break;
        case kCommandPassword:
            if (on) showDialog("CDlgChangePasswd", "show");
            break;
        case kCommandSettings:
            if (on) showDialog("CDlgConfig", "show");
            break;
        case kCommandExit:
            // Online or not: the tray menu is the way out while only the login dialog shows.
            ClientNetworkStop();
            if (Item* parent = getParent()) parent->del();
            break;
        case kCommandOnline:
        case kCommandBusy:
        case kCommandAway:
        case kCommandAway2: {
            // Busy is 3 and both away commands are 5; the same numbers index kIconFiles, where
            // they stand for Busy.ico and Leave.ico.
            const int status = command == kCommandOnline ? 1 : command == kCommandBusy ? 3 : 5;
            if (on) {
                im()->SetMyStatus(im(), status);
                setTrayIconByStatus(status);
                // The library reports the new status once the server took it; the text shows the choice.
                setStatusText(status);
            } else {
                loginWithStatus(status);
            }
            break;
        }
        default:
            break;
    }
}

Item* CV_DlgParlee::showBulletin(const char* address, int width, int height) {
    Item* parent = getParent();
    if (!parent) return nullptr;
    // Made under the parent, where the FunShowSysBul call later looks for it by name.
    Item* bulletin = parent->NEW("CDlgSysBulletin", nullptr, false);
    if (!bulletin) return nullptr;
    // The server's numbers are kept inside the work area, frame included.
    const RECT area = workArea();
    const int frameWidth = 6, frameHeight = 29;
    // The lower bound of 0 keeps the limits valid for the clamps below, which need an upper end
    // not under the lower one. In a work area of 1920 by 1080 the page may be 1914 by 1051: a
    // width of 5000 becomes 1914, and with the frame the window is 1920 wide.
    const int maxWidth = std::max(0, static_cast<int>(area.right - area.left) - frameWidth);
    const int maxHeight = std::max(0, static_cast<int>(area.bottom - area.top) - frameHeight);
    width = std::clamp(width, 0, maxWidth);
    height = std::clamp(height, 0, maxHeight);
    bulletin->setSize(width + frameWidth, height + frameHeight);
    if (Item* web = childOf(bulletin, "nSysBulletin_Web")) {
        web->setSize(width, height);
        web->setSrc(address ? address : "");
    }
    // The bulletin is brought up by this timer, 7 seconds later, through FunShowSysBul; that call
    // stops the timer once it has found the bulletin and its web part.
    setTimer(kBulletinMs, "FunShowSysBul", "timer1", 1);
    return bulletin;
}

}  // namespace chatdesk
