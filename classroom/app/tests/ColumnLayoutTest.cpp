// The column's layout and the volume slider's arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "ColumnLayout.h"

using namespace classroom;

namespace {

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
RECT box(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }

ColumnMetrics skin() {
    ColumnMetrics m;
    m.width = 1000;
    m.height = 700;
    m.y1Width = 180;
    m.y1Height = 120;
    m.y2Width = 180;
    m.y2Height = 130;
    m.m1Height = 30;
    m.sendFrameWidth = 60;
    m.sendFrameHeight = 30;
    m.micFrameWidth = 70;
    m.micFrameHeight = 24;
    m.trackWidth = 100;
    m.trackHeight = 12;
    return m;
}

}  // namespace

TEST(ColumnLayout, TableOfChildren) {
    struct Case {
        const char* name;
        ColumnMetrics metrics;
        RECT secondView, history, memberList, teacherLabel, input;
    };
    ColumnMetrics teacher = skin();
    teacher.toolRow = 40;
    ColumnMetrics noY1 = skin();
    noY1.y1Width = noY1.y1Height = 0;
    ColumnMetrics share150 = skin();
    share150.webShare = 150;
    ColumnMetrics tiny = skin();
    tiny.width = 50;
    tiny.height = 60;
    const Case cases[] = {
        // A = (700 - 102) * 75 / 100 = 448
        {"member", skin(), box(21, 15, 784, 448), box(21, 495, 784, 150), box(820, 121, 180, 450),
         box(821, 66, 178, 20), box(21, 649, 709, 40)},
        // T = 40: A = 558 * 75 / 100 = 418
        {"teacher", teacher, box(21, 15, 784, 418), box(21, 465, 784, 140), box(820, 121, 180, 410),
         box(821, 66, 178, 20), box(21, 609, 709, 40)},
        // y1.bmp missing: no member list or label width, the chat takes the whole column.
        {"no y1", noY1, box(21, 15, 964, 448), box(21, 495, 964, 150), box(1000, 1, 0, 570),
         box(1001, -54, 0, 20), box(21, 649, 889, 40)},
        // WebWindowSize 150: the web view takes the free height, the history none, nothing negative.
        {"share 150", share150, box(21, 15, 784, 598), box(21, 645, 784, 0), box(820, 121, 180, 450),
         box(821, 66, 178, 20), box(21, 649, 709, 40)},
        {"tiny", tiny, box(21, 15, 0, 0), box(21, 47, 0, 0), box(-130, 121, 180, 0), box(-129, 66, 178, 20),
         box(21, 9, 0, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColumnLayout l = layoutColumn(c.metrics);
        EXPECT_TRUE(l.secondView == c.secondView);
        EXPECT_TRUE(l.history == c.history);
        EXPECT_TRUE(l.memberList == c.memberList);
        EXPECT_TRUE(l.teacherLabel == c.teacherLabel);
        EXPECT_TRUE(l.input == c.input);
        for (const RECT& r : {l.secondView, l.slogan, l.history, l.teacherLabel, l.input, l.sendButton, l.micButton,
                              l.speakerVolume, l.micVolume, l.memberList}) {
            EXPECT_GE(r.right, r.left);
            EXPECT_GE(r.bottom, r.top);
        }
    }
    const ColumnLayout l = layoutColumn(skin());
    EXPECT_TRUE(l.sendButton == box(732, 654, 60, 30));  // centred on the input's height
    EXPECT_TRUE(l.speakerVolume == box(888, 608, 100, 12));
    EXPECT_TRUE(l.micVolume == box(888, 654, 100, 12));
}

TEST(Slider, ValuesPositionsAndPages) {
    std::vector<int> reports;
    // Track 130, thumb 10: span 120; client 120: page 20.
    SliderModel slider(130, 10, 120, [&](int v) { reports.push_back(v); });
    slider.setRange(0, 65535);
    slider.setValue(65535 / 2);
    EXPECT_EQ(slider.position(), 59);
    slider.setValue(-5);
    EXPECT_EQ(slider.position(), 0);
    slider.setValue(1 << 30);
    EXPECT_EQ(slider.position(), 120);
    EXPECT_EQ(slider.value(), 65535);

    // A click on the track left of the thumb: a page back, reported.
    slider.mouseDown(3);
    EXPECT_EQ(slider.position(), 100);
    // Near the end, right of the thumb: to the end, never beyond.
    slider.setValue(65535 * 115 / 120);
    slider.mouseDown(128);
    EXPECT_EQ(slider.position(), 120);
    EXPECT_EQ(reports, (std::vector<int>{65535 * 100 / 120, 65535}));

    // Dragging: follows the pointer less the grab offset, clamped; mixer changes are ignored meanwhile.
    reports.clear();
    slider.mouseDown(124);
    ASSERT_TRUE(slider.dragging());
    slider.mouseMove(64);
    EXPECT_EQ(slider.position(), 60);
    slider.setValue(0);
    EXPECT_EQ(slider.position(), 60);
    slider.mouseMove(-500);
    EXPECT_EQ(slider.position(), 0);
    slider.mouseUp();
    slider.setValue(65535);
    EXPECT_EQ(slider.position(), 120);
    EXPECT_EQ(reports, (std::vector<int>{65535 / 2, 0}));
}

TEST(Slider, TrackAsWideAsItsThumbReportsTheMinimum) {
    std::vector<int> reports;
    SliderModel slider(30, 30, 30, [&](int v) { reports.push_back(v); });
    slider.setRange(5, 100);
    slider.setValue(80);
    EXPECT_EQ(slider.position(), 0);
    slider.mouseDown(40);
    slider.mouseDown(10);
    slider.mouseMove(25);
    EXPECT_EQ(slider.position(), 0);
    EXPECT_EQ(reports, (std::vector<int>{5, 5}));
    SliderModel empty(0, 0, 0, nullptr);
    empty.setRange(7, 7);
    empty.setValue(3);
    EXPECT_EQ(empty.value(), 7);
}

TEST(MemberName, ShortenedOnAWholeCharacter) {
    // Six pixels a byte: a double-byte character is twelve.
    auto measure = [](std::string_view text) { return static_cast<int>(text.size()) * 6; };
    struct Case {
        std::string name;
        int width;
        std::string shown;
    } cases[] = {
        {"Li Lei", 36, "Li Lei"},
        {"Li Lei", 35, "Li..."},
        {"李雷韩梅", 48, "李雷韩梅"},
        {"李雷韩梅", 47, "李雷..."},
        {"李雷韩梅", 41, "李..."},  // room for 李 and half of 雷: never half
        {"a李韩", 29, "a..."},
        {"李雷", 23, "..."},
        {"Li", 12, "Li"},
        {"Lei", 11, ""},                      // not even "..." fits
        {std::string(260, 'x'), 10000, ""},  // longer than 259 bytes
        {"\x81", 3, ""},                      // a lone lead byte at the end
    };
    for (const Case& c : cases) EXPECT_EQ(shortenName(c.name, c.width, measure), c.shown) << c.name << " " << c.width;
}
