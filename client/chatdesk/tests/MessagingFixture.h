#pragma once
// The windows fixture with the parts short messages, the phonebook and song greetings need: a world
// with a song catalogue, the SMS panel, the song panel and the phonebook tree inside the main window,
// the inbox, picker, editor and sending dialog as script classes, the library's events passed on as the
// main window's router does, and what the server took.
#include <string>
#include <vector>

#include "WindowsFixture.h"
#include "chatdesk/ContactTreeBuild.h"
#include "chatdesk/windows/MessagingChecks.h"
#include "chatdesk/windows/Phonebook.h"
#include "chatdesk/windows/Sms.h"
#include "chatdesk/windows/Songs.h"
#include "platform/gbk.h"

namespace messagingtest {

using namespace windowstest;

// UTF-8, as the server reads its world (the sources' other literals are GBK).
inline const char* const kMessagingWorld = reinterpret_cast<const char*>(
    u8"account 1 10 1234 pw Ann\naccount 2 10 5678 pw2 Bob\naccount 3 10 9012 pw3 Cy\n"
    u8"songtype 1 生日\nsongtype 2 节日\n"
    u8"song 1 42 Happy Birthday\nsong 1 43 生日快乐\nsong 2 50 Jingle Bells\n"
    u8"sentence 1 201 祝你生日快乐\nsentence 1 202 天天开心\nsentence 2 301 节日快乐\n");

inline const std::string& messagingSkin() {
    static const std::string skin = R"(
class SmRow CV_ListItem{size(400,16);new img{name=t;size(12,12)}new img{name=r;pos(14,0);size(12,12)}
  new text{name=s;pos(30,0);size(100,16)}new text{name=c;pos(130,0);size(260,16)}}
class CDlgSmChat CV_DlgSmChat{size(420,300);
  new CV_ListControl{name=nSmChat_ListCtrl;size(400,200);init(SmRow,"t|r|s|c");batch(10)}
  new text{name=nSmChat_MsgCntent;size(300,40)}new text{name=nSmChat_SrcPhoneNum;size(100,16)}}
class SmsPanel CV_DlgSM{name=nChannel_SM;size(240,300);
  new edit{name=nSM_ReceiverEd;size(220,20)}new edit{name=nSmPanel_SenderName;size(100,20)}
  new edit{name=nSmPanel_SendContent;size(220,100)}new CV_CheckBox{name=nSmPanel_ShowAccount}
  new text{name=nSmPanel_SmTip;size(200,16)}new text{name=nPanelSM_UnreadNum;size(60,16)}
  new CV_Button{name=nSmPanel_SendBN;pos(10,260);size(60,20);void OnClick(){parent.SendSM()}}}
class Panels item{name=nParlee_Panels;size(240,300)}
class PhonebookTree CV_TreeContainer{name=nTC_PhoneBook;size(200,300)}
class CDlgPhoneBook CV_DlgPhoneBook{size(240,360);new text{name=nDlgPB_Title;size(200,16)}
  new CV_TreeContainer{name=nDlgPB_TC_PhoneBook;pos(0,20);size(220,300)}}
class CDlgAddPhone CV_DlgAddPhone{size(240,200);new edit{name=nAddPhone_Name;size(120,20)}
  new edit{name=nAddPhone_Mobile;size(120,20)}new edit{name=nAddPhone_Phone;size(120,20)}
  new edit{name=nAddPhone_LingTong;size(120,20)}}
class SongRow CV_ListItem{size(200,18);new text{name=cell;size(150,18)}new item{name=nOrderSong_Audition;pos(160,0);size(30,18)}}
class TypeRow CV_ListItem{size(150,18);new text{name=cell;size(150,18)}}
class V_Loading item{size(40,40)}
class V_DlgOrderSong CV_DlgOrderSong{size(300,300);
  new text{name=nSendSong_SongName;size(200,18)}new edit{name=nSendSong_ReceiverEd;size(200,18)}
  new edit{name=nSendSong_Sender;size(200,18)}
  new item{name=typeHost;size(150,100);new CV_List{name=nSendSong_TypeList;init(TypeRow,cell)}}
  new item{name=sentenceHost;size(150,100);new CV_List{name=nSendSong_SentenceList;init(TypeRow,cell)}}
  new item{name=sexHost;size(150,40);new CV_List{name=nSendSong_SexList;init(TypeRow,cell);single(男);single(女)}}
  new CV_Button{name=nSendSong_BN}}
class SongPanel CV_PanelOrderSong{name=nChannel_OrderSong;size(240,400);
  new edit{name=nSongPanle_ReceiverEd;size(220,20)}new edit{name=nOrderSong_SearchSong;size(220,20)}
  new item{name=nOrderSong_List;size(220,300);new CV_List{name=nOrderSong_SongList;
    new CScroll{name=nOrderSong_Scroll;pos(204,0);size(16,300);new CScrollArrowItemUp{pos(0,0);size(16,10)}
      new CScrollArrowItemDown{pos(0,290);size(16,10)}new CSrollDragItem{pos(0,10);size(16,20)}}
    init(SongRow,cell,0,nOrderSong_Scroll)}}
  new item{name=typesHost;size(150,100);new CV_List{name=nSongType_List;init(TypeRow,cell);single(生日);single(节日)}}}
class CDlgAudition window{size(300,300);new text{name=nAudition_Web;size(280,280)}}
)";
    return skin;
}

