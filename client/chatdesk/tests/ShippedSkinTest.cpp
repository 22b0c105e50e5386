// The client's shipped skin (skins/Default) against the names the client's code makes and looks up:
// every script class the code creates by name exists and makes its element without a script error,
// with the children the code reads (and of the class the code casts them to); the main window holds
// the children the code looks up; every dialog has a control that closes it; the channel buttons
// select their own channel; the menu bar has its menus; the contact trees' scroll bar scrolls.
#include <cstring>
#include <fstream>
#include <sstream>

#include "WindowsFixture.h"
#include "chatdesk/ContactTree.h"
#include "chatdesk/widgets/Menu.h"
#include "chatdesk/windows/MainMenu.h"
#include "qel2ex/Scroll.h"

namespace windowstest {
namespace {

// A name the code looks up, with the class it needs there ("" when any element does).
struct Child {
    const char* name;
    const char* cls;
};

struct ClassRow {
    const char* scriptClass;
    const char* cls;          // the client class the code casts it to ("" for a runtime class)
    std::vector<Child> children;
    const char* closer;       // the child whose click closes the element (nullptr: not a dialog)
};

std::vector<Child> softKeys() {
    static std::vector<std::string> names;
    std::vector<Child> keys;
    if (names.empty())
        for (int i = 0; i < 47; ++i) names.push_back("nKey" + std::to_string(i));
    for (const std::string& name : names) keys.push_back({name.c_str(), ""});
    for (const char* name : {"nKeyShift", "nKeySpace", "nKeyBackSpace"}) keys.push_back({name, ""});
    return keys;
}

// One row per script class the client's code creates by name.
const std::vector<ClassRow>& classRows() {
    static const std::vector<ClassRow> rows = {
        {"V_MsgBox", "CV_MsgBox", {{"nFrm_Title", ""}, {"nMsgBox_Text", ""}}, "nMsgBox_OK"},
        {"CDlgConfig", "CV_DlgConfig",
         {{"nConfig_CM", ""}, {"nBase_EditNikeName", ""}, {"nBase_Sex", ""}, {"nBase_EditRegPhone", ""},
          {"nBase_EditEmail", ""}, {"nBase_Blood", ""}, {"nBase_Constellat", ""}, {"nBase_Part", ""},
          {"nBase_HeadImg", ""}, {"nBase_ChooseHeadImg", ""}, {"nDetailInfo_Age", ""}, {"nDetailInfo_RealName", ""},
          {"nDetailInfo_Work", ""}, {"nDetailInfo_Like", ""}, {"nDetailInfo_Province", ""}, {"nDetailInfo_City", ""},
          {"nDetailInfo_PostalCode", ""}, {"nDetailInfo_SelfDescribe", ""}, {"nNormal_TopMost", "CV_CheckBox"},
          {"nNormal_AutoRun", "CV_CheckBox"}, {"nNormal_AutoLogin", "CV_CheckBox"},
          {"nNormal_BlockOnlineTip", "CV_CheckBox"}, {"nNormal_SlientMode", "CV_CheckBox"},
          {"nNormal_SaveChatRec", "CV_CheckBox"}, {"nNormal_DialTip", "CV_CheckBox"}, {"nServerTypeEdit", ""},
          {"NW_ServerTypeList", ""}, {"nServerAdress", ""}, {"nServerPort", ""}, {"nUserName", ""},
          {"nUserPassword", ""}, {"nCon_App", "CV_Button"}, {"nCNW_TextBN", "CV_Button"},
          {"nConfig_Nav", "CV_ColligateDrawer"}},
         "nCon_Cancel"},
        {"CDlgSearch", "CV_DlgSearch",
         {{"nSearchBase_ParleeNum", ""}, {"nSearchBase_NickName", ""}, {"nFindAdvance_Province", ""},
          {"nFindAdvance_City", ""}, {"nFindAdvance_Gender", ""}, {"nFindAdvance_AgeRange", ""}},
         "nDlg_Close"},
        {"CDlgSearchResult", "CV_DlgSearchResult",
         {{"nSearchResultTitle", ""}, {"nSearchResult_ListCtrl", "CV_ListControl"}}, "nSearchResult_Close"},
        {"CDlgApplyFriend", "CV_DlgApplyFriend",
         {{"nAddFriend_Account", ""}, {"nAddFriend_NikeName", ""}, {"nAddFriend_Sex", ""}, {"nAddFriend_ApplyInfo", ""}},
         "nAddFriend_Cancel"},
        {"CDlgAcceptFriend", "CV_DlgAcceptFriend",
         {{"nAddFriend_HeadImg", "CV_HeadImg"}, {"nAddFriend_Account", ""}, {"nAddFriend_Nickname", ""},
          {"nAddFriend_Sex", ""}, {"nAddFriend_Phone", ""}, {"nAddFriend_ApplyInfo", ""}},
         "nDlg_Close"},
        {"CDlgPeerInfo", "CV_DlgPeerInfo",
         {{"nPeerInfo_HeadImg", ""}, {"nPeerInfo_Account", ""}, {"nPeerInfo_Nickname", ""}, {"nPeerInfo_Sex", ""},
          {"nPeerInfo_Phone", ""}, {"nPeerInfo_Email", ""}, {"nPeerInfo_Genus", ""}, {"nPeerInfo_Constellation", ""},
          {"nPeerInfo_BloodType", ""}, {"nPeerInfo_Age", ""}, {"nPeerInfo_Name", ""}, {"nPeerInfo_Business", ""},
          {"nPeerInfo_Like", ""}, {"nPeerInfo_Province", ""}, {"nPeerInfo_City", ""}, {"nPeerInfo_PostalCode", ""},
          {"nPeerInfo_SelfDescribe", ""}},
         "nPeerInfo_Close"},
        {"CDlgPeerCard", "CV_DlgPeerCard",
         {{"nPeerCard_ImgHead", ""}, {"nCard_ParleeNum", ""}, {"nCard_Nickname", ""}, {"nCard_Sex", ""},
          {"nCard_RegPhone", ""}, {"nCard_GO_Chat", ""}, {"nCard_GO_Phone", ""}},
         "nDlg_Close"},
        {"CDlgAddPhone", "CV_DlgAddPhone",
         {{"nAddPhone_Name", ""}, {"nAddPhone_Mobile", ""}, {"nAddPhone_Phone", ""}, {"nAddPhone_LingTong", ""}},
         "nDlg_Close"},
        {"CDlgPhoneBook", "CV_DlgPhoneBook", {{"nDlgPB_TC_PhoneBook", "CV_TreeContainer"}}, "nDlg_Close"},
        {"CDlgChangePasswd", "CV_DlgChangePasswd",
         {{"nAccount", ""}, {"nCurPasswd", ""}, {"nNewPasswd1", ""}, {"nNewPasswd2", ""}}, "nPasswd_Cancel"},
        {"CDlgChargeValue", "CV_DlgChargeValue", {{"nDlgChargeValue_CardNum", ""}, {"nDlgChargeValue_CardPasswd", ""}},
         "nCharge_Cancel"},
        {"CDlgBalance", "CV_DlgBalance", {{"nBalance_ParleeNum", ""}, {"nBalance_Balance", ""}}, "nBalance_Ok"},
        {"CDlgDialTip", "CV_DlgDialTip", {{"nShowDialTip_Msg", "CV_CheckBox"}}, "nDialTip_Cancel"},
        {"CDlgAudition", "", {{"nAudition_Web", "CV_MyWeb"}}, "nDlg_Close"},
        {"CDlgSysBulletin", "", {{"nSysBulletin_Web", "CV_MyWeb"}}, "nDlg_Close"},
        {"CDlgSmChat", "CV_DlgSmChat",
         {{"nSmChat_ListCtrl", "CV_ListControl"}, {"nSmChat_MsgCntent", ""}, {"nSmChat_SrcPhoneNum", ""}},
         "nDlg_Close"},
        {"CDlgChat", "CV_DlgChat",
         {{"nFrm_Title", ""}, {"nDlgChat_FriendName", ""}, {"nChatInputEdit", ""}, {"nChatNoteEdit", ""},
          {"nAllChatNoteEdit", ""}, {"nChat_PeerHeadImg", "CV_HeadImg"}, {"nChat_SelfHeadImg", "CV_HeadImg"},
          {"nChat_FontFaceName", ""}, {"nChat_FontSize", ""}, {"nChat_FontTypeList", "CV_List"},
          {"nChat_FontSizeList", "CV_List"}, {"nChat_SendMsgBT", ""}, {"nChatFontBar", ""}},
         "nDlg_Close"},
        {"CDlgReg", "CV_DlgReg",
         {{"nRegInfo_Account", ""}, {"nRegInfo_NickName", ""}, {"nRegInfo_PassWord", ""}, {"nRegInfo_AffirmPW", ""},
          {"nRegInfo_Sex", ""}, {"nRegInfo_Phone", ""}, {"nReg_ProtocolEdit", ""}, {"nBase_HeadImg", ""},
          {"nReg_ChooseHeadImg", ""}},
         "nReg_Cancel"},
        {"ChooseHeadImg", "CV_ChooseHead", {{"nHead_Box", ""}, {"nHead_Scroll", "CScroll"}}, nullptr},
        {"CDlgNetwork", "CV_DlgNetwork",
         {{"nNetConfig_ServerType", ""}, {"nServerAdress", ""}, {"nServerPort", ""}, {"nUserName", ""},
          {"nUserPasswd", ""}, {"nNC_TextBN", "CV_Button"}, {"ComboList", ""}},
         "nNC_Cancel"},
        {"CDlgSoftKeyboard", "CV_DlgSoftKeyboard", softKeys(), "nDlg_Close"},
        {"V_DlgOrderSong", "CV_DlgOrderSong",
         {{"nSendSong_SongName", ""}, {"nSendSong_ReceiverEd", ""}, {"nSendSong_Sender", ""},
          {"nSendSong_TypeCombo", "CV_ListBox"}, {"nSendSong_TypeList", "CV_List"},
          {"nSendSong_SentenceList", "CV_List"}, {"nSendSong_SexList", "CV_List"}, {"nSendSong_BN", ""}},
         "nSendSong_Cancel"},
        {"V_Loading", "", {}, nullptr},
        {"CWebWindow", "", {{"nWeb", "CV_MyWeb"}}, "nDlg_Close"},
        {"CDlgAbout", "", {}, "nAbout_Ok"},
        {"C_TaskBarTip", "CV_Menu", {}, nullptr},
        {"C_SubState", "CV_Menu", {}, nullptr},
        {"C_FriendMenu", "CV_Menu", {}, nullptr},
        {"CAddMemberMenu", "CV_Menu", {}, nullptr},
        {"CLinkmanMenu", "CV_Menu", {}, nullptr},
        {"C_PhoneMenu", "CV_Menu", {}, nullptr},
        {"BN_Text", "", {}, nullptr},
    };
    return rows;
}

// What the main window holds for the code to find.
const std::vector<Child>& mainChildren() {
    static const std::vector<Child> children = {
        {"nMenuSystem", "CV_SystemMenuManager"}, {"nParlee_MyIcon", ""}, {"nParlee_PersonInfo", ""},
        {"nParlee_MyImStatus", ""}, {"nParlee_WebAD", "CV_MyWeb"}, {"nChannelButton_News", "CV_BtnChannel"},
        {"nChannelButton_Course", "CV_BtnChannel"}, {"nChannelButton_Study", "CV_BtnChannel"},
        {"nChannelButton_IM", "CV_BtnChannel"}, {"nChannelButton_Service", "CV_BtnChannel"},
        {"nChannel_News", ""}, {"nChannel_Course", ""}, {"nChannel_Study", ""}, {"nChannel_IM", ""},
        {"nChannel_Service", ""}, {"nWeb_Channel_News", "CV_MyWeb"}, {"nWeb_Channel_Course", "CV_MyWeb"},
        {"nWeb_Channel_Study", "CV_MyWeb"}, {"nWeb_Channel_Service", "CV_MyWeb"},
        {"nTC_ParleeFriend", "CV_TreeContainer"}, {"nTC_PhoneBook", "CV_TreeContainer"},
        {"nDC_PhoneBook", "CV_DrawerCtrl"}, {"nParlee_Panels", ""}, {"nParlee_Contacts", "CV_DrawerContainer"}, {"nParlee_DlgDock", "CV_DlgDockWnd"},
        {"nDlgDock_Client", ""}, {"nDlg_SmChat", "CV_DlgSmChat"}, {"nDlg_Login", "CV_DlgLogin"},
        {"nLogin_Account", ""}, {"nLogin_PassWord", ""}, {"nLogin_AutoLogin", "CV_CheckBox"},
        {"nParleeAcct_List", "CV_List"}, {"nChannel_Phone", "CV_DlgPhone"}, {"nPhone_PhoneNum", ""},
        {"nPhone_BTN_0", ""}, {"nPhone_BTN_1", ""}, {"nPhone_BTN_2", ""}, {"nPhone_BTN_3", ""}, {"nPhone_BTN_4", ""},
        {"nPhone_BTN_5", ""}, {"nPhone_BTN_6", ""}, {"nPhone_BTN_7", ""}, {"nPhone_BTN_8", ""}, {"nPhone_BTN_9", ""},
        {"nPhone_BTN_*", ""}, {"nPhone_BTN_#", ""}, {"nPhone_BTN_Clear", ""}, {"nPhone_TalkTime", ""},
        {"nPhone_PhoneNumList", "CV_List"}, {"nPhone_Volume", "CV_VolumeCtrl"}, {"nChannel_SM", "CV_DlgSM"},
        {"nSM_ReceiverEd", ""}, {"nSmPanel_SenderName", ""}, {"nSmPanel_SendContent", ""},
        {"nSmPanel_ShowAccount", "CV_CheckBox"}, {"nSmPanel_SmTip", ""}, {"nPanelSM_UnreadNum", ""},
        {"nChannel_OrderSong", "CV_PanelOrderSong"}, {"nSongPanle_ReceiverEd", ""}, {"nOrderSong_SearchSong", ""},
        {"nOrderSong_List", ""}, {"nOrderSong_SongList", "CV_List"}, {"nSongType_ListBox", "CV_ListBox"},
        {"nSongType_List", "CV_List"},
    };
    return children;
}

bool isClass(Item* element, const char* cls) { return !cls[0] || element->ISTHISCLASS(System::hascord(cls, -1)); }

// The script errors among the console's new lines, with a scroll bar's missing part.
std::vector<std::string> scriptErrors() {
    std::vector<std::string> errors;
    for (const std::string& line : testsupport::takeConsoleLines())
        if (line.find("no this class") != std::string::npos || line.find("no this fun") != std::string::npos ||
            line.find("syntex error") != std::string::npos || line.find("scroll err") != std::string::npos)
            errors.push_back(line);
    return errors;
}

class chatdesk_shipped_skin : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        writeConfig();
        writeIcons();
        startLibrary();
        ASSERT_TRUE(fs::is_regular_file(DEFAULT_SKIN_SCRIPT)) << DEFAULT_SKIN_SCRIPT;
        testsupport::takeConsoleLines();
        // The skin runs from its file in a window of its own, as in the runtime's own window: relative
        // names its elements read meanwhile are the skin folder's.
        Screen::screen->zml("new window{name=skinHost}");
        host_ = Screen::screen->find("skinHost", true);
        ASSERT_NE(host_, nullptr);
        Zml::load(DEFAULT_SKIN_SCRIPT, host_, nullptr);
        Screen::screen->update();
        main_ = dynamic_cast<CV_DlgParlee*>(host_->find("nParlee", true));
        ASSERT_NE(main_, nullptr);
        login_ = dynamic_cast<CV_DlgLogin*>(host_->find("nDlg_Login", true));
        ASSERT_NE(login_, nullptr);
        loadErrors_ = scriptErrors();
    }
    Item* host_ = nullptr;
    std::vector<std::string> loadErrors_;
};

