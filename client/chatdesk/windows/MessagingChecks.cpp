/*
 * Judges typed GBK text, cuts short messages into parts and turns raw library records into list
 * rows. For a short message the path runs from CheckReceivers, which strips line breaks and
 * validates, to SmsNumbers, while the result of SmsHeader goes into SplitSmsParts. Counting,
 * splitting and cutting step through text with one width helper, so they agree on where a
 * character ends. The row builders read records by byte offset and answer a null pointer or too
 * large a count with no rows. No mutable state is shared between calls.
 */
#include "chatdesk/windows/MessagingChecks.h"

#include <cstdio>
#include <cstring>

#include "im/ImSession.h"

namespace chatdesk {

namespace {

// Takes an unsigned char because plain char may be signed: 0x81 would then be negative and miss
// the range.
bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// The byte width of the character at text[at].
std::size_t characterWidth(std::string_view text, std::size_t at) {
    // The second byte's value is not examined, just its presence. A lead byte at the very end gets
    // width 1, so stepping by this width ends exactly at text.size().
    return isLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

bool allDigits(std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; }

// Limits for receiver lists. The first two count commas as well, so "1,2,3,4" has 7 kept
// characters and meets the minimum; the last two apply to a single entry.
constexpr std::size_t kMaxCleaned = 511;
constexpr std::size_t kMinCleaned = 7;
constexpr std::size_t kMaxNumber = 19;
constexpr std::size_t kMaxAccount = 15;

}  // namespace

// The strings are matched to ReceiverCheckTexts by position. The closing false makes "1234567,"
// fail with the empty-entry text, while the song table's true accepts it.
const ReceiverCheckTexts kSmsReceiverTexts = {
    "请设置短信的接收者",   "短信的接收者输入有误，请重新设置", "短信的接收者过多或名字过长",
    "接收者信息输入有错",   "短信接收者的电话号码超长",         "短信接收者的账号超长",
    false};
const ReceiverCheckTexts kSongReceiverTexts = {
    "请设置彩音的接收者",   "接收者号码输入有误，请重新设置", "彩音的接收者过多或名字过长",
    "接收者信息输入有错",   "彩音接收者的电话号码超长",       "彩音接收者的账号超长",
    true};

std::size_t GbkCharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += characterWidth(text, at)) ++count;
    return count;
}

// The order of the tests decides which message appears: a bad character first, then the length of
// the whole list, then the entries from left to right. After a failure, cleaned may hold just the
// beginning of the list.
ReceiverCheck CheckReceivers(std::string_view text, const ReceiverCheckTexts& texts) {
    ReceiverCheck result;
    auto fail = [&](const char* message, bool focus = true) {
        result.passed = false;
        result.message = message;
        result.focus = focus;
        return result;
    };
    if (text.empty()) return fail(texts.none);
    for (char c : text) {
        // Line breaks are dropped without separating anything: "123\r\n4567" becomes the one entry
        // "1234567".
        if (c == '\r' || c == '\n') continue;
        if ((c < '0' || c > '9') && c != ',') return fail(texts.badCharacter);
        result.cleaned += c;
    }
    if (result.cleaned.size() > kMaxCleaned) return fail(texts.tooMany);
    if (result.cleaned.size() < kMinCleaned) return fail(texts.none);
    const std::string_view cleaned = result.cleaned;
    std::size_t start = 0;
    // The <= gives a list ending in a comma one more round with an empty entry: for "1234567,"
    // start becomes 8, equal to the size. Without the comma, start 8 is past size 7 and the loop
    // ends.
    while (start <= cleaned.size()) {
        const std::size_t end = std::min(cleaned.find(',', start), cleaned.size());
        const std::string_view entry = cleaned.substr(start, end - start);
        const bool last = end == cleaned.size();
        if (entry.empty()) {
            if (!(last && texts.trailingSeparator && start > 0)) return fail(texts.emptyEntry);
        } else if (entry.size() > kMaxNumber) {
            // Tested before the prefix, so 20 digits get this message with or without a leading
            // '0'.
            return fail(texts.numberTooLong, false);
        } else if (entry.substr(0, 2) == "00") {
            return fail(kInternationalReceiver);
        } else if (entry[0] != '0' && entry.size() > kMaxAccount) {
            return fail(texts.accountTooLong);
        }
        start = end + 1;
    }
    result.passed = true;
    return result;
}

