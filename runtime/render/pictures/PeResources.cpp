#include "render/pictures/PeResources.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/pictures/BitmapReaders.h"

namespace pictures {

namespace {

constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;
constexpr std::uint32_t kHighBit = 0x80000000u;
// A resource tree deeper or wider than this is not a real program's.
constexpr unsigned kMaxEntries = 4096;

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

class PeImage {
public:
    PeImage(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool open() {
        if (size_ < 0x40 || data_[0] != 'M' || data_[1] != 'Z') return false;
        const std::uint64_t pe = readU32(data_ + 0x3C);
        if (!fits(pe, 24, size_) || std::memcmp(data_ + pe, "PE\0\0", 4) != 0) return false;
        const unsigned sectionCount = readU16(data_ + pe + 6);
        const unsigned optionalSize = readU16(data_ + pe + 20);
        const std::uint64_t optional = pe + 24;
        if (!fits(optional, 2, size_)) return false;
        const unsigned magic = readU16(data_ + optional);
        const std::uint64_t directories = optional + (magic == 0x20B ? 112u : 96u);
        const std::uint64_t countField = optional + (magic == 0x20B ? 108u : 92u);
        if ((magic != 0x10B && magic != 0x20B) || !fits(countField, 4, size_)) return false;
        if (readU32(data_ + countField) < 3 || !fits(directories + 16, 8, size_) ||
            directories + 24 > optional + optionalSize) {
            return false;
        }
        const std::uint32_t resourceRva = readU32(data_ + directories + 16);
        const std::uint64_t table = optional + optionalSize;
        if (!fits(table, static_cast<std::uint64_t>(sectionCount) * 40u, size_)) return false;
        for (unsigned i = 0; i < sectionCount; ++i) {
            const std::uint8_t* s = data_ + table + 40u * i;
            sections_.push_back({readU32(s + 12), readU32(s + 8), readU32(s + 16), readU32(s + 20)});
        }
        const auto root = rvaToOffset(resourceRva, 16);
        if (!root) return false;
        root_ = *root;
        return resourceRva != 0;
    }

    // The file offset of length bytes at rva, when they lie inside one section's stored data.
    std::optional<std::uint64_t> rvaToOffset(std::uint32_t rva, std::uint64_t length) const {
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress) continue;
            const std::uint64_t inside = rva - s.virtualAddress;
            if (inside + length > s.rawSize) continue;
            const std::uint64_t offset = s.rawOffset + inside;
            if (fits(offset, length, size_)) return offset;
        }
        return std::nullopt;
    }

    // Entries of the directory at offset (from the resource root): (name or id, target) pairs.
    struct Entry {
        std::uint32_t name;
        std::uint32_t target;
    };
    std::vector<Entry> directory(std::uint32_t offset) const {
        std::vector<Entry> entries;
        const std::uint64_t at = root_ + offset;
        if (!fits(at, 16, size_)) return entries;
        const unsigned count = std::min<unsigned>(readU16(data_ + at + 12) + readU16(data_ + at + 14), kMaxEntries);
        for (unsigned i = 0; i < count && fits(at + 16 + 8u * i, 8, size_); ++i) {
            entries.push_back({readU32(data_ + at + 16 + 8u * i), readU32(data_ + at + 20 + 8u * i)});
        }
        return entries;
    }

    // The subdirectory of the entry of that id, or nothing.
    std::optional<std::uint32_t> subdirectoryOfId(std::uint32_t offset, std::uint32_t id) const {
        for (const Entry& e : directory(offset)) {
            if (!(e.name & kHighBit) && e.name == id && (e.target & kHighBit)) return e.target & ~kHighBit;
        }
        return std::nullopt;
    }

