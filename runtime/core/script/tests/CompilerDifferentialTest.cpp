// The scan's fast steps (skipping plain word bytes, counting line feeds in bulk, looking for '$' once,
// making words in their place) against the byte-by-byte scan: random texts built from every byte the
// scan decides on, GBK characters whose trail bytes look like brackets, braces and quotes, '$' forms
// with and without defines, comments, parentheses and unterminated quotes; the words, the line table,
// the reports and the answer must all be the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/script/Compiler.h"
#include "core/script/DefineTable.h"

namespace {

struct Outcome {
    bool answer = false;
    WordList words;
    LineTable lines;
    std::string reports;
};

Outcome compile(const std::string& text, bool plain) {
    Outcome outcome;
    script::CompileContext context;
    context.currentFolder = "c:/skin/";
    context.programFolder = "c:/prog/";
    context.normalisePath = [](std::string& word) { word += "|n"; };
    context.report = [&outcome](const std::string& line) { outcome.reports += line; };
    script::detail::plainScan = plain;
    outcome.answer = script::compileScriptText(text, context, outcome.words, &outcome.lines);
    script::detail::plainScan = false;
    return outcome;
}

std::string randomText(std::mt19937& random, int pieces) {
    static const std::vector<std::string> alphabet = {
        "note", "size", "x", "ab", "abcdefghijklmnopq", " ", "  ", ";", "\n", "\n\n", "\t", "\x01", "=", "{", "}",
        "(", ")", "(1,2)", "('a b')", "(\"q\")", "(\n)", "'", "\"", "'s t'", "\"u\nv\"", "//c\n", "/* c\n */", "/",
        "<", "<END>", "<E", "$./f.tga", "$/g.tga", "$[K]", "$[none]", "$[K", "a$b", "$", "\xD6\xD0", "\x81[",
        "\x81{", "\x81}", "\x81\"", "\x81(", "\x81\x7F", "\x81\x30", "\x80", "\xFF", "\xFE\xFE", "\x81", "0", "9",
    };
    std::string text;
    for (int i = 0; i < pieces; ++i) text += alphabet[random() % alphabet.size()];
    return text;
}

TEST(CompilerDifferential, FastScanAgreesWithTheByteByByteScan) {
    script::defineText("K", "kk$[L]");
    script::defineText("L", "ll");
    std::mt19937 random(41);
    int finished = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string text = randomText(random, 1 + static_cast<int>(random() % 60));
        const Outcome plain = compile(text, true);
        const Outcome fast = compile(text, false);
        ASSERT_EQ(fast.words, plain.words) << "round " << round;
        ASSERT_EQ(fast.lines, plain.lines) << "round " << round;
        ASSERT_EQ(fast.reports, plain.reports) << "round " << round;
        ASSERT_EQ(fast.answer, plain.answer) << "round " << round;
        finished += plain.answer;
    }
    // Both endings are exercised: scans that finish and scans a warning ends.
    EXPECT_GT(finished, 200);
    EXPECT_LT(finished, 3800);
    script::clearDefines();
}

}  // namespace
