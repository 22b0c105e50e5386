// Song greetings: the panel's receiver check, search, paging, categories, audition page and key
// filter; the sending dialog's checks and its sends, one of them refused.
#include "MessagingFixture.h"
#include "chatdesk/widgets/List.h"
#include "core/items/Event.h"
#include "qel2ex/Scroll.h"

// Drives the song panel and its sending dialog through the same calls and script handlers a user's
// actions reach, then checks return values, list rows and message texts. The base fixture finds
// the panel and its song list, then hooks the main window so that the offset of each arriving song
// page is recorded. Tests that search pump until the expected number of pages has come in, since
// results arrive as events after the call returns. The derived fixture goes on from there: it logs
// in, loads the first page, picks a song, sets receivers and opens the dialog, so its tests begin
// with a dialog that is ready to send.
extern "C" void WobbinRefuseSongSendsForTesting(int count);

namespace messagingtest {
namespace {

using chatdesk_songs = MessagingTest;

class SongsTest : public chatdesk_songs {
protected:
    void SetUp() override {
        chatdesk_songs::SetUp();
        startMessaging();
        panel_ = dynamic_cast<CV_PanelOrderSong*>(childOf(main_, "nChannel_OrderSong"));
        ASSERT_NE(panel_, nullptr);
        songs_ = dynamic_cast<CV_List*>(childOf(panel_, "nOrderSong_SongList"));
        ASSERT_NE(songs_, nullptr);
        // The offsets sit in a function-level static shared by the tests, so pages of an earlier
        // test must be dropped before the hook starts adding new ones.
        offsets().clear();
        // wParam carries a pointer to the event, which is only read once the message number
        // matches. The first four bytes of a page's data are its offset in the result. Returning 0
        // is the hook's answer for every message, recorded or not.
        main_->addMessageHook([](HWND, UINT message, WPARAM wParam, LPARAM) {
            const auto* event = reinterpret_cast<const wobbin::ImEvent*>(wParam);
            if (message == kImEventMessage && event->code == wobbin::kEventSongPage && event->data)
                offsets().push_back(wobbin::detail::get32(reinterpret_cast<const std::uint8_t*>(event->data)));
            return 0;
        });
    }
    void TearDown() override {
        // The refusal count is global to the process. Without this reset, a test that stops before
        // using it up would make sends fail in a later test.
        WobbinRefuseSongSendsForTesting(0);
        chatdesk_songs::TearDown();
    }
    // The offsets of the song pages that arrived, in order.
    static std::vector<std::uint32_t>& offsets() {
        static std::vector<std::uint32_t> seen;
        return seen;
    }
    // The count is a total since SetUp, not the number of new pages: a test waiting for its second
    // search passes 2, and for the page after that 3.
    bool waitPages(std::size_t count) { return pumpUntil([&] { return offsets().size() >= count; }); }
    std::vector<std::string> messages() { return takeMessages(panel_); }

