// The registration dialog's checks and submission, its agreement, and the head image chooser.
#include "WindowsFixture.h"
#include "chatdesk/windows/Registration.h"
#include "core/items/Event.h"

namespace windowstest {
namespace {

// A small skin with just the parts the tests reach by name. The agreement field starts with "skin
// text", so a load that changes nothing can be told from one that clears it. HeadCell has the
// image child "pic" and NoImageCell lacks it, for the chooser's failing case.
const char* const kRegistrationSkin = R"(
class CDlgReg CV_DlgReg{size(400,300);
  new edit{name=nRegInfo_Account;size(100,20)}new edit{name=nRegInfo_NickName;size(100,20)}
  new edit{name=nRegInfo_PassWord;size(100,20)}new edit{name=nRegInfo_AffirmPW;size(100,20)}
  new edit{name=nRegInfo_Sex;size(100,20)}new edit{name=nRegInfo_Phone;size(100,20)}
  new text{name=nReg_ProtocolEdit;size(300,100);src(skin text)}new text{name=nBase_HeadImg;size(40,40)}
  new item{name=nReg_ChooseHeadImg;pos(10,250);size(40,20)}}
class HeadCell item{size(40,40);new text{name=pic;size(40,40)}}
class NoImageCell item{size(40,40)}
class ChooseHeadImg CV_ChooseHead{size(330,200);new item{name=box;size(300,10);
  new CScroll{name=bar;pos(310,0);size(16,200);new CScrollArrowItemUp{pos(0,0);size(16,10)}
    new CScrollArrowItemDown{pos(0,190);size(16,10)}new CSrollDragItem{pos(0,10);size(16,20)}}}}
)";

// Opens the registration dialog through the login dialog, as the client does, and reads its
// effects from the fields, the messages and the calls recorded in calls_. startWithSkin has to run
// before open, which needs login_ and the skin's classes.
class chatdesk_windows_registration : public WindowsTest {
protected:
    // Returns null if the dialog was not made or is of another type. The update lays it out before
    // a test uses positions.
    CV_DlgReg* open() {
        login_->fun("ShowDlg_Reg", "", nullptr);
        auto* dialog = dynamic_cast<CV_DlgReg*>(login_->registrationDialog());
        if (dialog) Screen::screen->update();
        return dialog;
    }
    void startWithSkin() { start("AutoLogin=0\n", kRegistrationSkin); }
    // Leaves sex and phone alone; a test that needs them sets them itself.
    void fill(CV_DlgReg* dialog, const std::string& account, const std::string& nickname, const std::string& password,
              const std::string& confirmation) {
        setFields(dialog, {{"nRegInfo_Account", account},
                           {"nRegInfo_NickName", nickname},
                           {"nRegInfo_PassWord", password},
                           {"nRegInfo_AffirmPW", confirmation}});
    }
};

TEST_F(chatdesk_windows_registration, AgreementMissingEmptyOrThere) {
    startWithSkin();
    CV_DlgReg* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Nobody has called LoadProtocol yet, so opening the dialog tries the file by itself. Other
    // tests start by dropping this message.
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"没有找到协议文件licence.txt"});
    EXPECT_EQ(src(dialog, "nReg_ProtocolEdit"), "skin text");
    folder_.write("licence.txt", "");
    dialog->fun("LoadProtocol", "", nullptr);
    // An empty file is not an error: there is no message, and the text already shown stays.
    EXPECT_TRUE(takeMessages(dialog).empty());
    EXPECT_EQ(src(dialog, "nReg_ProtocolEdit"), "skin text");
    folder_.write("licence.txt", "第一条 Terms\n");
    dialog->fun("LoadProtocol", "", nullptr);
    EXPECT_EQ(src(dialog, "nReg_ProtocolEdit"), "第一条 Terms\n");
    // A binary file shows up to its first zero byte.
    folder_.write("licence.txt", std::string("ab\0cd\x81", 6));
    dialog->fun("LoadProtocol", "", nullptr);
    EXPECT_EQ(src(dialog, "nReg_ProtocolEdit"), "ab");
}

