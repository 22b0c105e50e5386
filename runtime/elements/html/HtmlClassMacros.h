#pragma once
// The four identity operations every page element class defines the same way: a new default
// instance, its class and record names, and the class test against the class name's method code.
#include "core/system/System.h"

#define QEL_HTML_IDENTITY(Class, Base, record, className)                      \
    int Class::ISTHISCLASS(int code) {                                          \
        static const int own = System::hascord(className);                      \
        return code == own ? 1 : Base::ISTHISCLASS(code);                       \
    }                                                                           \
    Item* Class::clone() { return new Class(); }                                \
    const char* Class::getClassName() { return className; }                     \
    const char* Class::GetRecordName() { return record; }

namespace html {

// Whether a method code is the one a property or call name hashes to.
inline bool hasCode(int code, const char* name) { return code == System::hascord(name); }

}  // namespace html
