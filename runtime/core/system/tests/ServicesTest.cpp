#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/system/ConsoleModel.h"
#include "core/system/PrintChannel.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"

namespace {

TEST(Buffers, SizesAndFreeing) {
    EXPECT_EQ(System::newbuf(-1), nullptr);
    void* empty = System::newbuf(0);
    EXPECT_NE(empty, nullptr);
    System::deletebuf(empty);
    auto* buffer = static_cast<char*>(System::newbuf(64));
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 'x', 64);
    System::deletebuf(buffer);
    System::deletebuf(nullptr);
}

TEST(NumberText, OneBufferOverwrittenByTheNextCall) {
    const char* first = System::myitoa(-2147483647 - 1);
    EXPECT_STREQ(first, "-2147483648");
    const char* second = System::myitoa(42);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "42");
}

TEST(Cursors, FirstRegistrationStaysAndNamesAreCaseSensitive) {
    auto* arrow = reinterpret_cast<HICON>(0x10);
    auto* hand = reinterpret_cast<HICON>(0x20);
    EXPECT_EQ(System::RegisterCursor("test-arrow", arrow), std::make_pair(arrow, true));
    EXPECT_EQ(System::RegisterCursor("test-arrow", hand), std::make_pair(arrow, false));
    EXPECT_EQ(System::FindCursor("test-arrow"), arrow);
    EXPECT_EQ(System::FindCursor("TEST-ARROW"), nullptr);
    EXPECT_EQ(System::FindCursor("unknown"), nullptr);
}

TEST(Switches, FullJpegCode) {
    EXPECT_FALSE(System::isFullJpegCode()) << "off until the full decoder is asked for";
    System::LoadFullJpegCode();
    EXPECT_TRUE(System::isFullJpegCode());
}

TEST(ShutDown, ReleasesQueuedLinesAndSystemPath) {
    if (processConsole().isVisible()) {
        processConsole().hide();
    }
    processPrintChannel().setSwitch(true);
    System::Print("a\n");
    System::Print("b\n");
    ASSERT_FALSE(processPrintChannel().queuedLines().empty());
    System::getSystemPath() = "c:/somewhere/";
    System::releaseSystemMem();
    EXPECT_TRUE(processPrintChannel().queuedLines().empty());
    EXPECT_TRUE(System::getSystemPath().empty());
}

bool cacheReader(const char* name, std::string& contents) {
    contents = std::string("cached:") + name;
    return true;
}

TEST(WholeFileReader, LoadReadsThroughTheInstalledReader) {
    setWholeFileReader(cacheReader);
    int size = 0;
    char* data = StringMethod::load("RC:/thing", size);
    setWholeFileReader(nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, static_cast<std::size_t>(size)), "cached:RC:/thing");
    System::deletebuf(data);
    EXPECT_EQ(StringMethod::load("RC:/thing", size), nullptr) << "the file system has no such file";
}

}  // namespace
