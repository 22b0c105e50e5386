// Rich text written out as markup and read back by the reader, which runs nothing.
#include <gtest/gtest.h>

#include <random>

#include "core/system/String.h"
#include "render/images/Images.h"
#include "richtext/MarkupReader.h"
#include "RichTextFixture.h"

using namespace richtext_test;

namespace {

// Checks rich text markup in both directions: what an element writes, what the reader accepts, and
// that random content is the same after writing and reading. markupOf copies the element's text
// into a string of its own, so a later call on the element can't change it. contentOf lists the
// children with their full font records and finds differences that equal markup could hide.
// Hostile markup is judged by the children it leaves, and the helpers for tags, replacement and
// layout words are tested directly.
std::string markupOf(Typeset* t) {
    const char* text = t->getAllSubZmlString();
    return text ? text : "";
}

// What a child is, in enough detail to tell two contents apart: the bytes with the whole font record,
// a break, or a picture with its source.
std::vector<std::string> contentOf(Typeset* t) {
    std::vector<std::string> out;
    for (Item* child : children(t)) {
        if (auto* c = dynamic_cast<Character*>(child)) {
            // Each character must have a font here; there is no check for null.
            const MyFont& f = *c->getFont();
            out.push_back(std::string(c->getBytes()) + " " + f.face + " " + std::to_string(f.height) + " " +
                          std::to_string(f.weight) + " " + std::to_string(f.italic) + " " +
                          std::to_string(f.underline) + " " + std::to_string(f.graytype) + " " +
                          std::to_string(f.border) + " " + std::to_string(f.color) + " " +
                          std::to_string(Typeset::getFontHashKey(c->getFont())));
        } else if (auto* picture = dynamic_cast<Images*>(child)) {
            // A picture without a source gives an empty name, since building a string from null is
            // not allowed.
            out.push_back(std::string("picture ") + (picture->getSrc() ? picture->getSrc() : ""));
        } else if (child->getObjectType() == richtext::kLineBreak) {
            out.push_back("break");
        } else {
            out.push_back("other");
        }
    }
    return out;
}

}  // namespace

TEST(TypesetMarkup, DefaultFontTextWritesOnlyRuns) {
    Typeset* t = makeTypeset(200, 100);
    append(t, "hi \"x\" $y\r\nz");
    // The quotes and the dollar sign come out as control bytes, and the break stays inside the
    // run. The default font needs no words in front.
    EXPECT_EQ(markupOf(t), "appstr=\"hi \x18x\x18 \x1Ay\r\nz\";");
    t->setBold(1, false, false);
    t->setColor("255", false, false);
    append(t, "B");
    // The bold "B" closes the first run. color stands before bold although bold was set first,
    // because getDiffFont has a fixed order of words.
    EXPECT_EQ(markupOf(t), "appstr=\"hi \x18x\x18 \x1Ay\r\nz\";color=255;bold=1;appstr=\"B\";");
    destroy(t);
}

TEST(TypesetMarkup, DiffFontWritesTheWordsThatDiffer) {
    MyFont prev;
    MyFont cur;
    String out("keep");
    // Equal fonts give false and leave the text already in out alone.
    EXPECT_FALSE(Typeset::getDiffFont(&prev, &cur, &out));
    EXPECT_EQ(std::string(out.c_str()), "keep");
    cur.graytype = 3;
    String gray;
    EXPECT_TRUE(Typeset::getDiffFont(&prev, &cur, &gray));
    EXPECT_EQ(std::string(gray.c_str()), "graytype=3;");
    // The width of 7 counts as a difference, but the font word carries -1 in its place.
    cur.setFont("Arial", 7, 20);
    cur.weight = 700;
    cur.underline = 1;
    String several;
    EXPECT_TRUE(Typeset::getDiffFont(&prev, &cur, &several));
    EXPECT_EQ(std::string(several.c_str()), "font=\"Arial,-1,20\";txtunderline=1;graytype=3;bold=1;");
    String all;
    // A null previous font asks for all seven words. prev is still a default font, so this also
    // fixes the defaults: the colour 16777215 is 0xFFFFFF, and the weight -1 is written as bold=0.
    EXPECT_TRUE(Typeset::getDiffFont(nullptr, &prev, &all));
    EXPECT_EQ(std::string(all.c_str()), std::string("font=\"") + defaultRichTextFace() +
                                            ",-1,16\";txtunderline=0;italic=0;graytype=-1;txtborder=-1;color=16777215;bold=0;");
    // Without a current font there is nothing to describe.
    EXPECT_FALSE(Typeset::getDiffFont(&prev, nullptr, &all));
}

