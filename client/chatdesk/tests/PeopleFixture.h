#pragma once
// The chat and people dialogs against imserver: a world of friends (one always offline, one with a
// number above 2^31, hostile nicknames), a logged-in client "101234" (Ann, user 1) and fake users whose
// inbox the control port reads. IM events reach the dialogs through the main window's event table; a
// message hook only watches what it did.
#include <string>
#include <vector>

#include "WindowsFixture.h"
#include "chatdesk/ContactRows.h"
#include "richtext/Character.h"
#include "richtext/RichEdit.h"
#include "richtext/Typeset.h"

namespace peopletest {

using namespace windowstest;

// The world file is UTF-8 (the literal stays UTF-8 whatever the execution character set).
inline const std::string kPeopleWorld = reinterpret_cast<const char*>(
    u8"account 1 10 1234 pw Ann 257 2 13800000000\n"
    u8"account 2 10 5678 pw2 Bob 257 1\n"
    "account 3 10 3000000000 pw3 Cy 257 2 13900000000\n"
    "account 4 10 4444 pw4 Dee\n"
    "account 5 10 5555 pw5 a\";del();\"\n"
    "account 6 10 6666 pw6 $x\n"
    "account 7 10 7777 pw7 Eve 257 2\n"
    "friend 1 2 0\nfriend 1 3 0\nfriend 1 4 0\nfriend 1 5 0\nfriend 1 6 0\n"
    "friend 2 1 0\nfriend 3 1 0\n"
    "profile 2 22 北京 海淀 4294967295 bob@example.com\n"
    u8"profile 7 30 上海 浦东\n");

// The dialogs' part of the skin.
inline constexpr const char* kPeopleSkin = R"(
class TextRow CV_ListItem{size(100,16);new text{name=cell;size(100,16)}}
class ResultRow CV_ListItem{size(300,16);new CV_HeadImg{name=c0}new text{name=c1}new text{name=c2}new text{name=c3}}
class CDlgChat CV_DlgChat{size(300,300);
  new text{name=nFrm_Title;size(200,20)}new text{name=nDlgChat_FriendName;size(200,20)}
  new myrichedit{name=nChatInputEdit;size(280,60)}
  new mytypeset{name=nChatNoteEdit;size(280,100)}new mytypeset{name=nAllChatNoteEdit;size(280,100)}
  new CV_HeadImg{name=nChat_PeerHeadImg}new CV_HeadImg{name=nChat_SelfHeadImg}
  new CV_ListBox{name=nFaceBox;size(100,100);new CV_List{name=nChat_FontTypeList;init(TextRow,cell)}}
  new CV_ListBox{name=nSizeBox;size(100,100);new CV_List{name=nChat_FontSizeList;init(TextRow,cell)}}
  new text{name=nChat_FontFaceName}new text{name=nChat_FontSize}}
class CDlgAcceptFriend CV_DlgAcceptFriend{size(200,200);new CV_HeadImg{name=nAddFriend_HeadImg}
  new text{name=nAddFriend_Account}new text{name=nAddFriend_Nickname}new text{name=nAddFriend_Sex}
  new text{name=nAddFriend_Phone}new text{name=nAddFriend_ApplyInfo}}
class CDlgApplyFriend CV_DlgApplyFriend{size(200,200);new text{name=nAddFriend_Account}
  new text{name=nAddFriend_NikeName}new text{name=nAddFriend_Sex}new edit{name=nAddFriend_ApplyInfo;size(100,20)}}
class CDlgPeerInfo CV_DlgPeerInfo{size(200,200);new text{name=nPeerInfo_HeadImg}new text{name=nPeerInfo_Account}
  new text{name=nPeerInfo_Nickname}new text{name=nPeerInfo_Sex}new text{name=nPeerInfo_Phone}new text{name=nPeerInfo_Email}
  new text{name=nPeerInfo_Genus}new text{name=nPeerInfo_Constellation}new text{name=nPeerInfo_BloodType}
  new text{name=nPeerInfo_Age}new text{name=nPeerInfo_Name}new text{name=nPeerInfo_Business}new text{name=nPeerInfo_Like}
  new text{name=nPeerInfo_Province}new text{name=nPeerInfo_City}new text{name=nPeerInfo_PostalCode}
  new text{name=nPeerInfo_SelfDescribe}}
class CDlgPeerCard CV_DlgPeerCard{size(200,200);new text{name=nPeerCard_ImgHead}new text{name=nCard_ParleeNum}
  new text{name=nCard_Nickname}new text{name=nCard_Sex}new text{name=nCard_RegPhone}
  new edit{name=nCard_GO_Chat;size(40,20)}new edit{name=nCard_GO_Phone;size(40,20)}}
class CDlgSearch CV_DlgSearch{size(200,200);new edit{name=nSearchBase_ParleeNum;size(100,20)}
  new edit{name=nSearchBase_NickName;size(100,20)}new edit{name=nFindAdvance_Province;size(100,20)}
  new edit{name=nFindAdvance_City;size(100,20)}new edit{name=nFindAdvance_Gender;size(100,20)}
  new edit{name=nFindAdvance_AgeRange;size(100,20)}}
class CDlgSearchResult CV_DlgSearchResult{size(300,300);new text{name=nSearchResultTitle;size(200,20)}
  new CV_ListControl{name=nSearchResult_ListCtrl;size(300,200);init(ResultRow,"c0|c1|c2|c3");batch(8)}}
)";

