/*
 * Keeps registry-like keys and values in one text file per hive inside a store folder. Nothing is
 * cached: a read loads and parses the whole hive file, picks out its answer and drops the tree. A
 * change takes the hive's lock, loads the current tree, edits it in memory and replaces the file
 * only if the edit reports a change. The public functions differ just in the lambda they pass to
 * readHive or modifyHive, and the tree type, its parser and its serializer come from
 * registry_detail.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "registry_tree.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

using registry_detail::Key;
using registry_detail::Value;

// The name becomes the stem of both the hive's .reg file and its .lock file, so altering a string
// here would detach existing stores.
const char* hiveName(Hive hive) {
    switch (hive) {
        case Hive::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case Hive::CurrentUser:
            return "HKEY_CURRENT_USER";
        case Hive::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
    }
    return "HKEY_UNKNOWN";
}

// An empty QEL_REGISTRY counts as unset. The variable is looked up again on each operation, so a
// change to it takes effect with the next call.
fs::path storeFolder() {
    const char* setting = std::getenv("QEL_REGISTRY");
    if (setting != nullptr && *setting != '\0') {
        return setting;
    }
    return dataFolder() / "registry";
}

fs::path hiveFile(const fs::path& folder, Hive hive) { return folder / (std::string(hiveName(hive)) + ".reg"); }

// The hive as stored; an empty hive when its file does not exist yet, nothing when it cannot be read
// or is damaged (then writes are refused rather than replacing the file with less).
std::optional<Key> loadHive(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        // A store folder that does not exist yet also gives ENOENT, so reads work before anything
        // was ever written.
        if (errno == ENOENT) {
            return Key{};
        }
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(descriptor);
    // The parser's own empty result for damaged text is passed on, which keeps it distinct from a
    // valid hive without keys.
    return registry_detail::parse(contents);
}

// A write may take only part of the text: if 4096 of 10000 bytes go out first, the next round
// starts at offset 4096 with 5904 left.
bool writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(descriptor, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the hive next to its file and renames it into place, so that a reader (in any process)
// sees either the old or the new hive, never a half-written one.
bool saveHive(const fs::path& file, const Key& root) {
    // The temporary file sits in the hive's own folder because rename is atomic only within one
    // file system. mkstemp overwrites the six X characters in place, so the string must be
    // modifiable, and it then holds the real name for the rename.
    std::string temporary = file.string() + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return false;
    }
    // The data is flushed to disk before the rename; otherwise a crash could leave the hive's name
    // pointing at contents that were never stored.
    const bool written = writeAll(descriptor, registry_detail::serialize(root)) && ::fsync(descriptor) == 0;
    // Closing is a step of its own so that the descriptor is released even when writing failed,
    // and an error reported only by close still stops the rename.
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// An exclusive lock on the hive's lock file for one read-modify-write. flock locks belong to the open
// file description, so two threads of one process exclude each other too.
class HiveLock {
public:
    // A failure to open or lock leaves the descriptor at -1. Callers must therefore ask held()
    // before touching the hive.
    explicit HiveLock(const fs::path& lockFile)
        : descriptor_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (descriptor_ < 0) {
            return;
        }
        while (::flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(descriptor_);
                descriptor_ = -1;
                return;
            }
        }
    }
    ~HiveLock() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);  // releases the lock
        }
    }
    // A copy would close the same descriptor a second time, and the first close would already end
    // the lock.
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

// Re-reads the hive under its lock, lets change edit it (change returns its result and sets changed
// when the hive must be written), and writes it back when it changed. False when the store cannot be
// read or written.
template <typename Change>
bool modifyHive(Hive hive, Change change) {
    const fs::path folder = storeFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return false;
    }
    // The lock needs its own file: saving replaces the hive file by rename, so a lock on the hive
    // itself would stay with the old file while another writer locks the new one. The object lives
    // until the function returns and so covers both load and save.
    HiveLock lock(folder / (std::string(hiveName(hive)) + ".lock"));
    if (!lock.held()) {
        return false;
    }
    const fs::path file = hiveFile(folder, hive);
    std::optional<Key> root = loadHive(file);
    if (!root) {
        return false;
    }
    bool changed = false;
    const bool result = change(*root, changed);
    // The two flags are independent: creating a key that already exists succeeds with nothing to
    // write, and a failed save turns a successful edit into false.
    if (changed && !saveHive(file, *root)) {
        return false;
    }
    return result;
}

// Reads need no lock: the file is only ever replaced whole.
template <typename Read>
auto readHive(Hive hive, Read read) {
    const std::optional<Key> root = loadHive(hiveFile(storeFolder(), hive));
    using Result = decltype(read(*root));
    if (!root) {
        // An unreadable hive gives false, nullopt or an empty list, depending on the reader, so
        // callers cannot tell it from a missing key. The tree dies with this call, so readers must
        // return copies and not pointers into it.
        return Result{};
    }
    return read(*root);
}

// The cast is there because findKey takes a mutable tree; the result is made const again, so
// readers cannot edit through it.
const Key* findKeyIn(const Key& root, std::string_view keyPath) {
    return registry_detail::findKey(const_cast<Key&>(root), registry_detail::splitKeyPath(keyPath));
}

bool setValue(Hive hive, std::string_view keyPath, std::string_view valueName, const Value& newValue) {
    return modifyHive(hive, [&](Key& root, bool& changed) {
        Key& key = registry_detail::createKey(root, registry_detail::splitKeyPath(keyPath));
        Value* value = key.findValue(valueName);
        if (value == nullptr) {
            key.values.push_back(newValue);
            // The callers leave the name in newValue blank, so a new entry gets it here.
            key.values.back().name = std::string(valueName);
        } else {
            // The stored name keeps its first spelling, as a value's name does when it is set again.
            value->type = newValue.type;
            // Type, text and number are replaced together, so a string overwritten by a number
            // keeps none of its old text.
            value->text = newValue.text;
            value->number = newValue.number;
        }
        changed = true;
        return true;
    });
}

}  // namespace

bool regCreateKey(Hive hive, std::string_view keyPath) {
    return modifyHive(hive, [&](Key& root, bool& changed) {
        const auto path = registry_detail::splitKeyPath(keyPath);
        // An existing key is left alone and counts as success without rewriting the file.
        if (registry_detail::findKey(root, path) == nullptr) {
            registry_detail::createKey(root, path);
            changed = true;
        }
        return true;
    });
}

bool regKeyExists(Hive hive, std::string_view keyPath) {
    return readHive(hive, [&](const Key& root) { return findKeyIn(root, keyPath) != nullptr; });
}

bool regDeleteKey(Hive hive, std::string_view keyPath) {
    const auto path = registry_detail::splitKeyPath(keyPath);
    if (path.empty()) {
        return false;  // the hive root itself cannot be deleted
    }
    return modifyHive(hive, [&](Key& root, bool& changed) {
        // The parent is looked up by all components but the last: for {A, B, C} that is {A, B},
        // from which C is removed with everything below it. For a single component the parent path
        // is empty and stands for the hive root.
        Key* parent = registry_detail::findKey(root, {path.begin(), path.end() - 1});
        if (parent == nullptr) {
            return false;
        }
        const Key* key = parent->findSubkey(path.back());
        if (key == nullptr) {
            return false;
        }
        std::erase_if(parent->subkeys, [key](const auto& subkey) { return subkey.get() == key; });
        changed = true;
        return true;
    });
}

bool regSetString(Hive hive, std::string_view keyPath, std::string_view valueName, std::string_view data) {
    Value value;
    value.type = Value::Type::String;
    value.text = std::string(data);
    return setValue(hive, keyPath, valueName, value);
}

bool regSetDword(Hive hive, std::string_view keyPath, std::string_view valueName, std::uint32_t data) {
    Value value;
    value.type = Value::Type::Dword;
    value.number = data;
    return setValue(hive, keyPath, valueName, value);
}

// A value of the other type counts as absent; a number is not converted to text.
std::optional<std::string> regGetString(Hive hive, std::string_view keyPath, std::string_view valueName) {
    return readHive(hive, [&](const Key& root) -> std::optional<std::string> {
        const Key* key = findKeyIn(root, keyPath);
        const Value* value = key != nullptr ? key->findValue(valueName) : nullptr;
        if (value == nullptr || value->type != Value::Type::String) {
            return std::nullopt;
        }
        return value->text;
    });
}

// A stored 0 comes back as an optional holding 0, which differs from the empty one for a missing
// value or a string.
std::optional<std::uint32_t> regGetDword(Hive hive, std::string_view keyPath, std::string_view valueName) {
    return readHive(hive, [&](const Key& root) -> std::optional<std::uint32_t> {
        const Key* key = findKeyIn(root, keyPath);
        const Value* value = key != nullptr ? key->findValue(valueName) : nullptr;
        if (value == nullptr || value->type != Value::Type::Dword) {
            return std::nullopt;
        }
        return value->number;
    });
}

bool regDeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName) {
    return modifyHive(hive, [&](Key& root, bool& changed) {
        Key* key = registry_detail::findKey(root, registry_detail::splitKeyPath(keyPath));
        // Returning before changed is set leaves the file untouched when there is nothing to
        // delete.
        if (key == nullptr || key->findValue(valueName) == nullptr) {
            return false;
        }
        const Value* value = key->findValue(valueName);
        std::erase_if(key->values, [value](const Value& each) { return &each == value; });
        changed = true;
        return true;
    });
}

// Lists direct children only, in stored order. A missing key and a key without subkeys both give
// an empty list; regKeyExists tells them apart.
std::vector<std::string> regSubKeys(Hive hive, std::string_view keyPath) {
    return readHive(hive, [&](const Key& root) {
        std::vector<std::string> names;
        if (const Key* key = findKeyIn(root, keyPath)) {
            for (const auto& subkey : key->subkeys) {
                names.push_back(subkey->name);
            }
        }
        return names;
    });
}

std::vector<std::string> regValueNames(Hive hive, std::string_view keyPath) {
    return readHive(hive, [&](const Key& root) {
        std::vector<std::string> names;
        if (const Key* key = findKeyIn(root, keyPath)) {
            for (const Value& value : key->values) {
                names.push_back(value.name);
            }
        }
        return names;
    });
}

}  // namespace platform
