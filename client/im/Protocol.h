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
    LoginAnswer = 0x8001,     // result u8; on 0: own user record (65), detail (477), contact list
    LogoutAnswer = 0x8002,    // result u8
    SetStatusAnswer = 0x8003, // result u8
    SendChatAnswer = 0x8004,  // result u8, receiver user id u32
    RegisterAnswer = 0x8005,  // result u8, account text
    LoggedOut = 0xC001,       // reason u8 (1: the account logged in elsewhere)
    Presence = 0xC002,        // user id u32, status u8
    Chat = 0xC003,            // sender user id u32, GBK text
    Event = 0xC004,           // code u32, sub-code u32, data u32 [, data bytes]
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