    // A resource name (u16 length, UTF-16 letters) equal to text without regard to ASCII case.
    bool nameEquals(std::uint32_t nameOffset, const std::string& text) const {
        const std::uint64_t at = root_ + nameOffset;
        if (!fits(at, 2, size_)) return false;
        const unsigned length = readU16(data_ + at);
        if (length != text.size() || !fits(at + 2, 2u * length, size_)) return false;
        for (unsigned i = 0; i < length; ++i) {
            const unsigned c = readU16(data_ + at + 2 + 2u * i);
            if (c > 0x7F || std::toupper(static_cast<int>(c)) != std::toupper(static_cast<unsigned char>(text[i]))) return false;
        }
        return true;
    }

    // The bytes of the first language's data under a name directory (offset from the root).
    std::optional<std::pair<const std::uint8_t*, std::size_t>> firstLanguageData(std::uint32_t nameDirectory) const {
        const auto languages = directory(nameDirectory);
        if (languages.empty() || (languages[0].target & kHighBit)) return std::nullopt;
        const std::uint64_t entry = root_ + languages[0].target;
        if (!fits(entry, 8, size_)) return std::nullopt;
        const std::uint32_t size = readU32(data_ + entry + 4);
        const auto offset = rvaToOffset(readU32(data_ + entry), size);
        if (!offset) return std::nullopt;
        return std::make_pair(data_ + *offset, static_cast<std::size_t>(size));
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::vector<Section> sections_;
    std::uint64_t root_ = 0;
};

}  // namespace

Decoded decodeResourceIcon(const std::uint8_t* module, std::size_t size, const char* groupAndSpec) {
    PeImage image(module, size);
    if (!module || !image.open()) return Decoded::fail("not a program file with resources");
    const auto groups = image.subdirectoryOfId(0, kRtGroupIcon);
    if (!groups) return Decoded::fail("program has no icon groups");

    std::string group;
    const char* spec = nullptr;
    if (groupAndSpec) {
        const char* comma = std::strchr(groupAndSpec, ',');
        group.assign(groupAndSpec, comma ? static_cast<std::size_t>(comma - groupAndSpec) : std::strlen(groupAndSpec));
        if (comma) spec = comma + 1;
    }
    std::optional<std::uint32_t> nameDirectory;
    const auto entries = image.directory(*groups);
    for (const auto& e : entries) {
        if (!(e.target & kHighBit)) continue;
        if (group.empty() || ((e.name & kHighBit) && image.nameEquals(e.name & ~kHighBit, group))) {
            nameDirectory = e.target & ~kHighBit;
            break;
        }
    }
    if (!nameDirectory) {
        char* end = nullptr;
        const unsigned long number = std::strtoul(group.c_str(), &end, 10);
        if (end != group.c_str() && number <= 0xFFFF) nameDirectory = image.subdirectoryOfId(*groups, static_cast<std::uint32_t>(number));
    }
    if (!nameDirectory) return Decoded::fail("icon group not found");
    const auto groupData = image.firstLanguageData(*nameDirectory);
    if (!groupData || groupData->second < 6) return Decoded::fail("icon group unreadable");
    const std::uint8_t* dir = groupData->first;
    if (readU16(dir + 2) != 1) return Decoded::fail("icon group of the wrong type");
    const int count = readU16(dir + 4);
    if (!fits(6, static_cast<std::uint64_t>(count) * 14u, groupData->second)) return Decoded::fail("icon group cut short");
    const int index = chooseIconEntry(spec, count, [](const void* context, int i) {
        const auto* e = static_cast<const std::uint8_t*>(context) + 6 + 14 * static_cast<std::size_t>(i);
        return IconEntryInfo{e[0], e[1], e[2], readU16(e + 6)};
    }, dir);
    if (index < 0 || index >= count) return Decoded::fail("icon entry not present");
    const unsigned id = readU16(dir + 6 + 14u * static_cast<unsigned>(index) + 12);
    const auto icons = image.subdirectoryOfId(0, kRtIcon);
    const auto iconDirectory = icons ? image.subdirectoryOfId(*icons, id) : std::nullopt;
    const auto icon = iconDirectory ? image.firstLanguageData(*iconDirectory) : std::nullopt;
    if (!icon) return Decoded::fail("icon image not found");
    return readDib(icon->first, icon->second, 2);
}

}  // namespace pictures