    CV_PanelOrderSong* panel_ = nullptr;
    CV_List* songs_ = nullptr;
};

TEST_F(SongsTest, ReceiverChecks) {
    struct Case {
        const char* receivers;
        const char* message;  // null: passes
    };
    // Fewer than 7 kept characters fail ("123456" too, as the rule says), a trailing comma is allowed.
    const Case cases[] = {
        {"123456", "请设置彩音的接收者"},
        {"12345", "请设置彩音的接收者"},
        {"1234567", nullptr},
        {"1234567,", nullptr},
        {"008613800000000", "国际电话号码不能作为接收者"},
        {"1234567a", "接收者号码输入有误，请重新设置"},
        {"1234567 7654321", "接收者号码输入有误，请重新设置"},
        {"", "请设置彩音的接收者"},
        {kSongReceiverHint, "请输入接收者号码"},
        {"01234567890123456789", "彩音接收者的电话号码超长"},
        {"1234567890123456", "彩音接收者的账号超长"},
        {"1234567,,7654321", "接收者信息输入有错"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receivers);
        setSrc(panel_, "nSongPanle_ReceiverEd", c.receivers);
        EXPECT_EQ(panel_->checkReceivers(), c.message ? 0 : 1);
        const auto shown = messages();
        // Comparing the whole vector also proves that a bad input yields exactly one message, not
        // one per broken rule.
        if (c.message) EXPECT_EQ(shown, std::vector<std::string>{c.message});
        else EXPECT_TRUE(shown.empty());
    }
    // A line break in the field counts as neither a bad character nor part of the result: both
    // receivers read back joined by the comma alone.
    setSrc(panel_, "nSongPanle_ReceiverEd", "1234567,\r\n7654321");
    EXPECT_EQ(panel_->checkReceivers(), 1);
    EXPECT_EQ(panel_->receivers(), "1234567,7654321");
}

TEST_F(SongsTest, KeywordSearchAndPaging) {
    setSrc(panel_, "nOrderSong_SearchSong", "x");
    panel_->search();
    EXPECT_EQ(messages(), std::vector<std::string>{"请登陆以后再开始搜索媒体"});
    ASSERT_TRUE(logIn());
    // The limit is 40 bytes inclusive: 41 is refused with a message and no page, 40 goes through.
    setSrc(panel_, "nOrderSong_SearchSong", std::string(41, 'k'));
    panel_->search();
    EXPECT_EQ(messages(), std::vector<std::string>{"搜索关键字不能大于 40 个字节"});
    EXPECT_TRUE(offsets().empty());
    setSrc(panel_, "nOrderSong_SearchSong", std::string(40, 'k'));
    panel_->search();
    ASSERT_TRUE(waitPages(1));
    EXPECT_EQ(panel_->keyword(), std::string(40, 'k'));
    // The field returns to its hint after a search, so the running search is identified by
    // keyword(), not by the field's text.
    EXPECT_EQ(src(panel_, "nOrderSong_SearchSong"), kSongKeywordHint);

    setSrc(panel_, "nOrderSong_SearchSong", "Birth");
    panel_->search();
    // Must be read before the next wait pumps messages: -1 holds only between the search and the
    // arrival of its first page, which sets it to 0.
    EXPECT_EQ(panel_->page(), -1);
    ASSERT_TRUE(waitPages(2));
    ASSERT_EQ(songs_->GetRowCount(), 1);
    EXPECT_EQ(songs_->GetRowData(0), 42);
    EXPECT_EQ(fieldText(songs_->GetCell(0, 0)), "Happy Birthday");
    EXPECT_EQ(panel_->page(), 0);
    EXPECT_FALSE(panel_->loadingIndicator()->isVisible());

    // Before the first page there is none to go back to: nothing is asked. The next page is at 20.
    ASSERT_TRUE(callScript(panel_, "OnPageUp"));
    ASSERT_TRUE(callScript(panel_, "OnPageDown"));
    ASSERT_TRUE(waitPages(3));
    // Two searches at offset 0 and one step forward. An offset requested by the page-up call, or
    // by one of the refused searches, would show here as an extra entry.
    EXPECT_EQ(offsets(), (std::vector<std::uint32_t>{0, 0, 20}));
    EXPECT_EQ(panel_->direction(), 1);
    // The page number follows the offset, 20 / 20 = 1, even though that page came back without
    // rows.
    EXPECT_EQ(panel_->page(), 1);
    EXPECT_EQ(songs_->GetRowCount(), 0);
}

TEST_F(SongsTest, ACategoryRowsDataBecomesTheCategory) {
    ASSERT_TRUE(logIn());
    auto* types = dynamic_cast<CV_List*>(childOf(panel_, "nSongType_List"));
    ASSERT_NE(types, nullptr);
    // Row data is set by hand so that the row index (1) and the category (2) differ; a handler
    // using the index would fail the check below.
    types->SetRowData(0, 1);
    types->SetRowData(1, 2);
    types->SelectRow(types->GetRow(1));
    // No search() call follows: the change handler itself requests the category's first page.
    ASSERT_TRUE(callScript(panel_, "OnTypeChange"));
    EXPECT_EQ(panel_->category(), 2);
    ASSERT_TRUE(waitPages(1));
    ASSERT_EQ(songs_->GetRowCount(), 1);
    EXPECT_EQ(fieldText(songs_->GetCell(0, 0)), "Jingle Bells");
    EXPECT_EQ(songs_->GetRowData(0), 50);
}

TEST_F(SongsTest, TheAuditionButtonOpensTheSongsPage) {
    testsupport::ScopedSetting site{"QEL_CHATDESK_MEDIA_SITE", "http://media.test"};
    ASSERT_TRUE(logIn());
    panel_->search();
    ASSERT_TRUE(waitPages(1));
    ASSERT_EQ(songs_->GetRowCount(), 2);
    songs_->SelectRow(songs_->GetRow(0));
    // The mouse handler below gets a null event and position 0, 0, so the focused button is what
    // tells it which control was pressed.
    childOf(songs_->GetRow(0), "nOrderSong_Audition")->setFocus(true);
    panel_->OnMouseUpL(nullptr, 0, 0);
    Item* audition = main_->keptDialog("CDlgAudition", false);
    ASSERT_NE(audition, nullptr);
    EXPECT_EQ(src(audition, "nAudition_Web"), "http://media.test/client/mediaplayer.asp?mediaID=42&MediaType=0");
    EXPECT_EQ(songs_->GetRow(0)->getBgColor(), 0xF0EDE9);
    EXPECT_EQ(songs_->GetRow(1)->getBgColor(), 0xFFFFFF);
}

// The list's scroll bar takes the list as its target; a wheel notch moves the list's view 18 pixels,
// toward the end for a notch down (-120) and back for a notch up, never before the start.
TEST_F(SongsTest, AWheelNotchScrollsTheSongList18Pixels) {
    for (int row = 0; row < 30; ++row) songs_->AddRow("song", row, 0);
    // The added rows need an update pass before the list's height and the scroll bar's parts can
    // be checked.
    Screen::screen->update();
    auto* bar = dynamic_cast<CScroll*>(songs_->scrollBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->target(), songs_);
    ASSERT_TRUE(bar->partsReady());
    ASSERT_GT(songs_->getHeight(), childOf(panel_, "nOrderSong_List")->getHeight()) << "nothing to scroll";
    auto viewY = [&] {
        int x = 0, y = 0;
        songs_->getView(x, y);
        return y;
    };
    auto wheel = [&](int delta) {
        MouseEvent event(delta < 0 ? MouseEvent::SCOLLDOWN : MouseEvent::SCOLLUP, 10, 10);
        // The notch goes in the high 16 bits, as in a Windows wheel message. Narrowing to 16 bits
        // first keeps the sign from spreading: -120 becomes 0xFF88 and then 0xFF880000, while 120
        // becomes 0x00780000.
        event.wParam = static_cast<std::intptr_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16);
        panel_->OnMouseWhell(&event, 10, 10);
        Screen::screen->update();
        return viewY();
    };
    ASSERT_EQ(viewY(), 0);
    EXPECT_EQ(wheel(-120), -18);
    EXPECT_EQ(wheel(-120), -36);
    EXPECT_EQ(wheel(120), -18);
    EXPECT_EQ(wheel(120), 0);
    EXPECT_EQ(wheel(120), 0) << "scrolled before the first row";
    // Half a notch (a fine-grained wheel) moves half the step.
    EXPECT_EQ(wheel(-60), -9);
}

TEST_F(SongsTest, OnlyDigitsCommasAndEnterReachTheReceiverField) {
    childOf(panel_, "nSongPanle_ReceiverEd")->setFocus(true);
    // True means the panel swallowed the key, false that it goes on to the field. The filter
    // depends on focus: the same 'a' passes below once the search field has it.
    for (int key : {'a', ' ', 'Z', '-'}) EXPECT_TRUE(panel_->OnKeyChar(key)) << key;
    for (int key : {'0', '9', ',', '\r'}) EXPECT_FALSE(panel_->OnKeyChar(key)) << key;
    childOf(panel_, "nOrderSong_SearchSong")->setFocus(true);
    EXPECT_FALSE(panel_->OnKeyChar('a'));
}

// Outside input the panel takes from the library: counts out of range, ids that read negative, names
// without terminator or over 128 characters, empty lists, 100 KB of receivers.
TEST_F(SongsTest, BadInput) {
    // A page is a 4-byte offset followed by 68-byte records, each a 4-byte id and a 64-byte name.
    // Filling it with one nonzero byte leaves no name terminated, so a reader that doesn't stop at
    // 64 bytes would run into the next record.
    std::vector<std::uint8_t> page(4 + 68 * 2, 0xB0);  // offset 0xB0B0B0B0, names of lone lead bytes
    wobbin::detail::put32(page.data() + 4, 0xFFFFFFFF);
    for (std::intptr_t count : {std::intptr_t{-1}, std::intptr_t{1000000}})
        EXPECT_EQ(routeSongEvent(wobbin::ImEvent{wobbin::kEventSongPage, count, reinterpret_cast<std::intptr_t>(page.data())}), 0);
    ASSERT_EQ(routeSongEvent(wobbin::ImEvent{wobbin::kEventSongPage, 2, reinterpret_cast<std::intptr_t>(page.data())}), 1);
    ASSERT_EQ(songs_->GetRowCount(), 2);
    EXPECT_EQ(songs_->GetRowData(0), 0xFFFFFFFF);
    EXPECT_EQ(fieldText(songs_->GetCell(0, 0)).size(), 64u);
    // The offset must be divided as unsigned: 2964369584 / 20 gives page 148218479, whereas a
    // signed reading would give a negative page.
    EXPECT_EQ(panel_->page(), static_cast<int>(0xB0B0B0B0u / 20));
    // Zero records is a valid, empty result that clears the list; a count of 1 with null data is
    // refused.
    EXPECT_EQ(routeSongEvent(wobbin::ImEvent{wobbin::kEventSongPage, 0, reinterpret_cast<std::intptr_t>(page.data())}), 1);
    EXPECT_EQ(songs_->GetRowCount(), 0);
    EXPECT_EQ(routeSongEvent(wobbin::ImEvent{wobbin::kEventSongPage, 1, 0}), 0);

    // Categories of 255 name bytes without terminator, negative ids.
    std::vector<std::uint8_t> types(259 * 2, 'n');
    wobbin::detail::put32(types.data() + 255, 0x80000000u);
    const auto rows = SongTypeRows(types.data(), 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, std::string(255, 'n'));
    EXPECT_EQ(rows[0].data, INT32_MIN);
    EXPECT_TRUE(SongTypeRows(types.data(), 1000000).empty());
    EXPECT_TRUE(SentenceRows(types.data(), 0).empty());

    auto* dialog = dynamic_cast<CV_DlgOrderSong*>(panel_->NEW("V_DlgOrderSong", nullptr, false));
    ASSERT_NE(dialog, nullptr);
    dialog->SetSong(7, "ok");
    // A refused song leaves the earlier one in place, so the id is still 7 after the 129-byte name
    // and the null one. The 128-byte name that follows is accepted, although it ends in half a
    // character.
    dialog->SetSong(8, std::string(129, 'x').c_str());
    dialog->SetSong(9, nullptr);
    EXPECT_EQ(dialog->songId(), 7);
    dialog->SetSong(10, (std::string(127, 'x') + "\xB0").c_str());
    EXPECT_EQ(dialog->songId(), 10);
    dialog->showSentences({});
    EXPECT_EQ(dynamic_cast<CV_List*>(childOf(dialog, "nSendSong_SentenceList"))->GetRowCount(), 0);
    EXPECT_EQ(dialog->send(), 0);  // offline: refused with its message

    setSrc(panel_, "nSongPanle_ReceiverEd", std::string(100 * 1024, '1'));
    EXPECT_EQ(panel_->checkReceivers(), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"彩音的接收者过多或名字过长"});
}