TEST(TypesetMarkup, TheClientHeaderReadsAsBefore) {
    Typeset* t = makeTypeset(200, 100);
    std::string header = std::string("font=\"") + defaultRichTextFace() + ",-1,12\";color=#FF;appstr=\"hi\";";
    t->AppendZmlSrc(header.c_str());
    auto content = children(t);
    // Stops here on a wrong count, because the next line reads the first child.
    ASSERT_EQ(content.size(), 2u);
    auto* c = dynamic_cast<Character*>(content[0]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getFont()->height, 12);
    EXPECT_EQ(c->getFont()->face, defaultRichTextFace());
    // The short form fills up from the left with zeros, and full blue packs to 0x001F.
    EXPECT_EQ(c->getFont()->color, 0x001F) << "#FF is #0000FF, blue";
    EXPECT_EQ(c->getColor(), c->getFont()->color);
    destroy(t);
}

// Where a good appstr follows a refused part, its letter shows that the reader picks up again
// after it. Blocks, unknown words and calls add nothing, an unclosed string or block is dropped,
// and a picture is refused for a network address or a path that climbs up.
TEST(TypesetMarkup, HostileMarkupAddsOnlyCharactersBreaksAndLocalPictures) {
    struct Case {
        const char* markup;
        const char* content;
    } cases[] = {
        {"new window{ appstr=\"x\"; }appstr=\"a\";", "a"},
        {"import=\"evil.zml\";appstr=\"b\";", "b"},
        {"zml=\"appstr=\"c\"\";appstr=\"d\";", "d"},
        {"appstr=\"$x\";", "$x"},
        {"$x=1;appstr=\"e\";foo(1);window.close();appstr=\"f\";", "ef"},
        {"unknownword=3;appstr=\"g\";", "g"},
        {"appstr=\"h\";appstr=\"never closed;", "h"},
        {"appstr=\"i\"junk;appstr=\"j\";", "j"},
        {"new images{ src=\"http://evil/x.png\" }appstr=\"k\";", "k"},
        {"new images{ src=\"HTTPS:x.png\" }", ""},
        {"new images{ src=\"../../etc/passwd\" }", ""},
        {"new images{ src=\"RC:/ok.tga\" onclick=\"x\" }", "[pic]"},
        {"new images{ src=\"RC:/ok.tga\" pos=\"3,4\" alpha=10 }", "[pic]"},
        {"new img{ src='pic.png';bgcolor=#ff0000; }appstr=\"l\r\nm\";", "[pic]l|m"},
        {"new images{ src=\"RC:/ok.tga\" new window{} }", ""},
        {"new images{ src=\"RC:/ok.tga\"", ""},
        {"APPSTR=\"n\";", "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        Typeset* t = makeTypeset(200, 100);
        // The markup goes through the element, not just the reader, so the check covers what
        // really becomes a child.
        t->AppendZmlSrc(c.markup);
        EXPECT_EQ(describe(t), c.content);
        destroy(t);
    }
}

TEST(TypesetMarkup, ReaderKeepsOnlyTheWordsRichTextWrites) {
    auto statements = richtext::readMarkup("bold=1;srcs=\"x\";xcenter=true;italic = 1 ;font=\"a,b\";");
    // Of five statements three remain: srcs is unknown, and xcenter is a layout word that the
    // reader does not take for content.
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[0].word, "bold");
    EXPECT_EQ(statements[1].word, "italic");
    // The blanks around the equals sign and the value are cut off.
    EXPECT_EQ(statements[1].value, "1");
    EXPECT_EQ(statements[2].value, "a,b");
    EXPECT_TRUE(richtext::isAllowedPictureSource("RC:/radio.tga"));
    EXPECT_TRUE(richtext::isAllowedPictureSource("c:/face/1.gif"));
    EXPECT_FALSE(richtext::isAllowedPictureSource("ftp://h/x"));
    // A climb up is found with backslashes as well as with slashes.
    EXPECT_FALSE(richtext::isAllowedPictureSource("a\\..\\b"));
    EXPECT_FALSE(richtext::isAllowedPictureSource(""));
}

