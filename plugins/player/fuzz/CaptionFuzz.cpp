// Any bytes as a caption text: parsed, then one display pass at a position the input picks; and the same
// bytes cut into pieces handed to the caption client's joining, with counts taken from the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Captions.h"
#include "PieceJoiner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<lessonplayer::LrcEntry> entries;
    lessonplayer::CourseInfo course;
    lessonplayer::parseCaptions(text, entries, course);
    const double position = size > 0 ? data[0] * 3.7 : 0.0;
    const int index = lessonplayer::entryIndexAt(entries, position);
    if (index >= 0) {
        const lessonplayer::LrcEntry& entry = entries[static_cast<std::size_t>(index)];
        const lessonplayer::CaptionTexts texts = lessonplayer::captionTextsFor(entries, static_cast<std::size_t>(index));
        if (entry.image && lessonplayer::isSafePictureName(entry.text())) {
            lessonplayer::fitPicture(static_cast<int>(entry.text().size()), static_cast<int>(texts.current.size()), 600, 600);
        }
    }
    lessonplayer::timeText(static_cast<long long>(position));

    // Pieces: each byte below 8 is a "ReceiveTime" of the following digits, the others cut a piece.
    lessonplayer::PieceJoiner joiner;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 8) {
            std::size_t end = i + 1;
            while (end < size && data[end] >= '0' && data[end] <= '9') ++end;
            joiner.receiveTime(text.substr(i + 1, end - i - 1));
            start = end;
            i = end - 1;
        } else if (data[i] == '\n' || i - start >= 1024) {
            joiner.receiveText(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < size) joiner.receiveText(text.substr(start));
    return 0;
}
