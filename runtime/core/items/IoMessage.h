#pragma once
// One received call as the connection element hands it to netFun: the element layer reads the method
// name and the argument bytes, the connection element fills the rest.
#include "core/items/ItemTypes.h"

class Io;

struct IOMSG {
    // The called method's name when known; "NO" for calls that carry only a code.
    const char* name = "NO";
    // Argument bytes (followed by a NUL byte that len does not count), or null.
    const void* data = nullptr;
    int len = 0;
    Io* io = nullptr;
    IPADDRESS* from = nullptr;
    bool isPlain = true;
    char* raw = nullptr;
    int rawLen = 0;
};
