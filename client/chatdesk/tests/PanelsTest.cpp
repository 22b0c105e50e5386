// The main window's furniture in process and headless against imserver: the net-phone pad and its
// volume slider, the dock window, the online tip on a manual clock, and the soft keyboard of the login
// dialog.
#include <limits>
#include <set>

#include <SDL.h>

#include "WindowsFixture.h"
#include "chatdesk/DeviceLists.h"
#include "chatdesk/windows/DockWindow.h"
#include "chatdesk/windows/PhonePad.h"
#include "chatdesk/windows/SoftKeyboard.h"
#include "core/items/Child.h"
#include "platform/gbk.h"

namespace windowstest {
namespace {

// The furniture the main window of the fixture's skin gets, and the keyboards the login dialog opens.
std::string keyboardClass(const char* name, int keys, int width) {
    // The keys go 16 to a row on a 12-pixel grid, so key 17 lands at (12,12) and 47 keys fill
    // three rows that end at y 36, clear of the shift, space and backspace keys at y 60. Each key
    // is an item kN that holds its label nKeyN. A keyboard's keys() gives the labels, so tests go
    // through getParent() to reach the item that is clicked.
    std::string text = std::string("class ") + name + " CV_DlgSoftKeyboard{size(" + std::to_string(width) + ",120);";
    for (int i = 0; i < keys; ++i) {
        const std::string x = std::to_string(i % 16 * 12), y = std::to_string(i / 16 * 12);
        text += "new item{name=k" + std::to_string(i) + ";pos(" + x + "," + y + ");size(12,12);new text{name=nKey" +
                std::to_string(i) + ";size(12,12)}}";
    }
    return text + "new item{name=nKeyShift;pos(0,60);size(30,12)}new item{name=nKeySpace;pos(40,60);size(30,12)}"
                  "new item{name=nKeyBackSpace;pos(80,60);size(30,12)}}\n";
}

// Puts the furniture inside the main window of the fixture's skin, directly after the text that
// opens it. That text must match kSkin character for character, because the insert position is
// computed from where it is found.
std::string panelsSkin() {
    std::string skin = kSkin;
    const std::string at = "new CV_DlgParlee{name=nParlee;size(400,500);";
    std::string pad = "new CV_DlgPhone{name=nChannel_Phone;size(200,300);new edit{name=nPhone_PhoneNum;size(150,20)}";
    for (const char* key : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#", "Clear"})
        pad += std::string("new item{name=nPhone_BTN_") + key + ";size(20,20)}";
    // The last two braces close the number list and then the phone pad that was opened above.
    pad += "new text{name=nPhone_TalkTime;size(80,20)}new CV_List{name=nPhone_PhoneNumList;init(AcctRow,cell)}}";
    // The knob's four numbers are read as control kind 0, grab offset 3, lowest position 0 and
    // highest position 200. With the library's range of 100, one step of volume is therefore two
    // positions. The slider tests count on these numbers.
    const std::string furniture =
        "new CV_DlgDockWnd{name=nParlee_DlgDock;size(300,300);new text{name=nFrm_Title;size(200,20)}"
        "new item{name=nDlgDock_Client;size(280,260)}}"
        "new item{name=nParlee_Panels;" + pad + "new item{name=nChannel_SM}new item{name=nChannel_OrderSong}"
        "new item{name=nChannel_Other}}"
        "new item{name=nVolumeTrack;size(300,20);new CV_VolumeCtrl{name=nVolume;size(10,10);"
        "SetVolumeBnInitializtion(0,3,0,200)}}";
    // Three keyboard classes go in front of the skin: the one the login dialog opens, one that is
    // a key short, and one 300 wide, which no longer fits beside the login dialog where the 200
    // wide one still does.
    skin.insert(skin.find(at) + at.size(), furniture);
    return keyboardClass("CDlgSoftKeyboard", 47, 200) + keyboardClass("ShortKeyboard", 46, 200) +
           keyboardClass("WideKeyboard", 47, 300) + skin;
}

// The dialled numbers of the fixture's accounts; the server reads them at the reset.
constexpr const char* kDialled = "dialed 1 13800000000\ndialed 2 99\ndialed 1 010*88#\ndialed 1 4001\n";

// fixedRotation takes no arguments, so a test passes its chosen draw through this global. It has
// to be set before the keyboard is opened.
unsigned g_rotation = 0;
unsigned fixedRotation() { return g_rotation; }

// Shared base of the window tests here. A test calls startPanels() first, since the pad, dock and
// volume pointers are null until then.
class PanelsTest : public WindowsTest {
protected:
    // The base has to come first, as it provides the folder and the server used here. The world
    // file is written before the reset, which is when the server reads it. The work area of 640 by
    // 450 is what the tip and keyboard positions are worked out from.
    void SetUp() override {
        WindowsTest::SetUp();
        worldFolder_->write("world.txt", std::string(kWorld) + kDialled);
        ASSERT_EQ(server_->control("reset"), "ok");
        platform::setHeadlessWorkArea(RECT{0, 0, 640, 450});
        sounds().clear();
    }
    // The rotation source is static and the work area belongs to the platform layer, so both would
    // carry over into later tests if they were left set. The plain world goes back last, without
    // the dialled numbers.
    void TearDown() override {
        CV_DlgSoftKeyboard::setRotationSource(nullptr);
        WindowsTest::TearDown();
        platform::setHeadlessWorkArea(RECT{});
        worldFolder_->write("world.txt", kWorld);
    }

    // The sound hook in startPanels captures nothing and so cannot reach the fixture object; it
    // records through this static list instead. The list outlives a single test, which is why
    // SetUp clears it.
    static std::vector<int>& sounds() {
        static std::vector<int> played;
        return played;
    }

    // The fixture's window with the furniture; the key sounds taken down on their way to the library.
    void startPanels(const std::string& settings = "AutoLogin=0\nVolume1=37\n") {
        // Settings and icons are in place before the library starts, and the sound entry is
        // replaced before the script builds the windows. The default volume of 37 is what puts the
        // knob at position 74.
        writeConfig(settings);
        writeIcons();
        startLibrary();
        // Takes the place of the library's own entry, so no sound is played. Calls with flags
        // other than 0 are swallowed without being recorded.
        table_.PlaySound = [](wobbin::ImSession*, std::int32_t code, std::int32_t flags) -> std::int32_t {
            if (flags == 0) sounds().push_back(code);
            return 0;  // the pad does not look at the result
        };
        Zml::run(panelsSkin().c_str(), nullptr, Screen::screen);
        Screen::screen->update();
        main_ = dynamic_cast<CV_DlgParlee*>(Screen::screen->find("nParlee", true));
        login_ = dynamic_cast<CV_DlgLogin*>(Screen::screen->find("nDlg_Login", true));
        // The ASSERT macros return from the enclosing function and need it to return void, so this
        // helper leaves its results in members instead of handing them back.
        ASSERT_NE(main_, nullptr);
        pad_ = dynamic_cast<CV_DlgPhone*>(main_->find("nChannel_Phone", true));
        dock_ = dynamic_cast<CV_DlgDockWnd*>(main_->find("nParlee_DlgDock", true));
        volume_ = dynamic_cast<CV_VolumeCtrl*>(main_->find("nVolume", true));
        ASSERT_NE(pad_, nullptr);
        ASSERT_NE(dock_, nullptr);
        ASSERT_NE(volume_, nullptr);
    }

    // Waits until the server took down exactly this of account 1's pad.
    bool serverPhoneIs(const std::string& expected) {
        // The last answer is kept outside the lambda so that a timeout reports what the server
        // really said, not just that the wait failed.
        std::string seen;
        const bool done = pumpUntil([&] { return (seen = server_->control("phone 1")) == expected; });
        EXPECT_EQ(seen, expected);
        return done;
    }

    // A press on the pad with the key of that name holding the focus.
    void pressPadKey(const char* key) {
        // The pad tells its keys apart by focus, not by the mouse position, so the same point 1,1
        // serves for each key and setting the focus has to come first.
        Item* button = pad_->find((std::string("nPhone_BTN_") + key).c_str(), true);
        ASSERT_NE(button, nullptr) << key;
        button->setFocus(true);
        pad_->OnMouseDownL(nullptr, 1, 1);
    }

    CV_DlgPhone* pad_ = nullptr;
    CV_DlgDockWnd* dock_ = nullptr;
    CV_VolumeCtrl* volume_ = nullptr;
};

// --- phone ---

TEST_F(PanelsTest, TalkTimeShowsHoursMinutesAndSeconds) {
    startPanels();
    struct Case {
        std::uint32_t before;
        const char* shown;
    };
    // The method counts up first and then shows the new value: 3724 becomes 3725, which is 1 hour,
    // 2 minutes and 5 seconds. From 360000 seconds, or 100 hours, the display is held at 99:59:59.
    const Case cases[] = {
        {0, "00:00:01"}, {3724, "01:02:05"}, {359998, "99:59:59"}, {359999, "99:59:59"},
        {4000000000u, "99:59:59"}, {0xFFFFFFFFu, "00:00:00"},  // the counter wraps to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        pad_->setTalkSeconds(c.before);
        EXPECT_EQ(pad_->fun("TalkTimeShow", "", nullptr), 1);
        EXPECT_EQ(src(pad_, "nPhone_TalkTime"), c.shown);
        // The counter itself goes on past the held display. The sum is unsigned 32-bit arithmetic,
        // so the last row expects 0 here as well.
        EXPECT_EQ(pad_->talkSeconds(), c.before + 1);
    }
}

// Covers both effects of a key press: the sound it plays and the text it adds to the number field.
TEST_F(PanelsTest, PadKeysPlayTheirSoundsAndBuildTheNumber) {
    startPanels();
    struct Case {
        const char* key;
        int sound;  // 0: none
        const char* number;
    };
    // The rows run on one pad and build on each other, so their order matters. A digit plays its
    // value plus one, which makes 0 sound 1 and 9 sound 10. Star and hash have sounds 11 and 12
    // but add nothing to the number, and Clear empties it silently.
    const Case cases[] = {
        {"1", 2, "1"}, {"0", 1, "10"}, {"9", 10, "109"}, {"*", 11, "109"}, {"#", 12, "109"}, {"Clear", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        sounds().clear();
        pressPadKey(c.key);
        EXPECT_EQ(sounds(), c.sound ? std::vector<int>{c.sound} : std::vector<int>{});
        EXPECT_EQ(src(pad_, "nPhone_PhoneNum"), c.number);
    }
    // A press with no key focused does nothing but the runtime's own handling.
    pad_->find("nPhone_PhoneNum", true)->setFocus(true);
    // The focus has just moved to the number field, so the pad finds no key under it. The recorded
    // sounds are cleared to leave this press on its own.
    sounds().clear();
    pad_->OnMouseDownL(nullptr, 1, 1);
    EXPECT_TRUE(sounds().empty());
    // What other windows use: set, append.
    pad_->setNumber("010");
    // setNumber replaced the 109 typed earlier or whatever was left of it, while appendNumber adds
    // at the end. The number is text, so its leading zero stays.
    pad_->appendNumber("88");
    EXPECT_EQ(src(pad_, "nPhone_PhoneNum"), "01088");
}

// Codes 48 to 57 are the digits of the main key row and 96 to 105 those of the numeric pad. Both
// runs must give the same ten sounds.
TEST_F(PanelsTest, TypedDigitsSoundOnlyWhileTheNumberFieldHasTheFocus) {
    startPanels();
    Item* field = pad_->find("nPhone_PhoneNum", true);
    // Moves the focus to a pad key so that the first loop really runs with the number field
    // unfocused.
    pad_->find("nPhone_BTN_5", true)->setFocus(true);
    ASSERT_FALSE(field->isFocus());
    for (int key : {48, 57, 96, 105}) pad_->OnKeyDown(key);
    EXPECT_TRUE(sounds().empty()) << "the field has no focus";
    field->setFocus(true);
    for (int key = 48; key <= 57; ++key) pad_->OnKeyDown(key);
    for (int key = 96; key <= 105; ++key) pad_->OnKeyDown(key);
    pad_->OnKeyDown(65);   // a letter
    pad_->OnKeyDown(106);  // the numeric pad's '*'
    // Digit d is expected as sound d + 1, so the list is 1 to 10 twice. The letter and the numeric
    // pad's star add nothing after it.
    std::vector<int> expected;
    for (int round = 0; round < 2; ++round)
        for (int digit = 0; digit <= 9; ++digit) expected.push_back(digit + 1);
    EXPECT_EQ(sounds(), expected);
}

// The script methods whose own value matters (0 is a result here) are called by code: a call by
// name turns results below 1 into "not handled".
TEST_F(PanelsTest, TonesReachTheServerOnlyInACallAndHangingUpEndsIt) {
    startPanels();
    ASSERT_TRUE(logIn());
    // Outside a call, a pad key and a script tone must both leave the server's record empty. Their
    // return values do not show this, as SendDTMFTone gives 1 in a call and out of one.
    pressPadKey("3");
    EXPECT_EQ(pad_->fun("SendDTMFTone", "12", nullptr), 1);
    EXPECT_EQ(pad_->fun(System::hascord("StopCall"), "", nullptr), 0) << "no call to end";
    ASSERT_TRUE(serverPhoneIs("ok tones= hangups=0"));

    // One of the two flags is enough to count as a call. The dial tip test sets the other one
    // alone and finds that Enter is held back too.
    pad_->setCallFlags(0, 1);
    pad_->setTalkSeconds(0);
    // Starts the talk timer by hand, since no real call is set up here. StopCall has to find it by
    // this name, and the test looks it up below as the child item "$TIMER:Timer_TalkTimeShow".
    pad_->setTimer(1000, "TalkTimeShow", "Timer_TalkTimeShow", 0);
    pressPadKey("3");
    pressPadKey("*");  // a sound only
    EXPECT_EQ(pad_->fun("SendDTMFTone", "12", nullptr), 1);
    pad_->find("nPhone_PhoneNum", true)->setFocus(true);
    pad_->OnKeyDown(96);
    EXPECT_EQ(pad_->fun(System::hascord("StopCall"), "", nullptr), 1);
    EXPECT_FALSE(pad_->inCall());
    Item* talkTimer = pad_->find("$TIMER:Timer_TalkTimeShow", true);
    EXPECT_TRUE(!talkTimer || !talkTimer->isActive()) << "the talk time stops";
    EXPECT_EQ(pad_->fun(System::hascord("StopCall"), "", nullptr), 0);
    // Tone 4 is the pad key 3, 12 is the script argument taken as one tone number, and 1 is the
    // typed 0 of key code 96. The star press and the tones from before the call are missing, and
    // the second StopCall adds no hang-up.
    EXPECT_TRUE(serverPhoneIs("ok tones=4,12,1 hangups=1"));
}

// StartCall gives 0 when it stops to show the tip and 1 when the setting is off and it goes ahead.
TEST_F(PanelsTest, TheDialTipOpensWhileItsSettingIsOn) {
    startPanels();
    Item* field = pad_->find("nPhone_PhoneNum", true);
    // The setting starts on.
    EXPECT_EQ(pad_->fun(System::hascord("StartCall"), "", nullptr), 0);
    // Asked with false, keptDialog gives null when there is no such dialog and does not make one,
    // so it can be used to check for absence.
    ASSERT_NE(main_->keptDialog("CDlgDialTip", false), nullptr);
    main_->keptDialog("CDlgDialTip", false)->del();
    // del and the tidy together clear the first tip away. Without that, the checks below could
    // find the old dialog instead of a new one.
    Screen::screen->__tidy();
    // Enter in the number field does the same, but not in a call.
    field->setFocus(true);
    // The same Enter is tried in a call and then out of one, so the call flag is the only
    // difference between nothing opening and the tip opening.
    pad_->setCallFlags(1, 0);
    pad_->OnKeyDown(13);
    EXPECT_EQ(main_->keptDialog("CDlgDialTip", false), nullptr);
    pad_->setCallFlags(0, 0);
    pad_->OnKeyDown(13);
    EXPECT_NE(main_->keptDialog("CDlgDialTip", false), nullptr);
    // Off: nothing opens.
    main_->keptDialog("CDlgDialTip", false)->del();
    // A zeroed record turns the tip off, and the mask names the setting that is meant.
    wobbin::ClientSettingsRecord off{};
    ASSERT_EQ(real_.SetClientSettings(&real_, kSettingsMaskDialTip, &off), 0);
    EXPECT_EQ(pad_->fun(System::hascord("StartCall"), "", nullptr), 1);
    EXPECT_EQ(main_->keptDialog("CDlgDialTip", false), nullptr);
    EXPECT_EQ(pad_->fun("continueCall", "", nullptr), 1);
}

// The dialogs belong to the main window, not to the pad, so they are looked up through main_.
TEST_F(PanelsTest, BalanceAndTopUpOpenTheMainWindowsDialogs) {
    startPanels();
    // Offline the balance dialog is made but not filled; the top-up dialog shows either way.
    EXPECT_EQ(pad_->fun("QueryBalance", "", nullptr), 1);
    ASSERT_NE(main_->keptDialog("CDlgBalance", false), nullptr);
    EXPECT_EQ(src(main_->keptDialog("CDlgBalance", false), "nBalance_ParleeNum"), "");
    ASSERT_TRUE(logIn());
    EXPECT_EQ(pad_->fun("QueryBalance", "", nullptr), 1);
    // The query after the login fills in the account number that was left empty offline.
    EXPECT_EQ(src(main_->keptDialog("CDlgBalance", false), "nBalance_ParleeNum"), kAccount);
    EXPECT_EQ(pad_->fun("ChargeValue", "", nullptr), 1);
    EXPECT_NE(main_->keptDialog("CDlgChargeValue", false), nullptr);
    EXPECT_EQ(pad_->fun("PhoneBook", "", nullptr), 1);
    EXPECT_EQ(pad_->fun("BuyCardOnLine", "", nullptr), 1);
}

// kDialled gives account 1 three numbers with one of account 2 in between. The expected rows
// therefore also show that the 99 of the other account is left out.
TEST_F(PanelsTest, DialledNumbersListTheWorldsNumbersInOrder) {
    startPanels();
    auto* list = dynamic_cast<CV_List*>(pad_->find("nPhone_PhoneNumList", true));
    ASSERT_NE(list, nullptr);
    // A row put in by hand proves that the click empties the list even when there is nothing to
    // fill it with.
    list->AddRow("stale", -1, 0);
    EXPECT_EQ(pad_->fun("OnNumClicked", "", nullptr), 1);
    EXPECT_EQ(list->GetRowCount(), 0) << "offline: emptied, nothing to list";
    ASSERT_TRUE(logIn());
    wobbin::ImList probe{};
    // The numbers arrive some time after the login, and until then the library gives a negative
    // result. A successful probe owns the list it got and has to release it.
    ASSERT_TRUE(pumpUntil([&] {
        if (real_.GetDialedNumbers(&real_, 0, &probe) < 0) return false;
        probe.release(&probe);
        return true;
    }));
    // The second click must replace the rows. If it appended them, the list would hold six.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(pad_->fun("OnNumClicked", "", nullptr), 1);
        std::vector<std::string> rows;
        for (int i = 0; i < list->GetRowCount(); ++i) rows.push_back(src(list->GetRow(i), "cell"));
        EXPECT_EQ(rows, (std::vector<std::string>{"13800000000", "010*88#", "4001"}));
    }
}

// The pad itself moves into the dock window, with its parent changed and its typed number intact;
// no second pad is made.
TEST_F(PanelsTest, ThePadFloatsInTheDockWindowForOtherWindows) {
    startPanels();
    pad_->setNumber("13800000000");
    ASSERT_TRUE(pad_->showDocked());
    EXPECT_EQ(pad_->getParent(), dock_->find("nDlgDock_Client", true));
    EXPECT_EQ(src(dock_, "nFrm_Title"), "浮动窗口---网络电话");
    EXPECT_EQ(src(pad_, "nPhone_PhoneNum"), "13800000000");
}

// --- volume slider ---

TEST_F(PanelsTest, VolumePositionsAndValues) {
    // Both tables share this struct. For valueOfPosition the first column holds a position and the
    // last one the expected value.
    struct Case {
        int value, range, highest;
        int position;
    };
    // The position is value * highest / range, so 37 * 200 / 100 gives 74. Negative values, ranges
    // of 0 or less and a highest of 0 all give 0, and a value above the range stops at the highest
    // position.
    const Case positions[] = {
        {37, 100, 200, 74}, {37, 100, 0, 0}, {37, 0, 200, 0},   {37, -5, 200, 0},
        {-3, 100, 200, 0},  {150, 100, 200, 200}, {100, 100, 200, 200},
        {2000000000, 2000000000, 2000000000, 2000000000},  // 32 bits would overflow here
        {2147483647, 1, 2147483647, 2147483647},
    };
    for (const Case& c : positions) {
        SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.range) + " " + std::to_string(c.highest));
        EXPECT_EQ(CV_VolumeCtrl::positionOfValue(c.value, c.range, c.highest), c.position);
    }
    // The way back is position * range / highest, rounded down for small positions: 1 * 100 / 200
    // gives 0. A negative position is not raised to 0 here, and a result beyond an int stops at
    // the int's nearest end.
    const Case values[] = {
        {74, 100, 200, 37}, {200, 100, 200, 100}, {1, 100, 200, 0}, {74, 100, 0, 0}, {74, 0, 200, 0},
        {2000000000, 2000000000, 2000000000, 2000000000},
        {2147483647, 2147483647, 1, 2147483647},       // held at the int's end
        {-2147483647 - 1, 2147483647, 1, -2147483647 - 1},
    };
    for (const Case& c : values) {
        SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.range) + " " + std::to_string(c.highest));
        EXPECT_EQ(CV_VolumeCtrl::valueOfPosition(c.value, c.range, c.highest), c.position);
    }
}

