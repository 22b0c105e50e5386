/*
 * Collects the pieces of a text in joined_ by counting down expected_, which rests at 1 so that a
 * text without an announcement is complete after its single piece.
 */
#include "PieceJoiner.h"

#include <cstdlib>

#include "core/system/System.h"

namespace lessonplayer {

void PieceJoiner::reset() {
    joined_.clear();
    expected_ = 1;
    discarding_ = false;
}

void PieceJoiner::receiveTime(std::string_view count) {
    // strtol needs a terminated string, which a string_view does not promise.
    const std::string text(count.substr(0, 32));
    const long pieces = std::strtol(text.c_str(), nullptr, 10);
    reset();
    if (pieces < 1 || pieces > kMaxPieces) {
        System::Print("ReceiveTime: %ld pieces refused", pieces);
        return;
    }
    expected_ = static_cast<int>(pieces);
    System::Print("分%d段", expected_);
}

std::optional<std::string> PieceJoiner::receiveText(std::string_view piece) {
    System::Print("ReceiveText");
    if (expected_ > 0) {
        System::Print("分段接收并组合");
        if (!discarding_ && joined_.size() + piece.size() > kMaxCaptionBytes) {
            System::Print("ReceiveText: caption text above %zu bytes refused", kMaxCaptionBytes);
            joined_.clear();
            // The count keeps running while pieces are dropped, so the refused text's last piece
            // ends the discarding and the next text starts fresh.
            discarding_ = true;
        }
        if (!discarding_) joined_ += piece;
        --expected_;
        if (expected_ > 0) return std::nullopt;
    }
    if (discarding_) {
        reset();
        return std::nullopt;
    }
    std::string whole = std::move(joined_);
    reset();
    return whole;
}

}  // namespace lessonplayer
