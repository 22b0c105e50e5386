// Feeds arbitrary call messages to the element of an accepted peer on a server with a small group: two
// peers, a named element that sends through the second one, and a prototype for remote creation; then
// the same messages to a client element as its server's. Each message is [u16 length][bytes]. Nothing
// a client sends may reach a method a client may not call (navigating, loading or running an
// address, a procedure) nor anything outside the group; nothing a server sends may reach a method no
// peer may call.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/system/System.h"
#include "net/connect/Io.h"
#include "net/connect/IoConnect.h"
#include "net/connect/fuzz/QuietConnect.h"

namespace {

// Which rule the elements of the run stand under: a client's calls on the server, or the server's on a
// client.
bool serverSide = true;

void checkCall(int code) {
    if (serverSide ? !ItemIo::isClientCallable(code) : !ItemIo::isPeerCallable(code)) {
        std::abort();
    }
}

class GuardItem : public Item {
public:
    using Item::fun;
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        checkCall(code);
        return Item::fun(code, args, caller);
    }
    Item* clone() override { return new GuardItem(); }
};

class GuardIo : public Io {
public:
    using Io::fun;
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        checkCall(code);
        return Io::fun(code, args, caller);
    }
    Item* clone() override { return new GuardIo(); }
};

Io* addPeer(Io* server) {
    auto* peer = new GuardIo();
    server->append(peer);
    peer->__setConnectDriver(new QuietConnect(peer));
    peer->Connected();
    return peer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        System::addClass("item", new GuardItem());
        return true;
    }();
    (void)registered;
    Item root;
    auto* stage = new Item();
    root.append(stage);
    stage->setName("stage");
    auto* server = new Io();
    server->setGroup(true);
    stage->append(server);
    serverSide = true;
    Io* peerA = addPeer(server);
    Io* peerB = addPeer(server);
    auto* named = new GuardItem();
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
        if (server->isDestroyed() || stage->isDestroyed()) {
            std::abort();
        }
    }
    named->setIo(nullptr);
    root.delAllChild();
    root.__tidy();

    // The same messages to a client from its server.
    serverSide = false;
    auto* client = new GuardIo();
    client->setGroup(true);
    root.append(client);
    client->open("self:://client");
    auto* member = new GuardItem();
    client->append(member);
    member->setName("bob");
    for (at = 0; at + 2 <= size && !client->isDestroyed();) {
        std::size_t length = static_cast<std::size_t>(data[at] | data[at + 1] << 8) % 4096;
        at += 2;
        length = std::min(length, size - at);
        std::string message(reinterpret_cast<const char*>(data + at), length);
        client->accept(message.data(), static_cast<int>(message.size()), nullptr);
        at += length;
    }
    root.delAllChild();
    root.__tidy();
    return 0;
}
