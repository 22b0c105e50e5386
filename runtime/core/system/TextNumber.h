#pragma once
// Decimal numbers read from outside text (scripts, language files) the way the original runtime's C
// library read them: leading blanks and a sign, digits up to the first other byte, and a value beyond
// int that saturates at INT_MAX / INT_MIN instead of wrapping onto some other number.
#include <algorithm>
#include <climits>
#include <cstdlib>

inline int textToInt(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}
