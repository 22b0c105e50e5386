// Feeds arbitrary bytes to the stream reader of a connection in pieces the input chooses. For any bytes
// and any split it must never read past what it was given and never stall: whatever it leaves unread is
// less than a header, or the front of a frame that has not fully arrived and fits the 32 KB buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/connect/Frame.h"
#include "net/connect/Io.h"
#include "net/connect/IoConnect.h"

namespace {

class StreamConnect : public IoConnect {
public:
    explicit StreamConnect(Io* element) {
        m_io = element;
        m_drivertype = KIND_TCP_CLIENT;
        m_active = STATE_CONNECTED;
    }
    int send(const char*, int len, IPADDRESS*) override { return len; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t step = 1 + data[0];  // the size of each piece
    Io element;
    element.open("self:://client");
    StreamConnect conn(&element);
    std::vector<char> pending;
    for (std::size_t at = 1; at < size; at += step) {
        const std::size_t piece = std::min(step, size - at);
        pending.insert(pending.end(), data + at, data + at + piece);
        // An exact-size copy, so a read past its end is caught.
        std::vector<char> buffer(pending);
        const int used = conn.deliverStream(buffer.data(), static_cast<int>(buffer.size()));
        if (used < 0 || static_cast<std::size_t>(used) > buffer.size()) {
            std::abort();
        }
        pending.erase(pending.begin(), pending.begin() + used);
        if (pending.size() >= frame::kHeaderSize) {
            const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(pending.data()));
            if (h.length <= static_cast<int>(pending.size()) || h.length > 32768) {
                std::abort();  // a whole frame left unread: the stream would stall
            }
        }
    }
    return 0;
}