// Skipping empty entries keeps a permitted trailing comma from producing a receiver.
std::vector<std::string> ReceiverEntries(std::string_view cleaned) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < cleaned.size()) {
        const std::size_t end = std::min(cleaned.find(',', start), cleaned.size());
        if (end > start) entries.emplace_back(cleaned.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::vector<std::string> SmsNumbers(std::string_view cleaned) {
    std::vector<std::string> numbers = ReceiverEntries(cleaned);
    // The service takes mobile numbers of these ranges without the trunk prefix.
    for (std::string& number : numbers) {
        if (number.rfind("013", 0) == 0 || number.rfind("0159", 0) == 0) number.erase(0, 1);
    }
    return numbers;
}

std::string SmsHeader(std::string_view sender, bool showAccount, unsigned zone, unsigned number) {
    std::string header(sender);
    if (showAccount) {
        char account[32];
        std::snprintf(account, sizeof account, "(%u%u):", zone, number);
        header += account;
    } else {
        header += ':';
    }
    return header;
}

// Each round puts a header or number prefix first, then as much text as still fits, and at carries
// the text position onward. With a 9-character header and 100 characters of text, part 1 takes 60;
// part 2 has a prefix of 5 GBK characters, takes the other 40 and has 24 places free, enough for
// the suffix.
std::vector<std::string> SplitSmsParts(std::string_view header, std::string_view text) {
    static constexpr std::string_view kReplySuffix = " 可直接回复";
    static constexpr std::size_t kReplyRoom = 10;
    std::vector<std::string> parts;
    std::size_t at = 0;  // where the next part's text starts
    // Runs at least once, so empty text still yields a part with the header. A header that fills
    // part 1 pushes the text to part 2.
    do {
        std::string part;
        std::size_t characters = 0;
        auto take = [&](std::string_view from, std::size_t& position) {
            while (position < from.size() && characters < kSmsPartCharacters) {
                const std::size_t width = characterWidth(from, position);
                part.append(from.substr(position, width));
                position += width;
                ++characters;
            }
        };
        if (parts.empty()) {
            std::size_t headerAt = 0;
            take(header, headerAt);
        } else {
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "（第%zu条）", parts.size() + 1);
            std::size_t prefixAt = 0;
            take(prefix, prefixAt);
        }
        take(text, at);
        // The suffix adds 6 characters that are not counted, and the required room of 10 keeps the
        // part within 69.
        if (kSmsPartCharacters - characters >= kReplyRoom) part.append(kReplySuffix);
        parts.push_back(std::move(part));
    } while (at < text.size());
    return parts;
}

std::string SmsTip(std::size_t parts) {
    char tip[64];
    std::snprintf(tip, sizeof tip, "分%zu条发送,每条0.1元", parts);
    return tip;
}

bool IsStorablePhoneNumber(const char* number, bool mobile) {
    const std::string_view text = number ? number : "";
    if (text.size() < 7 || text.size() > 20 || text[0] != '0' || !allDigits(text)) return false;
    return !mobile || text.rfind("013", 0) == 0;
}

namespace {

// A text field of a record, terminated or not, at most size bytes.
std::string recordText(const std::uint8_t* field, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

}  // namespace

std::vector<ListRow> SongTypeRows(const std::uint8_t* records, std::size_t count) {
    std::vector<ListRow> rows;
    if (!records || count > kMaxRecordsPerList) return rows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records + i * sizeof(wobbin::SongTypeRecord);
        // The id goes through a signed type, so a negative one stays negative in the wider data
        // value.
        rows.push_back({static_cast<std::int32_t>(wobbin::detail::get32(record + 255)), recordText(record, 255)});
    }
    return rows;
}

std::vector<ListRow> SongPageRows(const std::uint8_t* block, std::size_t count, std::uint32_t* offset) {
    std::vector<ListRow> rows;
    if (!block || count > kMaxRecordsPerList) return rows;
    // Written even for a page without songs, but left untouched when the block was refused above.
    if (offset) *offset = wobbin::detail::get32(block);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* song = block + 4 + i * sizeof(wobbin::SongEntry);
        rows.push_back({static_cast<std::intptr_t>(wobbin::detail::get32(song)), recordText(song + 4, 64)});
    }
    return rows;
}

