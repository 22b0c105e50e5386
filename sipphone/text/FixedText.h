#pragma once
// A zero-terminated text of at most N characters held in place, as the SIP and SDP records keep their
// fields. Longer text is cut, never in the middle of a two-byte GBK character.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/gbk.h"

namespace sipphone {

// How many bytes of text fit in limit without splitting a two-byte character.
inline std::size_t cutLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    std::size_t at = 0;
    while (at < limit) {
        std::size_t step = platform::isGbkLead(static_cast<unsigned char>(text[at])) ? 2 : 1;
        if (at + step > limit)
            break;
        at += step;
    }
    return at;
}

template <std::size_t N>
class FixedText {
public:
    static constexpr std::size_t capacity = N;

    FixedText() = default;
    FixedText(std::string_view text) { assign(text); }  // NOLINT: a field is set from text everywhere

    // Cuts text that is too long.
    void assign(std::string_view text) {
        size_ = cutLength(text, N);
        if (size_ != 0)
            std::memcpy(text_, text.data(), size_);
        text_[size_] = 0;
    }
    // Refuses text that is too long and keeps the old value.
    bool assignWhole(std::string_view text) {
        if (text.size() > N)
            return false;
        assign(text);
        return true;
    }
    FixedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    void clear() { assign({}); }

    std::string_view view() const { return {text_, size_}; }
    const char* c_str() const { return text_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }

private:
    char text_[N + 1] = {};
    std::size_t size_ = 0;
};

}  // namespace sipphone