TEST_F(chatdesk_shipped_skin, LoadsWithoutAScriptError) {
    EXPECT_EQ(loadErrors_, std::vector<std::string>{});
}

TEST_F(chatdesk_shipped_skin, TheMainWindowHoldsEveryChildTheCodeLooksUp) {
    for (const Child& child : mainChildren()) {
        SCOPED_TRACE(child.name);
        Item* found = main_->find(child.name, true);
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(isClass(found, child.cls)) << "not a " << child.cls;
    }
}

TEST_F(chatdesk_shipped_skin, EveryClassTheCodeCreatesMakesItsElementWithItsChildren) {
    for (const ClassRow& row : classRows()) {
        SCOPED_TRACE(row.scriptClass);
        Item* made = main_->NEW(row.scriptClass, nullptr, true);
        ASSERT_NE(made, nullptr);
        Screen::screen->update();
        EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
        EXPECT_TRUE(isClass(made, row.cls)) << "not a " << row.cls;
        for (const Child& child : row.children) {
            Item* found = made->find(child.name, true);
            EXPECT_NE(found, nullptr) << child.name;
            if (found) {
                EXPECT_TRUE(isClass(found, child.cls)) << child.name << " is not a " << child.cls;
            }
        }
        made->del();
        main_->__tidy();
    }
}

