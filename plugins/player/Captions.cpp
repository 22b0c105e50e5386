#include "Captions.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <charconv>
#include <system_error>

#include "core/system/System.h"

namespace lessonplayer {

namespace {

bool isGbkLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// The leading number of text, 0 when there is none (spaces before it skipped).
template <typename Number>
Number leadingNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    Number value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : Number(0);
}

bool equalsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A seconds field: digits with at most one '.', and at least one digit. A general number reader would
// also take "nan", "inf", exponents and signs, and a NaN time has no place in the time order.
bool isSecondsField(std::string_view text) {
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// "mm:ss.xx": minutes before the first ':', seconds after it (0 without ':' or with nothing after it).
// False for seconds above 60 and for a seconds field that is not a decimal number.
bool readTime(std::string_view text, double* seconds) {
    const std::size_t colon = text.find(':');
    const long minutes = leadingNumber<long>(text.substr(0, colon));
    const std::string_view field = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (!field.empty() && !isSecondsField(field)) return false;
    const double secs = field.empty() ? 0.0 : leadingNumber<double>(field);
    if (secs > 60.0) {
        System::Print("时间格式错误 - 秒数过大");
        return false;
    }
    *seconds = static_cast<double>(minutes) * 60.0 + secs;
    return true;
}

// The field a head names, compared as the upper-cased head.
std::string* courseField(CourseInfo& course, std::string_view head) {
    if (head.size() < 2 || head.size() > 6) return nullptr;
    if (equalsUpper(head, "NUM")) return &course.NUM;
    if (equalsUpper(head, "TYPE")) return &course.TYPE;
    if (equalsUpper(head, "NAME")) return &course.NAME;
    if (equalsUpper(head, "KEY")) return &course.KEY;
    if (equalsUpper(head, "OWNER")) return &course.OWNER;
    if (equalsUpper(head, "AUTHOR")) return &course.AUTHOR;
    if (equalsUpper(head, "DATE")) return &course.DATE;
    if (equalsUpper(head, "ID")) return &course.ID;
    return nullptr;
}

// The content of the first tag of line from offset on: from its '[' to the next ']' after it. False
// when there is no '[' or the '[' has no ']'.
bool nextTag(std::string_view line, std::size_t from, std::string_view* tag, std::size_t* after) {
    const std::size_t open = line.find('[', from);
    if (open == std::string_view::npos) return false;
    const std::size_t close = line.find(']', open + 1);
    if (close == std::string_view::npos) return false;
    *tag = line.substr(open + 1, close - open - 1);
    *after = close + 1;
    return true;
}

}  // namespace

std::string upperCaseAscii(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(out[i]);
        if (isGbkLead(byte)) {
            ++i;  // the trail byte may look like an ASCII letter
        } else if (byte >= 'a' && byte <= 'z') {
            out[i] = static_cast<char>(byte - 'a' + 'A');
        }
    }
    return out;
}

void parseCaptions(std::string_view text, std::vector<LrcEntry>& entries, CourseInfo& course) {
    entries.clear();
    auto source = std::make_shared<const std::string>(text);
    const std::string_view all(*source);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::size_t lineStart = start;
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == ' ') {
            if (line.front() == ' ') break;  // such a line ends the caption text
            while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        }
        std::size_t at = 0;
        std::string_view tag;
        std::size_t after = 0;
        while (nextTag(line, at, &tag, &after)) {
            // Heads and times are read as the upper-cased tag; only ASCII letters change.
            const std::size_t colon = tag.find(':');
            const std::string_view head = tag.substr(0, colon);
            const std::string_view rest = colon == std::string_view::npos ? std::string_view() : tag.substr(colon + 1);
            const bool image = equalsUpper(head, "IMG");
            if (image || allDigits(head)) {
                double seconds = 0.0;
                if (!readTime(image ? rest : tag, &seconds)) break;
                LrcEntry entry;
                entry.time = seconds;
                entry.image = image ? 1 : 0;
                entry.source = source;
                entry.offset = lineStart + after;
                entry.length = line.size() - after;
                entries.push_back(std::move(entry));
            } else if (std::string* field = courseField(course, head)) {
                *field = upperCaseAscii(rest);
            }
            at = after;
        }
    }
    // By time; among equal times the later-read entry comes first (each new entry goes before the
    // entries of its own time). Captions are mostly written in time order already.
    if (std::adjacent_find(entries.begin(), entries.end(), [](const LrcEntry& a, const LrcEntry& b) {
            return !(a.time < b.time);
        }) == entries.end()) {
        return;
    }
    std::reverse(entries.begin(), entries.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LrcEntry& a, const LrcEntry& b) { return a.time < b.time; });
}