// The first press rows drag and the later ones jump. The knob's position and its x on the track
// must change by the same amount throughout.
TEST_F(PanelsTest, TheKnobStartsAtTheLibrarysVolumeAndJumpsWhereClicked) {
    startPanels();
    EXPECT_EQ(volume_->range(0), 100);
    EXPECT_EQ(volume_->position(), 74);
    // The knob's x is its position less 43, so position 74 puts it at 31.
    EXPECT_EQ(volume_->getX(), -43 + 74);
    // Three arguments change nothing.
    EXPECT_EQ(volume_->fun("SetVolumeBnInitializtion", "1,9,9", nullptr), 1);
    EXPECT_EQ(volume_->kind(), 0);
    EXPECT_EQ(volume_->grabOffset(), 3);
    EXPECT_EQ(volume_->highest(), 200);

    struct Case {
        int x;
        int position;  // after the press
        bool drags;
    };
    // Grab offset 3, positions 0 to 200; c = x + position - 5.
    const Case cases[] = {
        {3, 74, true},     // on the grab area: a drag starts, nothing moves
        {8, 74, true},
        {20, 89, false},   // c 89: by x - 5
        {200, 281, false}, // c 284 above the highest: by x - 8
        {-300, -22, false},// c -24 below the lowest: by x - 3
        {30, 3, false},    // c 3: by x - 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const int x = volume_->getX();
        const int before = volume_->position();
        volume_->OnMouseDownL(nullptr, c.x, 5);
        EXPECT_EQ(volume_->position(), c.position);
        EXPECT_EQ(volume_->getX() - x, c.position - before) << "the knob moves with the position";
        EXPECT_EQ(volume_->dragging(), c.drags);
        volume_->OnMouseUpL(nullptr, c.x, 5);
        EXPECT_FALSE(volume_->dragging());
    }
    // The last jump set the volume of position 3: 3 * 100 / 200.
    std::int32_t value = -1;
    ASSERT_EQ(real_.GetVolume(&real_, 0, &value), 0);
    EXPECT_EQ(value, 1);
}