// What the main window holds: the friend tree (its rows open the chat dialogs), the pad, the panels
// the chat window leads to and the dock window they float in.
inline constexpr const char* kMainParts = R"(
new CV_TreeContainer{name=nTC_ParleeFriend;pos(0,40);size(200,300)}
new item{name=nParlee_Panels;
  new CV_DlgPhone{name=nChannel_Phone;size(200,300);new edit{name=nPhone_PhoneNum;size(150,20)}}
  new item{name=nChannel_OrderSong;new edit{name=nSongPanle_ReceiverEd;size(100,20)}}
  new item{name=nChannel_SM}}
new CV_DlgDockWnd{name=nParlee_DlgDock;size(100,100);new text{name=nFrm_Title;size(80,20)}
  new item{name=nDlgDock_Client;size(100,80)}}
)";

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The text a rich-text pane shows: characters as they are, line breaks as "\n", other items as "[*]".
inline std::string paneText(Typeset* pane) {
    std::string text;
    Child* list = pane ? pane->getChild() : nullptr;
    for (int i = 0; list && i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        if (!child || child->isDestroyed()) continue;
        if (auto* c = dynamic_cast<Character*>(child)) text.append(c->getBytes(), static_cast<std::size_t>(c->getByteCount()));
        else if (dynamic_cast<myBR*>(child)) text += "\n";
        else if (child->getObjectType() != richtext::kCaret) text += "[*]";
    }
    return text;
}

inline std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

inline std::string u32Hex(std::uint32_t v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return hexOf(bytes);
}