CaptionTexts captionTextsFor(const std::vector<LrcEntry>& entries, std::size_t index) {
    CaptionTexts texts;
    if (index >= entries.size()) return texts;
    auto shown = [](const LrcEntry& entry) {
        return entry.image ? std::string_view("..........") : entry.text();
    };
    texts.current = std::string(entries[index].text());
    // Previous lines: the nearest ones that fit, in their order.
    std::size_t first = index;
    std::size_t bytes = 0;
    while (first > 0) {
        const std::size_t piece = shown(entries[first - 1]).size() + 2;
        if (bytes + piece > kMaxSideTextBytes) break;
        bytes += piece;
        --first;
    }
    for (std::size_t i = first; i < index; ++i) {
        if (!texts.previous.empty()) texts.previous += '\n';
        texts.previous += shown(entries[i]);
        texts.previous += '\n';
    }
    for (std::size_t i = index + 1; i < entries.size(); ++i) {
        const std::string_view piece = shown(entries[i]);
        if (texts.next.size() + piece.size() + 2 > kMaxSideTextBytes) break;
        texts.next += '\n';
        texts.next += piece;
        texts.next += '\n';
    }
    return texts;
}

int entryIndexAt(const std::vector<LrcEntry>& entries, double position) {
    if (entries.empty()) return -1;
    const std::size_t n = entries.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 >= n || position < entries[i + 1].time) return static_cast<int>(i);
    }
    return static_cast<int>(n - 1);
}

PictureFit fitPicture(int pictureWidth, int pictureHeight, int playerWidth, int playerHeight) {
    PictureFit fit;
    if (pictureWidth <= 0 || pictureHeight <= 0 || playerWidth <= 0 || playerHeight <= 0) return fit;
    const long long pw = pictureWidth, ph = pictureHeight, w = playerWidth, h = playerHeight;
    fit.shown = true;
    if (pw * h == ph * w) {
        fit.width = playerWidth;
        fit.height = playerHeight;
    } else if (w * ph < h * pw) {
        // The player is narrower in proportion: player-wide, centred vertically.
        fit.width = playerWidth;
        fit.height = static_cast<int>(ph * w / pw);
        fit.y = (playerHeight - fit.height) / 2;
    } else {
        fit.height = playerHeight;
        fit.width = static_cast<int>(pw * h / ph);
        fit.x = (playerWidth - fit.width) / 2;
    }
    return fit;
}

bool isSafePictureName(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return c == '<' || c == '>' || byte < 0x20 || byte == 0x7F;
    });
}

std::string timeText(long long seconds) {
    if (seconds < 0) seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

namespace {

bool readWhole(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void fileMissing() {
    std::fputs("文件不存在!", stdout);
    std::fflush(stdout);
}

// Lines with their line ends kept.
std::vector<std::string_view> splitKeepingEnds(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace

bool rewriteCaptionLine(const std::string& path, int lineNumber, std::string_view text) {
    std::string bytes;
    if (!readWhole(path, &bytes)) {
        fileMissing();
        return false;
    }
    const std::vector<std::string_view> lines = splitKeepingEnds(bytes);
    if (lineNumber < 1 || static_cast<std::size_t>(lineNumber) > lines.size()) {
        System::Print("行数过大");
        return false;
    }
    std::string out;
    out.reserve(bytes.size() + text.size() + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + 1 == static_cast<std::size_t>(lineNumber)) {
            out += text;
            out += '\n';
        } else {
            out += lines[i];
        }
    }
    // A whole new file renamed over the old one: a shorter text leaves no tail of the old one behind,
    // and a failed write leaves the old file as it was.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        file.flush();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            System::Print("EditLRC: cannot write %s", temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        System::Print("EditLRC: cannot replace %s", path.c_str());
        return false;
    }
    return true;
}

bool editCaptionFile(const std::string& path, std::string_view key, std::string_view value) {
    std::string bytes;
    if (!readWhole(path, &bytes)) {
        fileMissing();
        return false;
    }
    const std::string upperKey = upperCaseAscii(key);
    const std::vector<std::string_view> lines = splitKeepingEnds(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.find('[') == std::string_view::npos) return false;  // the tagged head of the file ends here
        std::string_view tag;
        std::size_t after = 0;
        if (!nextTag(line, 0, &tag, &after)) continue;
        if (upperCaseAscii(tag) == upperKey) {
            std::string replacement = "[" + upperKey + "]";
            replacement += value;
            return rewriteCaptionLine(path, static_cast<int>(i + 1), replacement);
        }
    }
    System::Print("未找到指定标示");
    return false;
}

}  // namespace lessonplayer