class SendingTest : public SongsTest {
protected:
    // Logged in, the catalogue's first page shown, its first song chosen, the dialog open.
    void SetUp() override {
        SongsTest::SetUp();
        ASSERT_TRUE(logIn());
        wobbin::ImList types{nullptr, nullptr};
        std::int32_t count = 0;
        // The categories arrive some time after login, and the dialog's category list is later
        // checked without waiting. Each successful or failed query may hand back a list, which is
        // released on every turn through its own function.
        ASSERT_TRUE(pumpUntil([&] {
            const bool known = moduleState().im->GetSongTypes(moduleState().im, &types, &count) >= 0;
            if (types.release) types.release(&types);
            return known;
        }));
        panel_->search();
        ASSERT_TRUE(waitPages(1));
        songs_->SelectRow(songs_->GetRow(0));
        setSrc(panel_, "nSongPanle_ReceiverEd", "2,013500000001");
        ASSERT_TRUE(panel_->openSendingDialog());
        dialog_ = panel_->dialog();
        ASSERT_NE(dialog_, nullptr);
        sentences_ = dynamic_cast<CV_List*>(childOf(dialog_, "nSendSong_SentenceList"));
        // The sentences come in after the dialog opens; tests select rows by index and need them
        // present.
        ASSERT_TRUE(pumpUntil([&] { return sentences_->GetRowCount() > 0; }));
    }
    CV_DlgOrderSong* dialog_ = nullptr;
    CV_List* sentences_ = nullptr;
};

