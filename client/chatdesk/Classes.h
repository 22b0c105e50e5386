#pragma once
// The client's 61 element classes, each with its identity (class name, class test, clone) and its base;
// the behaviour of each comes with the dialog or control it belongs to. Registered in this order by
// registerClientClasses. The classes live in namespace chatdesk: plug-ins load with global symbols and
// the extension library exports a CV_MyWeb of its own.
#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/export.h"
#include "qel2ex/Web2.h"
#include "render/images/Images.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"

// What the module exports: its classes (other plug-ins and tests reach them) and its functions.
#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

// The widgets, each with its behaviour.
#include "chatdesk/widgets/Button.h"
#include "chatdesk/widgets/ComboBox.h"
#include "chatdesk/widgets/DragBar.h"
#include "chatdesk/widgets/Drawers.h"
#include "chatdesk/widgets/List.h"
#include "chatdesk/widgets/ListControl.h"
#include "chatdesk/widgets/Menu.h"

// The classes whose behaviour lives with their windows.
#include "chatdesk/windows/AccountDialogs.h"
#include "chatdesk/windows/DockWindow.h"
#include "chatdesk/windows/LoginDialog.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/PhonePad.h"
#include "chatdesk/windows/Registration.h"
#include "chatdesk/windows/Settings.h"
#include "chatdesk/windows/SoftKeyboard.h"

// The contact tree and its rows.
#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTree.h"

namespace chatdesk {

// The client's message box: the skin's "V_MsgBox" is defined on it. A missing child is skipped.
class CHATDESK_API CV_MsgBox : public Window {
public:
    QEL_ELEMENT_IDENTITY()
    void setCaption(const char* text);  // the text of "nFrm_Title"
    void setText(const char* text);     // the text of "nMsgBox_Text"
};

class CHATDESK_API CV_MyWeb : public ::Web2 {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_SystemMenu : public Item {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_SystemMenuManager : public Item {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_MyStateMenu : public Item {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_BtnChannel : public Images {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_PBGroupCtrl : public CV_GroupCtrl {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_PBLinkMan : public CV_LinkMan {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_PBPhoneNumCtrl : public CV_PhoneNumCtrl {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_DlgAcceptFriend : public Window {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_DlgApplyFriend : public Window {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_DlgSearchResult : public Window {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_DlgPeerCard : public Window {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_DlgPeerInfo : public Window {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_DlgSearch : public Window {
public:
    QEL_ELEMENT_IDENTITY()
};

// Its native window has no owner window.
class CHATDESK_API CV_DlgChat : public Window {
public:
    QEL_ELEMENT_IDENTITY()
    CV_DlgChat() : Window(true) {}
};

class CHATDESK_API CV_PanelOrderSong : public Item {
public:
    QEL_ELEMENT_IDENTITY()
};

// Its native window has no owner window.
class CHATDESK_API CV_DlgOrderSong : public Window {
public:
    QEL_ELEMENT_IDENTITY()
    CV_DlgOrderSong() : Window(true) {}
};

class CHATDESK_API CV_DlgAddPhone : public Window {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_DlgPhoneBook : public Window {
public:
    QEL_ELEMENT_IDENTITY()
};

class CHATDESK_API CV_DlgSM : public Item {
public:
    QEL_ELEMENT_IDENTITY()
};

// Its native window has no owner window.
class CHATDESK_API CV_DlgSmChat : public Window {
public:
    QEL_ELEMENT_IDENTITY()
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
