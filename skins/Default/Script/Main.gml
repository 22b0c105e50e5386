// The Default skin: the client's. It makes the main window and defines the script classes the
// client's classes create by name. Scripts are GBK text, as the runtime reads them: keep this file in
// GBK. The client reads its widget pictures from "Img" beside this folder ("make_client_pictures.sh"
// draws them).
title(Quillora);
border(NOSIZE_CAP);
center(true);
size(256,510);
bgcolor(#eef2f7);
// The runtime's own window only holds the client's windows; the main window and its dialogs show.
visible(false);

// The client's message box: the client makes one under the element that reports, writes the caption
// into "nFrm_Title" and the text into "nMsgBox_Text", and shows it. It is not modal; "确定" closes it. Its text also goes
// to the debug console (F2), where the client's display test reads it.
class V_MsgBox CV_MsgBox{
  title(Quillora);border(NOSIZE_CAP);size(280,150);bgcolor(#ffffff);
  new item{name=nMsgBox_Band;pos(0,0);size(100%,30);bgcolor(#2b4c7e);
    new text{name=nFrm_Title;pos(10,7);size(260,18);color(#ffffff);font(宋体,8,16)}}
  new text{name=nMsgBox_Text;pos(14,44);size(252,60);color(#333333);font(宋体,6,12);autoenter(true)}
  new text{name=nMsgBox_OK;pos(105,114);size(70,24);bgcolor(#eef2f7);color(#2b4c7e);font(宋体,6,12);src(' 确定');void OnClick(){parent.close()}}
  void OnTextShown(t){print(t)}
  ReportText(1)
}

// The contact trees' scroll bar: at the tree's right edge, beside its client area, an arrow at each end and
// the thumb between them (a bar short of either arrow never scrolls). The drawer resizes the trees, so the
// down arrow keeps to the bar's bottom. Defined before the main window, whose trees make one.
class CTreeScroll CScroll{size(8,100%);halign(100,0);bgcolor(#eef2f7);
  new CScrollArrowItemUp{pos(0,0);size(8,8);bgcolor(#c5ced9)}
  new CScrollArrowItemDown{pos(0,92);size(8,8);valign(100,0);bgcolor(#c5ced9)}
  new CSrollDragItem{pos(0,8);size(8,40);bgcolor(#9fb0c8)}}

// Building blocks of the dialogs: a label, a field, a read-only value, the caption of the skinned
// buttons ("BN_Text", made by every CV_Button) and a dialog's title band, whose "×" closes the dialog
// (a window without a window manager has no other way to go).
class CLabel text{size(76,18);color(#2b4c7e);font(宋体,6,12)}
class CValue text{size(150,18);color(#333333);font(宋体,6,12)}
class CField edit{size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12)}
class CLink text{size(60,18);color(#1f5fbf);font(宋体,6,12)}
// A check box: it shows its box from the start and a click ticks or clears it.
class CTick CV_CheckBox{size(16,16);SetCheck(0);void OnClick(){OnCheck()}}
class BN_Text text{pos(0,4);size(100%,16);color(#000000);font(宋体,6,12);xcenter(true)}
class CDlgBand item{pos(0,0);size(100%,28);bgcolor(#2b4c7e);
  new text{name=nDlg_Close;size(18,18);halign(100,-6);valign(0,5);color(#ffffff);font(宋体,8,16);src('×');
    void OnClick(){parent.parent.close()}}}
class CCaption text{pos(10,6);size(220,18);color(#ffffff);font(宋体,8,16)}

// Rows of the lists: one text cell; the login dialog's accounts, the dialled numbers, song types,
// sentences and the proxy types.
class CTextRow CV_ListItem{size(200,18);new text{name=cell;pos(4,2);size(190,16);font(宋体,6,12)}}
class CSongRow CV_ListItem{size(190,18);new text{name=cell;pos(4,2);size(140,16);font(宋体,6,12)}
  new text{name=nOrderSong_Audition;pos(150,2);size(36,16);color(#1f5fbf);font(宋体,6,12);src('试听')}}
class CTypeDrop CV_ListBox{size(140,100);bgcolor(#ffffff);border(FIXED_LINE);
  new CV_List{name=cTypeList;init(CTextRow,cell)} combo(cTypeList,90)}

// The main menu bar's menus: each item's id is the command the bar carries out.
class CMenuSystem CV_Menu{size(100,80);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(100,20);id(100);new text{name=label;pos(8,3);font(宋体,6,12);src('个人设置')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(100,20);id(101);new text{name=label;pos(8,3);font(宋体,6,12);src('修改密码')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(100,20);id(102);new text{name=label;pos(8,3);font(宋体,6,12);src('登录')}}
  new CV_MenuItem{name=nItem3;pos(0,60);size(100,20);id(103);new text{name=label;pos(8,3);font(宋体,6,12);src('退出')}}
  childlist(4,"nItem0|nItem1|nItem2|nItem3")}
class CMenuAccount CV_Menu{size(100,80);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(100,20);id(201);new text{name=label;pos(8,3);font(宋体,6,12);src('查询余额')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(100,20);id(200);new text{name=label;pos(8,3);font(宋体,6,12);src('账户充值')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(100,20);id(202);new text{name=label;pos(8,3);font(宋体,6,12);src('消费记录')}}
  new CV_MenuItem{name=nItem3;pos(0,60);size(100,20);id(203);new text{name=label;pos(8,3);font(宋体,6,12);src('购买充值卡')}}
  childlist(4,"nItem0|nItem1|nItem2|nItem3")}
class CMenuStudy CV_Menu{size(100,60);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(100,20);id(300);new text{name=label;pos(8,3);font(宋体,6,12);src('选课中心')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(100,20);id(301);new text{name=label;pos(8,3);font(宋体,6,12);src('学习中心')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(100,20);id(401);new text{name=label;pos(8,3);font(宋体,6,12);src('在线课堂')}}
  childlist(3,"nItem0|nItem1|nItem2")}
class CMenuPhoneBook CV_Menu{size(100,40);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(100,20);id(2200);new text{name=label;pos(8,3);font(宋体,6,12);src('添加组')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(100,20);id(2201);new text{name=label;pos(8,3);font(宋体,6,12);src('添加联系人')}}
  childlist(2,"nItem0|nItem1")}
class CMenuHelp CV_Menu{size(100,40);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(100,20);id(400);new text{name=label;pos(8,3);font(宋体,6,12);src('常见问题')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(100,20);id(402);new text{name=label;pos(8,3);font(宋体,6,12);src('关于')}}
  childlist(2,"nItem0|nItem1")}
// The own-status menu under the status text.
class C_SubState CV_Menu{size(80,60);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(80,20);id(2100);new text{name=label;pos(8,3);font(宋体,6,12);src('在线')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(80,20);id(2101);new text{name=label;pos(8,3);font(宋体,6,12);src('忙碌')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(80,20);id(2102);new text{name=label;pos(8,3);font(宋体,6,12);src('离开')}}
  childlist(3,"nItem0|nItem1|nItem2")}
// The tray icon's menu (a right click on the icon): the main window carries out each id.
class C_TaskBarTip CV_Menu{size(110,220);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(110,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('显示/隐藏主窗口')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(110,20);id(2100);new text{name=label;pos(8,3);font(宋体,6,12);src('在线')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(110,20);id(2101);new text{name=label;pos(8,3);font(宋体,6,12);src('忙碌')}}
  new CV_MenuItem{name=nItem3;pos(0,60);size(110,20);id(2102);new text{name=label;pos(8,3);font(宋体,6,12);src('离开')}}
  new CV_MenuItem{name=nItem4;pos(0,80);size(110,20);id(7);new text{name=label;pos(8,3);font(宋体,6,12);src('个人设置')}}
  new CV_MenuItem{name=nItem5;pos(0,100);size(110,20);id(6);new text{name=label;pos(8,3);font(宋体,6,12);src('修改密码')}}
  new CV_MenuItem{name=nItem6;pos(0,120);size(110,20);id(2);new text{name=label;pos(8,3);font(宋体,6,12);src('查询余额')}}
  new CV_MenuItem{name=nItem7;pos(0,140);size(110,20);id(3);new text{name=label;pos(8,3);font(宋体,6,12);src('账户充值')}}
  new CV_MenuItem{name=nItem8;pos(0,160);size(110,20);id(5);new text{name=label;pos(8,3);font(宋体,6,12);src('登录')}}
  new CV_MenuItem{name=nItem9;pos(0,180);size(110,20);id(1);new text{name=label;pos(8,3);font(宋体,6,12);src('帮助')}}
  new CV_MenuItem{name=nItem10;pos(0,200);size(110,20);id(8);new text{name=label;pos(8,3);font(宋体,6,12);src('退出')}}
  childlist(11,"nItem0|nItem1|nItem2|nItem3|nItem4|nItem5|nItem6|nItem7|nItem8|nItem9|nItem10")}

// The net phone's pad (the main window's "nChannel_Phone"): the number, the keys (a press on a key plays
// its tone and adds its digit), call and hang-up, the talk time, the volume slider and the numbers
// dialled before.
class CPadKey item{size(44,24);bgcolor(#e8eef5);border(#8a9bb3);
  new text{name=cKeyText;pos(0,5);size(44,16);font(宋体,8,14);color(#2b4c7e);xcenter(true)}}
class CPhonePad CV_DlgPhone{size(222,248);bgcolor(#ffffff);
  new edit{name=nPhone_PhoneNum;pos(8,6);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,8,14)}
  new CPadKey{name=nPhone_BTN_Clear;pos(162,4);size(52,24);cKeyText.size(52,16);cKeyText.src('清除')}
  new CPadKey{name=nPhone_BTN_1;pos(8,32);cKeyText.src(1)}
  new CPadKey{name=nPhone_BTN_2;pos(56,32);cKeyText.src(2)}
  new CPadKey{name=nPhone_BTN_3;pos(104,32);cKeyText.src(3)}
  new CPadKey{name=nPhone_BTN_4;pos(8,60);cKeyText.src(4)}
  new CPadKey{name=nPhone_BTN_5;pos(56,60);cKeyText.src(5)}
  new CPadKey{name=nPhone_BTN_6;pos(104,60);cKeyText.src(6)}
  new CPadKey{name=nPhone_BTN_7;pos(8,88);cKeyText.src(7)}
  new CPadKey{name=nPhone_BTN_8;pos(56,88);cKeyText.src(8)}
  new CPadKey{name=nPhone_BTN_9;pos(104,88);cKeyText.src(9)}
  new CPadKey{name=nPhone_BTN_*;pos(8,116);cKeyText.src('*')}
  new CPadKey{name=nPhone_BTN_0;pos(56,116);cKeyText.src(0)}
  new CPadKey{name=nPhone_BTN_#;pos(104,116);cKeyText.src('#')}
  new CV_Button{name=nPhone_Call;pos(156,32);size(58,24);Init();Caption(拨打);void OnClick(){parent.StartCall()}}
  new CV_Button{name=nPhone_HangUp;pos(156,60);size(58,24);Init();Caption(挂断);void OnClick(){parent.StopCall()}}
  new CV_Button{name=nPhone_Dialled;pos(156,88);size(58,24);Init();Caption(已拨号码);void OnClick(){parent.OnNumClicked()}}
  new CV_Button{name=nPhone_Balance;pos(156,116);size(58,24);Init();Caption(余额);void OnClick(){parent.QueryBalance()}}
  new text{name=nPhone_TalkTime;pos(8,148);size(110,16);color(#333333);font(宋体,6,12);src('通话时间 00:00:00')}
  new text{name=nPhone_Charge;pos(156,148);size(58,16);color(#1f5fbf);font(宋体,6,12);src('账户充值');
    void OnClick(){parent.ChargeValue()}}
  new text{name=nPhone_VolumeLabel;pos(8,170);size(30,16);color(#2b4c7e);font(宋体,6,12);src('音量')}
  // The volume slider: the knob's grab (5 pixels) stands 48 pixels into the slider element, which starts
  // 43 pixels left of the track; the grab travels 120 pixels.
  new item{name=nPhone_VolumeTrack;pos(40,172);size(132,12);bgcolor(#e8eef5);border(#c5ced9);
    new CV_VolumeCtrl{name=nPhone_Volume;pos(-43,0);size(178,12);SetVolumeBnInitializtion(0,48,0,120);
      new item{name=nPhone_VolumeGrab;pos(48,0);size(5,12);bgcolor(#2b4c7e)}}}
  new item{name=nPhone_NumbersBox;pos(8,192);size(206,52);border(#c5ced9);
    new CV_List{name=nPhone_PhoneNumList;init(CTextRow,cell)}}}

// The short-message panel (the main window's "nChannel_SM"): receivers (typed, or ticked in the
// phonebook picker), the sender's name, the text with its count, send, and the inbox.
class CSmsPanel CV_DlgSM{size(222,248);bgcolor(#ffffff);
  new CLabel{pos(8,8);size(44,18);src('收件人')}
  new edit{name=nSM_ReceiverEd;pos(54,6);size(118,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);
    void OnFocus(){parent.OnFocusReceiver()} void OnLostFocus(){parent.OnLostfocusReceiver()}}
  new CLink{name=nSmPanel_PhoneBook;pos(176,8);size(44,18);src('电话本');void OnClick(){parent.ShowPhoneBook()}}
  new CLabel{pos(8,34);size(44,18);src('署名')}
  new edit{name=nSmPanel_SenderName;pos(54,32);size(100,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12)}
  new CTick{name=nSmPanel_ShowAccount;pos(160,34);void OnClick(){OnCheck();parent.ShowNickName()}}
  new CLabel{pos(178,34);size(40,18);src('号码')}
  new edit{name=nSmPanel_SendContent;pos(8,58);size(206,104);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);autoenter(true);
    void OnKeyUp(){parent.UpdateDivisionSmNum()}}
  new text{name=nSmPanel_SmTip;pos(8,168);size(206,16);color(#5a6a80);font(宋体,6,12)}
  new CV_Button{name=nSmPanel_SendBN;pos(8,192);size(70,22);Init();Caption(发送);void OnClick(){parent.SendSM()}}
  new CV_Button{name=nSmPanel_InboxBN;pos(86,192);size(70,22);Init();Caption(收件箱);void OnClick(){parent.ShowSmChat()}}
  new text{name=nPanelSM_UnreadNum;pos(162,196);size(56,16);color(#c5487a);font(宋体,6,12)}}

// The song greetings panel (the main window's "nChannel_OrderSong"): receivers, a search by name, the
// categories, the songs page by page with "试听" for each, and "送出", which opens the sending dialog.
class CSongTypeDrop CV_ListBox{name=nSongType_ListBox;size(120,100);bgcolor(#ffffff);border(FIXED_LINE);
  new CV_List{name=nSongType_List;init(CTextRow,cell)} combo(nSongType_List,90)}
class CSongPanel CV_PanelOrderSong{size(222,248);bgcolor(#ffffff);
  new edit{name=nSongPanle_ReceiverEd;pos(8,4);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);
    void OnFocus(){parent.OnEditFocusEvent(1,1)} void OnLostFocus(){parent.OnEditFocusEvent(1,0)}}
  new CLink{name=nSongPanel_PhoneBook;pos(164,6);size(50,18);src('电话本');void OnClick(){parent.PhoneBook()}}
  new edit{name=nOrderSong_SearchSong;pos(8,28);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);
    void OnFocus(){parent.OnEditFocusEvent(0,1)} void OnLostFocus(){parent.OnEditFocusEvent(0,0)}}
  new CLink{name=nSongPanel_Search;pos(164,30);size(50,18);src('搜索');void OnClick(){parent.OnSearch()}}
  new CLabel{pos(8,54);size(36,18);src('类别')}
  new CV_ComboBox{name=nSongType_Combo;pos(44,52);size(120,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);list(CSongTypeDrop,100)}
  new item{name=nOrderSong_List;pos(8,78);size(206,130);border(#c5ced9);
    new CV_List{name=nOrderSong_SongList;
      new CScroll{name=nOrderSong_Scroll;pos(196,0);size(10,130);new CScrollArrowItemUp{pos(0,0);size(10,10);bgcolor(#c5ced9)}
        new CScrollArrowItemDown{pos(0,120);size(10,10);bgcolor(#c5ced9)}new CSrollDragItem{pos(0,10);size(10,24);bgcolor(#9fb0c8)}}
      init(CSongRow,cell,0,nOrderSong_Scroll)}}
  new CLink{name=nSongPanel_PageUp;pos(8,216);size(40,18);src('上一页');void OnClick(){parent.OnPageUp()}}
  new CLink{name=nSongPanel_PageDown;pos(56,216);size(40,18);src('下一页');void OnClick(){parent.OnPageDown()}}
  new CV_Button{name=nSongPanel_Send;pos(144,212);size(70,22);Init();Caption(送出);void OnClick(){parent.OnSend()}}}

// The short-message inbox (the client's CV_DlgSmChat).
class CSmRow CV_ListItem{size(396,18);new img{name=t;pos(2,3);size(16,12)}new img{name=r;pos(22,3);size(13,13)}
  new text{name=s;pos(40,2);size(110,16);font(宋体,6,12)}new text{name=c;pos(154,2);size(240,16);font(宋体,6,12)}}
class CDlgSmChat CV_DlgSmChat{title(短信收件箱);border(NOSIZE_CAP);center(true);size(420,340);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('短信收件箱')}}
  new item{name=nSmChat_Box;pos(8,34);size(404,184);border(#c5ced9);
    new CV_ListControl{name=nSmChat_ListCtrl;pos(2,2);size(400,180);init(CSmRow,"t|r|s|c");batch(10)}}
  new CLabel{pos(8,224);size(50,18);src('发信人')}
  new text{name=nSmChat_SrcPhoneNum;pos(60,224);size(200,18);color(#333333);font(宋体,6,12)}
  new text{name=nSmChat_MsgCntent;pos(8,244);size(404,56);color(#333333);border(#c5ced9);font(宋体,6,12);autoenter(true)}
  new CV_Button{name=nSmChat_Prev;pos(8,308);size(60,22);Init();Caption(上一页);void OnClick(){parent.PrevPage()}}
  new CV_Button{name=nSmChat_Next;pos(74,308);size(60,22);Init();Caption(下一页);void OnClick(){parent.NextPage()}}
  new CV_Button{name=nSmChat_Reply;pos(140,308);size(60,22);Init();Caption(回复);void OnClick(){parent.Reply()}}
  new CV_Button{name=nSmChat_DelRead;pos(206,308);size(66,22);Init();Caption(删除已读);void OnClick(){parent.DelRead()}}
  new CV_Button{name=nSmChat_DelSel;pos(278,308);size(66,22);Init();Caption(删除选中);void OnClick(){parent.DelSel()}}
  new CV_Button{name=nSmChat_Clear;pos(350,308);size(60,22);Init();Caption(清空);void OnClick(){parent.ClearAll()}}}

// The contact trees' context menus: each item reports its id to the row that opened the menu.
class CAddGroupMenu CV_Menu{size(96,20);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('添加组')}}
  childlist(1,"nItem0")}
class CAddMemberMenu CV_Menu{size(96,60);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('添加成员')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(96,20);id(1);new text{name=label;pos(8,3);font(宋体,6,12);src('删除组')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(96,20);id(2);new text{name=label;pos(8,3);font(宋体,6,12);src('重命名')}}
  childlist(3,"nItem0|nItem1|nItem2")}
class C_FriendMenu CV_Menu{size(96,80);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('发送消息')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(96,20);id(1);new text{name=label;pos(8,3);font(宋体,6,12);src('查看名片')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(96,20);id(2);new text{name=label;pos(8,3);font(宋体,6,12);src('查看资料')}}
  new CV_MenuItem{name=nItem3;pos(0,60);size(96,20);id(3);new text{name=label;pos(8,3);font(宋体,6,12);src('删除好友')}}
  childlist(4,"nItem0|nItem1|nItem2|nItem3")}
class CLinkmanMenu CV_Menu{size(96,40);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('编辑联系人')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(96,20);id(1);new text{name=label;pos(8,3);font(宋体,6,12);src('删除联系人')}}
  childlist(2,"nItem0|nItem1")}
class C_PhoneMenu CV_Menu{size(96,20);bgcolor(#ffffff);border(FIXED_LINE);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('拨打电话')}}
  childlist(1,"nItem0")}

// The chat dialog a friend row opens (the client's CV_DlgChat): title, the friend's name and head, the
// message pane, the hidden history pane and the input; Ctrl+Enter or "发送" sends. The tool row opens
// the font bar, the net phone, short messages, songs, the friend's profile and the whole history.
// What the message pane shows ("friend:text in hex") reaches the debug console only once a test's copy
// adds "ReportPane(1)": chat text stays out of a user's console.
class CFontDrop CV_ListBox{size(140,120);bgcolor(#ffffff);border(FIXED_LINE)}
class CFaceDrop CFontDrop{new CV_List{name=nChat_FontTypeList;init(CTextRow,cell)} combo(nChat_FontTypeList,110)}
class CSizeDrop CFontDrop{size(60,120);new CV_List{name=nChat_FontSizeList;init(CTextRow,cell)} combo(nChat_FontSizeList,110)}
class CDlgChat CV_DlgChat{title(Quillora);border(NOSIZE_CAP);size(420,390);bgcolor(#ffffff);
  void OnPaneText(t){print(t)}
  new item{name=nChat_Band;pos(0,0);size(100%,30);bgcolor(#2b4c7e);
    new text{name=nFrm_Title;pos(10,7);size(380,18);color(#ffffff);font(宋体,6,12)}
    new text{name=nDlg_Close;size(18,18);halign(100,-6);valign(0,6);color(#ffffff);font(宋体,8,16);src('×');
      void OnClick(){parent.parent.close()}}}
  new CV_HeadImg{name=nChat_PeerHeadImg;pos(10,36);size(32,32)}
  new text{name=nDlgChat_FriendName;pos(50,44);size(300,16);color(#2b4c7e);font(宋体,6,12)}
  new mytypeset{name=nChatNoteEdit;pos(10,74);size(400,170);bgcolor(#ffffff);border(#c5ced9)}
  new mytypeset{name=nAllChatNoteEdit;pos(10,74);size(400,170);visible(false)}
  new CV_HeadImg{name=nChat_SelfHeadImg;pos(10,250);size(32,32)}
  new myrichedit{name=nChatInputEdit;pos(50,250);size(360,70);bgcolor(#ffffff);border(#c5ced9)}
  new CLink{name=nChat_Font;pos(10,328);size(30,18);src('字体');void OnClick(){parent.SelectFont()}}
  new CLink{name=nChat_Phone;pos(46,328);size(50,18);src('网络电话');void OnClick(){parent._CallPhoneService()}}
  new CLink{name=nChat_Sms;pos(102,328);size(30,18);src('短信');void OnClick(){parent._CallSmService()}}
  new CLink{name=nChat_Song;pos(138,328);size(30,18);src('点歌');void OnClick(){parent._CallOrderSongService()}}
  new CLink{name=nChat_Info;pos(174,328);size(30,18);src('资料');void OnClick(){parent.ShowDlg_DetailInfo()}}
  new CLink{name=nChat_History;pos(210,328);size(50,18);src('聊天记录');void OnClick(){parent.LoadAllChatLog()}}
  new img{name=nChat_SendMsgBT;pos(350,326);size(60,22);var _vbEnable=0;
    new text{name=nChat_SendText;pos(0,4);size(60,16);color(#ffffff);font(宋体,6,12);xcenter(true);src('发送')}
    void OnClick(){parent.SendSingleMsg()}}
  // The font bar: the face and the size, taken by "应用".
  new item{name=nChatFontBar;pos(10,356);size(400,26);bgcolor(#eef2f7);
    new CV_ComboBox{name=nChat_FontFaceName;pos(4,3);size(140,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);list(CFaceDrop,120)}
    new CV_ComboBox{name=nChat_FontSize;pos(150,3);size(60,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);list(CSizeDrop,120)}
    new CLink{name=nChat_FontApply;pos(220,5);size(40,18);src('应用');void OnClick(){parent.parent.OnFontChange()}}
    new CLink{name=nChat_Bold;pos(266,5);size(20,18);src('粗');void OnClick(){parent.parent.ChangeBold()}}
    new CLink{name=nChat_Italic;pos(292,5);size(20,18);src('斜');void OnClick(){parent.parent.ChangeItalic()}}
    new CLink{name=nChat_Underline;pos(318,5);size(30,18);src('下划');void OnClick(){parent.parent.ChangeUnderLine()}}
    new CLink{name=nChat_Colour;pos(352,5);size(30,18);src('颜色');void OnClick(){parent.parent.ChooseFontColor()}}}}

// The registration dialog the login dialog opens (the client's CV_DlgReg): the agreement, the account
// with its zone ("号段" writes the zone's digits), the checks of "检查" and the proposal of "分配", the
// nickname, the password twice, sex, phone and the head picture ("选择头像" opens the chooser); "注册"
// checks and submits, "取消" closes.
class CDlgReg CV_DlgReg{title(注册新号码);border(NOSIZE_CAP);center(true);size(360,330);bgcolor(#ffffff);
  new text{name=nReg_ProtocolEdit;pos(10,10);size(340,70);color(#333333);border(#c5ced9);font(宋体,6,12);autoenter(true)}
  new text{name=nRegInfo_AccountLabel;pos(10,94);size(56,18);color(#2b4c7e);font(宋体,6,12);src('号码')}
  new edit{name=nRegInfo_Account;pos(70,92);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12)}
  new text{name=nReg_Zone;pos(228,94);size(36,18);color(#1f5fbf);font(宋体,6,12);src('号段');void OnClick(){parent.GetLockedLimitNum()}}
  new text{name=nReg_Check;pos(268,94);size(36,18);color(#1f5fbf);font(宋体,6,12);src('检查');void OnClick(){parent.CheckAccount()}}
  new text{name=nReg_Free;pos(308,94);size(36,18);color(#1f5fbf);font(宋体,6,12);src('分配');void OnClick(){parent.GetFreeAccount()}}
  new text{name=nRegInfo_NickNameLabel;pos(10,124);size(56,18);color(#2b4c7e);font(宋体,6,12);src('昵称')}
  new edit{name=nRegInfo_NickName;pos(70,122);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12)}
  new text{name=nRegInfo_PassWordLabel;pos(10,154);size(56,18);color(#2b4c7e);font(宋体,6,12);src('密码')}
  new edit{name=nRegInfo_PassWord;pos(70,152);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);password(true)}
  new text{name=nRegInfo_AffirmPWLabel;pos(10,184);size(56,18);color(#2b4c7e);font(宋体,6,12);src('确认密码')}
  new edit{name=nRegInfo_AffirmPW;pos(70,182);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);password(true)}
  new text{name=nRegInfo_SexLabel;pos(10,214);size(56,18);color(#2b4c7e);font(宋体,6,12);src('性别')}
  new edit{name=nRegInfo_Sex;pos(70,212);size(60,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);src('保密')}
  new text{name=nRegInfo_PhoneLabel;pos(10,244);size(56,18);color(#2b4c7e);font(宋体,6,12);src('电话')}
  new edit{name=nRegInfo_Phone;pos(70,242);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12)}
  new item{name=nBase_HeadImg;pos(250,130);size(40,40);border(#c5ced9)}
  new text{name=nReg_ChooseHeadImg;pos(242,176);size(60,18);color(#1f5fbf);font(宋体,6,12);src('选择头像');
    void OnClick(){parent.ChooseHeadImg()}}
  new text{name=nReg_Ok;pos(190,290);size(70,24);bgcolor(#2b4c7e);color(#ffffff);font(宋体,6,12);src(' 注册');void OnClick(){parent.OnOk()}}
  new text{name=nReg_Cancel;pos(270,290);size(70,24);bgcolor(#eef2f7);color(#2b4c7e);font(宋体,6,12);src(' 取消');void OnClick(){parent.close()}}}

// The head picture chooser the registration and settings dialogs open under their anchor: the head
// pictures by section; a click chooses one.
class CHeadCell item{size(40,40);new img{name=pic;size(32,32)}}
class ChooseHeadImg CV_ChooseHead{border(NOSIZE_CAP);size(330,220);bgcolor(#ffffff);
  // The scroll bar moves up beside the box it scrolls.
  new item{name=nHead_Box;pos(0,0);size(314,10);
    new CScroll{name=nHead_Scroll;pos(314,0);size(16,220);new CScrollArrowItemUp{pos(0,0);size(16,12);bgcolor(#c5ced9)}
      new CScrollArrowItemDown{pos(0,208);size(16,12);bgcolor(#c5ced9)}new CSrollDragItem{pos(0,12);size(16,24);bgcolor(#9fb0c8)}}}
  init(nHead_Box,nHead_Scroll,CHeadCell,pic,6,0,44,44)}

// The network settings the login dialog opens (the client's CV_DlgNetwork): the proxy type (a click on
// a type), its server, port, user and password; "测试" tries it, "确定" tests and stores it.
class CProxyRow text{size(120,18);color(#333333);font(宋体,6,12)}
class CDlgNetwork CV_DlgNetwork{title(网络设置);border(NOSIZE_CAP);center(true);size(340,290);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('网络设置')}}
  new CLabel{pos(14,40);src('代理类型')}
  new edit{name=nNetConfig_ServerType;pos(94,38);size(140,20);bgcolor(#f0ede9);border(#c5ced9);font(宋体,6,12);readonly(true);src('不使用代理')}
  new item{name=ComboList;pos(240,34);size(96,80);border(#c5ced9);
    new CProxyRow{name=r0;pos(4,2);src('不使用代理');void OnClick(){parent.parent.nNetConfig_ServerType.src('不使用代理');parent.parent.OnServerTypeChange()}}
    new CProxyRow{name=r1;pos(4,22);src('SOCKS5代理');void OnClick(){parent.parent.nNetConfig_ServerType.src('SOCKS5代理');parent.parent.OnServerTypeChange()}}
    new CProxyRow{name=r2;pos(4,42);src('HTTP代理');void OnClick(){parent.parent.nNetConfig_ServerType.src('HTTP代理');parent.parent.OnServerTypeChange()}}
    new CProxyRow{name=r3;pos(4,62);src('使用浏览器设置');void OnClick(){parent.parent.nNetConfig_ServerType.src('使用浏览器设置');parent.parent.OnServerTypeChange()}}}
  new CLabel{pos(14,124);src('服务器地址')}
  new CField{name=nServerAdress;pos(94,122);size(150,20)}
  new CLabel{pos(14,150);src('端口')}
  new CField{name=nServerPort;pos(94,148);size(80,20)}
  new CLabel{pos(14,176);src('用户名')}
  new CField{name=nUserName;pos(94,174);size(150,20)}
  new CLabel{pos(14,202);src('密码')}
  new CField{name=nUserPasswd;pos(94,200);size(150,20);password(true)}
  new CV_Button{name=nNC_TextBN;pos(20,250);size(80,22);Init();Caption(测试);void OnClick(){parent.OnText(0)}}
  new CV_Button{name=nNC_Ok;pos(140,250);size(80,22);Init();Caption(确定);void OnClick(){parent.OnOk()}}
  new CV_Button{name=nNC_Cancel;pos(240,250);size(80,22);Init();Caption(取消);void OnClick(){parent.close()}}}

// The soft keyboard the login dialog opens beside it: 47 keys in a shuffled order (the client labels
// them), shift, space and backspace; a click types into the password field.
class CSoftKey item{size(22,22);bgcolor(#e8eef5);border(#8a9bb3)}
class CKeyLabel text{pos(0,4);size(22,16);color(#2b4c7e);font(宋体,6,12);xcenter(true)}
class CDlgSoftKeyboard CV_DlgSoftKeyboard{title(软键盘);border(NOSIZE_CAP);size(300,164);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('软键盘')}}
  new CSoftKey{pos(6,32);new CKeyLabel{name=nKey0}} new CSoftKey{pos(30,32);new CKeyLabel{name=nKey1}}
  new CSoftKey{pos(54,32);new CKeyLabel{name=nKey2}} new CSoftKey{pos(78,32);new CKeyLabel{name=nKey3}}
  new CSoftKey{pos(102,32);new CKeyLabel{name=nKey4}} new CSoftKey{pos(126,32);new CKeyLabel{name=nKey5}}
  new CSoftKey{pos(150,32);new CKeyLabel{name=nKey6}} new CSoftKey{pos(174,32);new CKeyLabel{name=nKey7}}
  new CSoftKey{pos(198,32);new CKeyLabel{name=nKey8}} new CSoftKey{pos(222,32);new CKeyLabel{name=nKey9}}
  new CSoftKey{pos(246,32);new CKeyLabel{name=nKey10}} new CSoftKey{pos(270,32);new CKeyLabel{name=nKey11}}
  new CSoftKey{pos(6,56);new CKeyLabel{name=nKey12}} new CSoftKey{pos(30,56);new CKeyLabel{name=nKey13}}
  new CSoftKey{pos(54,56);new CKeyLabel{name=nKey14}} new CSoftKey{pos(78,56);new CKeyLabel{name=nKey15}}
  new CSoftKey{pos(102,56);new CKeyLabel{name=nKey16}} new CSoftKey{pos(126,56);new CKeyLabel{name=nKey17}}
  new CSoftKey{pos(150,56);new CKeyLabel{name=nKey18}} new CSoftKey{pos(174,56);new CKeyLabel{name=nKey19}}
  new CSoftKey{pos(198,56);new CKeyLabel{name=nKey20}} new CSoftKey{pos(222,56);new CKeyLabel{name=nKey21}}
  new CSoftKey{pos(246,56);new CKeyLabel{name=nKey22}} new CSoftKey{pos(270,56);new CKeyLabel{name=nKey23}}
  new CSoftKey{pos(6,80);new CKeyLabel{name=nKey24}} new CSoftKey{pos(30,80);new CKeyLabel{name=nKey25}}
  new CSoftKey{pos(54,80);new CKeyLabel{name=nKey26}} new CSoftKey{pos(78,80);new CKeyLabel{name=nKey27}}
  new CSoftKey{pos(102,80);new CKeyLabel{name=nKey28}} new CSoftKey{pos(126,80);new CKeyLabel{name=nKey29}}
  new CSoftKey{pos(150,80);new CKeyLabel{name=nKey30}} new CSoftKey{pos(174,80);new CKeyLabel{name=nKey31}}
  new CSoftKey{pos(198,80);new CKeyLabel{name=nKey32}} new CSoftKey{pos(222,80);new CKeyLabel{name=nKey33}}
  new CSoftKey{pos(246,80);new CKeyLabel{name=nKey34}} new CSoftKey{pos(270,80);new CKeyLabel{name=nKey35}}
  new CSoftKey{pos(6,104);new CKeyLabel{name=nKey36}} new CSoftKey{pos(30,104);new CKeyLabel{name=nKey37}}
  new CSoftKey{pos(54,104);new CKeyLabel{name=nKey38}} new CSoftKey{pos(78,104);new CKeyLabel{name=nKey39}}
  new CSoftKey{pos(102,104);new CKeyLabel{name=nKey40}} new CSoftKey{pos(126,104);new CKeyLabel{name=nKey41}}
  new CSoftKey{pos(150,104);new CKeyLabel{name=nKey42}} new CSoftKey{pos(174,104);new CKeyLabel{name=nKey43}}
  new CSoftKey{pos(198,104);new CKeyLabel{name=nKey44}} new CSoftKey{pos(222,104);new CKeyLabel{name=nKey45}}
  new CSoftKey{pos(246,104);new CKeyLabel{name=nKey46}}
  new CSoftKey{name=nKeyShift;pos(6,134);size(60,22);new CKeyLabel{size(60,16);src('Shift')}}
  new CSoftKey{name=nKeySpace;pos(72,134);size(140,22);new CKeyLabel{size(140,16);src('空格')}}
  new CSoftKey{name=nKeyBackSpace;pos(218,134);size(76,22);new CKeyLabel{size(76,16);src('退格')}}}

// The settings dialog (the client's CV_DlgConfig, "综合配置"): the navigation on the left (two drawers,
// "个人设置" and "系统设置", each with the links of its pages), the page on the right. A link reports the
// page it opens (the page being left is checked first and its message shown); "确定" stores every
// page and closes, "应用" stores, "取消" closes.
class CConfigDrawer CV_Drawer{size(110,22);bgcolor(#dfe6ef);border(#c5ced9);
  new img{name=DrawerLeft;pos(6,5);size(12,12)}
  new text{name=title;pos(24,4);size(84,16);color(#2b4c7e);font(宋体,6,12)}}
class CConfigLink text{size(90,18);color(#1f5fbf);font(宋体,6,12)}
class CDlgConfig CV_DlgConfig{name=nDlgConfig;title(综合配置);border(NOSIZE_CAP);center(true);size(460,400);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('综合配置')}}
  new item{name=nConfig_CM;visible(false);var _bOnChangeSub=1}
  new CV_ColligateDrawer{name=nConfig_Nav;pos(0,32);size(110,328);classname(CConfigDrawer);tname(title);space(10,4);
    new item{name=nConfig_NavPersonal;size(100,44);
      new CConfigLink{name=nConfig_LinkBase;pos(0,2);src('基本资料');
        void OnClick(){parent.parent.parent.SelectSubDlg(_Personal_BaseInfo);parent.parent.parent.OnChangeSubDlg();
          parent.parent.parent.nConfig_PageBase.visible(true);parent.parent.parent.nConfig_PageDetail.visible(false);
          parent.parent.parent.nConfig_PageNormal.visible(false);parent.parent.parent.nConfig_PageNetwork.visible(false)}}
      new CConfigLink{name=nConfig_LinkDetail;pos(0,22);src('详细资料');
        void OnClick(){parent.parent.parent.SelectSubDlg(_Personal_DetailInfo);parent.parent.parent.OnChangeSubDlg();
          parent.parent.parent.nConfig_PageBase.visible(false);parent.parent.parent.nConfig_PageDetail.visible(true);
          parent.parent.parent.nConfig_PageNormal.visible(false);parent.parent.parent.nConfig_PageNetwork.visible(false)}}}
    new item{name=nConfig_NavSystem;size(100,44);
      new CConfigLink{name=nConfig_LinkNormal;pos(0,2);src('常规设置');
        void OnClick(){parent.parent.parent.SelectSubDlg(_System_Normal);parent.parent.parent.OnChangeSubDlg();
          parent.parent.parent.nConfig_PageBase.visible(false);parent.parent.parent.nConfig_PageDetail.visible(false);
          parent.parent.parent.nConfig_PageNormal.visible(true);parent.parent.parent.nConfig_PageNetwork.visible(false)}}
      new CConfigLink{name=nConfig_LinkNetwork;pos(0,22);src('网络设置');
        void OnClick(){parent.parent.parent.SelectSubDlg(_System_Network);parent.parent.parent.OnChangeSubDlg();
          parent.parent.parent.nConfig_PageBase.visible(false);parent.parent.parent.nConfig_PageDetail.visible(false);
          parent.parent.parent.nConfig_PageNormal.visible(false);parent.parent.parent.nConfig_PageNetwork.visible(true)}}}
    add(个人设置,nConfig_NavPersonal,44);add(系统设置,nConfig_NavSystem,44);front()}
  new item{name=nConfig_PageBase;pos(116,36);size(336,320);
    new CLabel{pos(0,8);size(60,18);src('昵称')} new CField{name=nBase_EditNikeName;pos(64,6);size(140,20)}
    new CLabel{pos(0,34);size(60,18);src('性别')} new CField{name=nBase_Sex;pos(64,32);size(60,20)}
    new CLabel{pos(0,60);size(60,18);src('注册电话')} new CField{name=nBase_EditRegPhone;pos(64,58);size(140,20)}
    new CLabel{pos(0,86);size(60,18);src('电子邮件')} new CField{name=nBase_EditEmail;pos(64,84);size(200,20)}
    new CLabel{pos(0,112);size(60,18);src('血型')} new CField{name=nBase_Blood;pos(64,110);size(60,20)}
    new CLabel{pos(134,112);size(36,18);src('星座')} new CField{name=nBase_Constellat;pos(172,110);size(80,20)}
    new CLabel{pos(0,138);size(60,18);src('生肖')} new CField{name=nBase_Part;pos(64,136);size(60,20)}
    new img{name=nBase_HeadImg;pos(280,6);size(40,40)}
    new CLink{name=nBase_ChooseHeadImg;pos(272,52);size(60,18);src('更换头像');void OnClick(){parent.parent.UpdateHeadImg()}}}
  new item{name=nConfig_PageDetail;pos(116,36);size(336,320);visible(false);
    new CLabel{pos(0,8);size(60,18);src('年龄')} new CField{name=nDetailInfo_Age;pos(64,6);size(60,20)}
    new CLabel{pos(0,34);size(60,18);src('真实姓名')} new CField{name=nDetailInfo_RealName;pos(64,32);size(140,20)}
    new CLabel{pos(0,60);size(60,18);src('职业')} new CField{name=nDetailInfo_Work;pos(64,58);size(140,20)}
    new CLabel{pos(0,86);size(60,18);src('爱好')} new CField{name=nDetailInfo_Like;pos(64,84);size(260,20)}
    new CLabel{pos(0,112);size(60,18);src('省份')} new CField{name=nDetailInfo_Province;pos(64,110);size(90,20)}
    new CLabel{pos(164,112);size(36,18);src('城市')} new CField{name=nDetailInfo_City;pos(200,110);size(124,20)}
    new CLabel{pos(0,138);size(60,18);src('邮政编码')} new CField{name=nDetailInfo_PostalCode;pos(64,136);size(90,20)}
    new CLabel{pos(0,164);size(60,18);src('自我介绍')} new CField{name=nDetailInfo_SelfDescribe;pos(64,162);size(260,70);autoenter(true)}}
  new item{name=nConfig_PageNormal;pos(116,36);size(336,320);visible(false);
    new CTick{name=nNormal_AutoRun;pos(0,8)} new CLabel{pos(22,8);size(200,18);src('开机时自动运行')}
    new CTick{name=nNormal_AutoLogin;pos(0,32)} new CLabel{pos(22,32);size(200,18);src('启动后自动登录')}
    new CTick{name=nNormal_TopMost;pos(0,56)} new CLabel{pos(22,56);size(200,18);src('主窗口总在最前')}
    new CTick{name=nNormal_BlockOnlineTip;pos(0,80)} new CLabel{pos(22,80);size(200,18);src('不显示好友上线提示')}
    new CTick{name=nNormal_SlientMode;pos(0,104)} new CLabel{pos(22,104);size(200,18);src('静音模式')}
    new CTick{name=nNormal_SaveChatRec;pos(0,128)} new CLabel{pos(22,128);size(200,18);src('保存聊天记录')}
    new CTick{name=nNormal_DialTip;pos(0,152)} new CLabel{pos(22,152);size(200,18);src('拨打网络电话前提示')}}
  new item{name=nConfig_PageNetwork;pos(116,36);size(336,320);visible(false);
    new CLabel{pos(0,8);size(60,18);src('代理类型')}
    new edit{name=nServerTypeEdit;pos(64,6);size(130,20);bgcolor(#f0ede9);border(#c5ced9);font(宋体,6,12);readonly(true)}
    new item{name=NW_ServerTypeList;pos(204,4);size(120,84);border(#c5ced9);
      new CProxyRow{name=t0;pos(4,2);src('不使用代理');void OnClick(){parent.parent.nServerTypeEdit.src('不使用代理');parent.parent.parent.OnServerTypeChange()}}
      new CProxyRow{name=t1;pos(4,22);src('SOCKS5代理');void OnClick(){parent.parent.nServerTypeEdit.src('SOCKS5代理');parent.parent.parent.OnServerTypeChange()}}
      new CProxyRow{name=t2;pos(4,42);src('HTTP代理');void OnClick(){parent.parent.nServerTypeEdit.src('HTTP代理');parent.parent.parent.OnServerTypeChange()}}
      new CProxyRow{name=t3;pos(4,62);src('使用浏览器设置');void OnClick(){parent.parent.nServerTypeEdit.src('使用浏览器设置');parent.parent.parent.OnServerTypeChange()}}}
    new CLabel{pos(0,100);size(60,18);src('服务器地址')} new CField{name=nServerAdress;pos(64,98);size(140,20)}
    new CLabel{pos(214,100);size(30,18);src('端口')} new CField{name=nServerPort;pos(248,98);size(76,20)}
    new CLabel{pos(0,126);size(60,18);src('用户名')} new CField{name=nUserName;pos(64,124);size(140,20)}
    new CLabel{pos(0,152);size(60,18);src('密码')} new CField{name=nUserPassword;pos(64,150);size(140,20);password(true)}
    new CV_Button{name=nCNW_TextBN;pos(254,148);size(70,22);Init();Caption(测试);void OnClick(){parent.parent.OnText(0)}}}
  new CV_Button{name=nCon_Ok;pos(200,368);size(70,22);Init();Caption(确定);void OnClick(){parent.OnOk()}}
  new CV_Button{name=nCon_App;pos(282,368);size(70,22);Init();Caption(应用);void OnClick(){parent.OnApply()}}
  new CV_Button{name=nCon_Cancel;pos(364,368);size(70,22);Init();Caption(取消);void OnClick(){parent.close()}}}

// Friend search (the client's CV_DlgSearch): who is online, by number or nickname ("精确查找"), or by
// place, sex and age ("条件查找"); online users only or everyone, as ticked. "查找" shows the results.
class CDlgSearch CV_DlgSearch{title(查找好友);border(NOSIZE_CAP);center(true);size(360,290);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('查找好友')}}
  new CLink{name=nSearch_TabOnline;pos(14,36);size(80,18);src('看谁在线');
    void OnClick(){parent.SelectTab(0);parent.SetSearchMode(0)}}
  new CLink{name=nSearch_TabBase;pos(110,36);size(80,18);src('精确查找');
    void OnClick(){parent.SelectTab(0);parent.SetSearchMode(1)}}
  new CLink{name=nSearch_TabAdvance;pos(206,36);size(80,18);src('条件查找');
    void OnClick(){parent.SelectTab(1)}}
  new item{name=nSearch_Line;pos(10,56);size(340,1);bgcolor(#c5ced9)}
  new CLabel{pos(14,68);src('号码')} new CField{name=nSearchBase_ParleeNum;pos(94,66)}
  new CLabel{pos(14,94);src('昵称')} new CField{name=nSearchBase_NickName;pos(94,92)}
  new item{name=nSearch_Line2;pos(10,122);size(340,1);bgcolor(#c5ced9)}
  new CLabel{pos(14,132);src('省份')} new CField{name=nFindAdvance_Province;pos(94,130);size(90,20)}
  new CLabel{pos(194,132);size(40,18);src('城市')} new CField{name=nFindAdvance_City;pos(236,130);size(110,20)}
  new CLabel{pos(14,158);src('性别')} new CField{name=nFindAdvance_Gender;pos(94,156);size(90,20)}
  new CLabel{pos(194,158);size(40,18);src('年龄')} new CField{name=nFindAdvance_AgeRange;pos(236,156);size(110,20)}
  new CTick{name=nSearch_Online;pos(14,192);SetCheck(1);
    void OnClick(){SetCheck(1);parent.nSearch_Everyone.SetCheck(0);parent.SetSearchOnline(1)}}
  new CLabel{pos(36,192);size(110,18);src('只查找在线用户')}
  new CTick{name=nSearch_Everyone;pos(170,192);
    void OnClick(){SetCheck(1);parent.nSearch_Online.SetCheck(0);parent.SetSearchOnline(0)}}
  new CLabel{pos(192,192);size(110,18);src('查找全部用户')}
  new CV_Button{name=nSearch_Go;pos(170,250);size(80,22);Init();Caption(查找);void OnClick(){parent.SearchPeer()}}
  new CV_Button{name=nSearch_Cancel;pos(262,250);size(80,22);Init();Caption(关闭);void OnClick(){parent.close()}}}

// The search results (the client's CV_DlgSearchResult): a page of users; "查看资料" shows the selected
// one's profile, "加为好友" asks to add them.
class CResultRow CV_ListItem{size(420,34);new CV_HeadImg{name=c0;pos(2,1);size(32,32)}
  new text{name=c1;pos(44,9);size(100,16);font(宋体,6,12)}new text{name=c2;pos(150,9);size(140,16);font(宋体,6,12)}
  new text{name=c3;pos(300,9);size(110,16);font(宋体,6,12)}}
class CDlgSearchResult CV_DlgSearchResult{title(查找结果);border(NOSIZE_CAP);center(true);size(440,340);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('查找结果')}}
  new text{name=nSearchResultTitle;pos(10,34);size(420,18);color(#2b4c7e);font(宋体,6,12)}
  new item{name=nSearchResult_Box;pos(10,54);size(420,240);border(#c5ced9);
    new CV_ListControl{name=nSearchResult_ListCtrl;pos(0,0);size(420,240);init(CResultRow,"c0|c1|c2|c3");batch(7)}}
  new CV_Button{name=nSearchResult_Back;pos(10,304);size(60,22);Init();Caption(上一步);void OnClick(){parent.PrevStep()}}
  new CV_Button{name=nSearchResult_Prev;pos(76,304);size(60,22);Init();Caption(上一页);void OnClick(){parent.PrevPage()}}
  new CV_Button{name=nSearchResult_Next;pos(142,304);size(60,22);Init();Caption(下一页);void OnClick(){parent.NextPage()}}
  new CV_Button{name=nSearchResult_Detail;pos(228,304);size(70,22);Init();Caption(查看资料);void OnClick(){parent.GetPeerDetailInfo()}}
  new CV_Button{name=nSearchResult_Apply;pos(306,304);size(70,22);Init();Caption(加为好友);void OnClick(){parent.ApplyFriend()}}
  new CV_Button{name=nSearchResult_Close;pos(382,304);size(50,22);Init();Caption(关闭);void OnClick(){parent.close()}}}

// Asking a user to become a friend (the client's CV_DlgApplyFriend), from the search results.
class CDlgApplyFriend CV_DlgApplyFriend{title(添加好友);border(NOSIZE_CAP);center(true);size(320,240);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('添加好友')}}
  new CLabel{pos(14,40);src('号码')} new CValue{name=nAddFriend_Account;pos(94,40)}
  new CLabel{pos(14,62);src('昵称')} new CValue{name=nAddFriend_NikeName;pos(94,62)}
  new CLabel{pos(14,84);src('性别')} new CValue{name=nAddFriend_Sex;pos(94,84)}
  new CLabel{pos(14,108);src('验证信息')}
  new CField{name=nAddFriend_ApplyInfo;pos(14,128);size(290,60);autoenter(true)}
  new CV_Button{name=nAddFriend_Send;pos(130,202);size(80,22);Init();Caption(发送);void OnClick(){parent.OnApplyFriend()}}
  new CV_Button{name=nAddFriend_Cancel;pos(222,202);size(80,22);Init();Caption(取消);void OnClick(){parent.close()}}}

// A friend request that arrived (the client's CV_DlgAcceptFriend): who asks and why; agree, refuse or
// look at the profile.
class CDlgAcceptFriend CV_DlgAcceptFriend{title(好友请求);border(NOSIZE_CAP);center(true);size(320,250);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('好友请求')}}
  new CV_HeadImg{name=nAddFriend_HeadImg;pos(14,38);size(32,32)}
  new CLabel{pos(60,38);size(40,18);src('号码')} new CValue{name=nAddFriend_Account;pos(104,38)}
  new CLabel{pos(60,60);size(40,18);src('昵称')} new CValue{name=nAddFriend_Nickname;pos(104,60)}
  new CLabel{pos(60,82);size(40,18);src('性别')} new CValue{name=nAddFriend_Sex;pos(104,82)}
  new CLabel{pos(60,104);size(40,18);src('电话')} new CValue{name=nAddFriend_Phone;pos(104,104)}
  new text{name=nAddFriend_ApplyInfo;pos(14,130);size(290,64);color(#333333);border(#c5ced9);font(宋体,6,12);autoenter(true)}
  new CV_Button{name=nAddFriend_Detail;pos(14,210);size(80,22);Init();Caption(查看资料);void OnClick(){parent.DetailInfo()}}
  new CV_Button{name=nAddFriend_Agree;pos(130,210);size(80,22);Init();Caption(同意);void OnClick(){parent.AgreeApply()}}
  new CV_Button{name=nAddFriend_Refuse;pos(222,210);size(80,22);Init();Caption(拒绝);void OnClick(){parent.RefuseApply()}}}

// A friend's profile (the client's CV_DlgPeerInfo).
class CDlgPeerInfo CV_DlgPeerInfo{title(好友资料);border(NOSIZE_CAP);center(true);size(420,330);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('好友资料')}}
  new CV_HeadImg{name=nPeerInfo_HeadImg;pos(14,38);size(32,32)}
  new CLabel{pos(60,38);size(50,18);src('号码')} new CValue{name=nPeerInfo_Account;pos(112,38);size(100,18)}
  new CLabel{pos(220,38);size(50,18);src('昵称')} new CValue{name=nPeerInfo_Nickname;pos(272,38);size(140,18)}
  new CLabel{pos(60,60);size(50,18);src('性别')} new CValue{name=nPeerInfo_Sex;pos(112,60);size(100,18)}
  new CLabel{pos(220,60);size(50,18);src('电话')} new CValue{name=nPeerInfo_Phone;pos(272,60);size(140,18)}
  new CLabel{pos(14,88);size(50,18);src('电子邮件')} new CValue{name=nPeerInfo_Email;pos(72,88);size(340,18)}
  new CLabel{pos(14,110);size(50,18);src('生肖')} new CValue{name=nPeerInfo_Genus;pos(72,110);size(60,18)}
  new CLabel{pos(140,110);size(40,18);src('星座')} new CValue{name=nPeerInfo_Constellation;pos(182,110);size(70,18)}
  new CLabel{pos(260,110);size(40,18);src('血型')} new CValue{name=nPeerInfo_BloodType;pos(302,110);size(100,18)}
  new CLabel{pos(14,132);size(50,18);src('年龄')} new CValue{name=nPeerInfo_Age;pos(72,132);size(60,18)}
  new CLabel{pos(140,132);size(40,18);src('姓名')} new CValue{name=nPeerInfo_Name;pos(182,132);size(230,18)}
  new CLabel{pos(14,154);size(50,18);src('职业')} new CValue{name=nPeerInfo_Business;pos(72,154);size(340,18)}
  new CLabel{pos(14,176);size(50,18);src('爱好')} new CValue{name=nPeerInfo_Like;pos(72,176);size(340,18)}
  new CLabel{pos(14,198);size(50,18);src('省份')} new CValue{name=nPeerInfo_Province;pos(72,198);size(60,18)}
  new CLabel{pos(140,198);size(40,18);src('城市')} new CValue{name=nPeerInfo_City;pos(182,198);size(70,18)}
  new CLabel{pos(260,198);size(40,18);src('邮编')} new CValue{name=nPeerInfo_PostalCode;pos(302,198);size(100,18)}
  new CLabel{pos(14,220);size(60,18);src('自我介绍')}
  new text{name=nPeerInfo_SelfDescribe;pos(14,240);size(392,46);color(#333333);border(#c5ced9);font(宋体,6,12);autoenter(true)}
  new CV_Button{name=nPeerInfo_Refresh;pos(236,296);size(80,22);Init();Caption(更新资料);void OnClick(){parent.QueryPeerInfo()}}
  new CV_Button{name=nPeerInfo_Close;pos(326,296);size(80,22);Init();Caption(关闭);void OnClick(){parent.close()}}}

// A friend's card beside the main window (the client's CV_DlgPeerCard): a click on "聊天" or "打电话"
// goes to that channel.
class CDlgPeerCard CV_DlgPeerCard{title(名片);border(NOSIZE_CAP);size(200,190);bgcolor(#ffffff);
  new CDlgBand{new CCaption{size(150,18);src('名片')}}
  new CV_HeadImg{name=nPeerCard_ImgHead;pos(10,36);size(32,32)}
  new text{name=nCard_ParleeNum;pos(52,36);size(140,16);color(#2b4c7e);font(宋体,6,12)}
  new text{name=nCard_Nickname;pos(52,56);size(140,16);color(#333333);font(宋体,6,12)}
  new CLabel{pos(10,82);size(40,18);src('性别')} new text{name=nCard_Sex;pos(52,82);size(140,16);color(#333333);font(宋体,6,12)}
  new CLabel{pos(10,104);size(40,18);src('电话')} new text{name=nCard_RegPhone;pos(52,104);size(140,16);color(#333333);font(宋体,6,12)}
  new CV_Button{name=nCard_GO_Chat;pos(14,150);size(80,24);Init();Caption(聊天)}
  new CV_Button{name=nCard_GO_Phone;pos(106,150);size(80,24);Init();Caption(打电话)}}

// The phonebook's entry editor (the client's CV_DlgAddPhone): the name and up to three numbers.
class CDlgAddPhone CV_DlgAddPhone{title(联系人);border(NOSIZE_CAP);center(true);size(300,220);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('联系人')}}
  new CLabel{pos(14,42);src('姓名')} new CField{name=nAddPhone_Name;pos(94,40);size(180,20)}
  new CLabel{pos(14,70);src('手机')} new CField{name=nAddPhone_Mobile;pos(94,68);size(180,20)}
  new CLabel{pos(14,98);src('固定电话')} new CField{name=nAddPhone_Phone;pos(94,96);size(180,20)}
  new CLabel{pos(14,126);src('小灵通')} new CField{name=nAddPhone_LingTong;pos(94,124);size(180,20)}
  new CV_Button{name=nAddPhone_Ok;pos(110,178);size(80,22);Init();Caption(确定);void OnClick(){parent.OnOk()}}
  new CV_Button{name=nAddPhone_Cancel;pos(202,178);size(80,22);Init();Caption(取消);void OnClick(){parent.OnCancel()}}}

// The phonebook picker (the client's CV_DlgPhoneBook): tick numbers, "确定" hands them to the short
// message or song panel that opened it.
class CDlgPhoneBook CV_DlgPhoneBook{title(电话本);border(NOSIZE_CAP);center(true);size(260,390);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('电话本')}}
  new text{name=nDlgPB_Title;pos(10,34);size(240,16);color(#2b4c7e);font(宋体,6,12);src('请选择接收人')}
  new item{name=nDlgPB_Box;pos(10,54);size(240,290);border(#c5ced9);
    new CV_TreeContainer{name=nDlgPB_TC_PhoneBook;pos(1,1);size(238,288);SetScrollVClassName(CTreeScroll)}}
  new CV_Button{name=nDlgPB_All;pos(10,354);size(60,22);Init();Caption(全选);void OnClick(){parent.SelectAll()}}
  new CV_Button{name=nDlgPB_Ok;pos(110,354);size(64,22);Init();Caption(确定);void OnClick(){parent.OnOk()}}
  new CV_Button{name=nDlgPB_Cancel;pos(184,354);size(64,22);Init();Caption(取消);void OnClick(){parent.OnCancel()}}}

// The account dialogs: password, top-up, balance, and the tip before a net-phone call.
class CDlgChangePasswd CV_DlgChangePasswd{title(修改密码);border(NOSIZE_CAP);center(true);size(300,220);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('修改密码')}}
  new CLabel{pos(14,42);src('号码')} new CValue{name=nAccount;pos(104,42)}
  new CLabel{pos(14,70);src('当前密码')} new CField{name=nCurPasswd;pos(104,68);size(170,20);password(true)}
  new CLabel{pos(14,98);src('新密码')} new CField{name=nNewPasswd1;pos(104,96);size(170,20);password(true)}
  new CLabel{pos(14,126);src('确认新密码')} new CField{name=nNewPasswd2;pos(104,124);size(170,20);password(true)}
  new CV_Button{name=nPasswd_Ok;pos(110,178);size(80,22);Init();Caption(确定);void OnClick(){parent.OnOk()}}
  new CV_Button{name=nPasswd_Cancel;pos(202,178);size(80,22);Init();Caption(取消);void OnClick(){parent.close()}}}
class CDlgChargeValue CV_DlgChargeValue{title(账户充值);border(NOSIZE_CAP);center(true);size(320,200);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('账户充值')}}
  new CLabel{pos(14,44);src('卡号')} new CField{name=nDlgChargeValue_CardNum;pos(94,42);size(200,20)}
  new CLabel{pos(14,72);src('密码')} new CField{name=nDlgChargeValue_CardPasswd;pos(94,70);size(200,20);password(true)}
  new CLink{name=nCharge_Buy;pos(94,100);size(70,18);src('购买充值卡');void OnClick(){parent.BuyCard()}}
  new CLink{name=nCharge_Tariff;pos(180,100);size(70,18);src('资费标准');void OnClick(){parent.ZiFei()}}
  new CV_Button{name=nCharge_Ok;pos(130,160);size(80,22);Init();Caption(充值);void OnClick(){parent.OnOk()}}
  new CV_Button{name=nCharge_Cancel;pos(222,160);size(80,22);Init();Caption(取消);void OnClick(){parent.close()}}}
class CDlgBalance CV_DlgBalance{title(余额查询);border(NOSIZE_CAP);center(true);size(280,160);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('余额查询')}}
  new CLabel{pos(14,44);src('号码')} new CValue{name=nBalance_ParleeNum;pos(94,44)}
  new CLabel{pos(14,72);src('余额')} new CValue{name=nBalance_Balance;pos(94,72)}
  new CV_Button{name=nBalance_Ok;pos(100,120);size(80,22);Init();Caption(确定);void OnClick(){parent.close()}}}
class CDlgDialTip CV_DlgDialTip{title(网络电话);border(NOSIZE_CAP);center(true);size(300,170);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('网络电话')}}
  new text{name=nDialTip_Text;pos(14,40);size(272,50);color(#333333);font(宋体,6,12);autoenter(true);
    src('网络电话按通话时间从您的账户扣费。确定要拨打吗？')}
  new CTick{name=nShowDialTip_Msg;pos(14,98)}
  new CLabel{pos(36,98);size(200,18);src('以后不再提示')}
  new CV_Button{name=nDialTip_Ok;pos(110,130);size(80,22);Init();Caption(拨打);void OnClick(){parent.OnOk()}}
  new CV_Button{name=nDialTip_Cancel;pos(202,130);size(80,22);Init();Caption(取消);void OnClick(){parent.close()}}}

// The song sending dialog the song panel opens (the client's CV_DlgOrderSong): the song, receivers, the
// sender, a category and a sentence, the voice; "送出" sends.
class CSendTypeDrop CV_ListBox{name=nSendSong_TypeCombo;size(140,100);bgcolor(#ffffff);border(FIXED_LINE);
  new CV_List{name=nSendSong_TypeList;init(CTextRow,cell)} combo(nSendSong_TypeList,90)}
class V_DlgOrderSong CV_DlgOrderSong{name=nSendSongWnd;title(发送歌曲);border(NOSIZE_CAP);center(true);size(360,340);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('发送歌曲')}}
  new CLabel{pos(14,40);src('歌曲')} new CValue{name=nSendSong_SongName;pos(94,40);size(250,18)}
  new CLabel{pos(14,66);src('接收人')} new CField{name=nSendSong_ReceiverEd;pos(94,64);size(250,20)}
  new CLabel{pos(14,94);src('署名')} new CField{name=nSendSong_Sender;pos(94,92);size(150,20)}
  new CLabel{pos(14,122);src('祝福类别')}
  new CV_ComboBox{name=nSendSong_Type;pos(94,120);size(150,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);list(CSendTypeDrop,100)}
  new CLabel{pos(14,150);src('祝福语')}
  new item{name=nSendSong_SentenceBox;pos(94,148);size(250,100);border(#c5ced9);
    new CV_List{name=nSendSong_SentenceList;init(CTextRow,cell)}}
  new CLabel{pos(14,258);src('声音')}
  new item{name=nSendSong_SexBox;pos(94,256);size(100,40);border(#c5ced9);
    new CV_List{name=nSendSong_SexList;init(CTextRow,cell);single(男);single(女)}}
  new CV_Button{name=nSendSong_BN;pos(170,304);size(80,22);Init();Caption(送出);void OnClick(){parent.Sendcs()}}
  new CV_Button{name=nSendSong_Cancel;pos(262,304);size(80,22);Init();Caption(取消);void OnClick(){parent.close()}}}
// Shown over the song list while the server answers.
class V_Loading text{pos(60,50);size(90,18);bgcolor(#ffffff);color(#5a6a80);font(宋体,6,12);src('正在加载...')}

// The pages the client opens: a song's audition, the system bulletin (sized by the client), the
// account page ("nWeb") and the about box.
class CDlgAudition window{title(试听);border(NOSIZE_CAP);center(true);size(400,330);bgcolor(#ffffff);
  new item{name=nAudition_Band;pos(0,0);size(100%,28);bgcolor(#2b4c7e);
    new CCaption{src('试听')}
    new text{name=nDlg_Close;size(18,18);halign(100,-6);valign(0,5);color(#ffffff);font(宋体,8,16);src('×');
      void OnClick(){parent.parent.parent.DetachDlg_Audition();parent.parent.close()}}}
  new CV_MyWeb{name=nAudition_Web;pos(0,28);size(400,302)}}
class CDlgSysBulletin window{name=nSysBulletinWnd;title(系统公告);border(NOSIZE_CAP);center(true);size(406,329);bgcolor(#ffffff);
  new item{name=nBulletin_Band;pos(0,0);size(100%,29);bgcolor(#2b4c7e);
    new CCaption{src('系统公告')}
    new text{name=nDlg_Close;size(18,18);halign(100,-6);valign(0,5);color(#ffffff);font(宋体,8,16);src('×');
      void OnClick(){parent.parent.close()}}}
  new CV_MyWeb{name=nSysBulletin_Web;pos(3,29);size(400,300);visible(false)}}
class CWebWindow window{title(消费记录);border(NOSIZE_CAP);center(true);size(480,380);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('消费记录')}}
  new CV_MyWeb{name=nWeb;pos(0,28);size(480,352)}}
class CDlgAbout window{title(关于);border(NOSIZE_CAP);center(true);size(300,170);bgcolor(#ffffff);
  new CDlgBand{new CCaption{src('关于 Quillora')}}
  new text{name=nAbout_Text;pos(14,40);size(272,60);color(#333333);font(宋体,6,12);autoenter(true);
    src('英语在线 Quillora 1.0 客户端：好友、聊天、电话本、短信、点歌和网络电话。')}
  new CV_Button{name=nAbout_Ok;pos(110,128);size(80,22);Init();Caption(确定);void OnClick(){parent.close()}}}

// The main window (the client's CV_DlgParlee): a title band, the menu bar, the user's head, account and
// presence (a click on the presence opens the status menu), the five channels with their buttons on the
// right, and an advertising strip. It starts hidden with its tray icon; the login dialog inside it, a
// dialog the main window owns, shows first and logs in by Enter or its button; its link opens the
// registration dialog. "在线聊天" holds the contacts (the friend tree and the phonebook, each under a
// drawer title) and the panels of the chat window; the other channels show the service's pages.
new CV_DlgParlee{name=nParlee;title(Quillora);border(NOSIZE_CAP);size(256,510);bgcolor(#eef2f7);
  new item{name=nParlee_Band;pos(0,0);size(100%,36);bgcolor(#2b4c7e);
    new text{name=nParlee_Title;pos(10,6);color(#ffffff);font(宋体,12,24);src('英语在线 Quillora')}
    new item{name=nParlee_BandLine;pos(0,33);size(100%,3);bgcolor(#f2a541)}}
  new CV_SystemMenuManager{name=nMenuSystem;pos(0,36);size(100%,20);bgcolor(#e3e2dd);space(8,0,4);
    add(CMenuSystem,系统,1);add(CMenuAccount,账户,2);add(CMenuStudy,学习,3);add(CMenuPhoneBook,电话本,4);
    add(CMenuHelp,帮助,5)}
  new img{name=nParlee_MyIcon;pos(6,60);size(64,64)}
  new text{name=nParlee_PersonInfo;pos(78,64);size(172,16);color(#2b4c7e);font(宋体,6,12);src('未登录')}
  new CV_MyStateMenu{name=nParlee_StateMenu;pos(78,86);size(150,18);
    new text{name=nParlee_MyImStatus;pos(0,2);size(120,16);color(#5a6a80);font(宋体,6,12);src('（离线）')}
    new text{name=nParlee_StateArrow;pos(124,2);size(16,16);color(#2b4c7e);font(宋体,6,12);src('▼')}}
  new text{name=nParlee_Search;pos(78,106);size(80,16);color(#1f5fbf);font(宋体,6,12);src('查找好友');
    void OnClick(){parent.SearchParleePeer()}}
  new text{name=nParlee_Config;pos(166,106);size(80,16);color(#1f5fbf);font(宋体,6,12);src('个人设置');
    void OnClick(){parent.ShowDlg_Config()}}

  // The channels: 222 x 360 at 2,128; "SelectChannel" shows one and hides the others.
  new item{name=nChannel_News;pos(2,128);size(222,360);bgcolor(#ffffff);border(#c5ced9);
    new CV_MyWeb{name=nWeb_Channel_News;pos(1,1);size(220,358)}}
  new item{name=nChannel_Course;pos(2,128);size(222,360);bgcolor(#ffffff);border(#c5ced9);visible(false);
    new CV_MyWeb{name=nWeb_Channel_Course;pos(1,1);size(220,358)}}
  new item{name=nChannel_Study;pos(2,128);size(222,360);bgcolor(#ffffff);border(#c5ced9);visible(false);
    new CV_MyWeb{name=nWeb_Channel_Study;pos(1,1);size(220,358);void HrefDisableCache(a){src(a)}}}
  new item{name=nChannel_Service;pos(2,128);size(222,360);bgcolor(#ffffff);border(#c5ced9);visible(false);
    new CV_MyWeb{name=nWeb_Channel_Service;pos(1,1);size(220,358)}}
  new item{name=nChannel_IM;pos(2,128);size(222,360);bgcolor(#ffffff);border(#c5ced9);visible(false);
    // The drawers: one title open at a time, its content under it.
    new CV_DrawerContainer{name=nParlee_Contacts;pos(0,0);size(222,360);SetChildHeight(20);SetChildInterval(0,2);
      new CV_DrawerCtrl{name=nDC_Friend;bgcolor(#dfe6ef);new text{pos(8,3);font(宋体,6,12);color(#2b4c7e);src('我的好友')}}
      new CV_DrawerCtrl{name=nDC_PhoneBook;bgcolor(#dfe6ef);new text{pos(8,3);font(宋体,6,12);color(#2b4c7e);src('电话本')}}
      // The friend tree: the client builds its rows after login; the skin prints where they stand
      // ("key@y", a friend's key is the user id, "key@-" in a collapsed group) on the debug console at
      // every layout.
      new CV_TreeContainer{name=nTC_ParleeFriend;size(222,314);SetScrollVClassName(CTreeScroll);
        void OnRowsPlaced(t){print(t)}
        ReportRows(1)}
      new CV_TreeContainer{name=nTC_PhoneBook;size(222,314);SetScrollVClassName(CTreeScroll)}
      AttachExpandItem(nDC_Friend,nTC_ParleeFriend);AttachExpandItem(nDC_PhoneBook,nTC_PhoneBook)}
    // The net phone, short messages and songs: the panels the chat window floats into the dock window;
    // this is their home, where they wait unseen.
    new item{name=nParlee_Panels;pos(0,0);size(222,248);visible(false);
      new CPhonePad{name=nChannel_Phone;pos(0,0)}
      new CSmsPanel{name=nChannel_SM;pos(0,0)}
      new CSongPanel{name=nChannel_OrderSong;pos(0,0)}}}

  // The channel buttons, each in a frame that shows one face of its picture; the tooltips name the
  // channels.
  new item{name=nChannelFrame_News;pos(226,130);size(29,70);
    new CV_BtnChannel{name=nChannelButton_News;pos(0,0);size(87,70);SetChannelID(0);src(../Img/Main/ChannelNews.gif);
      void OnClick(){parent.parent.SelectChannel(0)}}}
  new item{name=nChannelFrame_Course;pos(226,200);size(29,70);
    new CV_BtnChannel{name=nChannelButton_Course;pos(0,0);size(87,70);SetChannelID(1);src(../Img/Main/ChannelCourse.gif);
      void OnClick(){parent.parent.SelectChannel(1)}}}
  new item{name=nChannelFrame_Study;pos(226,270);size(29,70);
    new CV_BtnChannel{name=nChannelButton_Study;pos(0,0);size(87,70);SetChannelID(2);src(../Img/Main/ChannelStudy.gif);
      void OnClick(){parent.parent.SelectChannel(2)}}}
  new item{name=nChannelFrame_IM;pos(226,340);size(29,70);
    new CV_BtnChannel{name=nChannelButton_IM;pos(0,0);size(87,70);SetChannelID(3);src(../Img/Main/ChannelIM.gif);
      void OnClick(){parent.parent.SelectChannel(3)}}}
  new item{name=nChannelFrame_Service;pos(226,410);size(29,70);
    new CV_BtnChannel{name=nChannelButton_Service;pos(0,0);size(87,70);SetChannelID(4);src(../Img/Main/ChannelService.gif);
      void OnClick(){parent.parent.SelectChannel(4)}}}
  new CV_MyWeb{name=nParlee_WebAD;pos(2,490);size(252,18)}

  // The dock window: a panel the chat window floats (net phone, short messages, songs) shows here;
  // "×" sends it back to the main window and hides the dock.
  new CV_DlgDockWnd{name=nParlee_DlgDock;title(Quillora);border(NOSIZE_CAP);size(240,300);bgcolor(#ffffff);visible(false);
    new item{name=nDock_Band;pos(0,0);size(100%,28);bgcolor(#2b4c7e);
      new text{name=nFrm_Title;pos(10,6);size(190,18);color(#ffffff);font(宋体,8,16)}
      new text{name=nDlg_Close;size(18,18);halign(100,-6);valign(0,5);color(#ffffff);font(宋体,8,16);src('×');
        void OnClick(){parent.parent.DetachItem();parent.parent.showwindow(hide)}}}
    new item{name=nDlgDock_Client;pos(0,28);size(240,272)}}

  // The short-message inbox: received messages ten to a page, the selected one below.
  new CDlgSmChat{name=nDlg_SmChat;visible(false)}

  new CV_DlgLogin{name=nDlg_Login;title(登录);border(NOSIZE_CAP);center(true);size(280,190);bgcolor(#ffffff);
    new text{name=nLogin_AccountLabel;pos(20,30);size(60,18);color(#2b4c7e);font(宋体,6,12);src('号码')}
    new edit{name=nLogin_Account;pos(80,28);size(170,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12)}
    new text{name=nLogin_PassWordLabel;pos(20,64);size(60,18);color(#2b4c7e);font(宋体,6,12);src('密码')}
    new edit{name=nLogin_PassWord;pos(80,62);size(170,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);password(true)}
    new text{name=nLogin_Hint;pos(80,100);size(100,18);color(#5a6a80);font(宋体,6,12);src('按回车键登录')}
    new text{name=nLogin_Reg;pos(190,100);size(70,18);color(#1f5fbf);font(宋体,6,12);src('注册新号码');
      void OnClick(){parent.ShowDlg_Reg()}}
    new CTick{name=nLogin_AutoLogin;pos(20,126)}
    new text{name=nLogin_AutoLoginLabel;pos(40,126);size(60,18);color(#333333);font(宋体,6,12);src('自动登录')}
    new text{name=nLogin_Network;pos(110,126);size(60,18);color(#1f5fbf);font(宋体,6,12);src('网络设置');
      void OnClick(){parent.ShowDlg_Network()}}
    new text{name=nLogin_Keyboard;pos(190,126);size(60,18);color(#1f5fbf);font(宋体,6,12);src('软键盘');
      void OnClick(){parent.ShowDlg_SoftKeyboard()}}
    new CV_Button{name=nLogin_Ok;pos(60,154);size(70,22);Init();Caption(登录);void OnClick(){parent.Login()}}
    new CV_Button{name=nLogin_Close;pos(150,154);size(70,22);Init();Caption(关闭);void OnClick(){parent.CloseLogin()}}
    // The accounts that logged in on this computer (the client fills the list).
    new item{name=nLogin_Accounts;pos(80,48);size(170,1);visible(false);
      new CV_List{name=nParleeAcct_List;init(CTextRow,cell)}}}}
