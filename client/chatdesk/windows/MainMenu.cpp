/*
 * Builds the menu bar from calls made by name and turns mouse actions and menu choices into
 * commands on the main window. CV_SystemMenuManager::fun adds titles, finishTitle places each one
 * and gives it a popup, and the titles' mouse handlers and the bar's own update both open menus
 * through OpenMenu. A choice comes back through the callback OnCommand, which closes the bar's
 * state and passes the number to runCommand. The entries keep plain pointers to elements that can
 * be deleted elsewhere, so they are checked against the parent's children before use. The channel
 * buttons share one selected channel number and choose their x position by comparing it with their
 * own.
 */
#include "chatdesk/windows/MainMenu.h"

#include <cstdio>
#include <string>

#include "chatdesk/ContactTree.h"
#include "chatdesk/ContactTreeBuild.h"
#include "chatdesk/Module.h"
#include "chatdesk/widgets/Drawers.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/Phonebook.h"
#include "chatdesk/windows/Support.h"
#include "chatdesk/windows/WebPage.h"
#include "core/items/Child.h"
#include "core/items/Param.h"
#include "core/system/System.h"
#include "platform/window.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"

namespace chatdesk {

QEL_ELEMENT_DEFINE(CV_SystemMenu, Item, Item::GetRecordName(), "CV_SystemMenu")
QEL_ELEMENT_DEFINE(CV_SystemMenuManager, Item, Item::GetRecordName(), "CV_SystemMenuManager")
QEL_ELEMENT_DEFINE(CV_MyStateMenu, Item, Item::GetRecordName(), "CV_MyStateMenu")
QEL_ELEMENT_DEFINE(CV_BtnChannel, Images, Images::GetRecordName(), "CV_BtnChannel")

namespace {

constexpr int kMinimumGap = 8;
constexpr const char* kTitleFont = "宋体";
constexpr int kTitleFontHeight = 12;
constexpr int kMenuItemPlain = 0xFFFFFF;
constexpr int kShowMaximized = 3;

// Shared by the channel buttons and starting at channel 0. Changing it moves no button by itself:
// a button reads it when the mouse enters or leaves it.
int g_selectedChannel = 0;

// Null when there is no main window, when it is already marked destroyed or when it is of another
// class, so callers test the result before use.
CV_DlgParlee* mainWindow() {
    Item* main = moduleState().mainWindow;
    return main && !main->isDestroyed() ? dynamic_cast<CV_DlgParlee*>(main) : nullptr;
}



// Whether element is one of parent's children now (a deleted one may have been freed since).
bool isChildOf(Item* parent, const Item* element) {
    if (parent == nullptr || element == nullptr) return false;
    Child* children = parent->getChild();
    if (children == nullptr) return false;
    for (int i = 0; i < children->size(); ++i) {
        // Until a child matches, the pointer is only compared, not followed; isDestroyed is asked
        // after the match. An element that has been freed is therefore not read here.
        if (children->elementAt_Activee(i) == element) return !const_cast<Item*>(element)->isDestroyed();
    }
    return false;
}

// A window has to go through showWindow, which also lets its class react to the word "show"; other
// elements are just made visible. The static_cast rests on the class test before it.
void showElement(Item* element) {
    static const int windowCode = System::hascord("Window", -1);
    if (element->ISTHISCLASS(windowCode)) static_cast<Window*>(element)->showWindow("show");
    else element->setVisible(true);
}

// The phonebook's channel with its drawer open (the drawer's open request, then its container's layout).
// The phonebook is shown where it lies: selecting the course channel (a web page) hid it.
void openPhonebook(CV_DlgParlee* main) {
    auto* drawer = dynamic_cast<CV_DrawerCtrl*>(childOf(main, "nDC_PhoneBook"));
    // Done before the null test on purpose of order: channelHolding answers 3 for a null drawer,
    // so the chat channel is still selected when the skin has no phonebook drawer.
    main->selectChannel(main->channelHolding(drawer));
    if (drawer == nullptr) return;
    drawer->setOpenRequest(1);
    if (auto* container = dynamic_cast<CV_DrawerContainer*>(drawer->getParent())) container->Relayout();
}

}  // namespace

// --- CV_SystemMenuManager ---

CV_SystemMenu* CV_SystemMenuManager::liveTitle(const Entry& entry) {
    return isChildOf(this, entry.title) ? entry.title : nullptr;
}

CV_Menu* CV_SystemMenuManager::liveMenu(const Entry& entry) {
    // The title is checked first because the popup is looked up in the title's list of children,
    // which must not be read from a title that is gone.
    CV_SystemMenu* title = liveTitle(entry);
    return title && isChildOf(title, entry.popup) ? entry.popup : nullptr;
}

// Searches by the position stored in the title. A title that is gone keeps its entry, so the
// positions of the others do not shift.
CV_SystemMenu* CV_SystemMenuManager::titleAt(int position) {
    for (const Entry& entry : entries_) {
        CV_SystemMenu* title = liveTitle(entry);
        if (title && title->position() == position) return title;
    }
    return nullptr;
}

// Null covers two cases: no living title has the position, or the title is there but its menu is
// missing or gone.
CV_Menu* CV_SystemMenuManager::menuAt(int position) {
    for (const Entry& entry : entries_) {
        CV_SystemMenu* title = liveTitle(entry);
        if (title && title->position() == position) return liveMenu(entry);
    }
    return nullptr;
}

// A known name with unsuitable arguments is not handled here but falls through to Item::fun. Once
// the arguments fit, the answer is 1 even if the title could not be made, since the results of
// addText and addPicture are not passed on.
std::intptr_t CV_SystemMenuManager::fun(int code, const char* args, Item* caller) {
    static const int add = System::hascord("add");
    static const int addPictures = System::hascord("AddImgMenu");
    static const int space = System::hascord("space");
    if (code == add) {
        // Exactly three: a fourth argument makes it another call.
        PARAM p[4];
        if (Item::getParamByStr("ssds", args, p) == 3) {
            addText(p[0].text, p[1].text, p[2].value);
            return 1;
        }
    } else if (code == addPictures) {
        // Room for one value more than the call takes, so that a sixth argument is counted and the
        // call is turned away by the test for exactly five.
        PARAM p[6];
        if (Item::getParamByStr("sdssss", args, p) == 5) {
            addPicture(p[0].text, p[1].value, p[2].text, p[3].text, p[4].text);
            return 1;
        }
    } else if (code == space) {
        PARAM p[3];
        const int count = Item::getParamByStr("ddd", args, p);
        // One to three numbers, none negative; otherwise no setting changes. Numbers left out go
        // back to 0 and a small gap is raised: "space" with 3 and 5 gives gap 8, popup offset 5
        // and text top 0.
        bool valid = count >= 1 && count <= 3;
        for (int i = 0; valid && i < count; ++i) valid = p[i].value >= 0;
        if (valid) {
            gap_ = p[0].value < kMinimumGap ? kMinimumGap : p[0].value;
            popupOffset_ = count >= 2 ? p[1].value : 0;
            textTop_ = count >= 3 ? p[2].value : 0;
            return 1;
        }
    }
    return Item::fun(code, args, caller);
}

bool CV_SystemMenuManager::addText(const char* menuClass, const char* text, int number) {
    // Numbers below 1 are refused because a title with such a number ignores the mouse.
    if (menuClass == nullptr || text == nullptr || number < 1) return false;
    auto* title = dynamic_cast<CV_SystemMenu*>(NEW("CV_SystemMenu", nullptr, true));
    if (title == nullptr) return false;
    auto* caption = dynamic_cast<Text*>(title->NEW("text", nullptr, true));
    if (caption == nullptr) {
        // The title is not yet in entries_, so deleting it here leaves no trace in the bar.
        title->del();
        return false;
    }
    caption->setSrc(text);
    caption->setFont(kTitleFont, -1, kTitleFontHeight);
    caption->setColor(0);
    // Measured after the text and font are set, since both decide the width.
    const int textWidth = caption->getTextAllWidth();
    title->Item2D::setSize(textWidth + gap_, -100, 0, 0);
    title->setCaptureMouse(true);
    // If the title takes the width it was given, this comes to gap_: with a text 24 wide and a gap
    // of 8 the title is 32 wide and the caption starts at (32 + 8 - 24) / 2 = 8, ending at the
    // title's right edge.
    caption->setPos((title->getWidth() + gap_ - textWidth) / 2, textTop_);
    finishTitle(title, menuClass, number);
    return true;
}

bool CV_SystemMenuManager::addPicture(const char* menuClass, int number, const char* normal, const char* over,
                                      const char* pressed) {
    if (menuClass == nullptr || number < 1) return false;
    auto* title = dynamic_cast<CV_SystemMenu*>(NEW("CV_SystemMenu", nullptr, true));
    if (title == nullptr) return false;
    // A null name still gives the folder's path, so the first picture path is not empty and
    // isPictureTitle holds for every title made here.
    auto skinPath = [](const char* relative) {
        return std::string(GetImFolder()) + "\\Skins\\Default\\" + (relative ? relative : "");
    };
    title->setPictures(skinPath(normal), skinPath(over), skinPath(pressed));
    // Read after setPictures, which loads the normal picture into the part; without a picture part
    // the title gets width 0.
    const int width = title->picturePart() ? title->picturePart()->getWidth() : 0;
    title->Item2D::setSize(width, -100, 0, 0);
    finishTitle(title, menuClass, number);
    return true;
}

void CV_SystemMenuManager::finishTitle(CV_SystemMenu* title, const char* menuClass, int number) {
    // The first title starts at half the gap, a later one at the right edge of the last title
    // still living. With gap 8 the first is at 4, and if it is 32 wide the second is at 36.
    int x = gap_ / 2;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (CV_SystemMenu* previous = liveTitle(*it)) {
            x = previous->getX() + previous->getWidth();
            break;
        }
    }
    title->setPos(x, 0);
    title->setNumber(number);
    // The count before this title is listed becomes its position, so positions run 0, 1, 2 in the
    // order of adding. Listing the title first would shift them by one.
    title->setPosition(static_cast<int>(entries_.size()));
    CV_Menu* popup = nullptr;
    if (Item* made = NEW(menuClass, nullptr, true)) {
        popup = dynamic_cast<CV_Menu*>(made);
        // Only a popup menu can carry the commands: anything else the class makes goes again.
        if (popup == nullptr) made->del();
    }
    if (popup != nullptr) {
        popup->SetCallback(&CV_SystemMenuManager::OnCommand, this);
        // The popup is made under the bar and moved under its title, because liveMenu accepts it
        // only as a child of the title.
        popup->setParent(title);
        title->setPopup(popup);
        popup->setVisible(false);
    }
    // Listed even without a popup: the title still takes up its place and position, and OpenMenu
    // answers false for it.
    entries_.push_back(Entry{title, popup});
}

