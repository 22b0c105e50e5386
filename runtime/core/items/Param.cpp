#include "core/items/Param.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/items/Item.h"
#include "core/system/System.h"

PARAM::~PARAM() { delete[] text; }

PARAM& PARAM::operator=(const PARAM& other) {
    if (this == &other) {
        return *this;
    }
    value = other.value;
    real = other.real;
    kind = other.kind;
    delete[] text;
    text = nullptr;
    if (other.text) {
        // value holds the byte length of a text cell; a 'v' cell has no terminator of its own.
        const std::size_t length = other.value > 0 ? static_cast<std::size_t>(other.value) : 0;
        text = new char[length + 1];
        std::memcpy(text, other.text, length);
        text[length] = '\0';
    }
    return *this;
}

void PARAM::set(const char* source, int length) {
    delete[] text;
    text = nullptr;
    if (!source) {
        value = 0;
        return;
    }
    if (length < 0) {
        length = static_cast<int>(std::strlen(source));
    }
    text = new char[static_cast<std::size_t>(length) + 1];
    std::memcpy(text, source, static_cast<std::size_t>(length));
    text[length] = '\0';
    value = length;
}

void PARAM::setVoid(const void* bytes, int length) {
    delete[] text;
    text = nullptr;
    if (length < 0) {
        length = 0;
    }
    // The bytes are the value; a NUL kept after them (not counted) stops a careless strlen there.
    text = new char[static_cast<std::size_t>(length) + 1];
    if (bytes && length > 0) {
        std::memcpy(text, bytes, static_cast<std::size_t>(length));
    }
    text[length] = '\0';
    value = length;
}

void PARAM::release(int count) {
    const int cells = count < 1 ? 1 : count;
    for (int i = 0; i < cells; ++i) {
        delete[] this[i].text;
        this[i].text = nullptr;
    }
}

VARCLASS::VARCLASS(const char* value) : kind(TEXT), text(value ? value : "") {}
VARCLASS::VARCLASS(void* pointer, bool ownsPointer)
    : kind(POINTER), word(reinterpret_cast<std::intptr_t>(pointer)), owns(ownsPointer ? 1 : 0) {}
VARCLASS::VARCLASS(int value) : kind(INTEGER), word(value) {}
VARCLASS::VARCLASS(float value) : kind(REAL), real(value) {}

VARCLASS::~VARCLASS() {
    if (kind == POINTER && owns) {
        delete reinterpret_cast<VARPT*>(word);
    }
}

void* VARCLASS::getPointer() {
    if (kind == POINTER || kind == INTEGER) {
        return reinterpret_cast<void*>(word);
    }
    if (kind == TEXT) {
        return text.data();
    }
    return nullptr;
}

const char* VARCLASS::getString() {
    if (kind != TEXT) {
        System::Alert("Var getString err,no string type=%d", kind);
        return nullptr;
    }
    return text.c_str();
}

int VARCLASS::getInt() {
    if (kind != INTEGER) {
        System::Alert("Var getint err,no string type=%d", kind);
        return 0;
    }
    return static_cast<int>(word);
}

float VARCLASS::getFloat() {
    if (kind != REAL) {
        System::Alert("Var getFloat err,no string type=%d", kind);
        return 0;
    }
    return real;
}

namespace {

void storeArgument(char letter, const char* args, int start, int end, PARAM& cell) {
    if (end < start) {
        end = start;
    }
    const std::string piece(args + start, static_cast<std::size_t>(end - start));
    switch (letter) {
        case 'd':
        case 'i':
            cell.value = std::atoi(piece.c_str());
            break;
        case 'f':
            cell.real = static_cast<float>(std::atof(piece.c_str()));
            break;
        case 's':
            cell.set(piece.data(), static_cast<int>(piece.size()));
            break;
        case 'v':
            cell.setVoid(piece.data(), static_cast<int>(piece.size()));
            break;
        default:
            break;
    }
}

}  // namespace

int Item::getParamByStr(const char* signature, const char* args, PARAM* out, int length) {
    const int letters = signature ? static_cast<int>(std::strlen(signature)) : 0;
    if (letters > 30) {
        System::Alert("more than 30 argumentes，n=%d %s", letters, signature);
        return -1;
    }
    if (letters == 0 || !args) {
        return 0;
    }
    if (length < 0) {
        length = static_cast<int>(std::strlen(args));
    }
    if (length < 1) {
        return 0;
    }
    int start = 0;
    int count = 0;
    for (int i = 0; i < length; ++i) {
        const char c = args[i];
        const bool last = i == length - 1;
        if (c == '(') {
            start = i + 1;
            if (!last) {
                continue;
            }
        } else if (c != ',' && c != '"' && !last) {
            continue;
        }
        const char letter = signature[count];
        int end = i;
        bool finalArgument = last;
        if (count == letters - 1 || last) {
            end = length;
        }
        if (c == '"' && letter != 'v') {
            // A quoted argument: its text lies between the quotes and may hold commas.
            start = i + 1;
            const void* closing = start < length ? std::memchr(args + start, '"', static_cast<std::size_t>(length - start)) : nullptr;
            if (closing) {
                end = static_cast<int>(static_cast<const char*>(closing) - args);
                const void* comma = std::memchr(args + end, ',', static_cast<std::size_t>(length - end));
                if (comma) {
                    i = static_cast<int>(static_cast<const char*>(comma) - args);
                    finalArgument = false;
                } else {
                    finalArgument = true;
                }
            } else {
                end = length;
                finalArgument = true;
            }
        }
        storeArgument(letter, args, start, end, out[count]);
        ++count;
        if (finalArgument || count >= letters) {
            break;
        }
        start = i + 1;
        if (signature[count] == 'v') {
            out[count].setVoid(args + start, length - start);
            return count + 1;
        }
    }
    return count;
}

bool Item::STREQUETE(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}
