#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/Text.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/signals.h"

using testsupport::ScopedSetting;
using testsupport::TemporaryFolder;
using testsupport::utf8;

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    ScopedSetting headless{"QEL_HEADLESS", "1"};
    void SetUp() override { platform::clearRecordedMessageBoxes(); }
    void TearDown() override { platform::clearRecordedMessageBoxes(); }
};

}  // namespace

TEST(Headless, SettingOrMissingDisplay) {
    {
        ScopedSetting on("QEL_HEADLESS", "1");
        ScopedSetting display("DISPLAY", ":0");
        EXPECT_TRUE(platform::isHeadless());
    }
    {
        ScopedSetting off("QEL_HEADLESS", "0");
        ScopedSetting display("DISPLAY", "");
        ScopedSetting wayland("WAYLAND_DISPLAY", "");
        EXPECT_TRUE(platform::isHeadless());
    }
    {
        ScopedSetting off("QEL_HEADLESS", "0");
        ScopedSetting display("DISPLAY", ":0");
        EXPECT_FALSE(platform::isHeadless());
    }
}

TEST_F(MessageBoxTest, AnswersTheDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first is the default
        {MB_OK | MB_DEFBUTTON2, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(platform::messageBox(nullptr, "text", "caption", c.type), c.answer);
    }
    EXPECT_EQ(platform::recordedMessageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxTest, ASetAnswerReplacesTheDefaultWhereTheBoxHasThatButton) {
    struct Case {
        int setAnswer;
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {IDNO, MB_YESNO, IDNO},
        {IDNO, MB_YESNOCANCEL | MB_DEFBUTTON3, IDNO},
        {IDNO, MB_OKCANCEL, IDOK},  // no No button: the default
        {IDCANCEL, MB_OKCANCEL, IDCANCEL},
        {0, MB_YESNO, IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        platform::setHeadlessMessageBoxAnswer(c.setAnswer);
        EXPECT_EQ(platform::messageBox(nullptr, "text", "caption", c.type), c.answer);
    }
    platform::setHeadlessMessageBoxAnswer(0);
    EXPECT_EQ(platform::recordedMessageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxTest, QueuedAnswersGoOneToABoxBeforeTheSetAnswer) {
    platform::setHeadlessMessageBoxAnswer(IDCANCEL);
    platform::queueHeadlessMessageBoxAnswers({IDNO, IDYES, IDNO});
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_YESNO | MB_DEFBUTTON2, IDNO},  // the first queued answer
        {MB_YESNO | MB_DEFBUTTON2, IDYES},             // the second, not the default
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},       // no No button: its default; the answer is used up
        {MB_OKCANCEL, IDCANCEL},                       // the queue is empty: the set answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(platform::messageBox(nullptr, "text", "caption", c.type), c.answer);
    }
    platform::setHeadlessMessageBoxAnswer(0);
}

TEST_F(MessageBoxTest, TheAnswersSettingQueuesAnswers) {
    ScopedSetting answers("QEL_MSGBOX_ANSWERS", "no, YES,maybe");
    EXPECT_EQ(platform::messageBox(nullptr, "text", "caption", MB_YESNO), IDNO);
    EXPECT_EQ(platform::messageBox(nullptr, "text", "caption", MB_YESNO | MB_DEFBUTTON2), IDYES);
    EXPECT_EQ(platform::messageBox(nullptr, "text", "caption", MB_YESNO | MB_DEFBUTTON2), IDNO);  // "maybe": default
    EXPECT_EQ(platform::messageBox(nullptr, "text", "caption", MB_YESNO), IDYES);  // used up
}

TEST_F(MessageBoxTest, RecordsPrintsAndLogsTheTexts) {
    TemporaryFolder folder;
    const auto log = folder.path() / "boxes.log";
    ScopedSetting logSetting("QEL_MSGBOX_LOG", log.string());

    testing::internal::CaptureStderr();
    platform::messageBox(nullptr, "正文 body", "提示", MB_OK);
    platform::messageBox(nullptr, "line one\nline\ttwo \\", "Title", MB_YESNO);
    const std::string printed = testing::internal::GetCapturedStderr();

    const std::vector<platform::MessageBoxRecord> records = platform::recordedMessageBoxes();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].caption, "提示");  // GBK, as the caller gave it
    EXPECT_EQ(records[0].text, "正文 body");
    EXPECT_EQ(records[0].type, MB_OK);
    EXPECT_EQ(records[1].caption, "Title");
    EXPECT_EQ(records[1].type, MB_YESNO);

    // Standard error and the log are UTF-8; the log keeps one box a line.
    EXPECT_NE(printed.find(utf8(u8"提示")), std::string::npos) << printed;
    EXPECT_NE(printed.find(utf8(u8"正文 body")), std::string::npos) << printed;
    EXPECT_EQ(testsupport::readFile(log),
              utf8(u8"提示\t正文 body\n") + "Title\tline one\\nline\\ttwo \\\\\n");

    platform::clearRecordedMessageBoxes();
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

TEST_F(MessageBoxTest, ABoxThatCannotBeShownIsAnsweredAsWithoutDisplay) {
    // A display is named but nothing listens there: the box falls back to standard error and the
    // default answer instead of failing or hanging.
    ScopedSetting notHeadless("QEL_HEADLESS", "0");
    ScopedSetting display("DISPLAY", ":97");
    ScopedSetting noWayland("WAYLAND_DISPLAY", "");
    ASSERT_FALSE(platform::isHeadless());
    testing::internal::CaptureStderr();
    const int answer = platform::messageBox(nullptr, "body", "caption", MB_YESNO | MB_DEFBUTTON2);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDNO);
    EXPECT_NE(printed.find("body"), std::string::npos) << printed;
    ASSERT_EQ(platform::recordedMessageBoxes().size(), 1u);
}