// Closes the other menus first, then looks for the wanted title. hover tells a passing pointer
// from a press: on a menu already showing, a press clears open_ while hovering changes nothing.
// open_ is set before the search, so it stays true when the answer is false.
bool CV_SystemMenuManager::OpenMenu(int position, bool hover) {
    if (entries_.empty()) return true;
    open_ = true;
    for (const Entry& entry : entries_) {
        CV_SystemMenu* title = liveTitle(entry);
        if (title == nullptr || title->position() == position) continue;
        if (CV_Menu* menu = liveMenu(entry)) {
            // Submenus are hidden before the menu that holds them, and their items lose the
            // highlight, so the menu comes up plain the next time.
            for (int i = menu->ItemCount() - 1; i >= 0; --i) {
                CV_MenuItem* item = menu->ItemAt(i);
                Item* submenu = item ? item->GetSubmenu() : nullptr;
                if (submenu == nullptr) continue;
                submenu->setVisible(false);
                item->setBgcolor(kMenuItemPlain);
                item->setBorderSize(0);
            }
            menu->setVisible(false);
        }
        title->setBgcolor(kMenuTitleNormal);
    }
    CV_Menu* popup = nullptr;
    bool found = false;
    for (const Entry& entry : entries_) {
        CV_SystemMenu* title = liveTitle(entry);
        if (title == nullptr || title->position() != position) continue;
        found = true;
        popup = liveMenu(entry);
        break;
    }
    if (!found || popup == nullptr) return false;
    if (!popup->isVisible()) {
        for (const Entry& entry : entries_) {
            // lastShown_ may point to a menu deleted since, so it is used only when it equals a
            // menu that is still living.
            if (lastShown_ != nullptr && liveMenu(entry) == lastShown_) lastShown_->setFocus(false);
        }
        popup->Popup(0, popupOffset_, CV_Menu::kUnderTitle);
        // Set again after the focus change and Popup, so the bar counts as open whatever those
        // calls did to the flag through setMenuBarOpen.
        open_ = true;
        lastShown_ = popup;
    } else if (!hover) {
        open_ = false;
    }
    return true;
}

