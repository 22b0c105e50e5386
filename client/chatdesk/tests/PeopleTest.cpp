// Friend requests, the peer card and profile, and the friend search against imserver.
#include <algorithm>
#include <map>

#include "PeopleFixture.h"
#include "chatdesk/widgets/ListControl.h"

namespace peopletest {
namespace {

// Builds a record from zeroed bytes with the zone fixed at 10, which is why number 7777 shows as
// account "107777". Gender 0 shows blank, 1 "男", 2 "女" and 3 "保密", so leaving it out gives a
// record with no gender text.
wobbin::PeerRecord peer(std::uint32_t userId, const char* nickname, std::uint32_t number, std::uint8_t gender = 0) {
    wobbin::PeerRecord r{};
    r.setUserId(userId);
    r.setZone(10);
    r.setNumber(number);
    r.setNickname(nickname);
    r.setGender(gender);
    return r;
}

class PeopleDialogs : public PeopleTest {
protected:
    // Called without a second argument, keptDialog makes the dialog if it is not there yet; with
    // false it only looks. A class name that belongs to another type gives null through the cast.
    template <typename T>
    T* kept(const char* scriptClass) {
        return dynamic_cast<T*>(main_->keptDialog(scriptClass));
    }
    // The friend answers a fake user received, "01" accepted and "02" refused, in order.
    std::vector<std::string> friendAnswers(const std::string& inbox) {
        std::vector<std::string> answers;
        // The tag " c006:" is six characters, so at + 6 is the first byte of the answer in hex: "
        // c006:01" gives "01". Starting again at at + 1 finds the next answer, and an inbox
        // without the tag gives an empty list.
        for (std::size_t at = inbox.find(" c006:"); at != std::string::npos; at = inbox.find(" c006:", at + 1))
            answers.push_back(inbox.substr(at + 6, 2));
        return answers;
    }
    void logOut() {
        real_.Logout(&real_);
        // Waits until the client itself counts as offline, so that what a test calls next really
        // takes the offline path.
        ASSERT_TRUE(pumpUntil([&] { return !online(); }));
    }
};

// --- requests ---

TEST_F(PeopleDialogs, ARequestReachesThePeerWithItsTextAndAnEmptyTextGoesEmpty) {
    startOnline();
    fakeOnline(7);
    auto* apply = dynamic_cast<CV_DlgApplyFriend*>(main_->NEW("CDlgApplyFriend", nullptr, true));
    ASSERT_NE(apply, nullptr);
    const wobbin::PeerRecord eve = peer(7, "Eve", 7777, 2);
    // The target must be set before fill, which writes its account, name and gender into the
    // fields checked below.
    apply->setTarget(&eve);
    apply->fill();
    EXPECT_EQ(src(apply, "nAddFriend_Account"), "107777");
    EXPECT_EQ(src(apply, "nAddFriend_NikeName"), "Eve");
    EXPECT_EQ(src(apply, "nAddFriend_Sex"), "女");
    // The second pass sends an empty text through the same dialog, so it also shows that a request
    // already sent does not block the next one.
    for (const std::string text : {"please", ""}) {
        SCOPED_TRACE(text);
        setSrc(apply, "nAddFriend_ApplyInfo", text);
        callScript(apply, "OnApplyFriend");
        std::string inbox;
        // Relies on each read of the inbox returning only what came since the last one: the second
        // pass must find its own request here and not "please" again.
        ASSERT_TRUE(pumpUntilReceived(7, " c005:", &inbox));
        const std::size_t at = inbox.find(" c005:");
        // Ann's record, then the text as sent.
        EXPECT_EQ(inbox.substr(at + 6, 8), u32Hex(1));
        // After the six characters of the tag come 74 hex digits, the 37 bytes of the record, then
        // ":" and the text. "please" ends as ":706c65617365" and the empty text as a bare ":". The
        // comparison runs to the end of the inbox, so nothing may follow the request.
        EXPECT_EQ(inbox.substr(at + 6 + 74), ":" + hexOf(text));
    }
}

// Closing an unanswered accept dialog sends a refusal, so this test agrees first, then closes the
// dialog and checks that the inbox gained no "02".
TEST_F(PeopleDialogs, TheAcceptDialogShowsTheRequestAndAnAnswerIsNotFollowedByARefusal) {
    startOnline();
    fakeOnline(3);
    ASSERT_EQ(server_->control("apply 3 1 hello there"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return accept_ != nullptr; }));
    // Cy's number 3000000000 is above 2^31, so it must be formatted as unsigned behind the zone
    // 10.
    EXPECT_EQ(src(accept_, "nAddFriend_Account"), "103000000000");
    EXPECT_EQ(src(accept_, "nAddFriend_Nickname"), "Cy");
    EXPECT_EQ(src(accept_, "nAddFriend_Sex"), "女");
    EXPECT_EQ(src(accept_, "nAddFriend_Phone"), "已注册电话");
    EXPECT_EQ(src(accept_, "nAddFriend_ApplyInfo"), "hello there");
    callScript(accept_, "AgreeApply");
    std::string inbox;
    ASSERT_TRUE(pumpUntilReceived(3, " c006:", &inbox));
    EXPECT_EQ(friendAnswers(inbox), std::vector<std::string>{"01"});
    // del with __tidy takes the dialog down at once, so a refusal sent on closing would go out
    // here.
    accept_->del();
    main_->__tidy();
    // The awaited number joins an event's code and sub value: 1287 is the profile event and 3 the
    // user, giving 1287003. A search answer is awaited the same way, as 1284000 plus its count.
    ASSERT_TRUE(pumpUntilEvent(1287000 + 3)) << "the requester's profile was asked for";
    EXPECT_EQ(friendAnswers(received(3)), std::vector<std::string>{}) << "no second answer";
}

// The counterpart of the agreed request: closing is the only action taken, and it must send
// exactly one "02".
TEST_F(PeopleDialogs, AnAcceptDialogClosedWithoutAnAnswerRefusesOnce) {
    startOnline();
    fakeOnline(7);
    ASSERT_EQ(server_->control("apply 7 1 hi"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return accept_ != nullptr; }));
    // Eve's line in the world has no phone number, unlike Cy's.
    EXPECT_EQ(src(accept_, "nAddFriend_Phone"), "未注册电话");
    accept_->del();
    main_->__tidy();
    std::string inbox;
    ASSERT_TRUE(pumpUntilReceived(7, " c006:", &inbox));
    EXPECT_EQ(friendAnswers(inbox), std::vector<std::string>{"02"});
}

