#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputUndo.h"

using classroom::InputUndo;

namespace {

// Plays a series of input texts as the user's changes, then undoes until nothing is left; gives the
// texts the undos went back to.
std::vector<std::string> undoAll(const std::vector<std::string>& texts) {
    InputUndo undo;
    for (std::size_t i = 1; i < texts.size(); ++i) undo.changed(texts[i - 1], texts[i]);
    std::vector<std::string> back;
    while (undo.canUndo()) back.push_back(undo.undo());
    return back;
}

}  // namespace

TEST(InputUndo, TypedRunsAreOneStepAndOtherChangesStepsOfTheirOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        std::vector<std::string> undone;
    } cases[] = {
        {"a typed run", {"", "h", "hi", "hi!"}, {""}},
        // The input's text is UTF-8 (what the view holds): "你" and "好" as bytes.
        {"Chinese typed after ASCII", {"", "a", "a\xe4\xbd\xa0", "a\xe4\xbd\xa0\xe5\xa5\xbd"}, {""}},
        {"a Chinese character typed before its twin", {"\xe4\xbd\xa0", "\xe4\xbd\xa0\xe4\xbd\xa0"}, {"\xe4\xbd\xa0"}},
        {"a paste of several characters", {"ab", "abxyz"}, {"ab"}},
        {"typing, a paste, typing", {"", "a", "ab", "abXYZ", "abXYZc"}, {"abXYZ", "ab", ""}},
        {"typing somewhere else starts a step", {"", "a", "ab", "xab", "xyab"}, {"ab", ""}},
        {"a deletion is its own step", {"", "a", "ab", "a", "ac"}, {"a", "ab", ""}},
        {"two deletions are two steps", {"abc", "ab", "a"}, {"ab", "abc"}},
        {"a character replaced", {"abc", "aXc"}, {"abc"}},
        {"a change to the same text is none", {"a", "a"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(undoAll(c.texts), c.undone) << c.what;
    }
}

TEST(InputUndo, TheProgramsTextEndsEveryStep) {
    InputUndo undo;
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.undo(), "");
    undo.changed("", "a");
    undo.changed("a", "ab");
    ASSERT_TRUE(undo.canUndo());
    undo.reset();  // sent: the input was emptied by the program
    EXPECT_FALSE(undo.canUndo());
    // After an undo, typing on is a new step.
    undo.changed("", "x");
    EXPECT_EQ(undo.undo(), "");
    undo.changed("", "y");
    undo.changed("y", "yz");
    EXPECT_EQ(undo.undo(), "");
    EXPECT_FALSE(undo.canUndo());
}

TEST(InputUndo, KeepsTheLastHundredSteps) {
    InputUndo undo;
    std::string text;
    for (int i = 0; i < 150; ++i) {
        const std::string before = text;
        text = i % 2 ? text.substr(0, text.size() - 1) : text + "ab";  // paste two, delete one: a step each
        undo.changed(before, text);
    }
    int steps = 0;
    std::string last;
    while (undo.canUndo()) {
        last = undo.undo();
        ++steps;
    }
    EXPECT_EQ(steps, static_cast<int>(InputUndo::kMostSteps));
    EXPECT_EQ(last.size(), 25u) << "the oldest kept step is the text before change 50 (25 pairs of +2 -1)";
}
