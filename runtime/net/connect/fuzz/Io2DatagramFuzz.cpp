// Arbitrary datagrams for the UDP elements, as the UDP server hands them over: any header, any
// length, and (when the first input byte is odd) the sequence word of a live element, so the check of
// lengths, keys and check codes and the routing behind it all see foreign bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "net/connect/Io2.h"
#include "net/connect/IoConnect.h"
#include "net/connect/fuzz/QuietConnect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    Item root;
    auto* element = new Io2();
    root.append(element);
    element->setGroup(true);
    element->__setConnectDriver(new QuietConnect(element));
    element->Connected();
    std::string datagram(reinterpret_cast<const char*>(data + 1), std::min<std::size_t>(size - 1, 7000));
    if ((data[0] & 1) && datagram.size() >= 8) {
        const std::uint32_t key = element->identity();
        std::memcpy(datagram.data() + 4, &key, 4);
    }
    // The buffer holds the datagram and two bytes more, as a receive leaves it.
    const int length = static_cast<int>(datagram.size());
    datagram.append(2, '\0');
    IPADDRESS from;
    from.ip = 0x0100007F;
    from.port = 0x3412;
    Io2::aceeptUdpMsg(datagram.data(), length, from);
    root.delAllChild();
    root.__tidy();
    return 0;
}