// A window manager may be missing: every dialog closes from a control of its own.
TEST_F(chatdesk_shipped_skin, EveryDialogClosesFromAControlOfItsOwn) {
    for (const ClassRow& row : classRows()) {
        if (!row.closer) continue;
        SCOPED_TRACE(row.scriptClass);
        Item* made = main_->NEW(row.scriptClass, nullptr, true);
        ASSERT_NE(made, nullptr);
        Screen::screen->update();
        Item* ref = ItemActive::REF(made);
        Item* closer = made->find(row.closer, true);
        ASSERT_NE(closer, nullptr) << row.closer;
        EXPECT_TRUE(callScript(closer, "OnClick"));
        EXPECT_TRUE(!ItemActive::ISSAFE(ref) || made->isDestroyed()) << "still open after " << row.closer;
        EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
    }
}

TEST_F(chatdesk_shipped_skin, TheMessageBoxClosesFromItsButton) {
    ASSERT_EQ(ShowClientMessage(main_, "好", "Quillora"), 1);
    Item* box = nullptr;
    for (int i = 0; i < main_->getChild()->size(); ++i)
        if (Item* child = main_->getChild()->elementAt(i); child && child->ISTHISCLASS(System::hascord("CV_MsgBox", -1)))
            box = child;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(src(box, "nMsgBox_Text"), "好");
    ASSERT_TRUE(callScript(box->find("nMsgBox_OK", true), "OnClick"));
    EXPECT_TRUE(box->isDestroyed());
}

