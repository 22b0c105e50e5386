#include "core/files/NameRules.h"

#include "platform/gbk.h"
#include "platform/paths.h"

namespace files {

void normalizeFileName(std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (platform::isGbkLead(c) && i + 1 < name.size()) {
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

bool isProgramKind(std::string_view name) {
    for (std::string_view kind : {".exe", ".dll", ".zdl", ".zll", ".ex_", ".jdl"}) {
        if (name.find(kind) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool isScriptKind(std::string_view name) {
    for (std::string_view kind : {".gml", ".zml", ".htm", ".xml"}) {
        if (name.find(kind) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool isSignedKind(std::string_view name) { return isProgramKind(name) || isScriptKind(name); }

bool isConfinedName(std::string_view name) {
    if (name.empty() || platform::isAbsoluteName(name)) {
        return false;
    }
    // Either slash separates folders once the name reaches the disk (pack entries keep the names they
    // were written with); the second byte of a GBK character is never a separator.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && platform::isGbkLead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.substr(start, i - start) == "..") {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

}  // namespace files