// A box shown later is recorded at once and the caller goes on; it is shown on the box thread, in the
// order asked, once no hold keeps it. A box shown now waits for the same hold.
TEST_F(MessageBoxTest, BoxesShownLaterLeaveTheCallerAndFollowTheHold) {
    TemporaryFolder folder;
    const auto log = folder.path() / "boxes.log";
    ScopedSetting logSetting("QEL_MSGBOX_LOG", log.string());
    platform::holdMessageBoxes(true);
    platform::showMessageBoxLater(nullptr, "first", "A", MB_OK);
    platform::showMessageBoxLater(nullptr, "second", "B", MB_OK);
    ASSERT_EQ(platform::recordedMessageBoxes().size(), 2u);
    EXPECT_EQ(platform::recordedMessageBoxes()[1].text, "second");
    std::atomic<bool> answered{false};
    std::thread now([&] {
        EXPECT_EQ(platform::messageBox(nullptr, "third", "C", MB_OK), IDOK);
        answered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(answered) << "a box shown now waits while held";
    EXPECT_EQ(testsupport::readFile(log), "") << "nothing shown while held";
    platform::holdMessageBoxes(false);
    now.join();
    for (int i = 0; i < 400 && testsupport::readFile(log).find("B\tsecond") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string shown = testsupport::readFile(log);
    EXPECT_NE(shown.find("A\tfirst\n"), std::string::npos) << shown;
    EXPECT_LT(shown.find("A\tfirst"), shown.find("B\tsecond")) << shown;
}

// A program that ends while the box thread still answers its boxes: the thread touches nothing the
// program's end destroys. (It compared and wrote the text of the last box printed after the end had
// freed it: a use after free or a double free, the helper hanging in the report now and then.)
TEST_F(MessageBoxTest, TheBoxThreadMayStillAnswerWhileTheProgramEnds) {
    TemporaryFolder folder;
    const auto errors = folder.path() / "errors.log";
    std::optional<platform::Process> helper =
        platform::Process::start(QEL_PLATFORM_TEST_HELPER, {"boxes-at-exit", "20000", errors.string()});
    ASSERT_TRUE(helper);
    const std::optional<int> status = helper->waitFor(60000);
    if (!status) {
        helper->signal(SIGKILL);
        helper->wait();
    }
    const std::string text = testsupport::readFile(errors);
    const std::size_t report = text.find("==ERROR");
    EXPECT_EQ(report, std::string::npos) << text.substr(report == std::string::npos ? 0 : report, 3000);
    EXPECT_EQ(status, std::optional<int>(0));
    EXPECT_NE(text.find("[at exit] box 0."), std::string::npos) << "the thread answered boxes";
}

// A question nobody answers, asked in a loop, must not fill standard error: the same box again is
// printed once, while every box is still recorded, and the caller learns that no one chose.
TEST_F(MessageBoxTest, TheSameBoxAgainIsPrintedOnceAndAnUnattendedAnswerIsKnown) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(platform::messageBox(nullptr, "again?", "retry", MB_YESNO | MB_ICONQUESTION), IDYES);
        EXPECT_TRUE(platform::messageBoxAnsweredUnattended());
    }
    platform::messageBox(nullptr, "other", "retry", MB_OK);
    platform::messageBox(nullptr, "again?", "retry", MB_YESNO);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "[retry] again?\n[retry] other\n[retry] again?\n");
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 52u);

    struct Case {
        std::vector<int> queued;
        int setAnswer;
        bool unattended;
    };
    const Case cases[] = {{{IDYES}, 0, false}, {{IDNO}, 0, false}, {{}, IDNO, false}, {{}, 0, true}};
    for (const Case& c : cases) {
        platform::queueHeadlessMessageBoxAnswers(c.queued);
        platform::setHeadlessMessageBoxAnswer(c.setAnswer);
        platform::messageBox(nullptr, "text", "caption", MB_YESNO);
        EXPECT_EQ(platform::messageBoxAnsweredUnattended(), c.unattended);
    }
    platform::setHeadlessMessageBoxAnswer(0);
}

// Once the program is asked to end (in a child: the handlers are process-wide), every box answers as
// closed, whatever its default, a set answer or a queued one would say, so that a loop asking a question
// ends the program.
TEST_F(MessageBoxTest, AfterATerminationRequestEveryBoxAnswersAsClosed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        platform::watchStopSignals();
        ::raise(SIGTERM);
        platform::setHeadlessMessageBoxAnswer(IDYES);
        platform::queueHeadlessMessageBoxAnswers({IDYES, IDOK});
        struct Case {
            UINT type;
            int answer;
        };
        const Case cases[] = {{MB_YESNO | MB_ICONQUESTION, IDNO}, {MB_OKCANCEL, IDCANCEL},
                              {MB_YESNOCANCEL, IDCANCEL},          {MB_OK, IDOK},
                              {MB_YESNO | MB_DEFBUTTON2, IDNO}};
        int failures = 0;
        for (const Case& c : cases) {
            if (platform::messageBox(nullptr, "text", "caption", c.type) != c.answer) ++failures;
            if (!platform::messageBoxAnsweredUnattended()) ++failures;
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
