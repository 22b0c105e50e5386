// The class registry: element-class prototypes by class name, from which new elements are cloned.
#include "core/system/ClassRegistry.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/gbk.h"

namespace {

struct Registration {
    std::string name;  // as registered
    ClassPrototype* prototype;
};

struct ClassRegistry {
    // Keyed by the ASCII-lower-cased name: "Window" and "window" are one class.
    std::map<std::string, Registration> classes;
    // Prototypes replaced by a later registration: elements cloned from them still point to them,
    // so they live until shut-down.
    std::vector<ClassPrototype*> replaced;
    PrototypeOperations operations;
};

ClassRegistry& registry() {
    // Plug-ins register from their library entry, possibly before qel2's own statics are complete.
    static auto* instance = new ClassRegistry;
    return *instance;
}

ClassPrototype* lookup(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    auto& classes = registry().classes;
    auto it = classes.find(platform::gbkLower(name));
    return it == classes.end() ? nullptr : it->second.prototype;
}

}  // namespace

void setPrototypeOperations(const PrototypeOperations& operations) { registry().operations = operations; }

bool System::addClass(const char* name, void* prototype) {
    if (name == nullptr || name[0] == '\0' || prototype == nullptr) {
        return false;
    }
    ClassRegistry& reg = registry();
    auto* object = static_cast<ClassPrototype*>(prototype);
    std::string key = platform::gbkLower(name);
    auto it = reg.classes.find(key);
    if (it != reg.classes.end()) {
        if (it->second.prototype != object) {
            reg.replaced.push_back(it->second.prototype);
        }
        reg.classes.erase(it);
    }
    reg.classes.emplace(std::move(key), Registration{name, object});
    if (reg.operations.setName != nullptr) {
        reg.operations.setName(object, name);
    }
    return true;
}

void* System::newClass(const char* name) {
    ClassPrototype* prototype = lookup(name);
    if (prototype == nullptr || registry().operations.cloneFrom == nullptr) {
        return nullptr;
    }
    return registry().operations.cloneFrom(prototype);
}

void* System::getClassModl(const char* name) { return lookup(name); }

bool isClassPrototype(const void* object) {
    if (object == nullptr) {
        return false;
    }
    const ClassRegistry& reg = registry();
    for (const auto& [key, registration] : reg.classes) {
        if (registration.prototype == object) {
            return true;
        }
    }
    for (const ClassPrototype* prototype : reg.replaced) {
        if (prototype == object) {
            return true;
        }
    }
    return false;
}

void releaseClassRegistry() {
    ClassRegistry& reg = registry();
    // One object may sit under two names or be both replaced and registered again: delete it once.
    std::set<ClassPrototype*> deleted;
    auto release = [&deleted](ClassPrototype* prototype) {
        if (deleted.insert(prototype).second) {
            delete prototype;
        }
    };
    std::map<std::string, Registration> classes;
    classes.swap(reg.classes);
    std::vector<ClassPrototype*> replaced;
    replaced.swap(reg.replaced);
    for (auto& [key, registration] : classes) {
        release(registration.prototype);
    }
    for (ClassPrototype* prototype : replaced) {
        release(prototype);
    }
}

std::vector<std::string> registeredClassNames() {
    std::vector<std::string> names;
    for (const auto& [key, registration] : registry().classes) {
        names.push_back(registration.name);
    }
    return names;
}
