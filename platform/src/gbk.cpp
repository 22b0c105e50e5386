#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

// One conversion descriptor per thread and direction: iconv descriptors keep shift state and must not
// be shared between threads, and opening one per call is slow.
class Converter {
public:
    // gone is set when the converter is destroyed: lines printed while the process ends (after the
    // thread's objects are gone) must not reach a closed descriptor.
    Converter(const char* to, const char* from, bool* gone)
        : handle_(iconv_open(to, from)), sourceIsUtf8_(std::string_view(from) == "UTF-8"), gone_(gone) {}
    ~Converter() {
        if (valid()) {
            iconv_close(handle_);
        }
        *gone_ = true;
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input; a byte that does not start a valid sequence becomes '?', and so does an
    // incomplete sequence at the end. In strict mode such a byte (or a character the target lacks)
    // makes the call fail instead.
    enum class Mode { Replace, Strict };
    bool convert(std::string_view input, std::string& output, Mode mode = Mode::Replace) {
        output.clear();
        if (!valid()) {
            // No converter in this C library: text passes unchanged rather than disappearing.
            output.assign(input);
            return mode == Mode::Replace;
        }
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char buffer[256];
        while (inLeft > 0) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
            output.append(buffer, static_cast<std::size_t>(out - buffer));
            if (result != static_cast<std::size_t>(-1)) {
                continue;
            }
            if (errno == E2BIG) {
                continue;
            }
            if ((errno == EILSEQ || errno == EINVAL) && mode == Mode::Replace) {
                // Skip one byte only: the byte after a broken lead byte may be a character of its own.
                output.push_back('?');
                ++in;
                --inLeft;
                // In UTF-8 the rest of a character the target lacks is continuation bytes, which can
                // never start a character: one '?' stands for the whole character.
                while (sourceIsUtf8_ && inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
                    ++in;
                    --inLeft;
                }
                iconv(handle_, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            return false;
        }
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(handle_, nullptr, nullptr, &out, &outLeft);
        output.append(buffer, static_cast<std::size_t>(out - buffer));
        return true;
    }

private:
    iconv_t handle_;
    bool sourceIsUtf8_;
    bool* gone_;
};

std::string convertWith(Converter& converter, std::string_view input) {
    std::string output;
    converter.convert(input, output);
    return output;
}

// Lower-cases the byte at index i when it is a single-byte character; returns the width of the
// character that starts there.
inline std::size_t foldedAt(std::string_view text, std::size_t i, unsigned char& folded) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (isGbkLead(c) && i + 1 < text.size()) {
        folded = c;
        return 2;
    }
    folded = static_cast<unsigned char>(asciiLower(static_cast<char>(c)));
    return 1;
}

}  // namespace

void gbkLowerInPlace(std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
            ++i;  // the trail byte stays as it is, even when it is an ASCII capital
            continue;
        }
        text[i] = asciiLower(text[i]);
    }
}

std::string gbkLower(std::string_view text) {
    std::string result(text);
    gbkLowerInPlace(result);
    return result;
}

int gbkCompareNoCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    // Each side keeps its own character boundaries; bytes compare after folding single-byte characters.
    std::size_t pendingA = 0;  // trail bytes still to compare exactly
    std::size_t pendingB = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char ca;
        unsigned char cb;
        if (pendingA > 0) {
            ca = static_cast<unsigned char>(a[i]);
            --pendingA;
        } else {
            pendingA = foldedAt(a, i, ca) - 1;
        }
        if (pendingB > 0) {
            cb = static_cast<unsigned char>(b[j]);
            --pendingB;
        } else {
            pendingB = foldedAt(b, j, cb) - 1;
        }
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

std::string gbkToUtf8(std::string_view gbk) {
    thread_local bool gone = false;
    thread_local Converter converter("UTF-8", "GBK", &gone);
    if (gone) return std::string(gbk);
    return convertWith(converter, gbk);
}

std::string utf8ToGbk(std::string_view utf8) {
    // A character that GBK lacks is reported as EILSEQ and becomes '?', like a broken sequence.
    thread_local bool gone = false;
    thread_local Converter converter("GBK", "UTF-8", &gone);
    if (gone) return std::string(utf8);
    return convertWith(converter, utf8);
}

bool gbkToUtf8Strict(std::string_view gbk, std::string& out) {
    thread_local bool gone = false;
    thread_local Converter converter("UTF-8", "GBK", &gone);
    if (gone) return false;
    if (converter.convert(gbk, out, Converter::Mode::Strict)) return true;
    out.clear();
    return false;
}

bool utf8ToGbkStrict(std::string_view utf8, std::string& out) {
    thread_local bool gone = false;
    thread_local Converter converter("GBK", "UTF-8", &gone);
    if (gone) return false;
    if (converter.convert(utf8, out, Converter::Mode::Strict)) return true;
    out.clear();
    return false;
}

std::vector<std::string> gbkSplit(std::string_view text, std::string_view separators) {
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isGbkLead(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
            current.push_back(c);
            current.push_back(text[++i]);
        } else if (separators.find(c) != std::string_view::npos) {
            if (!current.empty()) {
                pieces.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    return pieces;
}

std::string gb2312ToBig5(std::string_view gb2312) {
    thread_local bool gone = false;
    thread_local Converter converter("BIG5", "GB2312", &gone);
    if (gone) return std::string(gb2312);
    std::string result;
    result.reserve(gb2312.size());
    std::string converted;
    std::size_t i = 0;
    while (i < gb2312.size()) {
        const unsigned char lead = static_cast<unsigned char>(gb2312[i]);
        if (i + 1 < gb2312.size()) {
            const unsigned char trail = static_cast<unsigned char>(gb2312[i + 1]);
            if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) {
                const std::string_view pair = gb2312.substr(i, 2);
                if (converter.convert(pair, converted, Converter::Mode::Strict) && converted.size() == 2) {
                    result += converted;
                } else {
                    result += pair;
                }
                i += 2;
                continue;
            }
            if (isGbkLead(lead)) {
                // Another two-byte character: copied whole, so its trail byte is never taken for a lead.
                result += gb2312.substr(i, 2);
                i += 2;
                continue;
            }
        }
        result.push_back(static_cast<char>(lead));
        ++i;
    }
    return result;
}

}  // namespace platform
