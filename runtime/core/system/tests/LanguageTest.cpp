#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"
#include "core/system/ConsoleModel.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"

namespace {

using testsupport::TemporaryFolder;

std::string languageLine(int number, const std::string& text) {
    return std::to_string(number) + "=" + text + "\xFF\xFF\r\n";
}

TEST(LanguageTable, NewTextIsEnteredAsItselfAndKeepsItsPointer) {
    const char* text = "a text nobody translated 1";
    const char* shown = System::getLanguageStr(text);
    EXPECT_NE(shown, text);
    EXPECT_STREQ(shown, text);
    EXPECT_TRUE(languageTableDirty());
    EXPECT_EQ(System::getLanguageStr("a text nobody translated 1"), shown);
    EXPECT_STREQ(System::getLanguageStr(nullptr), "");
}

TEST(LanguageTable, LoadsPairsOfLinesByNumber) {
    TemporaryFolder folder;
    const auto source = folder.path() / "source.txt";
    const auto target = folder.path() / "target.txt";
    // A number beyond int saturates rather than wrapping onto line 0.
    testsupport::writeFile(source, languageLine(0, "Hello") + "  " + languageLine(1, "World") + "\t" +
                                       languageLine(7, "Cancel=Esc") + "4294967296=Huge\xFF\xFF\r\n" +
                                       languageLine(3, "Last"));
    // The last line ends the file without 0xFF and line end.
    testsupport::writeFile(target, languageLine(0, "你好") + languageLine(7, "取消") + "99999999999=巨\xFF\xFF\r\n" +
                                       "3=最后");

    if (processConsole().isVisible()) {
        processConsole().hide();
    }
    processPrintChannel().setSwitch(true);
    System::Print("priming line\n");
    System::loadLanguageFile(source.c_str());
    System::setSaveLanguageFile(target.c_str());

    EXPECT_STREQ(System::getLanguageStr("Hello"), "你好");
    EXPECT_STREQ(System::getLanguageStr("World"), "World");
    EXPECT_STREQ(System::getLanguageStr("Cancel=Esc"), "取消") << "the text runs to 0xFF, '=' included";
    EXPECT_STREQ(System::getLanguageStr("Last"), "最后");
    EXPECT_STREQ(System::getLanguageStr("Huge"), "巨");

    const auto queued = processPrintChannel().queuedLines();
    ASSERT_GE(queued.size(), 2u);
    EXPECT_EQ(queued[queued.size() - 2].substr(8), "load language source file succeeded(" + source.string() + ")");
    EXPECT_EQ(queued.back().substr(8), "load language target file succeeded(" + target.string() + ")");
}

TEST(LanguageTable, MissingSourceFileEntersNothing) {
    TemporaryFolder folder;
    const auto target = folder.path() / "target.txt";
    testsupport::writeFile(target, languageLine(0, "Nope"));
    if (processConsole().isVisible()) {
        processConsole().hide();
    }
    processPrintChannel().setSwitch(true);
    System::Print("priming line\n");
    const std::string missing = (folder.path() / "missing.txt").string();
    System::loadLanguageFile(missing.c_str());
    System::setSaveLanguageFile(target.c_str());
    const auto queued = processPrintChannel().queuedLines();
    EXPECT_EQ(queued[queued.size() - 2].substr(8), "load language source file failed(" + missing + ")");
    EXPECT_STREQ(System::getLanguageStr("unmatched source text 0"), "unmatched source text 0");
}

TEST(LanguageTable, Big5SwitchConvertsNewDisplayTexts) {
    System::sm_bBig5Language = 1;
    const char* shown = System::getLanguageStr("中文简体字");
    System::sm_bBig5Language = 0;
    EXPECT_EQ(std::string(shown), platform::gb2312ToBig5("中文简体字"));
    EXPECT_NE(std::string(shown), "中文简体字");
}

TEST(Alert, CaptionAndMessageSplitAtDoubleAt) {
    platform::clearRecordedMessageBoxes();
    System::Alert("Title@@Body %d", 5);
    System::Alert("no caption here");
    const std::string longText(20000, 'w');
    System::Alert("%s", longText.c_str());
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "Title");
    EXPECT_EQ(boxes[0].text, "Body 5");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_EQ(boxes[1].caption, "提示");
    EXPECT_EQ(boxes[1].text, "no caption here");
    EXPECT_EQ(boxes[2].text.size(), 9999u);
}

TEST(Alert, TextsGoThroughTheLanguageTable) {
    TemporaryFolder folder;
    const auto source = folder.path() / "s.txt";
    const auto target = folder.path() / "t.txt";
    testsupport::writeFile(source, languageLine(0, "Save failed") + languageLine(1, "Error"));
    testsupport::writeFile(target, languageLine(0, "保存失败") + languageLine(1, "错误"));
    System::loadLanguageFile(source.c_str());
    System::setSaveLanguageFile(target.c_str());
    platform::clearRecordedMessageBoxes();
    System::Alert("Error@@Save failed");
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "错误");
    EXPECT_EQ(boxes[0].text, "保存失败");
}

}  // namespace
