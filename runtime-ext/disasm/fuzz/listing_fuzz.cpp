// Any bytes, any budget: the bounded listing never reads outside the buffer and no line is longer
// than the line buffer.
#include "disasm/Disassembler.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    int budget = (data[0] | data[1] << 8) % 4000 - 100;
    // A copy of exactly the code's length, so the sanitizer sees any read past its end.
    auto code = std::make_unique<std::uint8_t[]>(size - 2);
    for (std::size_t i = 2; i < size; ++i) code[i - 2] = data[i];
    std::ostringstream out;
    disasm::listBounded(out, code.get(), size - 2, 0x401000, budget);
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 256) std::abort();
    return 0;
}
