#pragma once
// Loopback helpers for the socket tests: finding runs of free ports and holding ports taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "net/NetSocket.h"

namespace media::testing {

// A UDP socket bound to exactly one port, as another program holding it would be.
inline std::unique_ptr<NetSocket> holdPort(std::uint16_t port) {
    auto socket = std::make_unique<NetSocket>(Variant::Roomlink);  // Roomlink binds exactly the low port
    if (socket->Open(port, 0) != 1) return nullptr;
    return socket;
}

// The first port from start whose next count ports can all be bound now (checked by binding them).
inline std::optional<std::uint16_t> freeRun(std::uint16_t start, int count) {
    for (int base = start; base + count < 65000; base += count) {
        std::vector<std::unique_ptr<NetSocket>> held;
        for (int i = 0; i < count; ++i) {
            auto socket = holdPort(static_cast<std::uint16_t>(base + i));
            if (!socket) break;
            held.push_back(std::move(socket));
        }
        if (static_cast<int>(held.size()) == count) return static_cast<std::uint16_t>(base);
    }
    return std::nullopt;
}

inline NetAddress loopback(std::uint16_t port) { return NetAddress::fromText("127.0.0.1", port); }

}  // namespace media::testing
