// The byte string of the script engine.
#include "core/system/String.h"

#include <cstdio>
#include <string>

String& String::operator=(const std::string& text) {
    text_ = text;
    return *this;
}

String& String::operator=(const char* text) {
    text_ = text != nullptr ? text : "";
    return *this;
}

String& String::operator+=(const std::string& text) {
    text_ += text;
    return *this;
}

String& String::operator+=(const char* text) {
    if (text != nullptr) {
        text_ += text;
    }
    return *this;
}

String& String::operator+=(char c) {
    text_ += c;
    return *this;
}

String& String::operator+=(int value) {
    text_ += std::to_string(value);
    return *this;
}

String& String::operator+=(long value) {
    text_ += std::to_string(value);
    return *this;
}

String& String::operator+=(double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    text_ += text;
    return *this;
}

// operator+ appends in place, as the runtime's callers rely on.
String& String::operator+(const std::string& text) { return *this += text; }
String& String::operator+(const char* text) { return *this += text; }
String& String::operator+(char c) { return *this += c; }
String& String::operator+(int value) { return *this += value; }
String& String::operator+(long value) { return *this += value; }
String& String::operator+(double value) { return *this += value; }
