// Generated instructions of every recogniser, listed by us and by binutils' objdump in one run each:
// every instruction must have the same length, the same general registers, after the house
// spellings are mapped the same mnemonic, and the same numbers (displacement or absolute address,
// immediate, count, branch target) once objdump's value is read by the house number rules. Forms that
// this listing reads differently on purpose (mod 0 with r/m 5 and SIB base 5 with mod 0 in the general
// forms, 66 before byte string forms, the loop targets) stay in the vector tables instead; scales are
// checked there too.
#include "disasm/Disassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <cctype>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Operand { None, Any, Memory, Register };
enum class Immediate { None, Byte, Full, Rel8, Rel32, Address };

struct Form {
    Bytes opcode;
    Operand operand;
    std::uint8_t regs;  // bit mask of the allowed reg fields
    Immediate immediate;
    bool operandSizePrefix;  // 66 may be put in front
    bool waitPrefix;         // 9B may be put in front
    std::uint8_t rmMask = 0xFF;
    std::uint8_t modMask = 0x0F;  // bit mask of the allowed mod fields
};

constexpr std::uint8_t allRegs = 0xFF;
std::uint8_t regs(std::initializer_list<int> list) {
    std::uint8_t mask = 0;
    for (int r : list) mask |= static_cast<std::uint8_t>(1u << r);
    return mask;
}

