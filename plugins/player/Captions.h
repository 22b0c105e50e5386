#pragma once
// A lesson's caption text (".lrc"): timed lines, image cues and course fields in bracket tags; the
// texts the player shows around the line on show; the picture fit of an image cue; and the rewrite of
// one tagged line of a caption file on disk.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lessonplayer {

// One timed line or image cue. The text runs from just after its tag to the end of the caption line;
// the entries of a parse share one copy of the caption text instead of each copying what follows its
// tag (100,000 tags on a line would otherwise copy the line 100,000 times).
struct LrcEntry {
    double time = 0.0;  // seconds: minutes * 60 + seconds
    int image = 0;      // 1 image cue (the text names a picture of the pack), 0 timed line
    std::shared_ptr<const std::string> source;
    std::size_t offset = 0;
    std::size_t length = 0;

    std::string_view text() const { return std::string_view(*source).substr(offset, length); }
};

// The course texts; a parse sets only the fields its text names.
struct CourseInfo {
    std::string NUM, TYPE, NAME, KEY, OWNER, AUTHOR, DATE, ID;
};

// Parses a whole caption text: the entries (replaced, ordered by time, the later-read first among equal
// times) and the course fields it names (others keep their values). Bad seconds values are printed.
void parseCaptions(std::string_view text, std::vector<LrcEntry>& entries, CourseInfo& course);

// Upper-cases ASCII letters, leaving both bytes of a GBK character alone.
std::string upperCaseAscii(std::string_view text);

// The three caption texts for entry index of entries.
struct CaptionTexts {
    std::string previous;
    std::string current;
    std::string next;
};
CaptionTexts captionTextsFor(const std::vector<LrcEntry>& entries, std::size_t index);

// Each of the previous and next texts holds at most this many bytes: the lines nearest the current one.
constexpr std::size_t kMaxSideTextBytes = std::size_t(1) << 20;

// The index of the entry to show at a play position: the first i whose next entry starts after the
// position (the last entry once the position reaches it). -1 without entries.
int entryIndexAt(const std::vector<LrcEntry>& entries, double position);

// A picture of width x height fitted into a player area with its proportions kept. shown is false when
// any size is not positive, so nothing is divided by 0.
struct PictureFit {
    bool shown = false;
    int x = 0, y = 0, width = 0, height = 0;
};
PictureFit fitPicture(int pictureWidth, int pictureHeight, int playerWidth, int playerHeight);

// Whether a picture name from a caption may become a pack entry path ('<', '>' or a control byte would
// change what the path means).
bool isSafePictureName(std::string_view name);

// "h:mm:ss" of a whole number of seconds; hours with as many digits as they need.
std::string timeText(long long seconds);

// Rewrites the first tagged line whose tag equals key (both upper-cased) as "[" KEY "]" value. Prints
// "文件不存在!" on the standard output when the file cannot be read, and "未找到指定标示" when no line
// matches. True when the file was rewritten.
bool editCaptionFile(const std::string& path, std::string_view key, std::string_view value);

// Line lineNumber (from 1) becomes text + "\n"; the other lines stay byte for byte. The file is written
// whole to a temporary file beside it and renamed over it. Prints "行数过大" (and changes nothing) when
// the file has fewer lines.
bool rewriteCaptionLine(const std::string& path, int lineNumber, std::string_view text);

}  // namespace lessonplayer
