// Feeds any bytes to the SDP line parser, one line per line feed, from a buffer of exactly their size.
// A description that builds must parse again from its own text and build to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "sdp/SdpDescription.h"
#include "text/TextRules.h"

using namespace sipphone;

namespace {

bool parseAll(SdpDescription& sdp, std::string_view text) {
    std::string_view line;
    while (takeLine(text, line))
        if (!line.empty() && !sdp.parseLine(line))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(data[i]);
    SdpDescription sdp;
    if (!parseAll(sdp, {bytes.get(), size}) || !sdp.build())
        return 0;
    std::string first(sdp.text.view());
    SdpDescription again;
    if (!parseAll(again, first) || !again.build() || again.text.view() != first) {
        std::fprintf(stderr, "built:\n%s\nrebuilt:\n%s\n", first.c_str(), again.text.c_str());
        std::abort();
    }
    return 0;
}
