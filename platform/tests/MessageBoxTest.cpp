#include <gtest/gtest.h>

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/Text.h"
#include "platform/headless.h"
#include "platform/msgbox.h"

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