class MessagingTest : public WindowsTest {
protected:
    static void SetUpTestSuite() {
        worldFolder_ = new testsupport::TemporaryFolder;
        server_ = new imtest::ImServerProcess(worldFolder_->write("world.txt", kMessagingWorld));
        if (!Screen::screen) new Screen(nullptr, 800, 600, 0);
        ClassLib::registerClass();
        pictures::installPictureReaders();
    }

    // The windows with the messaging parts inside the main window; the library's events go through the
    // main window's event table, as in the client.
    void startMessaging() {
        writeConfig();
        writeIcons();
        // The skin's pictures where the windows read them: the tick, read and row pictures.
        fs::create_directories(folder_.path() / "Skins" / "Default");
        fs::copy(DEFAULT_SKIN_PICTURES, folder_.path() / "Skins" / "Default" / "Img",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        startLibrary();
        buildSkin(messagingSkin().c_str(), "new CV_DlgDockWnd{name=nParlee_DlgDock;size(240,320);"
                                           "new text{name=nFrm_Title;size(200,20)}new item{name=nDlgDock_Client;size(240,300)}}");
        ASSERT_NE(main_, nullptr);
        for (const char* part : {"SmsPanel", "Panels", "PhonebookTree", "SongPanel"}) ASSERT_NE(main_->NEW(part, nullptr, true), nullptr) << part;
        Screen::screen->update();
        panel_ = smsPanel();
        ASSERT_NE(panel_, nullptr);
    }

    // The server's records of a kind ("sent-sms", "sent-song"), waiting until it took at least count.
    // The window's messages run meanwhile: the library hands each event to the window and waits, and
    // sends nothing until the window took it.
    std::vector<std::string> sent(const char* kind, std::size_t count) {
        std::size_t have = 0;
        pumpUntil([&] {
            const std::string answer = server_->control(kind);
            have = answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0;
            return have >= count;
        }, 5000);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < have; ++i) {
            const std::string answer = server_->control(std::string(kind) + " " + std::to_string(i));
            lines.push_back(answer.rfind("ok ", 0) == 0 ? answer.substr(3) : answer);
        }
        return lines;
    }
    // Whether a window is on screen now (after the screen's update made pending windows native).
    static bool onScreen(Window* window) {
        Screen::screen->update();
        return window && window->getHWnd() && platform::isWindowVisible(window->getHWnd());
    }
    // A left click at a point of the window (client coordinates), as the native window delivers it; a
    // second apart from the one before, so that no two make a double click.
    static void click(Window* window, int x, int y) {
        platform::advanceManualClock(1000);
        POINT point{x, y};
        platform::clientToScreen(window->getHWnd(), &point);
        platform::setCursorPos(point.x, point.y);
        window->WndProc(window->getHWnd(), WM_LBUTTONDOWN, 0, 0);
        window->WndProc(window->getHWnd(), WM_LBUTTONUP, 0, 0);
    }
    // A click on the middle of an element of the window.
    static void clickOn(Window* window, Item* element) {
        int x = 0, y = 0;
        element->getPosOfWindow(x, y);
        click(window, x + element->getWidth() / 2, y + element->getHeight() / 2);
    }
    static std::string hex(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
        return out.empty() ? "-" : out;
    }
    static std::string unhex(const std::string& text) {
        std::string out;
        if (text == "-") return out;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        return out;
    }
    // A recorded short message: number and text.
    static std::pair<std::string, std::string> smsRecord(const std::string& line) {
        const auto blank = line.find(' ');
        return {unhex(line.substr(0, blank)), unhex(line.substr(blank + 1))};
    }

    CV_DlgSM* panel_ = nullptr;
};

}  // namespace messagingtest
