// Feeds arbitrary call messages to the element of an accepted peer on a server with a small group: two
// peers, a named element that sends through the second one, and a prototype for remote creation. Each
// message is [u16 length][bytes]. Nothing a peer sends may run script, reach a forbidden method, or
// leave the group in a state the next message cannot handle.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/system/System.h"
#include "net/connect/Io.h"
#include "net/connect/IoConnect.h"
#include "net/connect/fuzz/QuietConnect.h"

namespace {

Io* addPeer(Io* server) {
    auto* peer = new Io();
    server->append(peer);
    peer->__setConnectDriver(new QuietConnect(peer));
    peer->Connected();
    return peer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        System::addClass("item", new Item());
        return true;
    }();
    (void)registered;
    Item root;
    auto* server = new Io();
    server->setGroup(true);
    root.append(server);
    Io* peerA = addPeer(server);
    Io* peerB = addPeer(server);
    auto* named = new Item();
    server->append(named);
    named->setName("bob");
    named->setIo(peerB);
    std::size_t at = 0;
    while (at + 2 <= size && !peerA->isDestroyed()) {
        std::size_t length = static_cast<std::size_t>(data[at] | data[at + 1] << 8) % 4096;
        at += 2;
        length = std::min(length, size - at);
        std::string message(reinterpret_cast<const char*>(data + at), length);
        peerA->accept(message.data(), static_cast<int>(message.size()), nullptr);
        at += length;
        if (server->isDestroyed()) {
            std::abort();
        }
    }
    named->setIo(nullptr);
    root.delAllChild();
    root.__tidy();
    return 0;
}
