#pragma once
// Where the classroom column's children go, from its client size, the skin bitmaps' sizes, the tool
// row and the web view's share; and the volume slider's arithmetic (thumb position, value, page).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace classroom {

struct ColumnMetrics {
    int width = 0, height = 0;          // W, H: the column's client size
    int y1Width = 0, y1Height = 0;      // R, Rh: top of the right-hand column (0 when missing)
    int y2Width = 0, y2Height = 0;      // Qw, Qh: bottom-right corner
    int m1Height = 0;                   // slogan strip
    int toolRow = 0;                    // T: 0, or 40 for a teacher
    int webShare = 75;                  // P: WebWindowSize in percent
    int sendFrameWidth = 0;             // G: one frame of fasong.bmp
    int sendFrameHeight = 0;
    int micFrameWidth = 0, micFrameHeight = 0;
    int trackWidth = 0, trackHeight = 0;  // lt2.bmp, the sliders' window size
};

struct ColumnLayout {
    RECT secondView, slogan, history, teacherLabel, input, sendButton, micButton, timerButton, pageButton,
        timerText, topLine, speakerVolume, micVolume, memberList;
};

// Every rectangle has a width and height of at least 0: a share above 100 or a small column can take
// no more than the free height.
ColumnLayout layoutColumn(const ColumnMetrics& m);

// A member name as its row shows it in width pixels (measure gives a GBK text's width): whole when it
// fits, else the longest prefix ending on a whole character followed by "...", empty when not even
// "..." fits or the name is longer than 259 bytes.
std::string shortenName(std::string_view gbkName, int width, const std::function<int(std::string_view)>& measure);

// The volume slider's model: a track, a thumb of a third of its bitmap, a range; reports go to the
// callback with the new value.
class SliderModel {
public:
    SliderModel(int trackWidth, int thumbWidth, int clientWidth, std::function<void(int value)> report);
    void setRange(int minimum, int maximum);
    // Ignored while dragging; clamped to the range.
    void setValue(int value);
    int value() const;
    int position() const { return position_; }
    bool dragging() const { return dragging_; }
    int span() const { return span_; }

    void mouseDown(int x);
    void mouseMove(int x);
    void mouseUp() { dragging_ = false; }

private:
    int span_;
    int thumbWidth_;
    int page_;
    int minimum_ = 0, maximum_ = 100;
    int position_ = 0;
    bool dragging_ = false;
    int grab_ = 0;
    std::function<void(int)> report_;
};

}  // namespace classroom