TEST_F(PeopleDialogs, FailingCallsShowTheirMessages) {
    startOnline();
    fakeOnline(7);
    ASSERT_EQ(server_->control("apply 7 1 hi"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return accept_ != nullptr; }));
    // Makes the next call of that name fail, so it has to be armed right before the script call it
    // is meant for.
    wobbin::failNextCallForTesting("AnswerFriendRequest");
    callScript(accept_, "AgreeApply");
    EXPECT_EQ(takeMessages(accept_), std::vector<std::string>{kAnswerFailed});
    // A call that failed must not count as an answer, otherwise the dialog would take the request
    // as settled although the peer heard nothing.
    EXPECT_FALSE(accept_->answered());
    auto* apply = dynamic_cast<CV_DlgApplyFriend*>(main_->NEW("CDlgApplyFriend", nullptr, true));
    const wobbin::PeerRecord eve = peer(7, "Eve", 7777);
    apply->setTarget(&eve);
    wobbin::failNextCallForTesting("ApplyFriend");
    callScript(apply, "OnApplyFriend");
    EXPECT_EQ(takeMessages(apply), std::vector<std::string>{kApplyFailed});
}

TEST_F(PeopleDialogs, DetailInfoOfflineDoesNothing) {
    startOnline();
    fakeOnline(7);
    ASSERT_EQ(server_->control("apply 7 1 hi"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return accept_ != nullptr; }));
    // The accept dialog asks for the requester's profile as it opens, and its answer shows the info
    // dialog: let that happen and close it first, so only "DetailInfo" could open it again.
    ASSERT_TRUE(pumpUntilEvent(1287000 + 7));
    // Looks without creating, since making the dialog here would defeat the check below.
    if (Item* info = main_->keptDialog("CDlgPeerInfo", false)) {
        info->del();
        main_->__tidy();
    }
    // Starting from no dialog is what gives the last check its meaning: one left open would look
    // as if "DetailInfo" had opened it.
    ASSERT_EQ(main_->keptDialog("CDlgPeerInfo", false), nullptr);
    logOut();
    callScript(accept_, "DetailInfo");
    EXPECT_EQ(main_->keptDialog("CDlgPeerInfo", false), nullptr);
}