void CV_SystemMenuManager::update() {
    Item::update();
    // Tested after the base update, which may have ended the bar.
    if (!open_ || isDestroyed()) return;
    Window* window = getWindow();
    HWND native = window ? window->getHWnd() : nullptr;
    // Over the foreground window the runtime's own mouse events do this.
    if (native == nullptr || platform::getForegroundWindow() == native) return;
    POINT cursor{};
    // The pointer is brought into the window's client coordinates, to be compared with the places
    // getPosOfWindow gives.
    if (!platform::getCursorPos(&cursor) || !platform::screenToClient(native, &cursor)) return;
    for (const Entry& entry : entries_) {
        CV_SystemMenu* title = liveTitle(entry);
        if (title == nullptr || title->number() < 1) continue;
        int x = 0, y = 0;
        title->getPosOfWindow(x, y);
        // The right and bottom edges are outside: a title at 36 with width 32 covers 36 to 67, so
        // a neighbour starting at 68 does not share a column with it.
        if (cursor.x < x || cursor.x >= x + title->getWidth() || cursor.y < y || cursor.y >= y + title->getHeight()) continue;
        CV_Menu* popup = liveMenu(entry);
        if (popup != nullptr && !popup->isVisible()) {
            // Passed as hover, so the call only opens. A menu that already shows is skipped above,
            // which keeps this from reopening it at each update.
            OpenMenu(title->position(), true);
            if (!title->isPictureTitle()) title->setBgcolor(kMenuTitleOver);
        }
        break;
    }
}

