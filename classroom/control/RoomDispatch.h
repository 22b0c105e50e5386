#pragma once
// Splitting the receive buffer into frames and acting on each one: the room state changes, the voice
// side is called at its steps, replies go out through the frame writer and events are raised.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "RoomEvents.h"
#include "RoomProtocol.h"
#include "RoomState.h"
#include "VoiceSide.h"

namespace room {

// Sends one whole frame (or keeps it in the backlog); 1 or 0 as the connection's writer answers.
using FrameWriter = std::function<int(const Bytes&)>;

class RoomDispatch {
public:
    RoomDispatch(RoomState& state, RoomEvents& events, VoiceSide& voice, FrameWriter writer)
        : state_(state), events_(events), voice_(voice), writer_(std::move(writer)) {}

    enum class Parse {
        Ok,
        // A total length below the header or beyond the buffer: the stream can never go on.
        BadLength,
    };
    // Takes every whole frame from the front of buffer[0, fill), answers pings, dispatches the rest,
    // then moves the incomplete remainder to the front once; fill becomes the remainder's length.
    Parse parse(std::uint8_t* buffer, std::size_t& fill, std::size_t capacity);

    // One whole frame (its length as the header gives it).
    void dispatch(const std::uint8_t* frame, std::size_t length);

private:
    void enterReply(const std::uint8_t* frame);
    void memberList(const std::uint8_t* frame, std::size_t length);
    void memberEntered(const std::uint8_t* frame);
    void memberLeft(const std::uint8_t* frame);

    RoomState& state_;
    RoomEvents& events_;
    VoiceSide& voice_;
    FrameWriter writer_;
};

}  // namespace room