// A press at 4 falls on the grab area and starts a drag, unlike the jumps of the previous test.
TEST_F(PanelsTest, DraggingHoldsTheKnobBetweenItsEndsAndSetsTheVolume) {
    startPanels();
    volume_->OnMouseDownL(nullptr, 4, 5);
    ASSERT_TRUE(volume_->dragging());
    // Moving from 4 to 14 adds 10 to position 74. The volume follows during the drag, before the
    // button is released: 84 * 100 / 200 = 42.
    volume_->OnMouseMove(nullptr, 14, 5);
    EXPECT_EQ(volume_->position(), 84);
    std::int32_t value = -1;
    ASSERT_EQ(real_.GetVolume(&real_, 0, &value), 0);
    EXPECT_EQ(value, 42);
    // Far moves in both directions stop at the ends. These are 200 with volume 100, and then 0.
    volume_->OnMouseMove(nullptr, 5000, 5);
    EXPECT_EQ(volume_->position(), 200);
    ASSERT_EQ(real_.GetVolume(&real_, 0, &value), 0);
    EXPECT_EQ(value, 100);
    volume_->OnMouseMove(nullptr, -5000, 5);
    EXPECT_EQ(volume_->position(), 0);
    volume_->OnMouseUpL(nullptr, 0, 5);
    EXPECT_FALSE(volume_->dragging());
    volume_->OnMouseMove(nullptr, 50, 5);
    EXPECT_EQ(volume_->position(), 0) << "no drag after the release";

    // A skin's lowest above its highest, or a highest of 0, holds the knob and sets volume 0.
    ASSERT_EQ(volume_->fun("SetVolumeBnInitializtion", "0,3,100,0", nullptr), 1);
    // With the lowest at 100 and the highest at 0 the two limits contradict each other, and the
    // highest wins: the knob stays at 0 whichever way it is dragged.
    volume_->OnMouseDownL(nullptr, 4, 5);
    volume_->OnMouseMove(nullptr, 60, 5);
    EXPECT_EQ(volume_->position(), 0);
    volume_->OnMouseMove(nullptr, -60, 5);
    EXPECT_EQ(volume_->position(), 0);
    volume_->OnMouseUpL(nullptr, 0, 5);
    volume_->OnMouseDownL(nullptr, 40, 5);  // a jump
    // Whatever position the jump reaches, a highest of 0 leaves nothing to divide by, so the
    // volume set is 0.
    ASSERT_EQ(real_.GetVolume(&real_, 0, &value), 0);
    EXPECT_EQ(value, 0);
}