std::vector<ListRow> SentenceRows(const std::uint8_t* entries, std::size_t count) {
    std::vector<ListRow> rows;
    if (!entries || count > kMaxRecordsPerList) return rows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* sentence = entries + i * sizeof(wobbin::SentenceEntry);
        rows.push_back({static_cast<std::intptr_t>(wobbin::detail::get32(sentence)), recordText(sentence + 4, 128)});
    }
    return rows;
}

SmsInboxRecord MakeInboxRecord(const char* source, const char* content) {
    SmsInboxRecord record;
    // Cut on a character boundary: a lead byte whose second byte would fall outside stays out.
    const std::string_view text = source ? source : "";
    std::size_t used = 0;
    while (used < text.size()) {
        const std::size_t width = characterWidth(text, used);
        // With 19 bytes used and a double-byte character next, 21 exceeds 20 and the cut stays at
        // 19. The array starts zeroed, so its last byte remains the terminator.
        if (used + width > sizeof record.source - 1) break;
        used += width;
    }
    std::memcpy(record.source, text.data(), used);
    record.content = content ? content : "";
    return record;
}

CheckResult CheckPhonebookEntry(const PhonebookFields& fields) {
    // Within this function, this kMaxNumber of 20 hides the receiver limit of 19.
    static constexpr std::size_t kMaxName = 20, kMaxNumber = 20, kMinNumber = 7;
    const std::string_view name = fields.name ? fields.name : "";
    if (name.empty()) return FieldProblem{"nAddPhone_Name", "联系人名称不能为空"};
    if (name.size() > kMaxName) return FieldProblem{"nAddPhone_Name", "联系人名称过长"};
    struct Number {
        const char* field;
        const char* text;
        const char* noZero;
    };
    const Number numbers[3] = {
        {"nAddPhone_Mobile", fields.mobile, "注册的手机号码要以0开头"},
        {"nAddPhone_Phone", fields.fixedLine, "注册的固定电话号码请在号码前面加区号（如:北京010）"},
        {"nAddPhone_LingTong", fields.phs, "注册的小灵通号码要以0开头\n小灵通号码请在号码前面加区号（如:北京010）"},
    };
    bool any = false;
    for (const Number& n : numbers) {
        const std::string_view text = n.text ? n.text : "";
        if (text.empty()) continue;
        any = true;
        // The first digit is judged before the length, so "12" gets the missing-zero message and
        // not the one for too few digits.
        if (text[0] != '0') return FieldProblem{n.field, n.noZero};
        if (n.field == numbers[0].field && text.rfind("013", 0) != 0) return FieldProblem{n.field, "注册的手机号码要以013开头"};
        if (text.size() > kMaxNumber) {
            char message[64];
            std::snprintf(message, sizeof message, "电话号码最多只能 %zu 个数字", kMaxNumber);
            return FieldProblem{n.field, message};
        }
        if (text.size() < kMinNumber) return FieldProblem{n.field, "电话号码不能少于 7 个数字"};
        if (!allDigits(text)) return FieldProblem{n.field, "电话号码只能由数字组成"};
    }
    if (!any) return FieldProblem{"nAddPhone_Mobile", "至少留下一个联系方式"};
    return std::nullopt;
}

}  // namespace chatdesk
