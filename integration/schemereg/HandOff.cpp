// The launch hand-off between instances: the bytes travel over the user's own Unix socket and are
// copied into memory the receiver allocates itself, so no process writes into another's memory and
// only processes of the same user are heard.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "Schemereg.h"
#include "platform/localsocket.h"
#include "platform/window.h"

namespace schemereg {
namespace {

namespace local = platform::local;

constexpr std::size_t kHeaderSize = 16;  // window number (8), message (4), size (4), little-endian
// The listener greets each trusted peer with its window number (8) and message (4), little-endian: a
// window number means nothing in another process, so a sender learns it from the receiver itself.
constexpr std::size_t kGreetingSize = 12;
constexpr int kReadTimeoutMs = 2000;

local::TrustedUsers trusted;

void putLe(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t getLe(const std::uint8_t* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return value;
}

bool readAll(int fd, std::uint8_t* out, std::size_t size) { return local::readAll(fd, out, size, kReadTimeoutMs); }

// The blocks handed to a window and not freed yet: the receiver reads and frees only these.
struct HandedBlocks {
    std::mutex mutex;
    std::set<const void*> blocks;
};
HandedBlocks& handed() {
    static HandedBlocks instance;
    return instance;
}

// One hand-off per connection; anything out of order ends the connection without a message.
void receive(int peer, HWND window, UINT message) {
    if (!trusted.trustsPeer(peer)) return;
    std::uint8_t greeting[kGreetingSize];
    putLe(greeting, static_cast<std::uint64_t>(platform::windowNumber(window)), 8);
    putLe(greeting + 8, message, 4);
    if (!local::writeAll(peer, greeting, sizeof greeting)) return;
    std::uint8_t header[kHeaderSize];
    if (!readAll(peer, header, sizeof header)) return;
    const auto number = static_cast<std::intptr_t>(getLe(header, 8));
    const auto asked = static_cast<UINT>(getLe(header + 8, 4));
    const auto size = static_cast<std::uint32_t>(getLe(header + 12, 4));
    if (number != platform::windowNumber(window) || asked != message || size > kMaxHandOff) return;
    auto* block = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (block == nullptr) return;
    if (!readAll(peer, block, size)) {
        std::free(block);
        return;
    }
    {
        std::lock_guard lock(handed().mutex);
        handed().blocks.insert(block);
    }
    if (!platform::postMessage(window, message, reinterpret_cast<WPARAM>(block), static_cast<LPARAM>(size))) {
        UP_FreeData(block);
    }
}

local::Listener& receiver() {
    static local::Listener instance;
    return instance;
}

}  // namespace

platform::local::Address handOffAddress() {
    // The single-instance sockets' rule: a file in the user's own runtime folder, else an abstract name;
    // the user id in the name keeps users apart where abstract names are shared.
    return local::Address::perUser("qel2-handoff-" + std::to_string(::getuid()));
}

void setPeerCheck(PeerCheck check) { trusted.set(check); }

}  // namespace schemereg

namespace schemereg {
namespace {

// One hand-off: to the window named, or (number 0) to whichever window the listener names.
bool sendTo(std::intptr_t number, UINT message, const void* data, std::uint32_t size) {
    if (size > kMaxHandOff || (data == nullptr && size > 0)) return false;
    const int fd = local::connectStream(handOffAddress());
    if (fd < 0) return false;
    bool sent = false;
    std::uint8_t greeting[kGreetingSize];
    // A socket that another user made under our name is not an instance of ours: it is told nothing.
    if (trusted.trustsPeer(fd) && readAll(fd, greeting, sizeof greeting)) {
        const auto listening = static_cast<std::intptr_t>(getLe(greeting, 8));
        if (number == 0) number = listening;
        std::uint8_t header[kHeaderSize];
        putLe(header, static_cast<std::uint64_t>(number), 8);
        putLe(header + 8, message, 4);
        putLe(header + 12, size, 4);
        if (number == listening && local::writeAll(fd, header, sizeof header) && local::writeAll(fd, data, size)) {
            // Wait (bounded) until the receiver has taken the block and closed, so a sender that ends at
            // once does not race the receiver.
            ::shutdown(fd, SHUT_WR);
            std::uint8_t ignored;
            readAll(fd, &ignored, 1);
            sent = true;
        }
    }
    ::close(fd);
    return sent;
}

}  // namespace

bool sendToListeningWindow(UINT message, const void* data, std::uint32_t size) { return sendTo(0, message, data, size); }

bool isHandedBlock(const void* block) {
    std::lock_guard lock(handed().mutex);
    return handed().blocks.count(block) != 0;
}

}  // namespace schemereg

extern "C" void UP_SendDataToWindow(HWND window, UINT message, const void* data, std::uint32_t size) {
    // A window of this process is never a hand-off's target.
    if (window == nullptr || platform::isWindow(window)) return;
    schemereg::sendTo(platform::windowNumber(window), message, data, size);
}

extern "C" int UP_ReceiveDataForWindow(HWND window, UINT message) {
    using namespace schemereg;
    return receiver().start(handOffAddress(), [window, message](int peer) { receive(peer, window, message); }) ? 1 : 0;
}

extern "C" void UP_StopReceivingData() { schemereg::receiver().stop(); }

// Frees only a block that a hand-off gave out (once); anything else is left alone.
extern "C" void UP_FreeData(void* block) {
    {
        std::lock_guard lock(schemereg::handed().mutex);
        if (schemereg::handed().blocks.erase(block) == 0) return;
    }
    std::free(block);
}