// A click on a channel button shows that channel and hides the other four.
TEST_F(chatdesk_shipped_skin, EachChannelButtonShowsItsOwnChannel) {
    const char* const names[] = {"News", "Course", "Study", "IM", "Service"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(callScript(main_->find((std::string("nChannelButton_") + name).c_str(), true), "OnClick"));
        for (const char* other : names)
            EXPECT_EQ(main_->find((std::string("nChannel_") + other).c_str(), true)->isVisible(), other == name) << other;
    }
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}

// The menu bar has its five titles, each with its menu, whose items carry commands the bar knows.
TEST_F(chatdesk_shipped_skin, TheMenuBarHasItsTitlesAndMenus) {
    auto* bar = dynamic_cast<CV_SystemMenuManager*>(main_->find("nMenuSystem", true));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->titleCount(), 5);
    for (int i = 0; i < bar->titleCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(bar->OpenMenu(i, false));
        bar->ClearOpen();
    }
}

// Every check box shows its box from the start; a click ticks it and a second clears it. The search
// dialog's two boxes (online users only, everyone) tick one another off.
TEST_F(chatdesk_shipped_skin, EveryCheckBoxShowsItsBoxAndAClickTicksIt) {
    const auto shows = [](Item* box, const char* file) {
        auto* check = dynamic_cast<CV_CheckBox*>(box);
        const char* shown = check && check->picture() ? check->picture()->getSrc() : nullptr;
        const std::string text = shown ? shown : "";
        return text.size() >= std::strlen(file) && text.compare(text.size() - std::strlen(file), std::string::npos, file) == 0;
    };
    struct Case {
        const char* scriptClass;  // nullptr: a child of the main window
        const char* box;
    };
    const Case cases[] = {{nullptr, "nSmPanel_ShowAccount"},  {nullptr, "nLogin_AutoLogin"},
                          {"CDlgConfig", "nNormal_AutoRun"},    {"CDlgConfig", "nNormal_AutoLogin"},
                          {"CDlgConfig", "nNormal_TopMost"},    {"CDlgConfig", "nNormal_BlockOnlineTip"},
                          {"CDlgConfig", "nNormal_SlientMode"}, {"CDlgConfig", "nNormal_SaveChatRec"},
                          {"CDlgConfig", "nNormal_DialTip"},    {"CDlgDialTip", "nShowDialTip_Msg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        Item* made = c.scriptClass ? main_->NEW(c.scriptClass, nullptr, true) : nullptr;
        Screen::screen->update();
        Item* box = (made ? made : main_)->find(c.box, true);
        auto* check = dynamic_cast<CV_CheckBox*>(box);
        ASSERT_NE(check, nullptr);
        // The dialog may have set the box from the settings already.
        const int first = check->GetCheck();
        EXPECT_TRUE(shows(box, first ? "复选框2.gif" : "复选框1.gif"));
        for (const int expected : {first ? 0 : 1, first}) {
            ASSERT_TRUE(callScript(box, "OnClick"));
            EXPECT_EQ(check->GetCheck(), expected);
            EXPECT_TRUE(shows(box, expected ? "复选框2.gif" : "复选框1.gif"));
        }
        if (made) {
            made->del();
            main_->__tidy();
        }
    }
    Item* search = main_->NEW("CDlgSearch", nullptr, true);
    Screen::screen->update();
    auto* online = dynamic_cast<CV_CheckBox*>(search->find("nSearch_Online", true));
    auto* everyone = dynamic_cast<CV_CheckBox*>(search->find("nSearch_Everyone", true));
    ASSERT_TRUE(online && everyone);
    EXPECT_EQ(online->GetCheck(), 1);
    EXPECT_EQ(everyone->GetCheck(), 0);
    ASSERT_TRUE(callScript(everyone, "OnClick"));
    EXPECT_EQ(online->GetCheck(), 0);
    EXPECT_EQ(everyone->GetCheck(), 1);
    ASSERT_TRUE(callScript(online, "OnClick"));
    EXPECT_EQ(online->GetCheck(), 1);
    EXPECT_EQ(everyone->GetCheck(), 0);
    search->del();
    main_->__tidy();
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}

// The skin runs from its own folder, and the main window still finds the program's presence icons
// ("./Icon/...", the working folder's) and adds its tray icon.
TEST_F(chatdesk_shipped_skin, TheMainWindowAddsItsTrayIcon) {
    const auto icons = platform::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].icon.argb.size(), 4u);  // the offline icon this test wrote, 2 x 2
}

