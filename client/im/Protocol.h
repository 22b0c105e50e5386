#pragma once
// The wire protocol between the IM library (Wobbin) and its server (imserver): one codec both sides
// use. PROTOCOL.md beside this file describes the frames and every message; the numbers here are its
// table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wobbin::protocol {

// The length that opens a frame counts the bytes after it: type, request id, field count, fields.
inline constexpr std::uint32_t kMinFrameLength = 8;
inline constexpr std::uint32_t kMaxFrameLength = 65536;

// Requests go from the library to the server and are answered with the same request id and the
// request's type with the answer bit set; pushes come from the server unasked with request id 0.
enum class MessageType : std::uint16_t {
    Login = 0x0001,           // account text, password, status u8
    Logout = 0x0002,          // (none)
    SetStatus = 0x0003,       // status u8
    SendChat = 0x0004,        // receiver user id u32, GBK text
    RegisterAccount = 0x0005, // password, registration record (65), detail record (477)
    ProposeAccount = 0x0006,  // zone u32
    CheckAccount = 0x0007,    // zone u32, number u32
    ChangePassword = 0x0008,  // current password, new password
    UpdateProfile = 0x0009,   // mask u32, own user record (65), detail record (477)
    ChargeCard = 0x000A,      // card number, card password
    Balance = 0x000B,         // (none)
    PeerInfo = 0x000C,        // user id u32
    ApplyFriend = 0x000D,     // user id u32, GBK text
    AnswerFriend = 0x000E,    // user id u32, accept u8
    ModifyFriend = 0x000F,    // action u8 (0 add, 1 delete, 2 move), user id u32, group u8
    ModifyGroup = 0x0010,     // action u8 (0 add, 1 delete), group id u8, name
    Search = 0x0011,          // criteria (104), page u32
    SendSms = 0x0012,         // number text, GBK text
    SongTypes = 0x0013,       // (none)
    SongPage = 0x0014,        // category u32, keyword, count u32, offset u32
    Sentences = 0x0015,       // category u32, count u32, offset u32
    SendSong = 0x0016,        // receiver kind u8 (0 user id, 1 phone), receiver, media id u32, sentence id u32, sender, sex u8
    DialedNumbers = 0x0030,   // (none)
    SendDtmf = 0x0031,        // key code u8 (1 to 12)
    HangUp = 0x0032,          // (none)
    LoginAnswer = 0x8001,     // result u8; on 0: own user record (65), detail (477), contact list
    LogoutAnswer = 0x8002,    // result u8
    SetStatusAnswer = 0x8003, // result u8
    SendChatAnswer = 0x8004,  // result u8, receiver user id u32
    RegisterAnswer = 0x8005,  // result u8, account text
    ProposeAnswer = 0x8006,   // result u8, zone u32, number u32
    CheckAnswer = 0x8007,     // result u8 (0 free)
    PasswordAnswer = 0x8008,  // result u8
    ProfileAnswer = 0x8009,   // result u8
    ChargeAnswer = 0x800A,    // result u8, balance u32
    BalanceAnswer = 0x800B,   // result u8, balance u32
    PeerInfoAnswer = 0x800C,  // result u8, user id u32, profile (477)
    ApplyAnswer = 0x800D,     // result u8 (0 passed on, 1 no such user, 3 not logged in)
    AnswerFriendAnswer = 0x800E, // result u8
    ModifyFriendAnswer = 0x800F, // result u8; on 0 the contact list
    ModifyGroupAnswer = 0x8010,  // result u8; on 0 the contact list
    SearchAnswer = 0x8011,    // result u8, page u32, the found users' PeerRecords (37 each)
    SmsAnswer = 0x8012,       // result u8
    SongTypesAnswer = 0x8013, // result u8, category records (259 each)
    SongPageAnswer = 0x8014,  // result u8, category u32, offset u32, songs (68 each)
    SentencesAnswer = 0x8015, // result u8, category u32, sentences (132 each)
    SendSongAnswer = 0x8016,  // result u8
    DialedNumbersAnswer = 0x8030, // result u8, the numbers as dialled-number records (42 each)
    SendDtmfAnswer = 0x8031,  // result u8
    HangUpAnswer = 0x8032,    // result u8
    LoggedOut = 0xC001,       // reason u8 (1: the account logged in elsewhere)
    Presence = 0xC002,        // user id u32, status u8
    Chat = 0xC003,            // sender user id u32, GBK text
    Event = 0xC004,           // code u32, sub-code u32, data u32 [, data bytes]
    FriendRequest = 0xC005,   // the asking user's PeerRecord (37), GBK text
    FriendAnswer = 0xC006,    // answer u8 (1 accepted, 2 refused), the answering user's PeerRecord (37)
    Contacts = 0xC007,        // the contact list record
    ShortMessage = 0xC050,    // sender's number text, GBK content
};
inline constexpr std::uint16_t kAnswerBit = 0x8000;

struct Message {
    std::uint16_t type = 0;
    std::uint32_t requestId = 0;  // 0: a push
    std::vector<std::string> fields;

    bool operator==(const Message&) const = default;
};

// The whole frame, length first; none when a field or the frame is too long for the format.
std::optional<std::vector<std::uint8_t>> encode(const Message& message);

// Takes a byte stream in pieces of any size and gives each complete message once. A length outside
// 8..65536, a field running past its frame, or bytes left over after the last field close the reader:
// it takes nothing more, and its owner closes the connection.
class FrameReader {
public:
    // Appends the messages complete so far to out; false once the stream is broken.
    bool feed(const std::uint8_t* data, std::size_t size, std::vector<Message>& out);
    bool closed() const { return closed_; }
    const std::string& error() const { return error_; }

private:
    bool takeFrame(const std::uint8_t* frame, std::size_t length, std::vector<Message>& out);
    std::vector<std::uint8_t> pending_;
    bool closed_ = false;
    std::string error_;
};

// Fixed-width little-endian fields.
std::string u8Field(std::uint8_t value);
std::string u32Field(std::uint32_t value);
// False unless the field has exactly the width.
bool readU8(std::string_view field, std::uint8_t& value);
bool readU32(std::string_view field, std::uint32_t& value);

// Little-endian access to record bytes; the caller checks the bounds.
inline std::uint16_t loadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t loadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void storeU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace wobbin::protocol
