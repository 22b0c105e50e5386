// MPEG audio from outside bytes: the memory stream into the decoder, its output bounded.
#include <cstddef>
#include <cstdint>

#include "elements/sound/MemoryMedia.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemStream stream;
    stream.LoadFromBytes(data, size);
    DecodedAudio audio;
    decodeMedia(stream, mediatype::Mpeg1Audio, &audio, std::size_t(4) << 20);
    MemStream sniffed;
    sniffed.LoadFromBytes(data, size);
    decodeMedia(sniffed, mediatype::Null, &audio, std::size_t(4) << 20);
    return 0;
}
