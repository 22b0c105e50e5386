#include "registry_tree.h"

#include <charconv>

#include "platform/gbk.h"

namespace platform::registry_detail {

namespace {

constexpr std::string_view kHeader = "qel2-registry 1";

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte > ' ' && byte <= '~' && byte != '%') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out.push_back(field[i]);
            continue;
        }
        if (i + 2 >= field.size()) {
            return std::nullopt;
        }
        const int high = hexDigit(field[i + 1]);
        const int low = hexDigit(field[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// Splits a line into exactly count fields at single blanks.
std::optional<std::vector<std::string_view>> fields(std::string_view line, std::size_t count) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t n = 1; n < count; ++n) {
        const std::size_t blank = line.find(' ', start);
        if (blank == std::string_view::npos) {
            return std::nullopt;
        }
        result.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
    const std::string_view last = line.substr(start);
    if (last.find(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    result.push_back(last);
    return result;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

void serializeKey(const Key& key, int depth, std::string& out) {
    if (depth > 0) {
        out += "K ";
        out += std::to_string(depth);
        out.push_back(' ');
        appendEscaped(out, key.name);
        out.push_back('\n');
    }
    for (const Value& value : key.values) {
        out += value.type == Value::Type::String ? "S " : "D ";
        appendEscaped(out, value.name);
        out.push_back(' ');
        if (value.type == Value::Type::String) {
            appendEscaped(out, value.text);
        } else {
            out += std::to_string(value.number);
        }
        out.push_back('\n');
    }
    for (const auto& subkey : key.subkeys) {
        serializeKey(*subkey, depth + 1, out);
    }
}

}  // namespace

Key* Key::findSubkey(std::string_view subkeyName) const {
    for (const auto& subkey : subkeys) {
        if (gbkCompareNoCase(subkey->name, subkeyName) == 0) {
            return subkey.get();
        }
    }
    return nullptr;
}

Value* Key::findValue(std::string_view valueName) {
    for (Value& value : values) {
        if (gbkCompareNoCase(value.name, valueName) == 0) {
            return &value;
        }
    }
    return nullptr;
}

const Value* Key::findValue(std::string_view valueName) const {
    return const_cast<Key*>(this)->findValue(valueName);
}

std::vector<std::string> splitKeyPath(std::string_view keyPath) { return gbkSplit(keyPath, "\\"); }

Key* findKey(Key& root, const std::vector<std::string>& path) {
    Key* key = &root;
    for (const std::string& component : path) {
        key = key->findSubkey(component);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

Key& createKey(Key& root, const std::vector<std::string>& path) {
    Key* key = &root;
    for (const std::string& component : path) {
        Key* subkey = key->findSubkey(component);
        if (subkey == nullptr) {
            auto created = std::make_unique<Key>();
            created->name = component;
            subkey = created.get();
            key->subkeys.push_back(std::move(created));
        }
        key = subkey;
    }
    return *key;
}

std::string serialize(const Key& root) {
    std::string out(kHeader);
    out.push_back('\n');
    serializeKey(root, 0, out);
    return out;
}

std::optional<Key> parse(std::string_view text) {
    Key root;
    std::vector<Key*> chain{&root};  // chain[d] is the last key read at depth d
    bool headerSeen = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;  // a cut-off last line: the file is damaged
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!headerSeen) {
            if (line != kHeader) {
                return std::nullopt;
            }
            headerSeen = true;
            continue;
        }
        if (line.size() < 2 || line[1] != ' ') {
            return std::nullopt;
        }
        if (line[0] == 'K') {
            const auto parts = fields(line.substr(2), 2);
            if (!parts) {
                return std::nullopt;
            }
            const auto depth = parseNumber<std::size_t>((*parts)[0]);
            auto name = unescape((*parts)[1]);
            if (!depth || !name || *depth == 0 || *depth > chain.size() || name->empty()) {
                return std::nullopt;
            }
            Key* parent = chain[*depth - 1];
            if (parent->findSubkey(*name) != nullptr) {
                return std::nullopt;
            }
            auto key = std::make_unique<Key>();
            key->name = std::move(*name);
            chain.resize(*depth);
            chain.push_back(key.get());
            parent->subkeys.push_back(std::move(key));
        } else if (line[0] == 'S' || line[0] == 'D') {
            const auto parts = fields(line.substr(2), 2);
            if (!parts) {
                return std::nullopt;
            }
            auto name = unescape((*parts)[0]);
            if (!name || chain.back()->findValue(*name) != nullptr) {
                return std::nullopt;
            }
            Value value;
            value.name = std::move(*name);
            if (line[0] == 'S') {
                auto data = unescape((*parts)[1]);
                if (!data) {
                    return std::nullopt;
                }
                value.type = Value::Type::String;
                value.text = std::move(*data);
            } else {
                const auto number = parseNumber<std::uint32_t>((*parts)[1]);
                if (!number) {
                    return std::nullopt;
                }
                value.type = Value::Type::Dword;
                value.number = *number;
            }
            chain.back()->values.push_back(std::move(value));
        } else {
            return std::nullopt;
        }
    }
    if (!headerSeen) {
        return std::nullopt;
    }
    return root;
}

}  // namespace platform::registry_detail