std::vector<Form> forms() {
    std::vector<Form> all;
    auto add = [&](Bytes opcode, Operand operand, std::uint8_t regMask, Immediate immediate, bool prefix = false,
                   bool wait = false, std::uint8_t rmMask = 0xFF) {
        all.push_back({std::move(opcode), operand, regMask, immediate, prefix, wait, rmMask});
    };
    for (std::uint8_t op : {0x60, 0x61, 0x6C, 0x6D, 0x98, 0x99, 0x9C, 0x9D, 0x9F, 0xAE, 0xAF, 0xC9, 0xCF, 0xF4,
                            0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xCE, 0xCC, 0xA5, 0xA7, 0xAB, 0xAD})
        add({op}, Operand::None, 0, Immediate::None);
    for (std::uint8_t op : {0xA4, 0xA6, 0xAA, 0xAC}) add({op}, Operand::None, 0, Immediate::None);
    add({0xCD}, Operand::None, 0, Immediate::Byte);
    add({0xE8}, Operand::None, 0, Immediate::Rel32);
    add({0xFF}, Operand::Any, regs({2}), Immediate::None);
    add({0xFF}, Operand::Memory, regs({3}), Immediate::None);
    for (std::uint8_t op : {0x05, 0x0D, 0x15, 0x1D, 0x25, 0x2D, 0x35, 0x3D}) add({op}, Operand::None, 0, Immediate::Full, true);
    for (int op = 0x40; op <= 0x5F; ++op) add({static_cast<std::uint8_t>(op)}, Operand::None, 0, Immediate::None, true);
    add({0x68}, Operand::None, 0, Immediate::Full);
    add({0x6A}, Operand::None, 0, Immediate::Byte);
    for (int op = 0xB0; op <= 0xB7; ++op) add({static_cast<std::uint8_t>(op)}, Operand::None, 0, Immediate::Byte);
    for (int op = 0xB8; op <= 0xBF; ++op) add({static_cast<std::uint8_t>(op)}, Operand::None, 0, Immediate::Full, true);
    add({0xE9}, Operand::None, 0, Immediate::Rel32);
    add({0xEB}, Operand::None, 0, Immediate::Rel8);
    for (int op = 0x70; op <= 0x7F; ++op) add({static_cast<std::uint8_t>(op)}, Operand::None, 0, Immediate::Rel8);
    for (int op = 0x80; op <= 0x8F; ++op) add({0x0F, static_cast<std::uint8_t>(op)}, Operand::None, 0, Immediate::Rel32);
    add({0xFF}, Operand::Any, regs({4}), Immediate::None);
    add({0xA1}, Operand::None, 0, Immediate::Address, true);
    add({0xA3}, Operand::None, 0, Immediate::Address, true);
    add({0x0F, 0x06}, Operand::None, 0, Immediate::None);
    add({0x0F, 0xA2}, Operand::None, 0, Immediate::None);
    add({0x8F}, Operand::Memory, regs({0}), Immediate::None, true);
    add({0xFF}, Operand::Memory, regs({6}), Immediate::None, true);
    add({0x80}, Operand::Register, allRegs, Immediate::Byte);
    add({0x81}, Operand::Register, allRegs, Immediate::Full, true);
    add({0x83}, Operand::Register, allRegs, Immediate::Byte, true);
    add({0xF6}, Operand::Any, regs({2, 4, 5, 6, 7}), Immediate::None);
    add({0xF7}, Operand::Any, regs({2, 4, 5, 6, 7}), Immediate::None, true);
    add({0xFE}, Operand::Any, regs({0, 1}), Immediate::None);
    add({0xFF}, Operand::Any, regs({0, 1}), Immediate::None, true);
    for (std::uint8_t op : {0xC0, 0xC1}) add({op}, Operand::Any, allRegs, Immediate::Byte, op == 0xC1);
    for (std::uint8_t op : {0xD0, 0xD1}) add({op}, Operand::Any, allRegs, Immediate::None, op == 0xD1);
    for (int base : {0x00, 0x08, 0x10, 0x18, 0x28, 0x20, 0x30, 0x38, 0x88})
        for (int op = base; op < base + 4; ++op)
            add({static_cast<std::uint8_t>(op)}, Operand::Any, allRegs, Immediate::None, (op & 1) != 0);
    add({0xC6}, Operand::Memory, regs({0}), Immediate::Byte);
    add({0xC7}, Operand::Memory, regs({0}), Immediate::Full, true);
    for (std::uint8_t op : {0x80, 0x83}) add({op}, Operand::Memory, regs({7}), Immediate::Byte, op == 0x83);
    add({0x81}, Operand::Memory, regs({7}), Immediate::Full, true);
    add({0x8D}, Operand::Memory, allRegs, Immediate::None);
    add({0x0F, 0xAF}, Operand::Any, allRegs, Immediate::None, true);
    add({0x69}, Operand::Any, allRegs, Immediate::Full, true);
    add({0x6B}, Operand::Any, allRegs, Immediate::Byte, true);
    add({0xA8}, Operand::None, 0, Immediate::Byte);
    add({0xA9}, Operand::None, 0, Immediate::Full, true);
    add({0xF6}, Operand::Any, regs({0}), Immediate::Byte, false, false, 0xFE);
    add({0xF7}, Operand::Any, regs({0}), Immediate::Full, true, false, 0xFE);
    for (std::uint8_t op : {0x84, 0x85}) add({op}, Operand::Any, allRegs, Immediate::None, op == 0x85);
    for (std::uint8_t op : {0xB6, 0xB7}) add({0x0F, op}, Operand::Any, allRegs, Immediate::None, true);
    // x87
    add({0xDB, 0xE3}, Operand::None, 0, Immediate::None, false, true);
    for (int second = 0xE8; second <= 0xEE; ++second)
        add({0xD9, static_cast<std::uint8_t>(second)}, Operand::None, 0, Immediate::None);
    add({0xD9, 0xD0}, Operand::None, 0, Immediate::None);
    add({0xDF, 0xE0}, Operand::None, 0, Immediate::None, false, true);
    add({0xDD}, Operand::Memory, regs({7}), Immediate::None, false, true);
    add({0xD9}, Operand::Memory, regs({5}), Immediate::None);
    add({0xD9}, Operand::Memory, regs({7}), Immediate::None, false, true);
    add({0xDB}, Operand::Memory, regs({0, 2, 3}), Immediate::None);
    add({0xDF}, Operand::Memory, regs({0, 2, 3, 5, 7}), Immediate::None);
    for (std::uint8_t modrm : {0x15, 0x1D, 0x05}) {
        add({0xD9, modrm}, Operand::None, 0, Immediate::Address);
        add({0xDD, modrm}, Operand::None, 0, Immediate::Address);
    }
    add({0xD9}, Operand::Memory, regs({0, 2, 3}), Immediate::None);
    add({0xDD}, Operand::Any, regs({0, 2, 3}), Immediate::None);
    add({0xD9}, Operand::Register, regs({0}), Immediate::None);
    add({0xDD}, Operand::Register, regs({0}), Immediate::None);
    for (std::uint8_t modrm : {0x05, 0x25, 0x0D, 0x35}) {
        add({0xD8, modrm}, Operand::None, 0, Immediate::Address);
        add({0xDC, modrm}, Operand::None, 0, Immediate::Address);
    }
    for (std::uint8_t op : {0xD8, 0xDC}) add({op}, Operand::Memory, regs({0, 1, 4, 6}), Immediate::None);
    add({0xD8}, Operand::Register, regs({0, 1, 4, 6}), Immediate::None);
    add({0xDC}, Operand::Register, regs({0, 1, 5, 7}), Immediate::None);
    add({0xDE}, Operand::Register, regs({0, 1, 5, 7}), Immediate::None);
    for (std::uint8_t op : {0xDA, 0xDE}) add({op}, Operand::Memory, regs({0, 1, 4, 6}), Immediate::None);
    // The forms that print a displacement whole, cut to 16 bits or in decimal, each often enough with
    // a four-byte displacement (a one-byte one cannot show the difference).
    constexpr std::uint8_t sibOnly = 0x10, noSib = 0xEF, fourByteDisplacement = 0x04;
    auto addWide = [&](Bytes opcode, std::uint8_t regMask, Immediate immediate, std::uint8_t rmMask) {
        all.push_back({std::move(opcode), Operand::Memory, regMask, immediate, false, false, rmMask,
                       fourByteDisplacement});
    };
    addWide({0xDC}, regs({6}), Immediate::None, noSib);
    addWide({0xDE}, regs({0, 1, 4, 6}), Immediate::None, sibOnly);
    addWide({0xD9}, regs({0}), Immediate::None, sibOnly);
    addWide({0xDD}, regs({0}), Immediate::None, sibOnly);
    addWide({0x80}, regs({7}), Immediate::Byte, sibOnly);
    return all;
}