TEST_F(SendingTest, TheDialogShowsTheSongCategoriesAndReceivers) {
    EXPECT_EQ(dialog_->songId(), 42);
    Screen::screen->update();
    ASSERT_NE(dialog_->getHWnd(), nullptr);
    EXPECT_EQ(platform::getWindowOwner(dialog_->getHWnd()), nullptr) << "the sending dialog stands on its own";
    EXPECT_EQ(src(dialog_, "nSendSong_SongName"), "Happy Birthday");
    EXPECT_EQ(src(dialog_, "nSendSong_ReceiverEd"), "2,013500000001");
    auto* types = dynamic_cast<CV_List*>(childOf(dialog_, "nSendSong_TypeList"));
    ASSERT_EQ(types->GetRowCount(), 2);
    EXPECT_EQ(fieldText(types->GetCell(1, 0)), "节日");
    EXPECT_EQ(types->GetRowData(1), 2);
    EXPECT_EQ(fieldText(sentences_->GetCell(0, 0)), "祝你生日快乐");
    EXPECT_EQ(sentences_->GetRowData(0), 201);
}

TEST_F(SendingTest, ARefusedReceiverIsReportedOnceAndTheNextStillGetsTheSong) {
    // Row 1 holds sentence 202, the number expected in the sent record.
    sentences_->SelectRow(sentences_->GetRow(1));
    setSrc(dialog_, "nSendSong_Sender", std::string(31, 's'));
    EXPECT_EQ(dialog_->send(), 0);
    EXPECT_EQ(takeMessages(dialog_), std::vector<std::string>{"自己的称呼不能超过 30 个字符"});
    setSrc(dialog_, "nSendSong_Sender", "小明");
    // Refuses just the next send. With two receivers, the first (2) fails and 013500000001 goes
    // out, so send() returns 1, the number accepted, and the button stays usable for another try.
    WobbinRefuseSongSendsForTesting(1);
    EXPECT_EQ(dialog_->send(), 1);
    EXPECT_EQ(takeMessages(dialog_), std::vector<std::string>{"彩音发送失败，请重试\n"});
    EXPECT_FALSE(isForbidden(childOf(dialog_, "nSendSong_BN")));
    const auto records = sent("sent-song", 1);
    ASSERT_EQ(records.size(), 1u);
    // A telephone number, media 42, sentence 202, the sender, sex 1.
    EXPECT_EQ(records[0], "1 " + hex("013500000001") + " 42 202 " + hex("小明") + " 1");

    // Both sent: the button stays disabled.
    EXPECT_EQ(dialog_->send(), 2);
    EXPECT_TRUE(isForbidden(childOf(dialog_, "nSendSong_BN")));
    // One record from the partly refused send plus two from this one; the refused receiver left
    // none.
    EXPECT_EQ(sent("sent-song", 3).size(), 3u);
}

}  // namespace
}  // namespace messagingtest