// The presence icons shipped beside the skins load: without the offline one the main window adds no
// tray icon.
TEST_F(chatdesk_shipped_skin, TheShippedPresenceIconsLoad) {
    const fs::path icons = fs::path(DEFAULT_SKIN_SCRIPT).parent_path().parent_path().parent_path() / "Icon";
    for (const char* name : {"Offline.ico", "Online.ico", "Busy.ico", "Hidden.ico", "Leave.ico"}) {
        SCOPED_TRACE(name);
        const auto icon = loadIconFile((icons / name).string().c_str());
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->width, 16);
        EXPECT_EQ(icon->height, 16);
    }
}

// The phonebook's menu items show the channel that holds the phonebook, with its drawer open.
TEST_F(chatdesk_shipped_skin, ThePhonebookMenuShowsThePhonebooksChannel) {
    ASSERT_TRUE(logIn());
    auto* bar = dynamic_cast<CV_SystemMenuManager*>(main_->find("nMenuSystem", true));
    ASSERT_NE(bar, nullptr);
    for (const int command : {2200, 2201}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(callScript(main_->find("nChannelButton_News", true), "OnClick"));
        CV_SystemMenuManager::OnCommand(command, bar);
        for (const char* channel : {"nChannel_News", "nChannel_Course", "nChannel_Study", "nChannel_IM", "nChannel_Service"})
            EXPECT_EQ(main_->find(channel, true)->isVisible(), std::strcmp(channel, "nChannel_IM") == 0) << channel;
        // Its drawer open: the phonebook shows in place of the friends.
        EXPECT_TRUE(main_->find("nTC_PhoneBook", true)->isVisible());
        EXPECT_FALSE(main_->find("nTC_ParleeFriend", true)->isVisible());
    }
    auto* tree = dynamic_cast<CV_TreeContainer*>(main_->find("nTC_PhoneBook", true));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->children().size(), 1u);
    EXPECT_STREQ(tree->children()[0]->text(), "新建组");
    takeMessages(main_);
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}