TEST_F(chatdesk_windows_registration, AccountCheckAndSubmitChecks) {
    startWithSkin();
    CV_DlgReg* dialog = open();
    ASSERT_NE(dialog, nullptr);
    takeMessages(dialog);
    // Recording starts before the account check is sent, so that the server's answer cannot slip
    // by unseen.
    recordEvents(main_);
    dialog->fun("GetLockedLimitNum", "", nullptr);
    EXPECT_EQ(dialog->zone(), 123);
    EXPECT_EQ(src(dialog, "nRegInfo_Account"), "123");

    struct Case {
        const char* account;
        const char* message;  // null: sent to the service
    };
    // Length is tested first: 8 digits are too few and 16 too many. "12345678a" has 9 characters
    // and fails on the letter. "1239999999999" splits into zone 123 and number 9999999999, which
    // is above the 32-bit limit of 4294967295. The last one is valid and leaves no message.
    for (const Case& c : {Case{"12345678", "注册帐号不能少于 9 个数字"}, Case{"1234567890123456", "注册帐号最多只能 15 个数字"},
                          Case{"12345678a", "注册帐号只能由数字组成"}, Case{"1239999999999", "注册帐号超出范围"},
                          Case{"1240000000", nullptr}}) {
        SCOPED_TRACE(c.account);
        setSrc(dialog, "nRegInfo_Account", c.account);
        dialog->fun("CheckAccount", "", nullptr);
        if (c.message) EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{c.message});
        else EXPECT_TRUE(takeMessages(dialog).empty());
    }
    // One entry, so the four refused accounts never reached the service. "1240000000" went out as
    // its first three digits, 124, and the rest as the number 0.
    EXPECT_EQ(calls_.accountChecks, std::vector<std::string>{"124/0"});
    // The server answered: no such account yet.
    EXPECT_TRUE(pumpUntilEvent(wobbin::kEventAccountFree * 1000 + 0));

    // Submitting checks the zone first, then the rest.
    struct Submit {
        const char* account;
        const char* confirmation;
        const char* message;
    };
    // The first account passed CheckAccount above but is refused here, because submitting insists
    // on the dialog's zone 123. The second has the right zone and too large a number. The third
    // passes both and fails on the confirmation, "secres" against "secret".
    for (const Submit& c : {Submit{"1240000000", "secret", "注册用户号码请用123开头"},
                            Submit{"1239999999999", "secret", "注册帐号超出范围"},
                            Submit{"1230000001", "secres", "密码两次输入不一致，请重新输入"}}) {
        SCOPED_TRACE(c.account);
        fill(dialog, c.account, "Ann", "secret", c.confirmation);
        dialog->fun("OnOk", "", nullptr);
        EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{c.message});
    }
    EXPECT_TRUE(calls_.registrations.empty());
}

TEST_F(chatdesk_windows_registration, AProposedAccountFillsTheFieldsOrShowsWhyNot) {
    startWithSkin();
    login_->ShowProposedAccount(0, 1234);  // no registration dialog yet: nothing happens
    CV_DlgReg* dialog = open();
    ASSERT_NE(dialog, nullptr);
    takeMessages(dialog);
    dialog->fun("GetLockedLimitNum", "", nullptr);
    // The proposed number is put behind the zone fetched above: 123 and 4567 give "1234567", which
    // also becomes the nickname.
    login_->ShowProposedAccount(0, 4567);
    EXPECT_EQ(src(dialog, "nRegInfo_Account"), "1234567");
    EXPECT_EQ(src(dialog, "nRegInfo_NickName"), "1234567");
    // Result 255 is reported as a timeout and 3 as a plain failure. Both messages are taken
    // together, so their order is checked too.
    login_->ShowProposedAccount(255, 0);
    login_->ShowProposedAccount(3, 0);
    EXPECT_EQ(takeMessages(dialog), (std::vector<std::string>{"获取系统提供的账号超时", "获取系统提供的账号失败"}));
}