// One generated instruction and what the number rules need to know of it.
struct Generated {
    Bytes bytes;
    const Form* form = nullptr;
    int mod = -1;  // -1: no ModRM byte
    int reg = 0;
    bool sib = false;
    bool wide = false;
};

struct Generator {
    std::mt19937 random{20260401};
    int pick(int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(random()); }

    void operand(Generated& made, const Form& form) {
        Bytes& out = made.bytes;
        int reg;
        do reg = pick(8);
        while (!(form.regs >> reg & 1));
        int mod;
        do mod = form.operand == Operand::Register ? 3 : form.operand == Operand::Memory ? pick(3) : pick(4);
        while (!(form.modMask >> mod & 1));
        int rm;
        do rm = pick(8);
        while (!(form.rmMask >> rm & 1) || (mod == 0 && rm == 5));
        made.mod = mod;
        made.reg = reg;
        out.push_back(static_cast<std::uint8_t>(mod << 6 | reg << 3 | rm));
        if (mod != 3 && rm == 4) {
            std::uint8_t sib;
            do sib = byte();
            while (mod == 0 && (sib & 7) == 5);
            out.push_back(sib);
            made.sib = true;
        }
        if (mod == 1) out.push_back(byte());
        if (mod == 2)
            for (int i = 0; i < 4; ++i) out.push_back(byte());
    }

    Generated instruction(const Form& form) {
        Generated made;
        made.form = &form;
        Bytes& out = made.bytes;
        made.wide = form.operandSizePrefix && pick(3) == 0;
        if (made.wide) out.push_back(0x66);
        if (form.waitPrefix && pick(2) == 0) out.push_back(0x9B);
        out.insert(out.end(), form.opcode.begin(), form.opcode.end());
        if (form.operand != Operand::None) operand(made, form);
        int count = 0;
        switch (form.immediate) {
        case Immediate::None: break;
        case Immediate::Byte: case Immediate::Rel8: count = 1; break;
        case Immediate::Full: count = made.wide ? 2 : 4; break;
        case Immediate::Rel32: case Immediate::Address: count = 4; break;
        }
        for (int i = 0; i < count; ++i) out.push_back(byte());
        return made;
    }
};

// A number in an instruction's text: inside the memory operand (displacement or absolute address) or
// outside it (immediate, count, branch target). Scales and x87 register numbers are not numbers here.
struct Number {
    bool memory;
    bool hex;
    std::int64_t value;
};

