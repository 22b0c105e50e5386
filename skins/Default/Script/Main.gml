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

// The contact trees' scroll bar: the bar inside the tree's client area ("DRAGBAR" is the part dragged). Defined before
// the main window, whose friend tree makes one.
class CTreeScroll CScroll{size(8,100%);bgcolor(#eef2f7);
  new item{name=DRAGBAR;size(8,40);bgcolor(#9fb0c8)}}

// The main window (the client's CV_DlgParlee): a title band, the user's account and presence, and the
// area the client fills once logged in. It starts hidden with its tray icon; the login dialog inside
// it, a dialog the main window owns, shows first and logs in by Enter; its link opens the registration
// dialog.
new CV_DlgParlee{name=nParlee;title(Quillora);border(NOSIZE_CAP);size(256,510);bgcolor(#eef2f7);
  new item{name=nParlee_Band;pos(0,0);size(100%,48);bgcolor(#2b4c7e);
    new text{name=nParlee_Title;pos(12,12);color(#ffffff);font(宋体,12,24);src('英语在线 Quillora')}
    new item{name=nParlee_BandLine;pos(0,44);size(100%,4);bgcolor(#f2a541)}}
  new text{name=nParlee_PersonInfo;pos(12,60);size(232,16);color(#2b4c7e);font(宋体,6,12);src('未登录')}
  new text{name=nParlee_MyImStatus;pos(12,80);size(232,16);color(#5a6a80);font(宋体,6,12)}
  new item{name=nParlee_Panel;pos(8,104);size(240,390);bgcolor(#ffffff);border(#c5ced9);
    // The friend tree: the client builds its rows after login; the skin prints where they stand
    // ("key@y", a friend's key is the user id, "key@-" in a collapsed group) on the debug console at
    // every layout.
    new CV_TreeContainer{name=nTC_ParleeFriend;pos(2,2);size(236,386);SetScrollVClassName(CTreeScroll);
      void OnRowsPlaced(t){print(t)}
      ReportRows(1)}}
  new CV_DlgLogin{name=nDlg_Login;border(NOSIZE_CAP);center(true);size(280,150);bgcolor(#ffffff);
    new text{name=nLogin_AccountLabel;pos(20,30);size(60,18);color(#2b4c7e);font(宋体,6,12);src('号码')}
    new edit{name=nLogin_Account;pos(80,28);size(170,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12)}
    new text{name=nLogin_PassWordLabel;pos(20,64);size(60,18);color(#2b4c7e);font(宋体,6,12);src('密码')}
    new edit{name=nLogin_PassWord;pos(80,62);size(170,20);bgcolor(#ffffff);border(#c5ced9);font(宋体,6,12);password(true)}
    new text{name=nLogin_Hint;pos(80,100);size(100,18);color(#5a6a80);font(宋体,6,12);src('按回车键登录')}
    new text{name=nLogin_Reg;pos(190,100);size(70,18);color(#1f5fbf);font(宋体,6,12);src('注册新号码');
      void OnClick(){parent.ShowDlg_Reg()}}}}

// The contact trees' context menus: each item reports its id to the row that opened the menu.
class CAddGroupMenu CV_Menu{size(96,20);bgcolor(#ffffff);border(#8a9bb3);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('添加组')}}
  childlist(1,"nItem0")}
class CAddMemberMenu CV_Menu{size(96,60);bgcolor(#ffffff);border(#8a9bb3);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('添加成员')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(96,20);id(1);new text{name=label;pos(8,3);font(宋体,6,12);src('删除组')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(96,20);id(2);new text{name=label;pos(8,3);font(宋体,6,12);src('重命名')}}
  childlist(3,"nItem0|nItem1|nItem2")}
class C_FriendMenu CV_Menu{size(96,80);bgcolor(#ffffff);border(#8a9bb3);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('发送消息')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(96,20);id(1);new text{name=label;pos(8,3);font(宋体,6,12);src('查看名片')}}
  new CV_MenuItem{name=nItem2;pos(0,40);size(96,20);id(2);new text{name=label;pos(8,3);font(宋体,6,12);src('查看资料')}}
  new CV_MenuItem{name=nItem3;pos(0,60);size(96,20);id(3);new text{name=label;pos(8,3);font(宋体,6,12);src('删除好友')}}
  childlist(4,"nItem0|nItem1|nItem2|nItem3")}
class CLinkmanMenu CV_Menu{size(96,40);bgcolor(#ffffff);border(#8a9bb3);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('编辑联系人')}}
  new CV_MenuItem{name=nItem1;pos(0,20);size(96,20);id(1);new text{name=label;pos(8,3);font(宋体,6,12);src('删除联系人')}}
  childlist(2,"nItem0|nItem1")}
class C_PhoneMenu CV_Menu{size(96,20);bgcolor(#ffffff);border(#8a9bb3);word(label);
  new CV_MenuItem{name=nItem0;pos(0,0);size(96,20);id(0);new text{name=label;pos(8,3);font(宋体,6,12);src('拨打电话')}}
  childlist(1,"nItem0")}

// The chat dialog a friend row opens (the client's CV_DlgChat): title, the friend's name and head, the
// message pane, the hidden history pane and the input; Ctrl+Enter sends. What the message pane shows
// ("friend:text in hex") reaches the debug console only once a test's copy adds "ReportPane(1)":
// chat text stays out of a user's console.
class CDlgChat CV_DlgChat{title(Quillora);border(NOSIZE_CAP);size(420,360);bgcolor(#ffffff);
  void OnPaneText(t){print(t)}
  new item{name=nChat_Band;pos(0,0);size(100%,30);bgcolor(#2b4c7e);
    new text{name=nFrm_Title;pos(10,7);size(400,18);color(#ffffff);font(宋体,6,12)}}
  new CV_HeadImg{name=nChat_PeerHeadImg;pos(10,36);size(32,32)}
  new text{name=nDlgChat_FriendName;pos(50,44);size(300,16);color(#2b4c7e);font(宋体,6,12)}
  new mytypeset{name=nChatNoteEdit;pos(10,74);size(400,170);bgcolor(#ffffff);border(#c5ced9)}
  new mytypeset{name=nAllChatNoteEdit;pos(10,74);size(400,170);visible(false)}
  new CV_HeadImg{name=nChat_SelfHeadImg;pos(10,250);size(32,32)}
  new myrichedit{name=nChatInputEdit;pos(50,250);size(360,70);bgcolor(#ffffff);border(#c5ced9)}
  new text{name=nChat_FontFaceName;pos(10,330);size(80,16);font(宋体,6,12)}
  new text{name=nChat_FontSize;pos(100,330);size(40,16);font(宋体,6,12)}}

// The registration dialog the login dialog opens (the client's CV_DlgReg): the agreement, the account
// with its zone ("号段" writes the zone's digits), the checks of "检查" and the proposal of "分配", the
// nickname, the password twice, sex, phone and the head picture (the default one); "注册" checks and submits, "取消" closes.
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
  new text{name=nReg_Ok;pos(190,290);size(70,24);bgcolor(#2b4c7e);color(#ffffff);font(宋体,6,12);src(' 注册');void OnClick(){parent.OnOk()}}
  new text{name=nReg_Cancel;pos(270,290);size(70,24);bgcolor(#eef2f7);color(#2b4c7e);font(宋体,6,12);src(' 取消');void OnClick(){parent.close()}}}
