#pragma once
// Typed values of script calls: PARAM, one argument parsed from an argument text (Item::getParamByStr
// fills arrays of them), VARCLASS, the value of a script variable, and VARPT, the base of the objects a
// variable may own.
#include <cstdint>
#include <string>

#include "core/items/ItemTypes.h"

struct QEL2_API PARAM {
    PARAM() = default;
    ~PARAM();
    PARAM(const PARAM&) = delete;
    // Copies the fields; the text is copied too, so each cell frees only its own.
    PARAM& operator=(const PARAM& other);

    // Stores a NUL-terminated copy of length bytes (length < 0: the text's own length); value = length.
    void set(const char* text, int length);
    // Stores a copy of exactly length bytes without a terminator; value = length.
    void setVoid(const void* bytes, int length);
    // Frees the text of this cell (count < 1) or of count consecutive cells starting here.
    void release(int count = 0);

    // The integer of a 'd' or 'i' argument; the byte length of an 's' or 'v' argument.
    std::int32_t value = 0;
    // The value of an 'f' argument.
    float real = 0;
    // The owned bytes of an 's' or 'v' argument, or null.
    char* text = nullptr;
    std::uint8_t kind = 2;
};

class QEL2_API VARPT {
public:
    virtual ~VARPT() = default;
    VARPT* getVarPt() { return this; }
};

class QEL2_API VARCLASS {
public:
    enum Kind : std::uint8_t { TEXT = 0, POINTER = 1, INTEGER = 2, REAL = 3 };

    explicit VARCLASS(const char* text);
    // A pointer value. Only VARPT objects can be owned: an owned pointer is deleted as a VARPT.
    VARCLASS(void* pointer, bool owns);
    explicit VARCLASS(int value);
    explicit VARCLASS(float value);
    VARCLASS(const VARCLASS&) = delete;
    VARCLASS& operator=(const VARCLASS&) = delete;
    virtual ~VARCLASS();

    // Kinds 1 and 2: the stored word; kind 0: the text's characters; kind 3: null.
    void* getPointer();
    // The text of kind 0; any other kind alerts and gives null.
    const char* getString();
    // The integer of kind 2; any other kind alerts and gives 0.
    int getInt();
    // The float of kind 3; any other kind alerts and gives 0.
    float getFloat();

    std::uint8_t kind = TEXT;
    std::string text;
    std::intptr_t word = 0;
    float real = 0;
    std::uint8_t owns = 0;
};