// Script arguments and mouse positions far outside what a skin gives: nothing breaks, no key tone
// outside 1..12 leaves, the knob holds at an int's ends.
TEST_F(PanelsTest, BadArgumentsAndFarMice) {
    startPanels();
    ASSERT_TRUE(logIn());
    pad_->setCallFlags(1, 1);
    // About a million nines, far more than an int can hold. The other arguments cover empty text,
    // letters, a negative number and the two neighbours of the valid range, 0 and 13.
    const std::string many(1 << 20, '9');
    for (const std::string& args : {std::string(), std::string("abc"), std::string("99999"), std::string("-1"),
                                    std::string("0"), std::string("13"), many}) {
        EXPECT_EQ(pad_->fun("SendDTMFTone", args.c_str(), nullptr), 1);
        EXPECT_EQ(pad_->fun("PlayDTMFSound", args.c_str(), nullptr), 1);
    }
    // A valid tone goes last. Once the server reports it, a bad tone sent earlier would be in the
    // list as well, so waiting for this one also proves the others stayed behind.
    EXPECT_EQ(pad_->fun("SendDTMFTone", "1", nullptr), 1);
    EXPECT_TRUE(serverPhoneIs("ok tones=1 hangups=0")) << "only the one tone in range";
    const std::string longNumber(10 * 1024, '8');
    // A number of 10240 digits is taken without trouble, and a null passed to setNumber then
    // empties the field.
    pad_->setNumber(longNumber.c_str());
    pad_->appendNumber(nullptr);
    pad_->setNumber(nullptr);
    EXPECT_EQ(src(pad_, "nPhone_PhoneNum"), "");

    const int far = std::numeric_limits<int>::max(), near = std::numeric_limits<int>::min();
    // Grab offset, lowest and highest are all set to an int's ends, so the sums made from a press
    // would leave the int range. The loop below makes no claim about where the knob ends up; it
    // has to get through.
    ASSERT_EQ(volume_->fun("SetVolumeBnInitializtion",
                           (std::to_string(0) + "," + std::to_string(far) + "," + std::to_string(near) + "," +
                            std::to_string(far)).c_str(),
                           nullptr),
              1);
    for (int x : {far, near, 0, far, far, near, near}) {
        volume_->OnMouseDownL(nullptr, x, 0);
        volume_->OnMouseMove(nullptr, x, 0);
        volume_->OnMouseUpL(nullptr, x, 0);
    }
    // Back to small limits, -5 to 5 with grab offset 0, so that the end of the drag can be checked
    // exactly: the last move is far to the right and must leave the knob at 5.
    ASSERT_EQ(volume_->fun("SetVolumeBnInitializtion", "0,0,-5,5", nullptr), 1);
    volume_->OnMouseDownL(nullptr, 0, 0);
    ASSERT_TRUE(volume_->dragging());
    for (int x : {far, near, far}) volume_->OnMouseMove(nullptr, x, 0);
    EXPECT_EQ(volume_->position(), 5);
    volume_->OnMouseUpL(nullptr, 0, 0);
    // A control kind the library does not have sets nothing.
    std::int32_t before = -1, after = -2;
    // The two variables start with different values, so they cannot compare equal just because
    // neither was written.
    ASSERT_EQ(real_.GetVolume(&real_, 0, &before), 0);
    ASSERT_EQ(volume_->fun("SetVolumeBnInitializtion", "7,0,0,100", nullptr), 1);
    volume_->OnMouseDownL(nullptr, 50, 0);
    ASSERT_EQ(real_.GetVolume(&real_, 0, &after), 0);
    EXPECT_EQ(after, before);
}