// --- card and profile ---

TEST_F(PeopleDialogs, ThePhoneButtonOfTheCardSelectsChannelZeroAndFillsThePad) {
    startOnline();
    auto* card = kept<CV_DlgPeerCard>("CDlgPeerCard");
    ASSERT_NE(card, nullptr);
    // The card takes only a user id and finds the rest in Ann's friend list, so Bob's values below
    // come from the world file.
    card->setPeer(2);
    card->fill();
    EXPECT_EQ(src(card, "nCard_Nickname"), "Bob");
    EXPECT_EQ(src(card, "nCard_ParleeNum"), "105678");
    EXPECT_EQ(src(card, "nCard_Sex"), "男");
    EXPECT_EQ(src(card, "nCard_RegPhone"), "未注册电话");
    // The mouse handler gets no item and no position, so the focused child decides which button
    // was pressed. Focus must be set before the call.
    card->find("nCard_GO_Phone", true)->setFocus(true);
    card->OnMouseUpL(nullptr, 0, 0);
    EXPECT_EQ(src(main_, "nPhone_PhoneNum"), "105678");
    EXPECT_EQ(main_->find("nChannel_Phone", true)->getParent(), main_->find("nParlee_Panels", true))
        << "the card leaves the pad in place";
    EXPECT_EQ(card->getZ(), -1);
    // Must hold before back() is read, which is undefined on an empty vector.
    ASSERT_FALSE(calls_.channelsSet.empty());
    EXPECT_EQ(calls_.channelsSet.back(), 0);
}

TEST_F(PeopleDialogs, ACardWhoseFriendLeftIgnoresItsButtons) {
    startOnline();
    auto* card = kept<CV_DlgPeerCard>("CDlgPeerCard");
    // Eve has an account but no friend line with Ann, which stands for a friend who left while the
    // card was kept. The name stays empty, and the button must neither fill the pad nor set a
    // channel.
    card->setPeer(7);  // not a friend
    card->fill();
    EXPECT_EQ(src(card, "nCard_Nickname"), "");
    card->find("nCard_GO_Phone", true)->setFocus(true);
    card->OnMouseUpL(nullptr, 0, 0);
    EXPECT_EQ(src(main_, "nPhone_PhoneNum"), "");
    EXPECT_TRUE(calls_.channelsSet.empty());
}

