// Outside input in the windows' fields: a megabyte pasted into every field, lone lead bytes, a large
// and a binary agreement file. Every dialog answers with its message and nothing breaks.
#include "WindowsFixture.h"
#include "chatdesk/windows/Registration.h"
#include "chatdesk/windows/Settings.h"

namespace windowstest {
namespace {

// Skin for the two dialogs these tests need in addition, handed to start or buildSkin. The control
// names must be the ones the dialogs look up, or a field would go unread.
const char* const kDialogs = R"(
class CDlgReg CV_DlgReg{size(400,300);
  new edit{name=nRegInfo_Account;size(100,20)}new edit{name=nRegInfo_NickName;size(100,20)}
  new edit{name=nRegInfo_PassWord;size(100,20)}new edit{name=nRegInfo_AffirmPW;size(100,20)}
  new edit{name=nRegInfo_Sex;size(100,20)}new edit{name=nRegInfo_Phone;size(100,20)}
  new text{name=nReg_ProtocolEdit;size(300,100)}new text{name=nBase_HeadImg;size(40,40)}}
class CDlgConfig CV_DlgConfig{name=nDlgConfig;size(400,300);
  new edit{name=nBase_EditNikeName;size(100,20)}new edit{name=nBase_EditRegPhone;size(100,20)}
  new edit{name=nBase_EditEmail;size(100,20)}new edit{name=nDetailInfo_Age;size(100,20)}
  new edit{name=nDetailInfo_PostalCode;size(100,20)}new edit{name=nDetailInfo_SelfDescribe;size(100,20)}}
)";

using chatdesk_windows_bad_input = WindowsTest;

// A name the dialog doesn't have is skipped without failing the test, so a misspelt name would
// leave that field unfilled.
void fillAll(Item* dialog, const std::vector<const char*>& names, const std::string& text) {
    for (const char* name : names)
        if (Item* field = dialog->find(name, true)) field->setSrc(text.c_str());
}

TEST_F(chatdesk_windows_bad_input, AMegabyteInEveryFieldIsRefusedWithItsMessage) {
    start("AutoLogin=0\n", kDialogs);
    ASSERT_TRUE(logIn());
    const std::string huge(1 << 20, '9');
    // Nine digits before the lone lead byte make the account long enough to pass the minimum
    // length, so the checks of its content are reached.
    const char lone[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', static_cast<char>(0x81), 0};

    setSrc(login_, "nLogin_Account", huge);
    setSrc(login_, "nLogin_PassWord", huge);
    login_->fun("Login", "", nullptr);  // handed to the library, which keeps 15 and 40 bytes
    EXPECT_EQ(std::strlen(login_->keptAccount()), 15u);

    login_->fun("ShowDlg_Network", "", nullptr);
    auto* network = dynamic_cast<CV_DlgNetwork*>(login_->networkDialog());
    ASSERT_NE(network, nullptr);
    network->find("r1", true)->setFocus(true);
    network->fun("OnServerTypeChange", "", nullptr);
    setSrc(network, "nNetConfig_ServerType", "SOCKS5代理");
    fillAll(network, {"nServerAdress", "nServerPort", "nUserName", "nUserPasswd"}, huge);
    network->fun("OnOk", "", nullptr);
    // All four fields are too long, but the server address is checked first and ends the check
    // with its one message.
    EXPECT_EQ(takeMessages(network), std::vector<std::string>{"服务器地址最大 15 个字符"});

    login_->fun("ShowDlg_Reg", "", nullptr);
    auto* reg = dynamic_cast<CV_DlgReg*>(login_->registrationDialog());
    ASSERT_NE(reg, nullptr);
    Screen::screen->update();
    // Discards whatever opening the dialog reported, so that the count below covers only the two
    // calls in the loop.
    takeMessages(reg);
    for (const std::string& text : {huge, std::string(lone)}) {
        fillAll(reg, {"nRegInfo_Account", "nRegInfo_NickName", "nRegInfo_PassWord", "nRegInfo_AffirmPW", "nRegInfo_Phone"},
                text);
        reg->fun("CheckAccount", "", nullptr);
        reg->fun("OnOk", "", nullptr);
        // One message from CheckAccount and one from OnOk; neither may stay silent or report
        // twice.
        EXPECT_EQ(takeMessages(reg).size(), 2u);
    }
    EXPECT_TRUE(calls_.registrations.empty());

    auto* config = dynamic_cast<CV_DlgConfig*>(main_->keptDialog("CDlgConfig"));
    ASSERT_NE(config, nullptr);
    Screen::screen->update();
    fillAll(config, {"nBase_EditNikeName", "nBase_EditRegPhone", "nBase_EditEmail", "nDetailInfo_Age",
                     "nDetailInfo_PostalCode", "nDetailInfo_SelfDescribe"}, huge);
    // The texts were set by code and not typed, so a key release is sent by hand before storing.
    config->OnKeyUp('x');
    EXPECT_FALSE(config->storeAll());
    EXPECT_EQ(takeMessages(config), std::vector<std::string>{"昵称最大只能 20 个字符"});
    EXPECT_TRUE(calls_.profileMasks.empty());

    Item* password = main_->keptDialog("CDlgChangePasswd");
    ASSERT_NE(password, nullptr);
    fillAll(password, {"nCurPasswd", "nNewPasswd1", "nNewPasswd2"}, huge);
    password->fun("OnOk", "", nullptr);
    // All three texts are equal, so the answer also shows that the length is checked before new is
    // compared with old.
    EXPECT_EQ(takeMessages(password), std::vector<std::string>{"密码最长不能超过 40 个字符"});
}

// Takes the start-up apart into its steps because the agreement file has to be in the folder
// before the library and the skin come up.
TEST_F(chatdesk_windows_bad_input, LargeAndBinaryAgreementFiles) {
    writeConfig();
    writeIcons();
    std::string large(10 << 20, 'a');
    // Gives lines of 80 letters, each followed by a newline at index 80, 161 and so on.
    for (std::size_t i = 80; i < large.size(); i += 81) large[i] = '\n';
    folder_.write("licence.txt", large);
    startLibrary();
    buildSkin(kDialogs);
    login_->fun("ShowDlg_Reg", "", nullptr);
    auto* reg = dynamic_cast<CV_DlgReg*>(login_->registrationDialog());
    ASSERT_NE(reg, nullptr);
    Screen::screen->update();
    // Equal sizes mean that the ten megabytes were shown without being cut.
    EXPECT_EQ(src(reg, "nReg_ProtocolEdit").size(), large.size());
    std::string binary;
    // 37 is odd, so the values run through all 256 bytes before repeating. The first zero comes at
    // i = 83 (83 * 37 + 1 = 3072 = 12 * 256), which leaves 83 bytes of text to be shown.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37 + 1) & 0xFF);
    folder_.write("licence.txt", binary);
    reg->fun("LoadProtocol", "", nullptr);
    EXPECT_EQ(src(reg, "nReg_ProtocolEdit"), binary.substr(0, binary.find('\0')));
}

}  // namespace
}  // namespace windowstest
