// Feeds arbitrary datagrams to a reliable-UDP connection: frames of every type, control lists and
// acknowledgements, far and repeated sequence numbers. Each datagram is [u16 length][bytes]. The
// receive window must stay within its bound whatever arrives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/connect/Io.h"
#include "net/connect/UdpsConnect.h"

namespace {

class OpenUdps : public UdpsConnect {
public:
    explicit OpenUdps(Io* element) {
        m_io = element;
        m_drivertype = KIND_UDP_CLIENT;
        m_accepted = 1;
        m_active = STATE_CONNECTED;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Io element;
    element.open("self:://client");
    OpenUdps conn(&element);
    IPADDRESS from;
    from.ip = 0x0100007F;
    from.port = 9;
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t length = static_cast<std::size_t>(data[at] | data[at + 1] << 8) % 6145;
        at += 2;
        length = std::min(length, size - at);
        // Room for the two bytes a receive zeroes behind a datagram, as the socket leaves them.
        std::string datagram(reinterpret_cast<const char*>(data + at), length);
        datagram.append(2, '\0');
        conn.OnReceive(datagram.data(), static_cast<int>(length), &from);
        at += length;
        const SeqWindow& window = conn.receiveWindow();
        if (window.end - window.next > SeqWindow::MAX_AHEAD + 1 ||
            window.slots.size() > static_cast<std::size_t>(SeqWindow::MAX_AHEAD + SeqWindow::GROW_STEP + 32)) {
            std::abort();
        }
    }
    UdpsConnect::releaseRegistry();
    return 0;
}