// --- dock window ---

TEST_F(PanelsTest, ASecondDockedPanelSendsTheFirstHome) {
    startPanels();
    Item* home = main_->find("nParlee_Panels", true);
    Item* client = dock_->find("nDlgDock_Client", true);
    Item* sms = main_->find("nChannel_SM", true);
    // The dock window holds one panel at a time. The home passed along is the parent the panel
    // goes back to when another takes its place or it is detached.
    ASSERT_TRUE(main_->showPanelFloating("show", pad_, home));
    EXPECT_EQ(pad_->getParent(), client);
    EXPECT_EQ(dock_->dockedPanel(), pad_);
    ASSERT_TRUE(main_->showPanelFloating("show", sms, home));
    EXPECT_EQ(pad_->getParent(), home);
    EXPECT_EQ(sms->getParent(), client);
    EXPECT_EQ(src(dock_, "nFrm_Title"), "浮动窗口---手机短信");
    // A null panel only puts the docked one back.
    dock_->DockPanel(nullptr, home);
    EXPECT_EQ(sms->getParent(), home);
    EXPECT_EQ(dock_->dockedPanel(), nullptr);
    EXPECT_FALSE(dock_->OnClose()) << "the dock window never closes by itself";
}

// The rows share one dock window, and the order counts: nChannel_Other comes straight after the
// SMS panel because an unknown name leaves the previous caption standing.
TEST_F(PanelsTest, DockCaptionsByPanelName) {
    startPanels();
    Item* home = main_->find("nParlee_Panels", true);
    const std::pair<const char*, const char*> cases[] = {
        {"nChannel_Phone", "浮动窗口---网络电话"},
        {"nChannel_OrderSong", "浮动窗口---语音祝福"},
        {"nChannel_SM", "浮动窗口---手机短信"},
        {"nChannel_Other", "浮动窗口---手机短信"},  // other names keep the caption
    };
    for (const auto& [name, caption] : cases) {
        SCOPED_TRACE(name);
        dock_->DockPanel(main_->find(name, true), home);
        EXPECT_EQ(src(dock_, "nFrm_Title"), caption);
    }
}