TEST_F(PeopleDialogs, TheProfileFromTheWorldFillsTheInformationDialog) {
    startOnline();
    struct Case {
        std::uint32_t user;
        const char* nickname;
        const char* postal;
        const char* email;
        const char* age;
    } cases[] = {{2, "Bob", "4294967295", "bob@example.com", "22"}, {7, "Eve", "0", "", "30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nickname);
        auto* info = kept<CV_DlgPeerInfo>("CDlgPeerInfo");
        ASSERT_NE(info, nullptr);
        const wobbin::PeerRecord r = peer(c.user, c.nickname, c.user == 2 ? 5678 : 7777);
        info->setRecord(&r);
        info->fill();
        EXPECT_EQ(src(info, "nPeerInfo_Nickname"), "") << "no profile yet: nothing is filled";
        // Cleared so that the wait ends only on a new profile. The hook sets it after the main
        // window handled the event, so the fields are already filled when the wait returns.
        info_ = nullptr;
        callScript(info, "QueryPeerInfo");
        ASSERT_TRUE(pumpUntil([&] { return info_ != nullptr; }));
        EXPECT_EQ(info_, info);
        EXPECT_EQ(src(info, "nPeerInfo_Nickname"), c.nickname);
        EXPECT_EQ(src(info, "nPeerInfo_PostalCode"), c.postal);
        EXPECT_EQ(src(info, "nPeerInfo_Email"), c.email);
        EXPECT_EQ(src(info, "nPeerInfo_Age"), c.age);
        // Each case needs a new dialog: with Bob's still there, the check that nothing is filled
        // before Eve's profile arrives would find his name.
        info->del();
        main_->__tidy();
    }
}

TEST_F(PeopleDialogs, AProfileArrivingAfterTheDialogWentIsHarmless) {
    startOnline();
    auto* info = kept<CV_DlgPeerInfo>("CDlgPeerInfo");
    const wobbin::PeerRecord r = peer(2, "Bob", 5678);
    info->setRecord(&r);
    callScript(info, "QueryPeerInfo");
    // The dialog goes while its query is still unanswered, so the profile arrives with no dialog
    // to fill.
    info->del();
    main_->__tidy();
    ASSERT_TRUE(pumpUntilEvent(1287000 + 2));
    // The next profile shows in a new dialog, the friend's record taken from the list.
    ASSERT_NE(info_, nullptr);
    EXPECT_EQ(src(info_, "nPeerInfo_Nickname"), "Bob");
}

// --- search ---

class SearchTest : public PeopleDialogs {
protected:
    // Static because the replacement for SearchPeers below is a lambda without captures and cannot
    // reach the test object. The list therefore outlives a single test and has to be cleared at
    // the start of each.
    static std::vector<std::string>& criteriaSent() {
        static std::vector<std::string> sent;
        return sent;
    }
    void startSearching() {
        startOnline();
        criteriaSent().clear();
        // Records the 104 criteria bytes as hex, then passes the call on, so the server still
        // answers and the dialogs behave as usual.
        table_.SearchPeers = [](wobbin::ImSession*, const std::uint8_t* c) -> std::int32_t {
            criteriaSent().push_back(hexOf(std::string(reinterpret_cast<const char*>(c), 104)));
            return ImCalls::im()->SearchPeers(ImCalls::im(), c);
        };
        search_ = kept<CV_DlgSearch>("CDlgSearch");
        ASSERT_NE(search_, nullptr);
    }
    CV_DlgSearchResult* resultsDialog() { return dynamic_cast<CV_DlgSearchResult*>(main_->keptDialog("CDlgSearchResult", false)); }
    void select(int row) {
        auto* list = dynamic_cast<CV_ListControl*>(resultsDialog()->find("nSearchResult_ListCtrl", true));
        ASSERT_NE(list->GetRow(row), nullptr);
        // Focus alone marks the row; OnFocus then lets the list take it as the selection that
        // "ApplyFriend" works on. Rows count from 0.
        list->GetRow(row)->setFocus(true);
        list->OnFocus();
    }
    CV_DlgSearch* search_ = nullptr;
};

// Each case fills some fields, picks a tab and mode and compares the whole block, so a byte
// written where none is expected fails too. "男x" is not exactly a gender and sets nothing. The
// ages "20-25" become the bytes 0x14 and 0x19 at offset 90. A number given together with a
// nickname wins, and the nickname is left out.
TEST_F(SearchTest, TheCriteriaCarryTheFieldsByteForByte) {
    startSearching();
    // Used to test cutting. The nickname starts at offset 69 and the ages at 90, which leaves 20
    // bytes and a terminator. With two bytes per character, "a" and ten characters make 21 bytes;
    // cutting at 20 would split the last one, so 19 are expected. The number at 53 likewise keeps
    // 15 digits before offset 69.
    const std::string tenGbk = "一二三四五六七八九十";
    struct Case {
        int tab, mode;
        std::vector<std::pair<const char*, std::string>> fields;
        std::vector<std::pair<std::size_t, std::string>> bytes;  // offset, bytes; all else zero
    } cases[] = {
        {1, 0, {{"nFindAdvance_Province", "北京"}, {"nFindAdvance_City", "海淀"}}, {{4, "\x60"}, {10, "海淀"}}},
        {1, 0, {{"nFindAdvance_Gender", "男x"}}, {}},
        {1, 0, {{"nFindAdvance_Gender", "女"}, {"nFindAdvance_AgeRange", "20-25"}}, {{4, std::string("\x10\x01", 2)}, {52, "\x02"}, {90, "\x14\x19"}}},
        {1, 0, {{"nFindAdvance_AgeRange", "18-20"}}, {{5, "\x01"}}},
        {0, 1, {{"nSearchBase_NickName", "a" + tenGbk}}, {{4, "\x80"}, {69, "a" + tenGbk.substr(0, 18)}}},
        {0, 1, {{"nSearchBase_ParleeNum", "1234567890123456789"}, {"nSearchBase_NickName", "x"}}, {{0, "\x01"}, {53, "123456789012345"}}},
        {0, 0, {{"nSearchBase_NickName", "x"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tab << "/" << c.mode << " " << (c.fields.empty() ? "" : c.fields[0].second));
        // All cases share one dialog, so text left by the case before would end up in this one's
        // criteria.
        for (const char* name : {"nSearchBase_ParleeNum", "nSearchBase_NickName", "nFindAdvance_Province", "nFindAdvance_City",
                                 "nFindAdvance_Gender", "nFindAdvance_AgeRange"})
            setSrc(search_, name, "");
        for (const auto& [name, text] : c.fields) setSrc(search_, name, text);
        callScript(search_, "SelectTab", std::to_string(c.tab).c_str());
        callScript(search_, "SetSearchMode", std::to_string(c.mode).c_str());
        // Emptied right before the search so that the count below proves one press makes exactly
        // one call.
        criteriaSent().clear();
        callScript(search_, "SearchPeer");
        std::string expected(104, '\0');
        // Replaces as many bytes as it puts in, so the block stays 104 long and everything not
        // listed stays zero.
        for (const auto& [offset, bytes] : c.bytes) expected.replace(offset, bytes.size(), bytes);
        ASSERT_EQ(criteriaSent().size(), 1u);
        EXPECT_EQ(criteriaSent()[0], hexOf(expected));
    }
}

TEST_F(SearchTest, NoAnswerEndsInTheTimeOutTitleAfterTenSeconds) {
    startSearching();
    // Makes the server keep its answer back; otherwise the results would arrive and end the wait
    // before the time-out.
    ASSERT_EQ(server_->control("hold 17"), "ok");
    callScript(search_, "SearchPeer");
    CV_DlgSearchResult* results = resultsDialog();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(src(results, "nSearchResultTitle"), "正在搜索好友，请稍候......");
    // The clock moves only when told to, so ten seconds cost no real time. 9990 ms is just short
    // of the limit, and the 20 ms added below make 10010.
    platform::advanceManualClock(9990);
    Screen::screen->update();
    EXPECT_EQ(src(results, "nSearchResultTitle"), "正在搜索好友，请稍候......");
    platform::advanceManualClock(20);
    Screen::screen->update();
    Screen::screen->update();
    EXPECT_EQ(src(results, "nSearchResultTitle"), "正在搜索好友超时");
}

TEST_F(SearchTest, ZeroResultsKeepTheWaitingTitle) {
    startSearching();
    callScript(search_, "SelectTab", "0");
    callScript(search_, "SetSearchMode", "1");
    // No account in the world has number 9999 in zone 10, so the answer has a count of 0 and
    // arrives as 1284000.
    setSrc(search_, "nSearchBase_ParleeNum", "109999");
    callScript(search_, "SearchPeer");
    ASSERT_TRUE(pumpUntilEvent(1284000));
    CV_DlgSearchResult* results = resultsDialog();
    EXPECT_EQ(results, results_);
    EXPECT_EQ(results->resultCount(), 0);
    // Twice the time-out. An empty answer leaves the waiting title but stops the timer, so the
    // title must not turn into the time-out text.
    platform::advanceManualClock(20000);
    Screen::screen->update();
    EXPECT_EQ(src(results, "nSearchResultTitle"), "正在搜索好友，请稍候......") << "the timer stopped";
}

TEST_F(SearchTest, NineResultsInEightRowsShowEightAndARowPastTheCountDoesNothing) {
    startSearching();
    callScript(search_, "SearchPeer");
    CV_DlgSearchResult* results = resultsDialog();
    std::vector<wobbin::PeerRecord> nine;
    for (std::uint32_t i = 0; i < 9; ++i) nine.push_back(peer(100 + i, ("P" + std::to_string(i)).c_str(), 9000 + i, static_cast<std::uint8_t>(i % 4)));
    // Handed over directly, without the server. The skin gives the list eight rows with batch(8),
    // so the ninth record has no row to show in.
    results->setResults(9, nine.data(), nine.size() * sizeof(wobbin::PeerRecord));
    EXPECT_EQ(src(results, "nSearchResultTitle"), "以下是为您查找到的用户");
    auto* list = dynamic_cast<CV_ListControl*>(results->find("nSearchResult_ListCtrl", true));
    ASSERT_EQ(list->GetRowCount(), 8);
    for (int i = 0; i < 8; ++i) {
        // Column 0 is the head picture; 1 holds the nickname, 2 the account with its zone and 3
        // the gender. Row 3 shows "P3", "109003" and "保密".
        EXPECT_EQ(std::string(list->GetCell(i, 1)->getSrc()), "P" + std::to_string(i));
        EXPECT_EQ(std::string(list->GetCell(i, 2)->getSrc()), "10" + std::to_string(9000 + i));
    }
    const char* genders[] = {"", "男", "女", "保密"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::string(list->GetCell(i, 3)->getSrc()), genders[i]);
    // Three results: the fifth row is past the count.
    results->setResults(3, nine.data(), nine.size() * sizeof(wobbin::PeerRecord));
    // The eight rows remain after a shorter result, so row 5 can still take focus although only
    // rows 0 to 2 hold results. The dialog has to compare the row with its count.
    select(5);
    callScript(results, "ApplyFriend");
    EXPECT_EQ(results->applyDialog(), nullptr);
    EXPECT_TRUE(takeMessages(results).empty());
    // A count beyond the bytes takes the records there are.
    results->setResults(1000000, nine.data(), 37);
    EXPECT_EQ(results->resultCount(), 1);
    results->setResults(-5, nine.data(), 37);
    EXPECT_EQ(results->resultCount(), 0);
}

TEST_F(SearchTest, ApplyingToOneselfOrAFriendIsRefusedWithItsMessage) {
    startSearching();
    callScript(search_, "SearchPeer");
    CV_DlgSearchResult* results = resultsDialog();
    // Whether the apply is refused depends on the user id: 1 is Ann herself and 2 is her friend
    // Bob.
    const wobbin::PeerRecord found[] = {peer(1, "Ann", 1234), peer(2, "Bob", 5678)};
    results->setResults(2, found, sizeof found);
    select(0);
    callScript(results, "ApplyFriend");
    EXPECT_EQ(takeMessages(results), std::vector<std::string>{"不能将自己加为好友"});
    select(1);
    callScript(results, "ApplyFriend");
    EXPECT_EQ(takeMessages(results),
              std::vector<std::string>{"该用户已经在你的好友名单里了,如果此用户不在合适的组里，你可以重新调整"});
    EXPECT_EQ(results->applyDialog(), nullptr);
}

TEST_F(SearchTest, TheRequestDialogOutlivesTheResultsItCameFrom) {
    startSearching();
    fakeOnline(7);
    callScript(search_, "SelectTab", "1");
    // Only Eve's profile names this city, so one result comes back and the event is 1284001.
    setSrc(search_, "nFindAdvance_City", "浦东");
    callScript(search_, "SearchPeer");
    ASSERT_TRUE(pumpUntilEvent(1284001));
    CV_DlgSearchResult* results = resultsDialog();
    ASSERT_EQ(results->resultCount(), 1);
    select(0);
    callScript(results, "ApplyFriend");
    CV_DlgApplyFriend* apply = results->applyDialog();
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(src(apply, "nAddFriend_NikeName"), "Eve");
    // The next answer replaces the results under the open request dialog.
    seenEvents().clear();
    callScript(results, "NextPage");
    ASSERT_TRUE(pumpUntilEvent(1284000));
    setSrc(apply, "nAddFriend_ApplyInfo", "hi");
    callScript(apply, "OnApplyFriend");
    // The request still reaches user 7 although the results it was opened from are gone, so the
    // request dialog must not depend on the list's records.
    EXPECT_TRUE(pumpUntilReceived(7, ":" + hexOf("hi")));
}

// --- bad input from the server ---

class BadPeerInput : public PeopleDialogs {
protected:
    void route(const wobbin::ImEvent& event) override {
        // The base runs first, so the dialogs it looks up are set by the time the counter shows
        // that the event was handled.
        PeopleDialogs::route(event);
        ++routed_[event.code];
    }
    // An event with any bytes pushed to Ann, handled (or dropped by the library) before this returns.
    void push(std::uint32_t code, std::uint32_t sub, const std::string& bytes) {
        ASSERT_EQ(server_->control("eventhex 1 " + std::to_string(code) + " " + std::to_string(sub) + " 0 " + hexOf(bytes)), "ok");
        // A marker behind it: the pushes arrive in order, so the pushed one was handled by then.
        const int markers = routed_[1240];
        ASSERT_EQ(server_->control("event 1 1240 0 0"), "ok");
        ASSERT_TRUE(pumpUntil([&] { return routed_[1240] > markers; }));
    }
    // Events handled so far by code; a code not seen yet reads as 0.
    std::map<int, int> routed_;
};

TEST_F(BadPeerInput, ResultCountsBeyondTheirBytesAndRecordsOfAnyBytes) {
    startOnline();
    auto* results = dynamic_cast<CV_DlgSearchResult*>(main_->keptDialog("CDlgSearchResult"));
    ASSERT_NE(results, nullptr);
    const wobbin::PeerRecord one = peer(9, "Nine", 9);
    const std::string record(reinterpret_cast<const char*>(one.bytes), sizeof one.bytes);
    struct Case {
        std::uint32_t count;
        std::string bytes;
        // How many records must remain: the claimed count, at most the whole records in the bytes,
        // and 0 for a negative count. In the last case 40 bytes hold one record of 37 and a rest
        // of 3, so a claim of 2 keeps 1.
        int kept;
    } cases[] = {{static_cast<std::uint32_t>(-5), record, 0},
                 {1000000, record, 1},
                 {9, std::string(9 * 37, '\xFF'), 9},
                 {3, std::string(3 * 37, '\0'), 3},
                 {2, std::string(40, 'x'), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::int32_t>(c.count));
        push(1284, c.count, c.bytes);
        EXPECT_EQ(results->resultCount(), c.kept);
    }
    auto* list = dynamic_cast<CV_ListControl*>(results->find("nSearchResult_ListCtrl", true));
    // Pushed again because the last case left other records in the list.
    push(1284, 9, std::string(9 * 37, '\xFF'));
    EXPECT_EQ(std::string(list->GetCell(0, 1)->getSrc()), "") << "a nickname without its terminator shows nothing";
    // All bits set read as unsigned: a 16-bit zone of 65535 followed by a 32-bit number of
    // 4294967295.
    EXPECT_EQ(std::string(list->GetCell(0, 2)->getSrc()), "655354294967295");
}

TEST_F(BadPeerInput, RequestsWithRecordsOfAnyBytesAndLongTexts) {
    startOnline();
    for (char fill : {'\0', '\xFF'}) {
        SCOPED_TRACE(static_cast<int>(fill));
        // Cleared so that each pass has to bring its own dialog and cannot pass on the one closed
        // before.
        accept_ = nullptr;
        const std::string text(64000, 'r');
        // A request is a 37-byte record with the text right behind it. Zero bytes give an empty
        // nickname and 0xFF bytes one without a terminator; both must show as empty while the long
        // text arrives whole.
        push(1285, 0, std::string(37, fill) + text);
        ASSERT_NE(accept_, nullptr);
        EXPECT_EQ(src(accept_, "nAddFriend_ApplyInfo"), text);
        EXPECT_EQ(src(accept_, "nAddFriend_Nickname"), "");
        accept_->del();
        main_->__tidy();
    }
    accept_ = nullptr;
    push(1285, 0, std::string(20, 'x'));  // shorter than a record: no request
    EXPECT_EQ(accept_, nullptr);
}

using PushedPeerEvents = BadPeerInput;

// Updates the screen first so that a pending show or hide takes effect, then asks both the
// window's own flag and the platform. A null window or one without a handle counts as not shown.
bool shownOnScreen(Window* window) {
    Screen::screen->update();
    return window && window->isVisible() && window->getHWnd() && platform::isWindowVisible(window->getHWnd());
}

// A profile opens the information dialog only for a friend; anyone else's profile finds no dialog to
// fill and makes none.
TEST_F(PushedPeerEvents, AProfileOpensTheInformationDialogOnlyForAFriend) {
    startOnline();
    ASSERT_EQ(main_->keptDialog("CDlgPeerInfo", false), nullptr);
    // Three bytes are enough for a profile, so the sender not being a friend is the only reason no
    // dialog appears.
    push(1287, 7, std::string(3, '\x07'));  // Eve is no friend of Ann
    EXPECT_EQ(main_->keptDialog("CDlgPeerInfo", false), nullptr);
    push(1287, 2, std::string(3, '\x07'));
    auto* info = dynamic_cast<CV_DlgPeerInfo*>(main_->keptDialog("CDlgPeerInfo", false));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(shownOnScreen(info));
    ASSERT_TRUE(info->record().has_value());
    // No test code set a record here, so the dialog's record must have come from the friend list.
    EXPECT_EQ(info->record()->userId(), 2u);
    EXPECT_EQ(src(info, "nPeerInfo_Age"), "7");
}

// Results arriving with no results dialog make it, hidden; results arriving while the user has it
// hidden show it again.
TEST_F(PushedPeerEvents, SearchResultsShowTheHiddenResultsDialog) {
    startOnline();
    ASSERT_EQ(main_->keptDialog("CDlgSearchResult", false), nullptr);
    // A count of 0 with one stray byte: the dialog is made to take the answer but stays hidden.
    push(1284, 0, "x");
    auto* results = dynamic_cast<CV_DlgSearchResult*>(main_->keptDialog("CDlgSearchResult", false));
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(shownOnScreen(results));
    const wobbin::PeerRecord one = peer(9, "Nine", 9);
    push(1284, 1, std::string(reinterpret_cast<const char*>(one.bytes), sizeof one.bytes));
    EXPECT_TRUE(shownOnScreen(results));
    EXPECT_EQ(results->resultCount(), 1);
    results->showWindow("hide");
    ASSERT_FALSE(shownOnScreen(results));
    // The same bytes once more, so showing the dialog again cannot depend on the results having
    // changed. The last check proves that the hidden dialog was reused.
    push(1284, 1, std::string(reinterpret_cast<const char*>(one.bytes), sizeof one.bytes));
    EXPECT_TRUE(shownOnScreen(results));
    EXPECT_EQ(main_->keptDialog("CDlgSearchResult", false), results);
}

TEST_F(BadPeerInput, ProfilesWithoutTerminatorsAndOfAnyLength) {
    startOnline();
    auto* info = dynamic_cast<CV_DlgPeerInfo*>(main_->keptDialog("CDlgPeerInfo"));
    const wobbin::PeerRecord bob = peer(2, "Bob", 5678);
    info->setRecord(&bob);
    // Every byte is 0xFF, so numbers show their largest unsigned value, 255 for the one-byte age,
    // and texts without a terminator show as empty.
    push(1287, 2, std::string(477, '\xFF'));
    EXPECT_EQ(src(info, "nPeerInfo_Age"), "255");
    EXPECT_EQ(src(info, "nPeerInfo_Email"), "");
    EXPECT_EQ(src(info, "nPeerInfo_SelfDescribe"), "");
    EXPECT_EQ(src(info, "nPeerInfo_PostalCode"), "4294967295");
    // Shorter than a full profile. The postal code must fall back to 0 and not keep the 4294967295
    // of the profile before.
    push(1287, 2, std::string(3, '\x07'));
    EXPECT_EQ(src(info, "nPeerInfo_Age"), "7");
    EXPECT_EQ(src(info, "nPeerInfo_PostalCode"), "0") << "bytes past the event's are zero";
    // Longer than the fields need: the extra bytes are ignored, the letter d reads as age 100, and
    // the description finds no terminator and stays empty.
    push(1287, 2, std::string(5000, 'd'));
    EXPECT_EQ(src(info, "nPeerInfo_SelfDescribe"), "");
    EXPECT_EQ(src(info, "nPeerInfo_Age"), "100");
    // The dialog still shows Bob, so a profile for user 9 must leave his age at 100.
    push(1287, 9, std::string(3, '\x09'));  // a user neither shown nor a friend
    EXPECT_EQ(src(info, "nPeerInfo_Age"), "100") << "no profile under another user's record";
}

}  // namespace
}  // namespace peopletest
