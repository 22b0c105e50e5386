/*
 * Keeps a process-wide table of library elements by number and creates class instances through it.
 * An "index" call to fun reaches setIndex, which puts the element's own pointer in its slot.
 * newClass splits a numbered class name, and NEW looks the library up and passes it to the
 * parent's own NEW. The table does not own its elements, so both OnDelete and the destructor clear
 * the slot.
 */
#include "core/script/ClassLib.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/system/System.h"
#include "core/system/TextNumber.h"

namespace {

std::vector<ClassLib*>& libraries() {
    static std::vector<ClassLib*> table;
    return table;
}

int codeOf(const char* name) { return System::hascord(name); }

}  // namespace

ClassLib::~ClassLib() {
    // A library freed without passing through OnDelete must not stay reachable.
    if (index_ >= 0 && static_cast<size_t>(index_) < libraries().size() && libraries()[static_cast<size_t>(index_)] == this) {
        libraries()[static_cast<size_t>(index_)] = nullptr;
    }
}

QEL_ELEMENT_DEFINE(ClassLib, Item, GetStaticRecordName(), "ClassLib")

std::intptr_t ClassLib::fun(int code, const char* args, Item* caller) {
    static const int indexCode = codeOf("index");
    if (code == indexCode) {
        setIndex(textToInt(args));
        return 1;
    }
    return Item::fun(code, args, caller);
}

void ClassLib::paint(Graphics*) {}

bool ClassLib::OnDelete() {
    // The comparison with this is needed because a copy carries the same index_ unregistered, and
    // another library may have taken the number since; neither may clear that slot.
    if (index_ >= 0 && static_cast<size_t>(index_) < libraries().size() && libraries()[static_cast<size_t>(index_)] == this) {
        libraries()[static_cast<size_t>(index_)] = nullptr;
    }
    return true;
}

void ClassLib::__OnAddScriptClass(const char*, const char*, std::vector<std::string>*) {}

void ClassLib::setIndex(int n) {
    if (n < 0) return;
    if (n > kMaximumIndex) {
        System::Alert("classlib index err %d", n);
        return;
    }
    // Index 10 on an empty table gives 14 slots; the unused ones stay null, which getClassLib
    // returns as no library.
    if (static_cast<size_t>(n) >= libraries().size()) libraries().resize(static_cast<size_t>(n) + 4, nullptr);
    libraries()[static_cast<size_t>(n)] = this;
    index_ = n;
}

ClassLib* ClassLib::getClassLib(int n) {
    if (n < 0 || static_cast<size_t>(n) >= libraries().size()) return nullptr;
    return libraries()[static_cast<size_t>(n)];
}

Item* ClassLib::newClass(const char* name, Item* parent) {
    if (!name) return nullptr;
    std::string text = name[0] == '?' ? name + 1 : name;
    size_t colon = text.find(':');
    if (colon == std::string::npos) return nullptr;
    // "?3:Door" becomes "3:Door" with the colon at 1, giving number 3 and class "Door".
    int number = textToInt(text.substr(0, colon).c_str());
    return NEW(parent, number, text.c_str() + colon + 1);
}

Item* ClassLib::NEW(Item* parent, int n, const char* className) {
    ClassLib* library = getClassLib(n);
    if (!library) {
        System::Print("classlib index err %d\n", n);
        return nullptr;
    }
    if (!parent) return nullptr;
    return parent->NEW(className, library, true);
}

void ClassLib::registerClass() { System::addClass(GetStaticRecordName(), new ClassLib()); }