// The SMS panel goes first because calls_.channelsSet keeps growing. It has to be seen empty
// before the phone pad adds channel 0 to it.
TEST_F(PanelsTest, DetachingThePhoneSelectsTheFirstChannelTheSmsPanelKeepsIt) {
    startPanels();
    Item* home = main_->find("nParlee_Panels", true);
    main_->showPanelFloating("show", main_->find("nChannel_SM", true), home);
    EXPECT_EQ(dock_->fun("DetachItem", "", nullptr), 1);
    EXPECT_EQ(main_->find("nChannel_SM", true)->getParent(), home);
    EXPECT_TRUE(calls_.channelsSet.empty()) << "the channel stays";
    main_->showPanelFloating("show", pad_, home);
    EXPECT_EQ(dock_->fun("DetachItem", "", nullptr), 1);
    EXPECT_EQ(pad_->getParent(), home);
    EXPECT_EQ(calls_.channelsSet, std::vector<int>{0});
    // fun gives 1 here too, so the return value does not tell whether a panel was put back.
    EXPECT_EQ(dock_->fun("DetachItem", "", nullptr), 1) << "nothing docked: nothing to do";
}

// --- online tip ---

TEST_F(PanelsTest, TheTipSlidesInStaysSlidesOutAndGoes) {
    startPanels();
    Zml::run("new CV_DlgOnLineTip{name=nTip;size(120,60)}", nullptr, Screen::screen);
    Screen::screen->update();
    // The reference taken here is what lets ISSAFE tell later whether the item still exists, after
    // the tip has deleted itself and the pointer may no longer be used.
    Item* tip = ItemActive::REF(Screen::screen->find("nTip", true));
    ASSERT_NE(tip, nullptr);
    // The tip stands 10 pixels from the right edge of the 640 wide work area, at x 510. Its
    // resting y is 390, flush with the bottom; a larger y means it is still partly below the edge.
    EXPECT_EQ(tip->getX(), 640 - 120 - 10);
    EXPECT_GE(tip->getY(), 450 - 60);
    int now = 0;  // ms since the tip's first update
    // Takes the time since the start and moves the clock by the difference, so the calls have to
    // come in rising order.
    auto at = [&](int ms) {
        platform::advanceManualClock(ms - now);
        now = ms;
        Screen::screen->update();
    };
    at(900);
    EXPECT_EQ(tip->getY(), 450 - 60) << "in view";
    at(2950);
    ASSERT_TRUE(ItemActive::ISSAFE(tip));
    EXPECT_EQ(tip->getY(), 450 - 60) << "still in view";
    at(3050);  // the slide out starts
    // The update at 3050 begins the slide and this one measures it. A single jump to 3500 would
    // give the slide its start there and show no movement yet.
    at(3500);
    ASSERT_TRUE(ItemActive::ISSAFE(tip));
    EXPECT_GT(tip->getY(), 450 - 60) << "sliding out";
    // The tip is still there at 3750 and gone at 3850, which brackets the end of the slide out.
    at(3750);
    EXPECT_TRUE(ItemActive::ISSAFE(tip));
    at(3850);
    EXPECT_FALSE(ItemActive::ISSAFE(tip)) << "gone";
}

// Deletes the tip while it is in view, before its own timers would have removed it.
TEST_F(PanelsTest, ATipDeletedEarlyLeavesNoTimer) {
    startPanels();
    Zml::run("new CV_DlgOnLineTip{name=nTip;size(120,60)}", nullptr, Screen::screen);
    Screen::screen->update();
    Item* tip = ItemActive::REF(Screen::screen->find("nTip", true));
    ASSERT_NE(tip, nullptr);
    // Timers are child items whose names begin with "$TIMER:", so they can be counted from
    // outside. Stopped ones do not count, and null elements or names are skipped.
    auto activeTimers = [&] {
        int count = 0;
        if (Child* children = tip->getChild())
            for (int i = 0; i < children->size(); ++i)
                if (Item* child = children->elementAt_Activee(i); child && child->isActive() && child->getName() &&
                                                                   std::string(child->getName()).rfind("$TIMER:", 0) == 0)
                    ++count;
        return count;
    };
    EXPECT_EQ(activeTimers(), 2);
    platform::advanceManualClock(1000);
    Screen::screen->update();
    ASSERT_TRUE(tip->del());
    // The tip can still be read here, as del stops its timers at once while the object goes away
    // in the updates that follow.
    EXPECT_EQ(activeTimers(), 0);
    // Five more seconds take the clock past the tip's normal life, so a timer left behind would
    // fire on an item that is gone.
    for (int i = 0; i < 5; ++i) {
        platform::advanceManualClock(1000);
        Screen::screen->update();
    }
    EXPECT_FALSE(ItemActive::ISSAFE(tip));
}

// --- soft keyboard ---

class KeyboardTest : public PanelsTest {
protected:
    // With a class name the keyboard is made directly as a child of the login dialog. Without one
    // it is opened through the dialog's own script method, which returns no pointer, so the live
    // keyboard is searched for among its children. The result is null when there is none.
    CV_DlgSoftKeyboard* open(const char* scriptClass = nullptr) {
        Item* made = nullptr;
        if (scriptClass) {
            made = login_->NEW(scriptClass, nullptr, false);
        } else {
            EXPECT_EQ(login_->fun("ShowDlg_SoftKeyboard", "", nullptr), 1);
            // The login dialog keeps the one it made: its live keyboard child.
            Child* children = login_->getChild();
            for (int i = 0; children && i < children->size(); ++i)
                if (auto* k = dynamic_cast<CV_DlgSoftKeyboard*>(children->elementAt_Activee(i)); k && k->isActive())
                    made = k;
        }
        Screen::screen->update();
        return dynamic_cast<CV_DlgSoftKeyboard*>(made);
    }
    // Joins the labels in key order. A label without text shows up as "?", which keeps the length
    // equal to the number of keys.
    static std::string labels(CV_DlgSoftKeyboard* keyboard) {
        std::string text;
        for (Item* key : keyboard->keys()) text += key->getSrc() ? key->getSrc() : "?";
        return text;
    }
    // As on the phone pad, the focus picks the key and the coordinates play no part. The key
    // passed in is the clickable item, not its label.
    static void click(CV_DlgSoftKeyboard* keyboard, Item* key) {
        key->setFocus(true);
        keyboard->OnMouseUpL(nullptr, 1, 1);
    }
};

