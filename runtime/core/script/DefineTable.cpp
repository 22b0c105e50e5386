#include "core/script/DefineTable.h"

#include <functional>
#include <map>
#include <set>

namespace script {
namespace {

// std::map keeps each node where it is, so pointers to stored texts stay valid across insertions.
std::map<std::string, std::string, std::less<>>& table() {
    static std::map<std::string, std::string, std::less<>> defines;
    return defines;
}

}  // namespace

void defineText(std::string_view name, std::string_view text) {
    auto found = table().find(name);
    if (found != table().end()) {
        found->second.assign(text);
        return;
    }
    table().emplace(std::string(name), std::string(text));
}

const std::string* findDefine(std::string_view name) {
    auto found = table().find(name);
    return found == table().end() ? nullptr : &found->second;
}

bool removeDefine(std::string_view name) {
    auto found = table().find(name);
    if (found == table().end()) return false;
    table().erase(found);
    return true;
}

// Interned names live apart from the defines, so "#undef" of a file name (or a redefinition) never
// frees or changes a name that elements point to.
std::set<std::string, std::less<>>& internedNames() {
    static std::set<std::string, std::less<>> names;
    return names;
}

std::string* internFileName(std::string_view file) {
    if (!findDefine(file)) defineText(file, file);
    auto found = internedNames().find(file);
    if (found == internedNames().end()) found = internedNames().emplace(file).first;
    // Set elements are const only to protect the ordering; callers never change the text.
    return const_cast<std::string*>(&*found);
}

void clearDefines() {
    table().clear();
    internedNames().clear();
}

}  // namespace script
