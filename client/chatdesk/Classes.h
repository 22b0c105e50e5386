#pragma once
// The client's 61 element classes, each with its identity (class name, class test, clone) and its base;
// the behaviour of each comes with the dialog or control it belongs to. Registered in this order by
// registerClientClasses. The classes live in namespace chatdesk: plug-ins load with global symbols and
// the extension library exports a CV_MyWeb of its own.
#include "core/items/Item.h"
#include "platform/export.h"
#include "core/system/System.h"
#include "qel2ex/Web2.h"
#include "render/images/Images.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"

#define CHATDESK_ELEMENT_CLASS(ClassType, BaseType)                             \
public:                                                                         \
    const char* getClassName() override { return #ClassType; }                  \
    int ISTHISCLASS(int code) override {                                        \
        static const int ownCode = System::hascord(#ClassType, -1);             \
        return code == ownCode ? 1 : BaseType::ISTHISCLASS(code);               \
    }                                                                           \
    Item* clone() override { return new ClassType(); }

// What the module exports: its classes (other plug-ins and tests reach them) and its functions.
#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

// The client's message box: the skin's "V_MsgBox" is defined on it. A missing child is skipped.
class CHATDESK_API CV_MsgBox : public Window {
    CHATDESK_ELEMENT_CLASS(CV_MsgBox, Window)
public:
    void setCaption(const char* text);  // the text of "nFrm_Title"
    void setText(const char* text);     // the text of "nMsgBox_Text"
};

class CHATDESK_API CV_MyWeb : public ::Web2 {
    CHATDESK_ELEMENT_CLASS(CV_MyWeb, ::Web2)
};

class CHATDESK_API CV_Drawer : public Item {
    CHATDESK_ELEMENT_CLASS(CV_Drawer, Item)
};

class CHATDESK_API CV_DrawerManager : public Item {
    CHATDESK_ELEMENT_CLASS(CV_DrawerManager, Item)
};

class CHATDESK_API CV_ColligateDrawer : public CV_DrawerManager {
    CHATDESK_ELEMENT_CLASS(CV_ColligateDrawer, CV_DrawerManager)
};

class CHATDESK_API CV_Menu : public Window {
    CHATDESK_ELEMENT_CLASS(CV_Menu, Window)
};

class CHATDESK_API CV_MenuItem : public Item {
    CHATDESK_ELEMENT_CLASS(CV_MenuItem, Item)
};

class CHATDESK_API CV_SystemMenu : public Item {
    CHATDESK_ELEMENT_CLASS(CV_SystemMenu, Item)
};

class CHATDESK_API CV_SystemMenuManager : public Item {
    CHATDESK_ELEMENT_CLASS(CV_SystemMenuManager, Item)
};

class CHATDESK_API CV_MyStateMenu : public Item {
    CHATDESK_ELEMENT_CLASS(CV_MyStateMenu, Item)
};

class CHATDESK_API CV_ListItem : public Item {
    CHATDESK_ELEMENT_CLASS(CV_ListItem, Item)
};

class CHATDESK_API CV_List : public Item {
    CHATDESK_ELEMENT_CLASS(CV_List, Item)
};

class CHATDESK_API CV_ListBox : public Window {
    CHATDESK_ELEMENT_CLASS(CV_ListBox, Window)
};

class CHATDESK_API CV_ComboBox : public Edit {
    CHATDESK_ELEMENT_CLASS(CV_ComboBox, Edit)
};

class CHATDESK_API CV_ListControlDrag : public Item {
    CHATDESK_ELEMENT_CLASS(CV_ListControlDrag, Item)
};

class CHATDESK_API CV_ListControl : public CV_List {
    CHATDESK_ELEMENT_CLASS(CV_ListControl, CV_List)
};

class CHATDESK_API CV_CheckBox : public Item {
    CHATDESK_ELEMENT_CLASS(CV_CheckBox, Item)
};

class CHATDESK_API CV_Button : public Item {
    CHATDESK_ELEMENT_CLASS(CV_Button, Item)
};

class CHATDESK_API CV_VolumeCtrl : public Item {
    CHATDESK_ELEMENT_CLASS(CV_VolumeCtrl, Item)
};

class CHATDESK_API CV_DragBar : public Item {
    CHATDESK_ELEMENT_CLASS(CV_DragBar, Item)
};

class CHATDESK_API CV_DrawerContainer : public Item {
    CHATDESK_ELEMENT_CLASS(CV_DrawerContainer, Item)
};

class CHATDESK_API CV_DrawerCtrl : public Item {
    CHATDESK_ELEMENT_CLASS(CV_DrawerCtrl, Item)
};

class CHATDESK_API CV_TreeCtrl : public Item {
    CHATDESK_ELEMENT_CLASS(CV_TreeCtrl, Item)
};

class CHATDESK_API CV_TreeClientArea : public Item {
    CHATDESK_ELEMENT_CLASS(CV_TreeClientArea, Item)
};

class CHATDESK_API CV_TreeContainer : public CV_TreeCtrl {
    CHATDESK_ELEMENT_CLASS(CV_TreeContainer, CV_TreeCtrl)
};

class CHATDESK_API CV_HeadImg : public Item {
    CHATDESK_ELEMENT_CLASS(CV_HeadImg, Item)
};

class CHATDESK_API CV_BtnChannel : public Images {
    CHATDESK_ELEMENT_CLASS(CV_BtnChannel, Images)
};

class CHATDESK_API CV_GroupCtrl : public CV_TreeCtrl {
    CHATDESK_ELEMENT_CLASS(CV_GroupCtrl, CV_TreeCtrl)
};

class CHATDESK_API CV_PeerCtrl : public CV_TreeCtrl {
    CHATDESK_ELEMENT_CLASS(CV_PeerCtrl, CV_TreeCtrl)
};

class CHATDESK_API CV_LinkMan : public CV_TreeCtrl {
    CHATDESK_ELEMENT_CLASS(CV_LinkMan, CV_TreeCtrl)
};

class CHATDESK_API CV_PhoneNumCtrl : public CV_TreeCtrl {
    CHATDESK_ELEMENT_CLASS(CV_PhoneNumCtrl, CV_TreeCtrl)
};

class CHATDESK_API CV_PBGroupCtrl : public CV_GroupCtrl {
    CHATDESK_ELEMENT_CLASS(CV_PBGroupCtrl, CV_GroupCtrl)
};

class CHATDESK_API CV_PBLinkMan : public CV_LinkMan {
    CHATDESK_ELEMENT_CLASS(CV_PBLinkMan, CV_LinkMan)
};

class CHATDESK_API CV_PBPhoneNumCtrl : public CV_PhoneNumCtrl {
    CHATDESK_ELEMENT_CLASS(CV_PBPhoneNumCtrl, CV_PhoneNumCtrl)
};

class CHATDESK_API CV_DlgAcceptFriend : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgAcceptFriend, Window)
};