// The checks cover what must hold for any draw: no character is lost or doubled, shift changes
// case in place, and a second shift brings back the first labelling.
TEST_F(KeyboardTest, EveryRotationPutsEachCharacterOnOneKeyAndShiftTwiceRestores) {
    startPanels();
    CV_DlgSoftKeyboard::setRotationSource(fixedRotation);
    const std::string lower = CV_DlgSoftKeyboard::kLower, upper = CV_DlgSoftKeyboard::kUpper;
    ASSERT_EQ(lower.size(), 47u);
    ASSERT_EQ(upper.size(), 47u);
    std::set<std::string> seen;
    for (unsigned r = 0; r < 47 + 2; ++r) {
        SCOPED_TRACE(r);
        // The draw is 1001 * r, and 1001 leaves 14 modulo 47, so r = 2 gives 2002 and rotation 28.
        // As 14 and 47 share no factor, the first 47 draws reach each rotation once, and the last
        // two repeat earlier ones.
        g_rotation = r * 1000 + r;  // any draw, taken modulo 47
        CV_DlgSoftKeyboard* keyboard = open("CDlgSoftKeyboard");
        ASSERT_NE(keyboard, nullptr);
        ASSERT_EQ(keyboard->keys().size(), 47u);
        const std::string first = labels(keyboard);
        // Comparing multisets ignores the order but counts repeats, so a character on two keys
        // fails just as a missing one does.
        EXPECT_EQ(std::multiset<char>(first.begin(), first.end()), std::multiset<char>(lower.begin(), lower.end()));
        seen.insert(first);
        Item* shift = keyboard->find("nKeyShift", true);
        click(keyboard, shift);
        EXPECT_TRUE(keyboard->shifted());
        const std::string shifted = labels(keyboard);
        EXPECT_EQ(std::multiset<char>(shifted.begin(), shifted.end()), std::multiset<char>(upper.begin(), upper.end()));
        // A key keeps its place in the row: its upper character is the one above its lower one.
        for (std::size_t i = 0; i < 47; ++i) EXPECT_EQ(upper.find(shifted[i]), lower.find(first[i]));
        click(keyboard, shift);
        EXPECT_EQ(labels(keyboard), first);
        // Removed before the next round, so 49 keyboards do not pile up under the login dialog.
        keyboard->del();
        Screen::screen->__tidy();
    }
    EXPECT_EQ(seen.size(), 47u) << "47 rotations, each its own labelling";
    // Without the seam the rotation comes from the system's random device.
    CV_DlgSoftKeyboard::setRotationSource(nullptr);
    CV_DlgSoftKeyboard* keyboard = open("CDlgSoftKeyboard");
    ASSERT_NE(keyboard, nullptr);
    // A random draw has no expected value, so only its range can be checked.
    EXPECT_GE(keyboard->rotation(), 0);
    EXPECT_LT(keyboard->rotation(), 47);
}

TEST_F(KeyboardTest, KeysTypeThePasswordWhichIsNeverPrinted) {
    startPanels();
    g_rotation = 11;  // "1234..." from key 0 on
    CV_DlgSoftKeyboard::setRotationSource(fixedRotation);
    // Drops the lines printed so far, so that the check at the end sees just what the typing
    // produced.
    testsupport::takeConsoleLines();
    CV_DlgSoftKeyboard* keyboard = open();
    ASSERT_NE(keyboard, nullptr);
    Item* password = login_->find("nLogin_PassWord", true);
    ASSERT_EQ(keyboard->target(), password);
    setSrc(login_, "nLogin_PassWord", "");
    click(keyboard, keyboard->find("nKeyBackSpace", true));
    EXPECT_EQ(src(login_, "nLogin_PassWord"), "") << "nothing to remove";
    // keys() holds the labels; the item that takes the focus is the parent of each.
    for (int key : {0, 1, 2}) click(keyboard, keyboard->keys()[key]->getParent());
    EXPECT_EQ(src(login_, "nLogin_PassWord"), "123");
    // After shift, key 0 types the exclamation mark that sits above its 1, and the space key adds
    // a blank. The two backspaces further down take these off again, one character each.
    click(keyboard, keyboard->find("nKeyShift", true));
    click(keyboard, keyboard->keys()[0]->getParent());
    click(keyboard, keyboard->find("nKeySpace", true));
    EXPECT_EQ(src(login_, "nLogin_PassWord"), "123! ");
    click(keyboard, keyboard->find("nKeyBackSpace", true));
    click(keyboard, keyboard->find("nKeyBackSpace", true));
    EXPECT_EQ(src(login_, "nLogin_PassWord"), "123");
    // A double-byte character typed by other means goes whole, and so does a lone lead byte at the end.
    struct Case {
        const char* before;
        const char* after;
    };
    // Taking one byte off the first text would leave half a character behind. The third row is the
    // opposite case: only the single-byte letter goes and the character before it stays.
    for (const Case& c : {Case{"ab中", "ab"}, Case{"中\xB0", "中"}, Case{"中a", "中"}, Case{"\xB0", ""}}) {
        SCOPED_TRACE(c.before);
        setSrc(login_, "nLogin_PassWord", c.before);
        click(keyboard, keyboard->find("nKeyBackSpace", true));
        EXPECT_EQ(src(login_, "nLogin_PassWord"), c.after);
    }
    setSrc(login_, "nLogin_PassWord", "123");
    for (const std::string& line : testsupport::takeConsoleLines())
        EXPECT_EQ(line.find("123"), std::string::npos) << line;
    // Deleting the keyboard makes the login dialog forget it: the next opening makes a new one.
    ASSERT_TRUE(keyboard->del());
    Screen::screen->__tidy();
    CV_DlgSoftKeyboard* again = open();
    // The new pointer is not compared with the old one, since freed memory may be handed out again
    // at the same address.
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isActive());
}

// On the right, the dialog's edge at 100 + 300 = 400 plus the keyboard's 200 makes 600, which fits
// the work area of 640.
TEST_F(KeyboardTest, PlacedRightOfTheLoginDialogOrLeftNearTheEdge) {
    startPanels();
    login_->setPos(100, 50);
    login_->setSize(300, 200);
    CV_DlgSoftKeyboard* keyboard = open();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->getX(), 400);
    EXPECT_EQ(keyboard->getY(), 50);
    login_->setPos(300, 70);
    EXPECT_EQ(keyboard->fun("ReSetPosition", "", nullptr), 1);
    EXPECT_EQ(keyboard->getX(), 100) << "600 + 200 passes 640: left of the dialog";
    EXPECT_EQ(keyboard->getY(), 70);
    CV_DlgSoftKeyboard* wide = open("WideKeyboard");
    ASSERT_NE(wide, nullptr);
    login_->setPos(100, 50);
    wide->placeBesideOpener();
    // 400 + 300 passes 640, so the keyboard goes left to 100 - 300. That is outside the work area,
    // and the position is not held at 0.
    EXPECT_EQ(wide->getX(), -200);
}