// The contact trees' scroll bar has both arrows and its thumb: a tree with more rows than it shows
// scrolls to its end for each new group, the row in view and the thumb down against the down arrow; the
// wheel brings the thumb back up; when the drawer resizes the tree the down arrow keeps to the bar's
// bottom, and the bar to the tree's right edge.
TEST_F(chatdesk_shipped_skin, TheTreesScrollBarScrollsToTheEndAndFollowsAResize) {
    ASSERT_TRUE(logIn());
    auto* bar = dynamic_cast<CV_SystemMenuManager*>(main_->find("nMenuSystem", true));
    ASSERT_NE(bar, nullptr);
    CV_SystemMenuManager::OnCommand(2200, bar);
    auto* tree = dynamic_cast<CV_TreeContainer*>(main_->find("nTC_PhoneBook", true));
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->isVisible());
    auto* scroll = dynamic_cast<CScroll*>(tree->scrollBar());
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->partsReady());
    Item* up = scroll->find("UPBAR", true);
    Item* down = scroll->find("DOWNBAR", true);
    Item* thumb = scroll->find("DRAGBAR", true);
    ASSERT_TRUE(up && down && thumb);
    // The drawer sizes its open tree: a short drawer, a short tree.
    Item* drawer = main_->find("nParlee_Contacts", true);
    ASSERT_NE(drawer, nullptr);
    const int width = drawer->getWidth();
    drawer->Item2D::setSize(width, 150);
    Screen::screen->update();
    ASSERT_LT(tree->getHeight(), 150);
    for (int added = 1; added <= 8; ++added) {
        SCOPED_TRACE(added);
        tree->OnMouseUpR(nullptr, 0, 0);
        ASSERT_NE(tree->addGroupMenu(), nullptr);
        tree->addGroupMenu()->Select(0, false);
        Screen::screen->update();
        CV_TreeCtrl* row = tree->children().back();
        const int top = tree->clientArea()->getY() + row->getY();
        EXPECT_GE(top, 0);
        EXPECT_LE(top + row->getHeight(), tree->getHeight());
    }
    ASSERT_GT(tree->clientArea()->getHeight(), tree->getHeight()) << "more rows than the tree shows";
    ASSERT_TRUE(scroll->isVisible());
    EXPECT_EQ(thumb->getY() + thumb->getHeight(), down->getY());
    const int atEnd = thumb->getY();
    MouseEvent wheel(0, 0, 0);
    wheel.wParam = static_cast<std::intptr_t>(120u << 16);
    tree->OnMouseWhell(&wheel, 0, 0);
    Screen::screen->update();
    EXPECT_LT(thumb->getY(), atEnd);
    EXPECT_GE(thumb->getY(), up->getY() + up->getHeight());
    int treeHeight = tree->getHeight();
    for (const int height : {230, 130}) {
        SCOPED_TRACE(height);
        drawer->Item2D::setSize(width, height);
        Screen::screen->update();
        ASSERT_NE(tree->getHeight(), treeHeight);
        treeHeight = tree->getHeight();
        EXPECT_EQ(scroll->getHeight(), treeHeight);
        EXPECT_EQ(down->getY() + down->getHeight(), treeHeight);
        EXPECT_EQ(up->getY(), 0);
    }
    // The bar stands at the tree's right edge, beside the rows, not over them.
    EXPECT_EQ(scroll->getX() + scroll->getWidth(), tree->getWidth());
    EXPECT_LE(tree->clientArea()->getX() + tree->clientArea()->getWidth(), scroll->getX());
    takeMessages(main_);
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}

