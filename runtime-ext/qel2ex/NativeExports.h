#pragma once
// The library's plain C interface for outside callers: network adapter addresses, registry strings and
// the DES package. Nothing in the runtime calls these.
#include <cstdint>

#include "platform/registry.h"
#include "qel2ex/Qel2ExExport.h"

extern "C" {

// The number of network adapters with a hardware address (loopback excluded), -1 when they cannot be
// listed.
QEL2EX_API int GetEthernetCount();
// The hardware address of adapter index as "xx-xx-xx-xx-xx-xx" (lower-case hex), cut to fit size bytes
// with its terminator. False, with the buffer untouched, for an index outside 0 .. count-1.
QEL2EX_API bool GetEthernetMac(char* text, int size, int index);

// Registry strings on the roots HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
// RegCreateItem: true when the key exists afterwards.
QEL2EX_API bool RegCreateItem(HKEY root, const char* subKey);
// Reads the value into buffer, always terminated; a value that does not fit in size bytes with its
// terminator fails and leaves the buffer untouched.
QEL2EX_API bool RegReadString(HKEY root, const char* subKey, const char* valueName, const char* buffer,
                              std::uint32_t size);
// Writes the first size bytes of data, up to its first NUL, into an existing key.
QEL2EX_API bool RegWriteString(HKEY root, const char* subKey, const char* valueName, const char* data,
                               std::uint32_t size);

// DES and Triple DES on schedules the caller owns (32 or 96 words); see the runtime's DES routines.
QEL2EX_API void deskey(std::uint32_t* schedule, const std::uint8_t* key, std::int16_t mode);
QEL2EX_API void des(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
QEL2EX_API void deslen(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length);
QEL2EX_API void des2key(std::uint32_t* schedule, const std::uint8_t* key, std::int16_t mode);
QEL2EX_API void des3key(std::uint32_t* schedule, const std::uint8_t* key, std::int16_t mode);
QEL2EX_API void Ddes(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
QEL2EX_API void Ddeslen(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length);
QEL2EX_API void D2des(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
QEL2EX_API void D2deslen(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length);
QEL2EX_API void D3des(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
QEL2EX_API void D3deslen(std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length);
QEL2EX_API void makekey(std::uint32_t* schedule, char* text, std::uint8_t* key);
QEL2EX_API void make2key(std::uint32_t* schedule, char* text, std::uint8_t* key);
QEL2EX_API void make3key(std::uint32_t* schedule, char* text, std::uint8_t* key);

}  // extern "C"
