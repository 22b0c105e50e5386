// Any bytes as a stream read by the frame reader, in two pieces split where the first byte says: the
// reader either closes or gives messages that encode back to exactly the bytes it took, and the same
// messages whatever the split.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "im/Protocol.h"

using namespace wobbin::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t split = data[0] % size;
    ++data;
    --size;
    FrameReader whole;
    std::vector<Message> wholeMessages;
    const bool wholeOpen = whole.feed(data, size, wholeMessages);
    FrameReader pieces;
    std::vector<Message> pieceMessages;
    bool piecesOpen = pieces.feed(data, split < size ? split : size, pieceMessages);
    if (piecesOpen && split < size) piecesOpen = pieces.feed(data + split, size - split, pieceMessages);
    if (wholeOpen != piecesOpen || wholeMessages != pieceMessages) std::abort();
    // What was read encodes back to the stream's own first bytes (the other direction of the codec).
    std::vector<std::uint8_t> again;
    for (const Message& message : wholeMessages) {
        const auto frame = encode(message);
        if (!frame) std::abort();
        again.insert(again.end(), frame->begin(), frame->end());
    }
    if (again.size() > size || !std::equal(again.begin(), again.end(), data)) std::abort();
    return 0;
}
