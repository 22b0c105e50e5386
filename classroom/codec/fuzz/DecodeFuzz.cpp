// Any bytes as one picture into the decoder of an open codec (kept open across inputs, as a caller's
// is): the header reader decides, the decoder never writes past the picture it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "H263Header.h"
#include "PellvidEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static pellvid::PellvidEngine engine;
    static const bool opened = engine.Open(0, 5) == 1;
    if (!opened) std::abort();
    (void)pellvid::readPictureHeader(data, size);
    static std::vector<std::uint8_t> rgb(1408 * 1152 * 3);
    int capacity = static_cast<int>(rgb.size());
    const int result = engine.Decode(data, static_cast<int>(size), rgb.data(), &capacity);
    if (result == 1 && (capacity <= 0 || capacity > static_cast<int>(rgb.size()))) std::abort();
    return 0;
}
