/*
 * Converts messages to and from length-prefixed binary frames. encode writes a four-byte length,
 * the type, the request id, the field count and then each field behind its own two-byte length,
 * numbers low byte first. FrameReader collects received bytes in pending_, finds the complete
 * frames and lets takeFrame split them into fields. A malformed frame sets closed_, and feed then
 * takes no more bytes, because the start of the next frame can no longer be known.
 */
#include "im/Protocol.h"

#include <cstring>

namespace wobbin::protocol {

namespace {

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode(const Message& message) {
    if (message.fields.size() > 0xFFFF) return std::nullopt;
    // The length counts what follows the length word itself: one field of 3 bytes gives 8 + 2 + 3
    // = 13, and the whole frame takes 17 bytes.
    std::size_t length = kMinFrameLength;
    for (const std::string& field : message.fields) {
        if (field.size() > 0xFFFF) return std::nullopt;
        length += 2 + field.size();
    }
    if (length > kMaxFrameLength) return std::nullopt;
    std::vector<std::uint8_t> frame;
    frame.reserve(4 + length);
    putU32(frame, static_cast<std::uint32_t>(length));
    putU16(frame, message.type);
    putU32(frame, message.requestId);
    putU16(frame, static_cast<std::uint16_t>(message.fields.size()));
    for (const std::string& field : message.fields) {
        putU16(frame, static_cast<std::uint16_t>(field.size()));
        frame.insert(frame.end(), field.begin(), field.end());
    }
    return frame;
}

bool FrameReader::feed(const std::uint8_t* data, std::size_t size, std::vector<Message>& out) {
    if (closed_) return false;
    pending_.insert(pending_.end(), data, data + size);
    std::size_t at = 0;
    while (pending_.size() - at >= 4) {
        const std::uint32_t length = loadU32(pending_.data() + at);
        if (length < kMinFrameLength || length > kMaxFrameLength) {
            closed_ = true;
            error_ = "frame length " + std::to_string(length) + " outside 8..65536";
            break;
        }
        // An incomplete frame stays in pending_ until a later call brings the rest. at moves only
        // past whole frames, and erasing once after the loop avoids shifting the remaining bytes
        // for each frame.
        if (pending_.size() - at - 4 < length) break;
        if (!takeFrame(pending_.data() + at + 4, length, out)) break;
        at += 4 + length;
    }
    // Messages completed before the bad frame are already in out, even though the result is false.
    if (closed_) {
        pending_.clear();
        return false;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

bool FrameReader::takeFrame(const std::uint8_t* frame, std::size_t length, std::vector<Message>& out) {
    Message message;
    message.type = loadU16(frame);
    message.requestId = loadU32(frame + 2);
    const std::uint16_t count = loadU16(frame + 6);
    std::size_t at = kMinFrameLength;
    message.fields.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        // length - at cannot wrap around: at starts at 8, feed has refused shorter frames, and
        // each step is checked before at moves.
        if (length - at < 2) {
            closed_ = true;
            error_ = "field " + std::to_string(i) + " has no length inside its frame";
            return false;
        }
        const std::uint16_t fieldLength = loadU16(frame + at);
        at += 2;
        if (length - at < fieldLength) {
            closed_ = true;
            error_ = "field " + std::to_string(i) + " runs past its frame";
            return false;
        }
        message.fields.emplace_back(reinterpret_cast<const char*>(frame + at), fieldLength);
        at += fieldLength;
    }
    if (at != length) {
        closed_ = true;
        error_ = "bytes after the last field of a frame";
        return false;
    }
    out.push_back(std::move(message));
    return true;
}

std::string u8Field(std::uint8_t value) { return std::string(1, static_cast<char>(value)); }

std::string u32Field(std::uint32_t value) {
    std::string field(4, '\0');
    storeU32(reinterpret_cast<std::uint8_t*>(field.data()), value);
    return field;
}

bool readU8(std::string_view field, std::uint8_t& value) {
    // The size must match exactly, so a field of another width is refused and value stays
    // unchanged.
    if (field.size() != 1) return false;
    value = static_cast<std::uint8_t>(field[0]);
    return true;
}

bool readU32(std::string_view field, std::uint32_t& value) {
    if (field.size() != 4) return false;
    value = loadU32(reinterpret_cast<const std::uint8_t*>(field.data()));
    return true;
}

}  // namespace wobbin::protocol