// Requests the library refuses leave the dialog open with a message in the client's own caption (the
// fixture's message reader checks the caption).
TEST_F(chatdesk_windows_registration, RefusedRequestsKeepTheDialogWithTheClientsCaption) {
    startWithSkin();
    CV_DlgReg* dialog = open();
    ASSERT_NE(dialog, nullptr);
    takeMessages(dialog);
    dialog->fun("GetLockedLimitNum", "", nullptr);
    // Replaces the library's entries with ones that return -1. The form below is valid, so the
    // refusal comes from the request and not from the dialog's checks.
    table_.RegisterAccount = [](wobbin::ImSession*, const char*, const wobbin::OwnUserRecord*,
                                const wobbin::DetailRecord*) -> std::int32_t { return -1; };
    table_.RequestSystemAccount = [](wobbin::ImSession*, std::uint16_t) -> std::int32_t { return -1; };
    fill(dialog, "1230000001", "Ann", "secret", "secret");
    dialog->fun("OnOk", "", nullptr);
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"用户注册失败"});
    dialog->fun("GetFreeAccount", "", nullptr);
    EXPECT_EQ(takeMessages(dialog), std::vector<std::string>{"局号可能有误,请重试"});
    // The same dialog is still registered with the login dialog, whereas an accepted registration
    // removes it.
    EXPECT_EQ(login_->registrationDialog(), dialog);
}

TEST_F(chatdesk_windows_registration, TheSubmittedRecordHoldsTheFields) {
    startWithSkin();
    fs::create_directories(folder_.path() / "HeadImages");
    // The image file has to exist for head 515 to be kept; the chooser's test shows a missing one
    // falling back to 257.
    folder_.write("HeadImages/515.gif", "GIF89a");
    CV_DlgReg* dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->fun("GetLockedLimitNum", "", nullptr);
    // Hands the choice straight to the window procedure, so the test needs no chooser.
    dialog->WndProc(dialog->getHWnd(), kHeadChosenMessage, 515, 0);
    EXPECT_EQ(dialog->head(), 515);
    // Zone 123 followed by 4294967295, the largest number that fits 32 bits, so the upper limit
    // itself is accepted.
    fill(dialog, "1234294967295", "乗Ann", "secret", "secret");
    setSrc(dialog, "nRegInfo_Sex", "女");
    setSrc(dialog, "nRegInfo_Phone", "01012345678");
    dialog->fun("OnOk", "", nullptr);
    ASSERT_EQ(calls_.registrations.size(), 1u);
    // The record is read by offset: zone in 16 bits at 4, number in 32 bits at 6, nickname from
    // 10, sex at 31, head in 16 bits at 32 and phone from 40. "女" is stored as 2.
    const std::uint8_t* r = calls_.registrations[0].bytes;
    EXPECT_EQ(wobbin::detail::get16(r + 4), 123);
    EXPECT_EQ(wobbin::detail::get32(r + 6), 4294967295u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 10), "乗Ann");
    EXPECT_EQ(r[31], 2);
    EXPECT_EQ(wobbin::detail::get16(r + 32), 515);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 40), "01012345678");
    // The dialog went, and the login dialog forgot it.
    EXPECT_EQ(login_->registrationDialog(), nullptr);
}

