#pragma once
// A text listing of 32-bit x86 code: one instruction a line, Intel order, stopping at a return, at a
// byte nothing recognises or when the instruction budget runs out. A developer's diagnostic only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

namespace disasm {

// Lists `length` bytes at `code` as if they sat at address `origin` (relative targets and the address of
// an unknown byte are printed from it). An instruction that would read past the end stops the listing
// like an unknown byte. `onInstruction`, when given, hears the offset where each instruction starts.
bool listBounded(std::ostream& out, const std::uint8_t* code, std::size_t length, std::uint64_t origin,
                 int maxInstructions, const std::function<void(std::size_t)>& onInstruction = {});

// The unbounded form the exported entry points use: the caller vouches that the code is readable up
// to its return. Null code gives false and writes nothing.
bool Analyse_Listing(std::ostream* out, const std::uint8_t* code, int maxInstructions);

// Formats into a 256-byte line (longer text is cut) and writes it to `out`.
void PrintLine(std::ostream* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace disasm

// The exported diagnostics: a function's code, or the function a virtual call through a member
// pointer reaches on an object. The pointers come through the variable arguments so any type passes.
__attribute__((visibility("default"))) bool Analyse_Code(std::ostream* out, ...);
__attribute__((visibility("default"))) bool Analyse_Virtual(std::ostream* out, unsigned char* object,
                                                            int pointerSize, ...);