void CV_SystemMenuManager::resetTitles() {
    for (const Entry& entry : entries_) {
        if (CV_SystemMenu* title = liveTitle(entry)) title->setBgcolor(kMenuTitleNormal);
    }
}

void CV_SystemMenuManager::OnCommand(int command, void* bar) {
    // The context must be the CV_SystemMenuManager pointer given to SetCallback. The class has two
    // bases, so a MenuBarHost pointer passed as void could have another address and would be
    // misread here.
    auto* self = static_cast<CV_SystemMenuManager*>(bar);
    if (self == nullptr || self->isDestroyed()) return;
    // The settings dialog and the account page leave the bar as it is.
    if (command != kMenuSettings && command != kMenuAccountPage) {
        self->open_ = false;
        self->resetTitles();
    }
    // Must stay the last step: the exit command deletes the main window's parent, and the bar may
    // not outlive that.
    self->runCommand(command);
}

// main may be null. The commands that work on the main window then do nothing, while the web pages
// and the about box open without it.
void CV_SystemMenuManager::runCommand(int command) {
    CV_DlgParlee* main = mainWindow();
    auto openSite = [](const char* page) {
        OpenDocument((publicSite() + page).c_str(), ".htm", kShowMaximized);
    };
    // Goes through the button's OnClick script, so the skin's own handling of a click runs as it
    // does for the mouse.
    auto clickChannel = [main](const char* button) {
        if (main) callScript(childOf(main, button), "OnClick");
    };
    switch (command) {
        case kMenuSettings:
            if (main) main->showDialog("CDlgConfig", "show");
            break;
        case kMenuPassword:
            if (main) main->showDialog("CDlgChangePasswd", "show");
            break;
        case kMenuLogin:
            if (main) main->showLoginDialog("show");
            break;
        case kMenuExit:
            // Offline the exit does nothing (closing the login dialog or the window ends the client then).
            if (!online()) break;
            ClientNetworkStop();
            if (main) {
                if (Item* parent = main->getParent()) parent->del();
            }
            break;
        case kMenuTopUp:
            if (main) main->showDialog("CDlgChargeValue", "show");
            break;
        case kMenuBalance:
            if (main) main->showBalance("show", true);
            break;
        case kMenuAccountPage: {
            if (!main) break;
            // A new window for each use; it is not kept among the main window's dialogs.
            Item* window = main->NEW("CWebWindow", nullptr, true);
            if (window == nullptr) break;
            showElement(window);
            if (Item* web = childOf(window, "nWeb")) {
                web->setSrc((webBase() + "/AccountConsume.asp").c_str());
                web->update();
            }
            break;
        }
        case kMenuBuy:
            openSite("/buy_e.asp");
            break;
        case kMenuCourse:
            clickChannel("nChannelButton_Course");
            break;
        case kMenuStudy:
            clickChannel("nChannelButton_Study");
            break;
        case kMenuQuestions:
            openSite("/QA.asp");
            break;
        case kMenuService:
            clickChannel("nChannelButton_Service");
            break;
        case kMenuAbout:
            if (Item* about = NEW("CDlgAbout", nullptr, true)) showElement(about);
            break;
        case kMenuStatusOnline:
        case kMenuStatusBusy:
        case kMenuStatusAway:
        case kMenuStatusAway2:
            // The task-bar menu's status commands have the same numbers and meaning.
            if (main) main->onTaskBarCommand(command);
            break;
        case kMenuPhonebookGroup:
            if (!main) break;
            // The phonebook is opened first, so the new group appears in a drawer the user can
            // see.
            openPhonebook(main);
            addContactGroup(dynamic_cast<CV_TreeContainer*>(childOf(main, "nTC_PhoneBook")), kNewGroupName,
                            moduleState().im);
            break;
        case kMenuPhonebookEntry:
            if (!main) break;
            openPhonebook(main);
            showNewPhonebookEntry();
            break;
        default:
            break;
    }
}