// The settings dialog's links show their page and hide the others; leaving a page checks it.
TEST_F(chatdesk_shipped_skin, TheSettingsLinksShowTheirPageAndCheckThePageLeft) {
    ASSERT_TRUE(logIn());
    Item* dialog = main_->keptDialog("CDlgConfig");
    ASSERT_NE(dialog, nullptr);
    Screen::screen->update();
    struct Case {
        const char* link;
        const char* page;
    };
    const Case cases[] = {{"nConfig_LinkDetail", "nConfig_PageDetail"}, {"nConfig_LinkNormal", "nConfig_PageNormal"},
                          {"nConfig_LinkNetwork", "nConfig_PageNetwork"}, {"nConfig_LinkBase", "nConfig_PageBase"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_TRUE(callScript(dialog->find(c.link, true), "OnClick"));
        for (const Case& other : cases)
            EXPECT_EQ(dialog->find(other.page, true)->isVisible(), other.page == c.page) << other.page;
    }
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{});
    ASSERT_TRUE(callScript(dialog->find("nConfig_LinkDetail", true), "OnClick"));
    setSrc(dialog, "nDetailInfo_Age", "101");
    ASSERT_TRUE(callScript(dialog->find("nConfig_LinkNormal", true), "OnClick"));
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"请正确输入年龄(0-100)"});
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace windowstest
