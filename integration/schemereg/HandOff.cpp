// The launch hand-off between instances: the bytes travel over the user's own Unix socket and are
// copied into memory the receiver allocates itself, so no process writes into another's memory and
// only processes of the same user are heard.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "Schemereg.h"
#include "platform/localsocket.h"
#include "platform/window.h"

namespace schemereg {
namespace {

namespace local = platform::local;

constexpr std::size_t kHeaderSize = 16;  // window number (8), message (4), size (4), little-endian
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

std::optional<local::Address> socketAddress() { return local::Address::file(handOffSocket().string()); }

bool readAll(int fd, std::uint8_t* out, std::size_t size) { return local::readAll(fd, out, size, kReadTimeoutMs); }

// One hand-off per connection; anything out of order ends the connection without a message.
void receive(int peer, HWND window, UINT message) {
    if (!trusted.trustsPeer(peer)) return;
    std::uint8_t header[kHeaderSize];
    if (!readAll(peer, header, sizeof header)) return;
    const auto number = static_cast<std::intptr_t>(getLe(header, 8));
    const auto asked = static_cast<UINT>(getLe(header + 8, 4));
    const auto size = static_cast<std::uint32_t>(getLe(header + 12, 4));
    if (number != platform::windowNumber(window) || asked != message || size > kMaxHandOff) return;
    auto* block = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (block == nullptr) return;
    if (!readAll(peer, block, size) ||
        !platform::postMessage(window, message, reinterpret_cast<WPARAM>(block), static_cast<LPARAM>(size))) {
        std::free(block);
    }
}

local::Listener& receiver() {
    static local::Listener instance;
    return instance;
}

}  // namespace

std::filesystem::path handOffSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "qel2-handoff";
    // Without a runtime folder: a folder of the user's own, refused when someone else made it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qel2-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    struct stat status{};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & 077) != 0) {
        return {};
    }
    return folder / "handoff";
}

void setPeerCheck(PeerCheck check) { trusted.set(check); }

}  // namespace schemereg

extern "C" void UP_SendDataToWindow(HWND window, UINT message, const void* data, std::uint32_t size) {
    using namespace schemereg;
    // A window of this process is never a hand-off's target.
    if (window == nullptr || platform::isWindow(window)) return;
    if (size > kMaxHandOff || (data == nullptr && size > 0)) return;
    const std::optional<local::Address> address = socketAddress();
    if (!address) return;
    std::uint8_t header[kHeaderSize];
    putLe(header, static_cast<std::uint64_t>(platform::windowNumber(window)), 8);
    putLe(header + 8, message, 4);
    putLe(header + 12, size, 4);
    const int fd = local::connectStream(*address);
    if (fd < 0) return;
    if (local::writeAll(fd, header, sizeof header) && local::writeAll(fd, data, size)) {
        // Wait (bounded) until the receiver has taken the block and closed, so a sender that ends at
        // once does not race the receiver.
        ::shutdown(fd, SHUT_WR);
        std::uint8_t ignored;
        readAll(fd, &ignored, 1);
    }
    ::close(fd);
}

extern "C" int UP_ReceiveDataForWindow(HWND window, UINT message) {
    using namespace schemereg;
    const std::optional<platform::local::Address> address = socketAddress();
    if (!address) {
        receiver().stop();
        return 0;
    }
    return receiver().start(*address, [window, message](int peer) { receive(peer, window, message); }) ? 1 : 0;
}

extern "C" void UP_StopReceivingData() { schemereg::receiver().stop(); }

extern "C" void UP_FreeData(void* block) { std::free(block); }