// --- CV_SystemMenu ---

void CV_SystemMenu::OnCreat() {
    Item::OnCreat();
    // Made for text titles too, where it stays without a source.
    picture_ = NEW("img", nullptr, true);
}

void CV_SystemMenu::setPictures(const std::string& normal, const std::string& over, const std::string& pressed) {
    // The order is the index showPicture takes: 0 normal, 1 under the mouse, 2 pressed. There is
    // no range check, so callers keep to these three.
    pictures_ = {normal, over, pressed};
    showPicture(0);
}

void CV_SystemMenu::showPicture(int which) {
    if (picture_ != nullptr && isChildOf(this, picture_)) picture_->setSrc(pictures_[which].c_str());
}

CV_SystemMenuManager* CV_SystemMenu::bar() { return dynamic_cast<CV_SystemMenuManager*>(getParent()); }

bool CV_SystemMenu::OnMouseDownL(MouseEvent* event, int x, int y) {
    if (ignoresMouse()) return Item::OnMouseDownL(event, x, y);
    if (isPictureTitle()) showPicture(2);
    // bar() is null when the title sits under a parent of another class; the press is then taken
    // but opens nothing.
    if (CV_SystemMenuManager* owner = bar()) owner->OpenMenu(position_, false);
    return true;
}

void CV_SystemMenu::OnMouseOver() {
    Item::OnMouseOver();
    if (ignoresMouse()) return;
    if (isPictureTitle()) showPicture(1);
    else setBgcolor(kMenuTitleOver);
    CV_SystemMenuManager* owner = bar();
    // Hovering only moves an already open bar from title to title; the first menu needs a press.
    if (owner && owner->IsOpen()) owner->OpenMenu(position_, true);
}

