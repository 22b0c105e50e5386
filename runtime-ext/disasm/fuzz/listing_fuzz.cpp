// Any bytes, any budget: the bounded listing never reads outside the buffer, and no text it writes is
// longer than its line buffer. (A line may grow longer than that: prefixes and the popping x87 forms
// end no line, so their texts run on.)
#include "disasm/Disassembler.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <streambuf>

namespace {

class WriteSizeCheck final : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        if (count > 255) std::abort();
        return count;
    }
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    int budget = (data[0] | data[1] << 8) % 4000 - 100;
    // A copy of exactly the code's length, so the sanitizer sees any read past its end.
    auto code = std::make_unique<std::uint8_t[]>(size - 2);
    for (std::size_t i = 2; i < size; ++i) code[i - 2] = data[i];
    WriteSizeCheck sink;
    std::ostream out(&sink);
    disasm::listBounded(out, code.get(), size - 2, 0x401000, budget);
    return 0;
}
