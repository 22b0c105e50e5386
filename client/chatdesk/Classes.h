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
#include "chatdesk/windows/ChatDialog.h"
#include "chatdesk/windows/DockWindow.h"
#include "chatdesk/windows/FriendRequests.h"
#include "chatdesk/windows/FriendSearch.h"
#include "chatdesk/windows/PeerCard.h"
#include "chatdesk/windows/LoginDialog.h"
#include "chatdesk/windows/MainMenu.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/PhonePad.h"
#include "chatdesk/windows/Phonebook.h"
#include "chatdesk/windows/Registration.h"
#include "chatdesk/windows/Settings.h"
#include "chatdesk/windows/Sms.h"
#include "chatdesk/windows/SoftKeyboard.h"
#include "chatdesk/windows/Songs.h"
#include "chatdesk/windows/WebPage.h"

// The contact tree and its rows.
#include "chatdesk/ContactRows.h"
#include "chatdesk/ContactTree.h"

namespace chatdesk {

// The client's message box: the skin's "V_MsgBox" is defined on it. A missing child is skipped.
class CHATDESK_API CV_MsgBox : public Window {
public:
    QEL_ELEMENT(Window)
    void setCaption(const char* text);  // the text of "nFrm_Title"
    // The text of "nMsgBox_Text". After "ReportText(1)" it also goes, byte for byte, to the script
    // procedure "OnTextShown" as its one parameter, so that a skin can print what the box says (a
    // display test reads it there). Off by default.
    void setText(const char* text);
    bool reportsText() const { return reportText_; }

private:
    bool reportText_ = false;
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