void CV_SystemMenu::OnMouseOut() {
    Item::OnMouseOut();
    if (ignoresMouse()) return;
    CV_SystemMenuManager* owner = bar();
    // While the bar is open a text title keeps its highlight when the mouse leaves it for the menu
    // below. OpenMenu takes the highlight away when another title's menu opens.
    if (isPictureTitle()) showPicture(0);
    else if (!(owner && owner->IsOpen())) setBgcolor(kMenuTitleNormal);
}

// --- CV_MyStateMenu ---

bool CV_MyStateMenu::OnMouseDownL(MouseEvent* event, int x, int y) {
    Item::OnMouseDownL(event, x, y);
    // Made at the first press and kept for later ones; when it is no longer a child of this
    // element, a new one is made.
    auto* menu = dynamic_cast<CV_Menu*>(menu_ && isChildOf(this, menu_) ? menu_ : nullptr);
    if (menu == nullptr) {
        menu = dynamic_cast<CV_Menu*>(NEW("C_SubState", nullptr, true));
        menu_ = menu;
        if (menu == nullptr) return true;
        menu->SetCallback(&CV_MyStateMenu::OnStatus, this);
        menu->setVisible(false);
    }
    // At the pointer moved back by the press's place in the element: the element's bottom-left corner.
    menu->Popup(-x, getHeight() - y, CV_Menu::kAtCursor);
    if (Window* window = getWindow()) {
        if (Item* bar = childOf(window, "nMenuSystem")) bar->setFocus(false);
    }
    return true;
}

void CV_MyStateMenu::OnStatus(int command, void* element) {
    (void)element;
    if (command < kMenuStatusOnline || command > kMenuStatusAway2) return;
    // While offline, onTaskBarCommand turns the choice into a login with that status.
    if (CV_DlgParlee* main = mainWindow()) main->onTaskBarCommand(command);
}

// --- CV_BtnChannel ---

int CV_BtnChannel::selectedChannel() { return g_selectedChannel; }
void CV_BtnChannel::setSelectedChannel(int channel) { g_selectedChannel = channel; }

std::intptr_t CV_BtnChannel::fun(int code, const char* args, Item* caller) {
    static const int setChannel = System::hascord("SetChannelID");
    if (code == setChannel) {
        PARAM p[1];
        if (Item::getParamByStr("i", args, p) >= 1) channel_ = p[0].value;
        return 1;
    }
    return Images::fun(code, args, caller);
}

void CV_BtnChannel::OnFocus() {
    Images::OnFocus();
    g_selectedChannel = channel_;
    setPos(kSelectedX, getY());
    // Above its siblings (the next top z value; the script word "top" would set the y position).
    setZindex("top");
}

void CV_BtnChannel::OnMouseOver() {
    Images::OnMouseOver();
    // The selected button stays at -58 under the mouse; another one moves to -29 and goes back to
    // 0 when the mouse leaves.
    setPos(channel_ == g_selectedChannel ? kSelectedX : kHoveredX, getY());
}

void CV_BtnChannel::OnMouseOut() {
    Images::OnMouseOut();
    setPos(channel_ == g_selectedChannel ? kSelectedX : 0, getY());
}

}  // namespace chatdesk