// One label short of 47, the keyboard still lists its keys but takes no password field, so clicks
// change nothing.
TEST_F(KeyboardTest, AShortSkinLeavesTheKeyboardWithoutTarget) {
    startPanels();
    CV_DlgSoftKeyboard* keyboard = open("ShortKeyboard");
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->keys().size(), 46u);
    EXPECT_EQ(keyboard->target(), nullptr);
    setSrc(login_, "nLogin_PassWord", "pw");
    EXPECT_FALSE(keyboard->OnMouseUpL(nullptr, 1, 1));
    click(keyboard, keyboard->keys()[0]->getParent());
    EXPECT_EQ(src(login_, "nLogin_PassWord"), "pw");
}

// --- device lists ---

// A computer as a test describes it.
class FakeDevices : public DeviceEnumerator {
public:
    // The lists are plain members, so a test can change the computer between two calls of Prepare.
    std::vector<std::string> capture, output, video;
    std::vector<std::string> audioCapture() override { return capture; }
    std::vector<std::string> audioOutput() override { return output; }
    std::vector<std::string> videoCapture() override { return video; }
};

TEST(chatdesk_devices, TheDefaultStandInsAreLeftOutTheRealDevicesKept) {
    FakeDevices fake;
    fake.capture = {"DEFAULT device", "HDA Intel: ALC892 Analog"};
    fake.output = {"DirectSound Playback", "DEFAULT device", "HDA Intel: ALC892 Analog"};
    DeviceLists lists;
    EXPECT_EQ(lists.Prepare(fake), 1);
    EXPECT_EQ(lists.audioOutput(), std::vector<std::string>{"HDA Intel: ALC892 Analog"});
    EXPECT_EQ(lists.audioCapture(), std::vector<std::string>{"HDA Intel: ALC892 Analog"});
    EXPECT_TRUE(lists.videoCapture().empty()) << "no video device, and the result stays 1";
    lists.Clear();
    EXPECT_FALSE(lists.prepared());
    // Only stand-ins for outputs: the result is 0, whatever video there is; what Clear emptied stays gone.
    fake.output = {"directsound: x", "Default"};
    fake.video = {"UVC Camera"};
    // The result speaks for audio alone and needs both a capture and an output device. The lists
    // are filled even when it is 0.
    EXPECT_EQ(lists.Prepare(fake), 0);
    EXPECT_TRUE(lists.audioOutput().empty());
    EXPECT_EQ(lists.audioCapture(), std::vector<std::string>{"HDA Intel: ALC892 Analog"});
    EXPECT_EQ(lists.videoCapture(), std::vector<std::string>{"UVC Camera"});
}

TEST(chatdesk_devices, LongAndOddNamesAreCutWholeTo127Bytes) {
    FakeDevices fake;
    // The cast is needed where u8 literals are char8_t. These five characters take 15 bytes in
    // UTF-8 and 10 in GBK, so twenty copies make the 200 bytes.
    const std::string chinese = reinterpret_cast<const char*>(u8"麦克风阵列");  // 3 UTF-8 bytes, 2 GBK bytes each
    std::string longChinese;
    for (int i = 0; i < 20; ++i) longChinese += chinese;  // 200 GBK bytes
    // The leading x makes the length odd: 1 + 63 * 2 is exactly 127, so the 64th character must go
    // whole. The last two names are not valid UTF-8 and must still be listed.
    fake.capture = {std::string(300, 'm'), "x" + longChinese, std::string(300, '\xFE'), std::string("\xC3\x28 bad UTF-8")};
    fake.output = {std::string(300, 'o')};
    DeviceLists lists;
    EXPECT_EQ(lists.Prepare(fake), 1);
    ASSERT_EQ(lists.audioCapture().size(), 4u);
    EXPECT_EQ(lists.audioCapture()[0], std::string(300, 'm').substr(0, 127));
    // "x" then 63 whole characters: 127 bytes, no half character at the end.
    EXPECT_EQ(lists.audioCapture()[1].size(), 127u);
    EXPECT_EQ(lists.audioCapture()[1].substr(1, 10), platform::utf8ToGbk(chinese));
    for (const std::string& name : lists.audioCapture()) {
        SCOPED_TRACE(name);
        EXPECT_LE(name.size(), 127u);
        // Walking the GBK characters ends exactly at the end.
        std::size_t at = 0;
        while (at < name.size()) at += platform::isGbkLead(static_cast<unsigned char>(name[at])) && at + 1 < name.size() ? 2 : 1;
        EXPECT_EQ(at, name.size());
    }
}

// The system's enumeration headless: SDL's dummy audio driver and whatever /dev/video* there is. The
// test settings name SDL's driver; here none is named, as on a user's computer.
TEST(chatdesk_devices, TheRealEnumerationRunsHeadless) {
    testsupport::ScopedSetting headless("QEL_HEADLESS", "1");
    // Takes the driver's name out of the environment for the length of the test. The destructor
    // puts it back however the test ends, and leaves the variable unset if it was unset before.
    struct NoDriverNamed {
        std::optional<std::string> old;
        NoDriverNamed() {
            // The value is copied before unsetenv, since the pointer from getenv need not stay
            // valid after the environment changes.
            if (const char* named = std::getenv("SDL_AUDIODRIVER")) old = named;
            ::unsetenv("SDL_AUDIODRIVER");
        }
        ~NoDriverNamed() {
            if (old) ::setenv("SDL_AUDIODRIVER", old->c_str(), 1);
        }
    } noDriver;
    DeviceLists lists;
    const int result = lists.Prepare();
    // The expectation is worked out from the lists themselves, so the test holds on computers with
    // and without sound devices.
    EXPECT_EQ(result, !lists.audioCapture().empty() && !lists.audioOutput().empty() ? 1 : 0);
    for (const auto* list : {&lists.audioCapture(), &lists.audioOutput(), &lists.videoCapture()})
        for (const std::string& name : *list) EXPECT_LE(name.size(), 127u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "SDL's audio is started for the question only";
    // SDL_GetHint also looks at the environment variable of that name, so a null here depends on
    // the variable having been removed above.
    const char* hint = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    EXPECT_EQ(hint, nullptr) << "the dummy driver's hint is gone again: " << hint;
}

}  // namespace
}  // namespace windowstest
