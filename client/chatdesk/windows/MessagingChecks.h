#pragma once
// The checks and text rules of short messages, song greetings and phonebook entries as plain functions
// of the typed texts (GBK): receiver lists, the numbered parts of a short message, a phonebook entry's
// fields. They read only the texts they are given and stand alone, so that the fuzz target takes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chatdesk/windows/FieldChecks.h"

namespace chatdesk {

// Characters of a GBK text: a lead byte (0x81..0xFE) with a following byte is one character; a lone
// lead byte at the end counts as one of its own.
CHATDESK_API std::size_t GbkCharacterCount(std::string_view text);

// --- receiver lists ---

// The messages of one receiver check; the SMS panel's and the song panel's differ only in wording.
struct ReceiverCheckTexts {
    const char* none;            // no text, or fewer than 7 kept characters
    const char* badCharacter;    // a character other than a digit, a comma, CR or LF
    const char* tooMany;         // 512 kept characters or more
    const char* emptyEntry;      // an empty entry between separators
    const char* numberTooLong;   // an entry of more than 19 characters (the focus stays)
    const char* accountTooLong;  // an entry without leading '0' of more than 15 characters
    bool trailingSeparator;      // a separator at the very end is allowed
};
CHATDESK_API extern const ReceiverCheckTexts kSmsReceiverTexts;
CHATDESK_API extern const ReceiverCheckTexts kSongReceiverTexts;
inline constexpr const char* kInternationalReceiver = "国际电话号码不能作为接收者";

struct ReceiverCheck {
    bool passed = false;
    std::string cleaned;           // the digits and commas of the text
    const char* message = nullptr; // on failure
    bool focus = true;             // on failure: whether the field takes the focus
};
// A receiver is an account number (no leading '0', at most 15 digits) or a telephone number (a leading
// '0', at most 19 digits, not "00").
CHATDESK_API ReceiverCheck CheckReceivers(std::string_view text, const ReceiverCheckTexts& texts);

// The non-empty entries of a cleaned list.
CHATDESK_API std::vector<std::string> ReceiverEntries(std::string_view cleaned);
// The numbers a short message goes to: the entries, "013..." and "0159..." without their leading '0'.
CHATDESK_API std::vector<std::string> SmsNumbers(std::string_view cleaned);

// --- short message parts ---

inline constexpr std::size_t kSmsPartCharacters = 69;
inline constexpr std::size_t kSmsPartBytes = 139;  // with the terminator
inline constexpr std::size_t kSmsMaxParts = 10;

// The sender header: "%s(%u%u):" with the own zone and number when showAccount, else "%s:".
CHATDESK_API std::string SmsHeader(std::string_view sender, bool showAccount, unsigned zone, unsigned number);
// The parts of a message: part 1 the header (cut to one part's characters), parts 2.. "（第%u条）";
// each filled with the text's next characters up to 69 and given " 可直接回复" when 10 or more of its
// 69 are still free. A double-byte character is never split. At least one part.
CHATDESK_API std::vector<std::string> SplitSmsParts(std::string_view header, std::string_view text);
// The tip for a message of that many parts.
CHATDESK_API std::string SmsTip(std::size_t parts);

// --- phonebook entries ---

struct PhonebookFields {
    const char* name;
    const char* mobile;
    const char* fixedLine;
    const char* phs;
};
// The first failing field ("nAddPhone_Name", "nAddPhone_Mobile", "nAddPhone_Phone",
// "nAddPhone_LingTong") and its message; lengths are bytes (the entry's fields hold 20).
CHATDESK_API CheckResult CheckPhonebookEntry(const PhonebookFields& fields);
// Whether a number may be stored: 7 to 20 digits with a leading '0' (a mobile number "013...").
CHATDESK_API bool IsStorablePhoneNumber(const char* number, bool mobile);

// --- records of the library as list rows ---

// A list row: its data value and its first cell's text.
struct ListRow {
    std::intptr_t data = 0;
    std::string text;
};
// The library hands at most this many records of a page or list; a larger count is refused whole.
inline constexpr std::size_t kMaxRecordsPerList = 100;
// Song categories (259 bytes each: a name in 255 bytes, terminated or not, then the id as i32).
CHATDESK_API std::vector<ListRow> SongTypeRows(const std::uint8_t* records, std::size_t count);
// A song page as event 1247 lends it: the offset (u32), then the songs (media id, 64-byte name).
CHATDESK_API std::vector<ListRow> SongPageRows(const std::uint8_t* block, std::size_t count, std::uint32_t* offset);
// Greeting sentences (id, 128-byte text).
CHATDESK_API std::vector<ListRow> SentenceRows(const std::uint8_t* entries, std::size_t count);

// One received message of the inbox.
struct SmsInboxRecord {
    int ticked = 0;
    int read = 0;
    char source[21] = {};
    std::string content;
};
// A message as the library pushed it: unread, not ticked, the source cut to 20 bytes on a character.
CHATDESK_API SmsInboxRecord MakeInboxRecord(const char* source, const char* content);

}  // namespace chatdesk
