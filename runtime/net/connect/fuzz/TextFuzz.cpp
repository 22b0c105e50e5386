// The post text and address text parsers under arbitrary text: they never read outside the text, a
// post name exists only where a '?' was, and an address written back reads as the same address.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "net/connect/Io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    std::string name;
    std::map<std::string, std::string> params;
    Io::parsePostText(text, name, params);
    if (!name.empty() && text.find('?') == std::string::npos) {
        std::abort();
    }
    std::string copy = text;
    IPADDRESS address = Io::getIPaddress(copy.data());
    if (copy != text) {
        std::abort();
    }
    String written = Io::getIPaddress(address);
    std::string again = written.getString();
    IPADDRESS back = Io::getIPaddress(again.data());
    if (address.port != 0 && (back.ip != address.ip || back.port != address.port)) {
        std::abort();
    }
    return 0;
}