std::vector<Number> numbersOf(const std::string& text) {
    std::vector<Number> found;
    bool memory = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '[') memory = true;
        // The byte compare with a SIB byte has no closing bracket: its comma ends the operand too.
        if (c == ']' || c == ',') memory = false;
        if (text.compare(i, 3, "st(") == 0) {
            i = text.find(')', i);
            if (i == std::string::npos) break;
            continue;
        }
        bool startsWord = i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
        if (!std::isdigit(static_cast<unsigned char>(c)) || !startsWord) continue;
        bool hex = text.compare(i, 2, "0x") == 0;
        std::size_t end = i + (hex ? 2 : 0);
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) &&
               (hex || std::isdigit(static_cast<unsigned char>(text[end]))))
            ++end;
        bool scale = (end < text.size() && text[end] == '*') || (i > 0 && text[i - 1] == '*');
        if (!scale) {
            std::int64_t value = std::stoll(text.substr(i, end - i), nullptr, hex ? 16 : 10);
            if (i > 0 && text[i - 1] == '-') value = -value;
            // objdump writes an absolute address as ds:0x... outside any bracket.
            bool absolute = i >= 3 && text.compare(i - 3, 3, "ds:") == 0;
            found.push_back({memory || absolute, hex, value});
        }
        i = end - 1;
    }
    return found;
}

// The number we must print for the value objdump shows, after the house rules: a one-byte
// displacement or immediate is read unsigned, "0x%x" shows the low 16 bits and "%d" the whole value
// in signed decimal, except for the forms that print a displacement whole or cut to 16 bits.
std::int64_t expectedNumber(const Generated& made, bool memory, bool hex, std::int64_t theirs) {
    const Form& form = *made.form;
    std::uint32_t raw = static_cast<std::uint32_t>(theirs);
    if (memory ? made.mod == 1 : form.immediate == Immediate::Byte) raw &= 0xFF;
    if (!memory && form.immediate == Immediate::Full && made.wide) raw &= 0xFFFF;
    bool whole = false;
    bool cut = false;
    bool streamed = false;  // inserted into the stream as an unsigned word, not formatted
    if (memory && made.mod >= 0 && made.mod < 3) {
        std::uint8_t op = form.opcode[0];
        whole = (op == 0xDC && made.reg == 6 && !made.sib) || (op == 0xDE && made.sib);
        cut = (op == 0xD9 || op == 0xDD) && made.reg == 0 && made.sib;
        streamed = op == 0x80 && made.sib;
    }
    if (hex) return whole ? raw : raw & 0xFFFF;
    if (cut) return raw & 0xFFFF;
    return streamed ? static_cast<std::int64_t>(raw) : static_cast<std::int64_t>(static_cast<std::int32_t>(raw));
}

// Our spellings that objdump writes otherwise.
std::string objdumpSpelling(std::string ours, const std::string& theirs) {
    static const std::map<std::string, std::string> names = {
        {"Cmp", "cmp"},       {"mvo", "mov"},       {"fisp", "fistp"},   {"jnb", "jae"},     {"jnz", "jne"},
        {"jpe", "jp"},        {"jpo", "jnp"},       {"pushad", "pusha"}, {"popad", "popa"},  {"pushfd", "pushf"},
        {"popfd", "popf"},    {"iretd", "iret"},    {"sal", "shl"},      {"cwde", "cwde"},   {"int", "int"},
        {"pushfw", "pushf"},
    };
    if (auto found = names.find(ours); found != names.end()) ours = found->second;
    // String forms carry their size in the name here and in the operands there.
    static const char* stems[] = {"movs", "cmps", "stos", "lods", "scas", "ins"};
    for (const char* stem : stems)
        if (ours.rfind(stem, 0) == 0 && ours.size() == std::string(stem).size() + 1 && theirs == stem) return theirs;
    if (ours == "int" && theirs == "int3") return theirs;
    return ours;
}

// The mnemonic of one instruction's text: the word after any "wait" line, the rep prefix or the
// empty line of inc and dec.
std::string mnemonicOf(const std::string& text) {
    std::istringstream words(text);
    std::string word;
    while (words >> word)
        if (word != "wait" && word != "rep") break;
    return word.substr(0, word.find(','));
}

// The general registers an instruction names, sorted (the test forms put the register first here and
// the memory operand first there). A SIB index of esp means no index: objdump leaves it out.
std::vector<std::string> registersOf(std::string text, bool ours) {
    if (ours) {
        static const std::regex shortIndex(R"(\*([abcd]x|[sd]i|[sb]p)\b)");
        static const std::regex noIndex(R"([0-9]+\*esp)");
        text = std::regex_replace(text, shortIndex, "*e$1");
        text = std::regex_replace(text, noIndex, "");
    }
    static const std::regex name(R"(\b(e?[abcd]x|e?[sd]i|e?[sb]p|[abcd][lh])\b)");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    std::sort(found.begin(), found.end());
    return found;
}

