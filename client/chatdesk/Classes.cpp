/*
 * Maps the client's element class names to factories, hands one prototype per name to the engine's
 * class registry, and implements the message box. The table kRows pairs each name with an instance
 * of make, so nothing is built until a row's function is called. clientClassRows lends that table
 * out, while registerClientClasses walks it from top to bottom. The message box setters look their
 * child elements up by name at each call, and a script call handled in fun sets the flag that
 * setText reads.
 */
#include "chatdesk/Classes.h"

#include <new>
#include <vector>

#include "core/items/Param.h"
#include "core/system/System.h"

namespace chatdesk {

namespace {

// Returns Item* whatever the class, so that all instances share the one function pointer type
// ClassRow holds. A failed allocation gives null, which registerClientClasses tests for.
template <typename Class>
Item* make() {
    return new (std::nothrow) Class();
}

const ClassRow kRows[] = {
    {"CV_MsgBox", make<CV_MsgBox>},
    {"CV_MyWeb", make<CV_MyWeb>},
    {"CV_Drawer", make<CV_Drawer>},
    {"CV_DrawerManager", make<CV_DrawerManager>},
    {"CV_ColligateDrawer", make<CV_ColligateDrawer>},
    {"CV_Menu", make<CV_Menu>},
    {"CV_MenuItem", make<CV_MenuItem>},
    {"CV_SystemMenu", make<CV_SystemMenu>},
    {"CV_SystemMenuManager", make<CV_SystemMenuManager>},
    {"CV_MyStateMenu", make<CV_MyStateMenu>},
    {"CV_ListItem", make<CV_ListItem>},
    {"CV_List", make<CV_List>},
    {"CV_ListBox", make<CV_ListBox>},
    {"CV_ComboBox", make<CV_ComboBox>},
    {"CV_ListControlDrag", make<CV_ListControlDrag>},
    {"CV_ListControl", make<CV_ListControl>},
    {"CV_CheckBox", make<CV_CheckBox>},
    {"CV_Button", make<CV_Button>},
    {"CV_VolumeCtrl", make<CV_VolumeCtrl>},
    {"CV_DragBar", make<CV_DragBar>},
    {"CV_DrawerContainer", make<CV_DrawerContainer>},
    {"CV_DrawerCtrl", make<CV_DrawerCtrl>},
    {"CV_TreeCtrl", make<CV_TreeCtrl>},
    {"CV_TreeClientArea", make<CV_TreeClientArea>},
    {"CV_TreeContainer", make<CV_TreeContainer>},
    {"CV_HeadImg", make<CV_HeadImg>},
    {"CV_BtnChannel", make<CV_BtnChannel>},
    {"CV_GroupCtrl", make<CV_GroupCtrl>},
    {"CV_PeerCtrl", make<CV_PeerCtrl>},
    {"CV_LinkMan", make<CV_LinkMan>},
    {"CV_PhoneNumCtrl", make<CV_PhoneNumCtrl>},
    {"CV_PBGroupCtrl", make<CV_PBGroupCtrl>},
    {"CV_PBLinkMan", make<CV_PBLinkMan>},
    {"CV_PBPhoneNumCtrl", make<CV_PBPhoneNumCtrl>},
    {"CV_DlgAcceptFriend", make<CV_DlgAcceptFriend>},
    {"CV_DlgApplyFriend", make<CV_DlgApplyFriend>},
    {"CV_DlgSearchResult", make<CV_DlgSearchResult>},
    {"CV_DlgPeerCard", make<CV_DlgPeerCard>},
    {"CV_DlgChangePasswd", make<CV_DlgChangePasswd>},
    {"CV_DlgBalance", make<CV_DlgBalance>},
    {"CV_DlgChargeValue", make<CV_DlgChargeValue>},
    {"CV_DlgConfig", make<CV_DlgConfig>},
    {"CV_DlgPeerInfo", make<CV_DlgPeerInfo>},
    {"CV_DlgSearch", make<CV_DlgSearch>},
    {"CV_DlgPhone", make<CV_DlgPhone>},
    {"CV_DlgChat", make<CV_DlgChat>},
    {"CV_DlgNetwork", make<CV_DlgNetwork>},
    {"CV_DlgSoftKeyboard", make<CV_DlgSoftKeyboard>},
    {"CV_DlgLogin", make<CV_DlgLogin>},
    {"CV_DlgReg", make<CV_DlgReg>},
    {"CV_DlgParlee", make<CV_DlgParlee>},
    {"CV_ChooseHead", make<CV_ChooseHead>},
    {"CV_PanelOrderSong", make<CV_PanelOrderSong>},
    {"CV_DlgOrderSong", make<CV_DlgOrderSong>},
    {"CV_DlgAddPhone", make<CV_DlgAddPhone>},
    {"CV_DlgPhoneBook", make<CV_DlgPhoneBook>},
    {"CV_DlgSM", make<CV_DlgSM>},
    {"CV_DlgDockWnd", make<CV_DlgDockWnd>},
    {"CV_DlgDialTip", make<CV_DlgDialTip>},
    {"CV_DlgOnLineTip", make<CV_DlgOnLineTip>},
    {"CV_DlgSmChat", make<CV_DlgSmChat>},
};

}  // namespace

// None of these classes has a record name of its own: each is written under its base's.
QEL_ELEMENT_DEFINE(CV_MsgBox, Window, Window::GetRecordName(), "CV_MsgBox")

void CV_MsgBox::setCaption(const char* text) {
    if (Item* title = find("nFrm_Title", true)) title->setSrc(text);
}

void CV_MsgBox::setText(const char* text) {
    if (Item* body = find("nMsgBox_Text", true)) body->setSrc(text);
    // Tested after the child is set, and apart from it: with reporting on, the script hears the
    // text even when the box has no "nMsgBox_Text".
    if (!reportText_) return;
    // The text goes as a value, not as script text: the script language has no escapes, and the
    // messages hold quotes of both kinds, backslashes and commas.
    VARCLASS value(text ? text : "");
    // The vector holds the address of a local, so the parameter lasts no longer than this call.
    std::vector<VARCLASS*> values{&value};
    scriptprc("OnTextShown", &values, this);
}

std::intptr_t CV_MsgBox::fun(int code, const char* args, Item* caller) {
    // Looked up once, at the first call, and shared by all message boxes.
    static const int reportTextCode = System::hascord("ReportText", -1);
    if (code == reportTextCode) {
        PARAM params[1];
        // "ReportText(1)" turns reporting on and "ReportText(0)" off. A call that does not yield
        // exactly one integer also turns it off, and still counts as handled.
        reportText_ = Item::getParamByStr("i", args, params) == 1 && params[0].value != 0;
        return 1;
    }
    return Window::fun(code, args, caller);
}

// The count is written without a test, so the pointer must not be null. The table is static:
// callers borrow it and free nothing.
const ClassRow* clientClassRows(int* count) {
    *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

// A row whose prototype could not be allocated is skipped, and the walk goes on with the next one.
void registerClientClasses() {
    for (const ClassRow& row : kRows) {
        // The registry owns the prototype from here on; it keeps prototypes by their chain root. A
        // name registered before (the extension library's "CV_MyWeb") takes this prototype.
        if (Item* prototype = row.makePrototype()) System::addClass(row.name, static_cast<ItemBase*>(prototype));
    }
}

}  // namespace chatdesk