class PeopleTest : public WindowsTest {
protected:
    static void SetUpTestSuite() {
        worldFolder_ = new testsupport::TemporaryFolder;
        server_ = new imtest::ImServerProcess(worldFolder_->write("world.txt", kPeopleWorld));
        if (!Screen::screen) new Screen(nullptr, 800, 600, 0);
        ClassLib::registerClass();
        pictures::installPictureReaders();
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Logged in as Ann with chat history kept, the friend list lent to the module, IM events watched
    // by the hook after the main window handled them. dialogs: the dialogs' part of the skin.
    void startOnline(const std::string& dialogs = kPeopleSkin) {
        start("AutoLogin=0\nSaveChatHistory=1\n", dialogs.c_str(), kMainParts);
        ASSERT_NE(main_->friendTree(), nullptr);
        recordEvents(main_);
        main_->addMessageHook([this](HWND, UINT message, WPARAM wParam, LPARAM) {
            if (message == kImEventMessage) route(*reinterpret_cast<const wobbin::ImEvent*>(wParam));
            return 0;
        });
        ASSERT_TRUE(logIn());
        lendContacts();
    }
    void lendContacts() {
        const wobbin::ContactListRecord* list = nullptr;
        ASSERT_GE(real_.GetContactList(&real_, &list), 0);
        moduleState().contacts = list;
    }
    virtual void route(const wobbin::ImEvent& event) {
        if (event.code == wobbin::kEventContacts) lendContacts();
        if (event.code == wobbin::kEventChat) ++chatEvents_;
        // The main window's event table has handed the event on by now: what it made or filled is
        // looked up where it keeps it.
        if (event.code == wobbin::kEventFriendRequest) accept_ = newestChild<CV_DlgAcceptFriend>(main_);
        if (event.code == wobbin::kEventProfile && event.data)
            info_ = dynamic_cast<CV_DlgPeerInfo*>(main_->keptDialog("CDlgPeerInfo", false));
        if (event.code == wobbin::kEventSearchResults)
            results_ = dynamic_cast<CV_DlgSearchResult*>(main_->keptDialog("CDlgSearchResult", false));
    }
    // The last live child of that class under an item, or null.
    template <class T>
    static T* newestChild(Item* parent) {
        Child* children = parent ? parent->getChild() : nullptr;
        for (int i = children ? children->size() - 1 : -1; i >= 0; --i) {
            Item* child = children->elementAt(i);
            if (auto* found = dynamic_cast<T*>(child); found && !child->isDestroyed()) return found;
        }
        return nullptr;
    }
    // A friend of Ann logged in without a client, its presence seen by Ann.
    void fakeOnline(std::uint32_t user) {
        ASSERT_EQ(server_->control("fake " + std::to_string(user)), "ok");
        ASSERT_TRUE(pumpUntil([&] { return peerState(user) != 0; }));
    }
    // The friend's state as the library knows it (-1 for no friend).
    int peerState(std::uint32_t user) {
        const wobbin::PeerRecord* peer = FindFriend(user);
        std::int32_t state = -1;
        if (!peer || real_.GetPeerState(&real_, peer, &state) < 0) return -1;
        return state;
    }
    // What a fake user received, as the control port writes it.
    std::string received(std::uint32_t user) { return server_->control("received " + std::to_string(user)); }
    bool pumpUntilReceived(std::uint32_t user, const std::string& part, std::string* all = nullptr) {
        std::string seen;
        const bool found = pumpUntil([&] {
            seen += received(user).substr(2);
            return seen.find(part) != std::string::npos;
        });
        if (all) *all = seen;
        return found;
    }
    // The friend's chat dialog, opened by the friend's row and brought through its creation.
    CV_DlgChat* openChat(std::uint32_t peer, bool complete = true) {
        CV_PeerCtrl* row = FindFriendRow(main_->friendTree(), peer);
        if (!row) return nullptr;
        row->openChat("show");
        chat_ = dynamic_cast<CV_DlgChat*>(row->chatDialog());
        if (!chat_) return nullptr;
        if (complete) {
            Screen::screen->update();
            Screen::screen->update();
        }
        return chat_;
    }
    Typeset* pane(const char* name) { return dynamic_cast<Typeset*>(chat_->find(name, true)); }
    RichEdit* input() { return dynamic_cast<RichEdit*>(chat_->find("nChatInputEdit", true)); }
    void type(const char* text) {
        std::string copy = text;
        input()->appentString(copy.data());
    }

    int chatEvents_ = 0;
    CV_DlgChat* chat_ = nullptr;
    CV_DlgAcceptFriend* accept_ = nullptr;
    CV_DlgPeerInfo* info_ = nullptr;
    CV_DlgSearchResult* results_ = nullptr;
};

}  // namespace peopletest
