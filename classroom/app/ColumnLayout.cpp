/*
 * Computes geometry without touching a widget: layoutColumn turns sizes into rectangles,
 * shortenName cuts a text to a pixel width, and SliderModel converts between thumb position and
 * value. The slider stores the position in pixels, and value() derives the number from it on
 * demand. Moves made with the mouse go to the report callback, while setValue moves the thumb
 * silently, so a mixer update is not echoed back.
 */
#include "ColumnLayout.h"

#include <algorithm>

#include "platform/gbk.h"

namespace classroom {
namespace {

// A negative size becomes 0, so right and bottom never fall before left and top; the corner itself
// may still be negative.
RECT box(int x, int y, int width, int height) {
    return RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
}

}  // namespace

ColumnLayout layoutColumn(const ColumnMetrics& m) {
    const int W = m.width, H = m.height, R = m.y1Width, Rh = m.y1Height, Qw = m.y2Width, Qh = m.y2Height;
    const int T = m.toolRow, G = m.sendFrameWidth;
    // The web view takes its share of the free height, never more than all of it.
    const int freeHeight = std::max(H - T - 102, 0);
    const int A = std::clamp(static_cast<int>(static_cast<long long>(freeHeight) * m.webShare / 100), 0, freeHeight);
    // B is also where the history ends, since A + 47 + (freeHeight - A) equals H - T - 55 while
    // there is free height. With H 600, T 40 and a share of 75, freeHeight is 458, A is 343, and
    // the history runs from 390 to 505, which is B.
    const int B = H - T - 55;
    ColumnLayout out{};
    out.secondView = box(21, 15, W - R - 36, A);
    out.slogan = box(0, A + 16, W - Qw - 3, m.m1Height);
    out.history = box(21, A + 47, W - R - 36, freeHeight - A);
    out.teacherLabel = box(W - R + 1, Rh - 54, R - 2, 20);
    out.input = box(21, B + 4, W - R - G - 51, 40);
    out.sendButton = box(W - R - G - 28, B + 4 + (40 - m.sendFrameHeight) / 2, G, m.sendFrameHeight);
    out.micButton = box(W - 202, B + 12, m.micFrameWidth, m.micFrameHeight);
    out.timerButton = box(111, B + 62, 100, 25);
    out.pageButton = box(241, B + 62, 140, 25);
    out.timerText = box(31, B + 68, 70, 16);
    out.topLine = box(0, 1, W, 1);
    out.speakerVolume = box(W - Qw + 68, H - Qh - T + 38, m.trackWidth, m.trackHeight);
    out.micVolume = box(W - Qw + 68, H - Qh - T + 84, m.trackWidth, m.trackHeight);
    out.memberList = box(W - R, Rh + 1, R, H - Qh - Rh - T);
    return out;
}

std::string shortenName(std::string_view name, int width, const std::function<int(std::string_view)>& measure) {
    if (name.size() > 259) return {};
    if (measure(name) <= width) return std::string(name);
    if (measure("...") > width) return {};
    // Character starts, so a cut never leaves half a character.
    std::string best = "...";
    for (std::size_t i = 0; i < name.size();) {
        // A lead byte that ends the name has no partner and counts as one byte, so the cut stays
        // inside the text.
        const std::size_t next = i + (platform::isGbkLead(static_cast<unsigned char>(name[i])) && i + 1 < name.size() ? 2 : 1);
        std::string candidate = std::string(name.substr(0, next)) + "...";
        if (measure(candidate) > width) break;
        best = std::move(candidate);
        i = next;
    }
    return best;
}

SliderModel::SliderModel(int trackWidth, int thumbWidth, int clientWidth, std::function<void(int)> report)
    : span_(std::max(trackWidth - thumbWidth, 0)),
      thumbWidth_(thumbWidth),
      page_(std::max(clientWidth, 0) / 6),
      report_(std::move(report)) {}

void SliderModel::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void SliderModel::setValue(int value) {
    if (dragging_) return;  // the user's hand wins over the mixer
    const long long range = static_cast<long long>(maximum_) - minimum_;
    if (range <= 0 || span_ == 0) {
        position_ = 0;
        return;
    }
    const long long v = std::clamp<long long>(value, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    // Both conversions round down, so a value may not survive the round trip: with a span of 90
    // and a range of 0 to 100, 55 lands at position 49 and reads back as 54.
    position_ = static_cast<int>((v - minimum_) * span_ / range);
}

int SliderModel::value() const {
    const long long range = static_cast<long long>(maximum_) - minimum_;
    if (range <= 0 || span_ == 0) return minimum_;
    return static_cast<int>(minimum_ + static_cast<long long>(position_) * range / span_);
}

void SliderModel::mouseDown(int x) {
    if (x >= position_ && x < position_ + thumbWidth_) {
        dragging_ = true;
        // Remembers where the thumb was gripped, so that it does not jump to the pointer on the
        // first move.
        grab_ = x - position_;
        return;
    }
    // Beside the thumb: one page towards the pointer, never past either end.
    position_ = std::clamp(x < position_ ? position_ - page_ : position_ + page_, 0, span_);
    if (report_) report_(value());
}

void SliderModel::mouseMove(int x) {
    if (!dragging_) return;
    position_ = std::clamp(x - grab_, 0, span_);
    if (report_) report_(value());
}

}  // namespace classroom
