#include "InputUndo.h"

#include <algorithm>

namespace classroom {

namespace {

// The bytes of one UTF-8 character starting with lead, or 0 for a byte no character starts with.
std::size_t characterLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace

void InputUndo::changed(const std::string& before, const std::string& after) {
    if (before == after) return;
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    // A common prefix may end inside a character the change touches: the change starts at its lead byte.
    while (prefix > 0 && prefix < after.size() && (static_cast<unsigned char>(after[prefix]) & 0xC0) == 0x80) --prefix;
    const std::size_t inserted = after.size() - suffix - prefix;
    const bool oneCharacterTyped = after.size() > before.size() && before.size() + inserted == after.size() &&
                                   characterLength(static_cast<unsigned char>(after[prefix])) == inserted;
    if (!(oneCharacterTyped && typedEnd_ != 0 && prefix == typedEnd_)) {
        steps_.push_back(before);
        if (steps_.size() > kMostSteps) steps_.erase(steps_.begin());
    }
    typedEnd_ = oneCharacterTyped ? prefix + inserted : 0;
}

void InputUndo::reset() {
    steps_.clear();
    typedEnd_ = 0;
}

std::string InputUndo::undo() {
    if (steps_.empty()) return std::string();
    std::string text = std::move(steps_.back());
    steps_.pop_back();
    typedEnd_ = 0;
    return text;
}

}  // namespace classroom
