#include "core/files/NameRules.h"

namespace files {
namespace {

bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace

void normalizeFileName(std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (isLead(c) && i + 1 < name.size()) {
            ++i;
        } else if (c == '\\') {
            name[i] = '/';
        } else if (c >= 'A' && c <= 'Z') {
            name[i] = static_cast<char>(c + 32);
        }
    }
}

std::string normalizedFileName(std::string_view name) {
    std::string copy(name);
    normalizeFileName(copy);
    return copy;
}

bool isExecutableKind(std::string_view name) {
    for (std::string_view kind : {".exe", ".dll", ".mdb", ".zdl", ".zll", ".ani", ".avi", ".ex_", ".jdl"}) {
        if (name.find(kind) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool isConfinedName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace files
