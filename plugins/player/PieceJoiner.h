#pragma once
// The caption client's joining of a text that the server sends in pieces: "ReceiveTime" announces how
// many pieces follow, each "ReceiveText" brings one; a text sent whole needs no announcement.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lessonplayer {

constexpr std::size_t kPieceBytes = 1024;
// What one text may be at most: more pieces, or a longer joined text, is refused with a printed line.
constexpr int kMaxPieces = 1024;
constexpr std::size_t kMaxCaptionBytes = std::size_t(1) << 20;

class PieceJoiner {
public:
    // "ReceiveTime": a new count starts a new text (what an unfinished one left is dropped).
    void receiveTime(std::string_view count);
    // "ReceiveText": the whole text once its last piece is there.
    std::optional<std::string> receiveText(std::string_view piece);

private:
    void reset();

    std::string joined_;
    int expected_ = 1;
    bool discarding_ = false;  // a refused text's remaining pieces are being dropped
};

}  // namespace lessonplayer
