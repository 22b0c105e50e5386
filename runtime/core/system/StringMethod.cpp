// Text and whole-file helpers.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/system/String.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/paths.h"

char* StringMethod::load(const char* name, int& size) {
    size = 0;
    std::string contents;
    if (!readWholeFile(name, contents) || contents.empty() || contents.size() > 0x7FFFFFFE) {
        return nullptr;
    }
    size = static_cast<int>(contents.size());
    // One byte more than the file: toTxt ends the text with a NUL after the last byte.
    auto* buffer = static_cast<char*>(System::newbuf(size + 1));
    if (buffer == nullptr) {
        size = 0;
        return nullptr;
    }
    std::memcpy(buffer, contents.data(), contents.size());
    buffer[size] = '\0';
    return buffer;
}

char* StringMethod::loadTxt(const char* name, int& size) {
    char* buffer = load(name, size);
    return buffer != nullptr ? toTxt(buffer, size) : nullptr;
}

char* StringMethod::toTxt(char* buffer, int& size) {
    if (size < 1) {
        size = 0;
        buffer[0] = '\0';
        return buffer;
    }
    int written = 0;
    for (int i = 0; i < size; ++i) {
        const char c = buffer[i];
        if (c == '\r') {
            continue;
        }
        if (c == '\\' && i + 1 < size && buffer[i + 1] == 'n') {
            buffer[written++] = '\n';
            ++i;
            continue;
        }
        buffer[written++] = c;
    }
    size = written;
    buffer[written] = '\0';
    return buffer;
}

bool StringMethod::save(const char* path, const char* data, int size) {
    if (path == nullptr || size < 0 || (data == nullptr && size > 0)) {
        return false;
    }
    std::FILE* file = platform::openFile(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const std::size_t written = size > 0 ? std::fwrite(data, 1, static_cast<std::size_t>(size), file) : 0;
    const bool closed = std::fclose(file) == 0;
    return closed && written == static_cast<std::size_t>(size);
}

bool StringMethod::toBoolean(const char* text) {
    if (text == nullptr) {
        return false;
    }
    return std::strcmp(text, "true") == 0 || std::strcmp(text, "TRUR") == 0 || std::strcmp(text, "1") == 0;
}

char* StringMethod::copyString(const char* text, int* len) {
    if (text == nullptr) {
        return nullptr;
    }
    int length = (len != nullptr && *len >= 1) ? *len : static_cast<int>(std::strlen(text));
    if (len != nullptr) {
        *len = length;
    }
    auto* copy = static_cast<char*>(System::newbuf(length + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, text, static_cast<std::size_t>(length));
    copy[length] = '\0';
    return copy;
}

void StringMethod::replaceString(const char* text, const char* from, const char* to, String& out) {
    if (text == nullptr || from == nullptr || to == nullptr) {
        return;
    }
    const char* found = std::strstr(text, from);
    if (found == nullptr) {
        return;
    }
    std::string result(text, static_cast<std::size_t>(found - text));
    result += to;
    result += found + std::strlen(from);
    out = result;
}

bool StringMethod::getParam(const char* text, const char* key, std::string& value) {
    if (text == nullptr || key == nullptr) {
        return false;
    }
    const char* found = std::strstr(text, key);
    if (found == nullptr) {
        return false;
    }
    const char* begin = found + std::strlen(key);
    if (*begin == '\0') {
        value.clear();
        return true;
    }
    // A ';' right after the key belongs to the value.
    const char* end = std::strchr(begin + 1, ';');
    value.assign(begin, end != nullptr ? end : begin + std::strlen(begin));
    return true;
}

bool StringMethod::getAWord(const char* text, char start, char end, String& word) {
    word.clear();
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    const std::string_view s(text);
    std::size_t stop = s.find(end);
    if (stop == std::string_view::npos) {
        stop = s.size();
    }
    const std::size_t open = s.find(start);
    const std::size_t begin = (open != std::string_view::npos && open < stop) ? open + 1 : 0;
    if (stop <= begin) {
        return false;
    }
    word = std::string(s.substr(begin, stop - begin));
    return true;
}

char* StringMethod::replace(char* text, char from, char to) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == from) {
            *p = to;
        }
    }
    return text;
}

std::string StringMethod::replaceAllString(std::string text, const char* find, const char* with, int maxCount) {
    if (find == nullptr || with == nullptr) {
        return text;
    }
    const std::size_t findLength = std::strlen(find);
    for (int done = 0; done < maxCount; ++done) {
        const std::size_t at = text.find(find);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, findLength, with);
    }
    return text;
}