// Compares the displacement and the immediate (or target) of one instruction; returns how many
// numbers were compared.
std::size_t compareNumbers(const Generated& made, const std::string& ours, std::string theirs, std::size_t at) {
    // objdump's one-byte breakpoint names its vector in the mnemonic.
    if (theirs.rfind("int3", 0) == 0) theirs = "int 0x3";
    std::vector<Number> ourNumbers = numbersOf(ours);
    std::vector<Number> theirNumbers = numbersOf(theirs);
    std::size_t compared = 0;
    for (bool memory : {true, false}) {
        std::vector<Number> mine;
        std::vector<std::int64_t> other;
        for (const Number& n : ourNumbers)
            if (n.memory == memory) mine.push_back(n);
        for (const Number& n : theirNumbers)
            if (n.memory == memory) other.push_back(n.value);
        // A memory operand without a displacement byte shows none there and +0x0 here.
        if (memory && other.empty() && made.mod == 0) other.push_back(0);
        if (mine.size() != other.size()) {
            ADD_FAILURE() << "at " << at << ": " << (memory ? "displacements" : "immediates") << " differ in count: ours \""
                          << ours << "\", objdump \"" << theirs << "\"";
            continue;
        }
        for (std::size_t k = 0; k < mine.size(); ++k) {
            EXPECT_EQ(mine[k].value, expectedNumber(made, memory, mine[k].hex, other[k]))
                << "at " << at << ": ours \"" << ours << "\", objdump \"" << theirs << "\"";
            ++compared;
        }
    }
    return compared;
}

TEST(ObjdumpAgreement, LengthsMnemonicsRegistersAndNumbersMatch) {
    Generator generator;
    Bytes code;
    const std::vector<Form> all = forms();
    std::vector<Generated> made;
    for (int round = 0; round < 20; ++round)
        for (const Form& form : all) {
            made.push_back(generator.instruction(form));
            code.insert(code.end(), made.back().bytes.begin(), made.back().bytes.end());
        }
    code.push_back(0xC3);

    std::ostringstream out;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> textStarts;
    ASSERT_TRUE(disasm::listBounded(out, code.data(), code.size(), 0, 1 << 30, [&](std::size_t offset) {
        starts.push_back(offset);
        textStarts.push_back(static_cast<std::size_t>(out.tellp()));
    })) << out.str().substr(out.str().size() > 400 ? out.str().size() - 400 : 0);
    const std::string listing = out.str();

    auto file = std::filesystem::temp_directory_path() / ("disasm_agreement_" + std::to_string(::getpid()) + ".bin");
    {
        std::ofstream bin(file, std::ios::binary);
        bin.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
    }
    std::string command = "objdump -D -w -b binary -m i386 -M intel " + file.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::size_t, std::string> theirs;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        unsigned offset = 0;
        char bytes[128];
        char text[256] = "";
        if (std::sscanf(line, " %x:\t%127[^\t]\t%255[^\n]", &offset, bytes, text) == 3) theirs[offset] = text;
    }
    pclose(pipe);
    std::filesystem::remove(file);

    ASSERT_EQ(theirs.size(), starts.size());
    ASSERT_EQ(starts.size(), made.size() + 1);  // and the closing return
    std::size_t checked = 0;
    std::size_t numbersChecked = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        auto found = theirs.find(starts[i]);
        ASSERT_NE(found, theirs.end()) << "instruction boundary at " << starts[i];
        std::size_t end = i + 1 < textStarts.size() ? textStarts[i + 1] : listing.size();
        std::string ours = listing.substr(textStarts[i], end - textStarts[i]);
        std::string theirMnemonic = mnemonicOf(found->second);
        EXPECT_EQ(objdumpSpelling(mnemonicOf(ours), theirMnemonic), theirMnemonic)
            << "at " << starts[i] << ": ours \"" << ours << "\", objdump \"" << found->second << "\"";
        // String forms name their implicit operands there and not here.
        if (found->second.find("s:[") == std::string::npos) {
            EXPECT_EQ(registersOf(ours, true), registersOf(found->second, false))
                << "at " << starts[i] << ": ours \"" << ours << "\", objdump \"" << found->second << "\"";
        }
        if (i < made.size()) numbersChecked += compareNumbers(made[i], ours, found->second, starts[i]);
        ++checked;
    }
    EXPECT_GT(checked, 4000u);
    EXPECT_GT(numbersChecked, 3000u);
}

}  // namespace