TEST(TypesetMarkup, RandomContentRoundTripsThroughMarkup) {
    // The fixed seed gives the same sequence of numbers on each run, so a failing round can be
    // repeated.
    std::mt19937 random(20261217);
    // Includes the characters that have a meaning in markup, such as quotes, braces and
    // semicolons, to show that they survive inside a run.
    const char* pieces[] = {"a", "Z", " ", "\"", "$", "\r\n", "\xC4\xE3", "\xBA\xC3", ";", "=", "{", "}", "'", ",", "\t"};
    int roundsWithPictures = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Typeset* source = makeTypeset(300, 200);
        for (int step = 0; step < 40; ++step) {
            // Values 0 to 4 change the font or add a picture; 5, 6 and 7 reach the default case
            // and add text.
            switch (random() % 8) {
                // Gives heights of 12, 14, 16 or 18. The width is always -1, the one value the
                // font word can carry.
                case 0: source->setFont(random() % 2 ? "Arial" : defaultRichTextFace(), -1, 12 + 2 * static_cast<int>(random() % 4), false, false); break;
                case 1: source->setBold(static_cast<int>(random() % 2), false, false); break;
                case 2: source->setColor(random() % 3 == 0 ? "" : (random() % 2 ? "#ff0000" : "200"), false, false); break;
                case 3: source->setItalic(static_cast<int>(random() % 2), false, false); break;
                case 4: source->AppendZmlSrc(random() % 2 ? "new images{ src=\"RC:/p1.tga\" }" : "new images{ src=\"face/2.gif\" }"); break;
                default: {
                    std::string text;
                    // Counts down to 0 inclusive, so each text has one to six pieces.
                    for (int n = static_cast<int>(random() % 6); n >= 0; --n) text += pieces[random() % std::size(pieces)];
                    source->appentString(text.data());
                }
            }
        }
        const std::string markup = markupOf(source);
        // The capital letter tells written pictures from the input, which says "images": the
        // writer uses its own class name.
        if (markup.find("new Images{") != std::string::npos) ++roundsWithPictures;
        Typeset* copy = makeTypeset(300, 200);
        copy->AppendZmlSrc(markup.c_str());
        EXPECT_EQ(markupOf(copy), markup);
        // Equal markup alone would not be enough, since both sides could lose the same detail; the
        // children are compared as well.
        EXPECT_EQ(contentOf(copy), contentOf(source));
        destroy(copy);
        destroy(source);
    }
    // Guards the test itself: if pictures were no longer written, both comparisons could still
    // pass.
    EXPECT_GT(roundsWithPictures, 10) << "pictures are part of what round-trips";
}

// The space before the first attribute is kept, hence two after the brace. A tag without a space
// and plain text are returned unchanged, and a text of blanks alone becomes empty.
TEST(TypesetMarkup, TagsBecomeNewBlocks) {
    struct Case {
        const char* tag;
        const char* script;
    } cases[] = {
        {"<images src=\"x\"/>", "new images{  src=\"x\" }"},
        {" \t<img src=\"y\" pos=\"1,2\">\r", "new img{  src=\"y\" pos=\"1,2\" }"},
        {"<ab>", "<ab>"},
        {"plain", "plain"},
        {" \r", ""},
    };
    for (const Case& c : cases) {
        String text(c.tag);
        Typeset::tagToScript(text);
        EXPECT_EQ(std::string(text.c_str()), c.script) << c.tag;
    }
}

TEST(TypesetMarkup, ReplaceAllStopsAndDistinctDoesNotRescan) {
    std::string a = "a$b$$";
    // Each "x" is doubled once. Looking at the inserted text again would go on for ever.
    EXPECT_EQ(Typeset::replace_all(a, "$", "S"), "aSbSS");
    std::string b = "xax";
    EXPECT_EQ(Typeset::replace_all_distinct(b, "x", "xx"), "xxaxx");
    std::string c = "xax";
    EXPECT_EQ(Typeset::replace_all(c, "x", "xx"), "xxaxx") << "a replacement holding the text ends";
}

TEST(TypesetMarkup, LayoutWordsDifferingFromDefaultsAreWritten) {
    // Built directly and not through makeTypeset, so that no setting differs from the defaults
    // before the first check.
    auto* t = new Typeset();
    String none;
    t->getZmlPara(&none);
    EXPECT_EQ(std::string(none.c_str()), "");
    t->fun("xcenter", "true", nullptr);
    // "1" switches the word on just as "true" does above.
    t->fun("ybottom", "1", nullptr);
    t->fun("drawstartx", "5", nullptr);
    t->fun("yspace", "3", nullptr);
    String para;
    t->getZmlPara(&para);
    // The words come in the order of getZmlPara: alignment, insets, then spacing.
    EXPECT_EQ(std::string(para.c_str()), "xcenter=true;ybottom=true;drawstartx=5;yspace=3;");
    destroy(t);
}
