// Elevun's login check, account folders, account event boxes and the online-classroom address.
#include <gtest/gtest.h>

#include <filesystem>

#include "ElevunLogic.h"
#include "testsupport/TemporaryFolder.h"

using namespace elevun;

// Each row pins one answer, and the order of the checks matters as much as the texts: "1234a" is
// both too short and not all digits, and the length message wins. The 6 and 40 character rows sit
// on the accepted side of their limits, 5 and 41 on the refused side.
TEST(ElevunLogin, AccountAndPasswordTable) {
    const std::string ok = "secret";
    struct Case {
        std::string account, password;
        std::optional<LoginRefusal> refusal;
    } cases[] = {
        {"", ok, LoginRefusal{"请输入账号", false}},
        {"12345", ok, LoginRefusal{"用户账号最短 6 个数字\n最长 15 个数字", true}},
        {"1234567890123456", ok, LoginRefusal{"用户账号最短 6 个数字\n最长 15 个数字", true}},
        {"12345a", ok, LoginRefusal{"账号只能是数字\n请重新输入", false}},
        {"1234a", ok, LoginRefusal{"用户账号最短 6 个数字\n最长 15 个数字", true}},  // length before digits
        {"123456", "", LoginRefusal{"请输入密码", false}},
        {"123456", "ab", LoginRefusal{"密码不能少于三个字符", true}},
        {"123456", "abc", std::nullopt},
        {"123456", std::string(40, 'p'), std::nullopt},
        {"123456", std::string(41, 'p'), LoginRefusal{"密码最长不能超过 40 个字符", true}},
        {"123456789012345", "密码", LoginRefusal{"密码不能少于三个字符", true}},  // two characters, four bytes
    };
    // The password's length goes into the failure message, which tells the rows of 40 and 41
    // letters apart.
    for (const Case& c : cases) {
        EXPECT_EQ(checkLogin(c.account, c.password), c.refusal) << c.account << " / " << c.password.size();
    }
}

// The folders are made out of name order, so the expected list also proves the sorting; ".123"
// falls out for its dot and "12a" for its letter.
TEST(ElevunLogin, AccountsAreDigitFoldersInNameOrder) {
    testsupport::TemporaryFolder folder;
    for (const char* name : {"300001", "100002", ".123", "12a", "200003"}) {
        std::filesystem::create_directory(folder.path() / name);
    }
    // All digits, but a file: the name alone does not make an account.
    folder.write("400004", "a file");
    EXPECT_EQ(listAccounts(folder.path()), (std::vector<std::string>{"100002", "200003", "300001"}));
    // A folder that does not exist gives an empty list and must not throw.
    EXPECT_TRUE(listAccounts(folder.path() / "missing").empty());
}

// For 1225 the sub-code picks the text, and 0 and 3 give no box; 1226 needs sub-code 0 together
// with data 1. Rows that leave out the icon expect it to be off, since the comparison covers both
// fields.
TEST(ElevunLogin, AccountEventBoxes) {
    struct Case {
        std::uint32_t code, sub, data;
        std::optional<AccountBox> box;
    } cases[] = {
        {1225, 0, 0, std::nullopt},
        {1225, 1, 0, AccountBox{"用户不存在"}},
        {1225, 2, 0, AccountBox{"密码错误"}},
        {1225, 3, 0, std::nullopt},
        {1225, 4, 0, AccountBox{"获得列表数据失败"}},
        {1225, 5, 0, AccountBox{"操作错误"}},
        {1225, 255, 0, AccountBox{"服务器异常错误"}},
        {1226, 0, 1, AccountBox{"你的账号已经从另外一个地方登陆\n请重新登陆", true}},
        {1226, 0, 0, std::nullopt},
        {1226, 1, 1, std::nullopt},
        {1231, 7, 0, AccountBox{"客户端需要更新"}},
        {1236, 3, 0, AccountBox{"注册账号超时"}},
        {1236, 6, 0, AccountBox{"获取系统提供的账号超时"}},
        {1236, 7, 0, std::nullopt},
        {1228, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(accountEventBox(c.code, c.sub, c.data), c.box) << c.code << " " << c.sub;
}

TEST(ElevunLogin, ClassroomAddress) {
    EXPECT_EQ(classroomAddress("http://web.example", "EN-101", 4242),
              "http://web.example/OlClassroom.asp?cour=EN-1014242");
    // The scheme matches in either case and is kept as written. Only the course code is encoded,
    // and the number 7 follows it with no separator.
    EXPECT_EQ(classroomAddress("HTTPS://w", "a&b=c d", 7), "HTTPS://w/OlClassroom.asp?cour=a%26b%3Dc%20d7");
    EXPECT_EQ(classroomAddress("file:///etc", "x", 1), std::nullopt);
    EXPECT_EQ(classroomAddress("javascript:alert(1)//", "x", 1), std::nullopt);
    EXPECT_EQ(classroomAddress("http://", "x", 1), std::nullopt);  // no host
    // The two numbers are joined without padding: 101 and 234567 give "101234567".
    EXPECT_EQ(accountTitle(101, 234567), "101234567");
}

#include <thread>

TEST(ElevunEvents, AnswerBeforeTheFrameWaitsForIt) {
    EventGate gate(std::chrono::seconds(5));
    int record = 1225;
    std::atomic<std::intptr_t> answer{-1};
    std::thread library([&] { answer = gate.pass(&record); });
    // Gives the thread time to reach the wait inside pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(answer, -1);  // still waiting, the record still lent
    std::vector<int> seen;
    gate.open([&](const void* event) {
        seen.push_back(*static_cast<const int*>(event));
        return std::intptr_t{7};
    });
    // The join comes before seen is read, and keeps record alive for as long as the thread may use
    // it.
    library.join();
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(seen, std::vector<int>{1225});
    // The gate is open here, yet a null event must not reach the deliver function, which would
    // dereference it.
    EXPECT_EQ(gate.pass(nullptr), 0);
}

TEST(ElevunEvents, NoFrameWithinTheLimitOrFrameGoneDropsTheEvent) {
    EventGate late(std::chrono::milliseconds(30));
    int record = 1225;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(late.pass(&record), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    EventGate gone(std::chrono::seconds(5));
    std::atomic<std::intptr_t> answer{-1};
    std::thread library([&] { answer = gone.pass(&record); });
    // The thread may enter pass before or after this call; the answer is 0 either way.
    gone.open(nullptr);
    library.join();
    EXPECT_EQ(answer, 0);
}
