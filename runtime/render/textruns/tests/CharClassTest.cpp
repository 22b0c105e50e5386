#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/items/Item.h"
#include "core/system/String.h"
#include "render/graphics/Font.h"
#include "render/textruns/CharClass.h"

namespace {

class TextRuns : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ = new Item();
        Font* font = parent_->createFont();
        font->charWidth = 6;
        font->charHeight = 12;
        font->letterSpacing = 1;
    }
    void TearDown() override {
        parent_->delAllChild();
        parent_->__tidy();
        parent_->del();
        delete parent_;
    }
    std::vector<CharClass*> runs() {
        std::vector<CharClass*> out;
        for (int i = 0; (*parent_)[i]; ++i) out.push_back(dynamic_cast<CharClass*>((*parent_)[i]));
        return out;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (CharClass* run : runs()) out.push_back(run && run->getSrc() ? run->getSrc() : "(none)");
        return out;
    }
    Item* parent_ = nullptr;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(TextRuns, MarkupTextEntitiesAndWhiteSpace) {
    struct Case {
        const char* text;
        Texts runs;
    } cases[] = {
        {"a&lt;b&gt;", {"a", "<", "b", ">"}},
        {"x&amp;y", {"x", "&", "a", "m", "p", ";", "y"}},
        {"&lt;;", {"<", ";"}},
        {"hi \r\n\t", {"h", "i"}},
        {"a\r\nb", {"a", "b"}},
        {"&ldquo;q&rdquo;", {"\"", "q", "\""}},
        {"&quot;&nbsp;", {"\"", " "}},
        {"a b", {"a", " ", "b"}},
        {"&l", {"&", "l"}},  // too short to be an entity
        {"\xC4\xE3\xBA\xC3!", {"\xC4\xE3", "\xBA\xC3", "!"}},
        {"  ", {" ", " "}},  // white space only keeps its length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CharClass::newString(c.text, parent_, CharClass::kMarkupText, nullptr);
        EXPECT_EQ(texts(), c.runs);
        parent_->delAllChild();
        parent_->__tidy();
    }
}

TEST_F(TextRuns, PlainTextKeepsEveryByteAndEndsLinesWithCarriageReturns) {
    CharClass::newString("a\nb &lt;\t", parent_, CharClass::kPlainText, nullptr);
    EXPECT_EQ(texts(), (Texts{"a", "\r", "b", " ", "&", "l", "t", ";", "\t"}));
    const auto r = runs();
    EXPECT_EQ(r[1]->getWidth(), 1) << "a line end is one pixel wide";
    ASSERT_NE(r[1]->getFont(), nullptr);
    EXPECT_EQ(r[1]->getFont()->style.getEnterHeight(), 10001);
}

TEST_F(TextRuns, OtherModesMakeNothingAndRunsStandBeforeTheGivenOne) {
    CharClass::newString("abc", parent_, 5, nullptr);
    EXPECT_TRUE(texts().empty());
    CharClass::newString("ad", parent_, CharClass::kMarkupText, nullptr);
    CharClass::newString("bc", parent_, CharClass::kMarkupText, runs()[1]);
    EXPECT_EQ(texts(), (Texts{"a", "b", "c", "d"}));
    CharClass::newString(nullptr, parent_, CharClass::kMarkupText, nullptr);
    EXPECT_EQ(texts().size(), 4u);
}

TEST_F(TextRuns, SizesComeFromTheInheritedFont) {
    CharClass::newString("a\xC4\xE3\t", parent_, CharClass::kPlainText, nullptr);
    const auto r = runs();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->getWidth(), 1 + 6);
    EXPECT_EQ(r[1]->getWidth(), 1 + 12) << "a two-byte character is twice as wide";
    EXPECT_EQ(r[2]->getWidth(), 1 + 8 * 6) << "a tab is eight characters plus the spacing";
    for (CharClass* run : r) EXPECT_EQ(run->getHeight(), 13);
}

TEST_F(TextRuns, RunsWriteThemselvesBackAsMarkup) {
    CharClass::newString("< >\"&x\xC4\xE3", parent_, CharClass::kPlainText, nullptr);
    Texts written;
    for (CharClass* run : runs()) {
        String out;
        run->getZmlstring("  ", &out);
        written.push_back(out.getString());
    }
    EXPECT_EQ(written, (Texts{"&lt;", "&nbsp;", "&gt;", "&quot;", "&", "x", "\xC4\xE3"}));
    CharClass empty;
    EXPECT_EQ(empty.getSrc(), nullptr);
}