TEST_F(chatdesk_windows_registration, ChooserBuildsItsSectionsAndReportsTheClickedImage) {
    startWithSkin();
    fs::create_directories(folder_.path() / "HeadImages");
    folder_.write("HeadImages/258.gif", "GIF89a");
    CV_DlgReg* dialog = open();
    ASSERT_NE(dialog, nullptr);

    // Five values: nothing is built.
    auto* empty = dynamic_cast<CV_ChooseHead*>(dialog->NEW("ChooseHeadImg", nullptr, false));
    ASSERT_NE(empty, nullptr);
    // Only five values are passed, while the complete call further down has eight.
    empty->fun("init", "box,bar,HeadCell,pic,0", nullptr);
    Screen::screen->update();
    EXPECT_TRUE(empty->cells().empty());
    // A cell class without the image child stops the building at once.
    auto* broken = dynamic_cast<CV_ChooseHead*>(dialog->NEW("ChooseHeadImg", nullptr, false));
    broken->fun("init", "box,bar,NoImageCell,pic,0,0,44,44", nullptr);
    Screen::screen->update();
    EXPECT_TRUE(broken->cells().empty());

    // Moves the dialog to a known place, so that a change of position by UpdateHeadImg would show.
    dialog->setPos(20, 90);
    dialog->fun("UpdateHeadImg", "", nullptr);
    EXPECT_EQ(dialog->getY(), 90) << "the dialog is raised, not moved";
    CV_ChooseHead* real = dialog->chooser();
    ASSERT_NE(real, nullptr);
    real->fun("init", "box,bar,HeadCell,pic,4,0,44,44", nullptr);
    Screen::screen->update();
    ASSERT_EQ(real->cells().size(), 97u);
    // The three section labels: 宋体 12, centred over the width of the cells' rows.
    std::vector<std::string> labels;
    Child* parts = real->find("box", true)->getChild();
    // The box holds more than labels, so the loop keeps just the text items that have both a
    // source and a layout.
    for (int i = 0; parts && i < parts->size(); ++i) {
        auto* label = dynamic_cast<Text*>(parts->elementAt_Activee(i));
        if (!label || !label->getSrc() || !label->layout()) continue;
        labels.emplace_back(label->getSrc());
        SCOPED_TRACE(labels.back());
        EXPECT_EQ(label->layout()->font.face, "宋体");
        EXPECT_EQ(label->layout()->font.height, 12);
        EXPECT_EQ(label->layout()->halign, 1);
        // Each of the four characters in a 12-pixel cell of its own, not drawn over each other.
        label->layout()->layout();
        EXPECT_EQ(label->getTextAllWidth(), 4 * 12);
        EXPECT_GT(label->getWidth(), label->getTextAllWidth());
        EXPECT_EQ(label->getX(), 4);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"男士头像", "女士头像", "其它头像"}));
    // The numbers start at 257 and rise by one, so cell 1 is 258 and cell 2 is 259. Cell 33 opens
    // another range at 513, so an index cannot simply be added to 257 throughout.
    EXPECT_EQ(real->cells().front().number, 257);
    EXPECT_EQ(real->cells()[33].number, 513);
    EXPECT_EQ(real->cells().back().number, 762);
    EXPECT_TRUE(real->isVisible());

    // Starts from 0 because getPosOfWindow adds to what x and y hold. One pixel further in each
    // direction lies inside the cell.
    auto clickOn = [&](std::size_t index) {
        int x = 0, y = 0;
        real->cells()[index].element->getPosOfWindow(x, y);
        MouseEvent event(MouseEvent::LBDOWN, x + 1, y + 1);
        real->OnMouseDownL(&event, x + 1, y + 1);
    };
    clickOn(1);  // 258, whose file is there
    EXPECT_EQ(dialog->head(), 258);
    EXPECT_FALSE(real->isVisible());
    // The choice does not stay at 258: without its image file the head becomes 257. The chooser is
    // already hidden, but the press is passed to it directly.
    clickOn(2);  // 259, missing
    EXPECT_EQ(dialog->head(), 257);
    // A wheel notch scrolls the cells by 18 pixels.
    Item* box = real->find("box", true);
    ASSERT_NE(box, nullptr);
    Screen::screen->update();
    auto viewY = [&] {
        int x = 0, y = 0;
        box->getView(x, y);
        return y;
    };
    const int before = viewY();
    MouseEvent wheel(MouseEvent::SCOLLDOWN, 10, 10);
    // The wheel's distance sits in the upper 16 bits of wParam. Going through unsigned 16 bits
    // turns -120 into 0xFF88, so the shift works on a non-negative value.
    wheel.wParam = static_cast<std::intptr_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(-120)) << 16);
    real->OnMouseWhell(&wheel, 10, 10);
    EXPECT_EQ(viewY(), before - 18);
    wheel.wParam = static_cast<std::intptr_t>(120u << 16);
    real->OnMouseWhell(&wheel, 10, 10);
    // A notch the other way undoes the first exactly, back to the starting position.
    EXPECT_EQ(viewY(), before);
    // A press outside the chooser only hides it.
    real->setVisible(true);
    MouseEvent outside(MouseEvent::LBDOWN, -5, -5);
    real->OnMouseDownL(&outside, -5, -5);
    EXPECT_FALSE(real->isVisible());
    // Still the head from the last click, so hiding the chooser reports no choice.
    EXPECT_EQ(dialog->head(), 257);
}

}  // namespace
}  // namespace windowstest
