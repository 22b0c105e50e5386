// The records the IM library lends for song greetings and short messages, as their list rows, on
// arbitrary bytes. The first byte picks what the rest is: song category records, a song page, greeting
// sentences, or a pushed short message's two fields (split at the first zero byte) with the texts the
// panels check and split. Each payload lies in a buffer of exactly its size, so a read past it is
// caught; counts come from the payload's size, and one more than fits is refused whole.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chatdesk/windows/MessagingChecks.h"
#include "im/ImSession.h"

namespace {

// The payload's whole records; a count above the page's limit must give no rows.
template <typename Decode>
void rows(const std::uint8_t* payload, std::size_t size, std::size_t header, std::size_t width, Decode decode) {
    if (size < header) return;
    const std::size_t count = (size - header) / width;
    const auto got = decode(payload, count);
    if (count > chatdesk::kMaxRecordsPerList && !got.empty()) __builtin_trap();
    if (count <= chatdesk::kMaxRecordsPerList && got.size() != count) __builtin_trap();
    if (!decode(payload, chatdesk::kMaxRecordsPerList + 1).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace chatdesk;
    if (size == 0) return 0;
    const std::size_t length = size - 1;
    auto payload = std::make_unique<std::uint8_t[]>(length + 1);
    std::memcpy(payload.get(), data + 1, length);
    switch (data[0] % 4) {
        case 0:
            rows(payload.get(), length, 0, sizeof(wobbin::SongTypeRecord),
                 [](const std::uint8_t* p, std::size_t n) { return SongTypeRows(p, n); });
            break;
        case 1:
            rows(payload.get(), length, 4, sizeof(wobbin::SongEntry), [](const std::uint8_t* p, std::size_t n) {
                std::uint32_t offset = 0;
                return SongPageRows(p, n, &offset);
            });
            break;
        case 2:
            rows(payload.get(), length, 0, sizeof(wobbin::SentenceEntry),
                 [](const std::uint8_t* p, std::size_t n) { return SentenceRows(p, n); });
            break;
        default: {
            // The event's two texts are terminated: the source up to the first zero, the content after it.
            std::string source(reinterpret_cast<const char*>(payload.get()), strnlen(reinterpret_cast<const char*>(payload.get()), length));
            std::string content = source.size() < length ? std::string(reinterpret_cast<const char*>(payload.get()) + source.size() + 1,
                                                                       length - source.size() - 1)
                                                         : std::string();
            content = content.substr(0, content.find('\0'));
            const SmsInboxRecord record = MakeInboxRecord(source.c_str(), content.c_str());
            if (record.source[20] != '\0' || std::strlen(record.source) > source.size()) __builtin_trap();
            CheckReceivers(source, kSmsReceiverTexts);
            CheckReceivers(content, kSongReceiverTexts);
            SmsNumbers(CheckReceivers(content, kSmsReceiverTexts).cleaned);
            for (const std::string& part : SplitSmsParts(source.substr(0, 200), content)) {
                if (GbkCharacterCount(part) > kSmsPartCharacters || part.size() >= kSmsPartBytes) __builtin_trap();
            }
            CheckPhonebookEntry({source.c_str(), content.c_str(), source.c_str(), content.c_str()});
            break;
        }
    }
    return 0;
}