class CHATDESK_API CV_DlgApplyFriend : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgApplyFriend, Window)
};

class CHATDESK_API CV_DlgSearchResult : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgSearchResult, Window)
};

class CHATDESK_API CV_DlgPeerCard : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgPeerCard, Window)
};

class CHATDESK_API CV_DlgChangePasswd : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgChangePasswd, Window)
};

class CHATDESK_API CV_DlgBalance : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgBalance, Window)
};

class CHATDESK_API CV_DlgChargeValue : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgChargeValue, Window)
};

class CHATDESK_API CV_DlgConfig : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgConfig, Window)
};

class CHATDESK_API CV_DlgPeerInfo : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgPeerInfo, Window)
};

class CHATDESK_API CV_DlgSearch : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgSearch, Window)
};

class CHATDESK_API CV_DlgPhone : public Item {
    CHATDESK_ELEMENT_CLASS(CV_DlgPhone, Item)
};

// Its native window has no owner window.
class CHATDESK_API CV_DlgChat : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgChat, Window)
public:
    CV_DlgChat() : Window(true) {}
};

class CHATDESK_API CV_DlgNetwork : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgNetwork, Window)
};

class CHATDESK_API CV_DlgSoftKeyboard : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgSoftKeyboard, Window)
};

class CHATDESK_API CV_DlgLogin : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgLogin, Window)
};

class CHATDESK_API CV_DlgReg : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgReg, Window)
};

class CHATDESK_API CV_DlgParlee : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgParlee, Window)
};

class CHATDESK_API CV_ChooseHead : public Window {
    CHATDESK_ELEMENT_CLASS(CV_ChooseHead, Window)
};

class CHATDESK_API CV_PanelOrderSong : public Item {
    CHATDESK_ELEMENT_CLASS(CV_PanelOrderSong, Item)
};

// Its native window has no owner window.
class CHATDESK_API CV_DlgOrderSong : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgOrderSong, Window)
public:
    CV_DlgOrderSong() : Window(true) {}
};

class CHATDESK_API CV_DlgAddPhone : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgAddPhone, Window)
};

class CHATDESK_API CV_DlgPhoneBook : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgPhoneBook, Window)
};

class CHATDESK_API CV_DlgSM : public Item {
    CHATDESK_ELEMENT_CLASS(CV_DlgSM, Item)
};

class CHATDESK_API CV_DlgDockWnd : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgDockWnd, Window)
};

class CHATDESK_API CV_DlgDialTip : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgDialTip, Window)
};

class CHATDESK_API CV_DlgOnLineTip : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgOnLineTip, Window)
};

// Its native window has no owner window.
class CHATDESK_API CV_DlgSmChat : public Window {
    CHATDESK_ELEMENT_CLASS(CV_DlgSmChat, Window)
public:
    CV_DlgSmChat() : Window(true) {}
};

struct ClassRow {
    const char* name;
    Item* (*makePrototype)();
};

// The registration table, in its order.
CHATDESK_API const ClassRow* clientClassRows(int* count);

// Registers every class of the table with System::addClass, in order.
CHATDESK_API void registerClientClasses();

}  // namespace chatdesk
