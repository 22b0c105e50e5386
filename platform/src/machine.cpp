/*
 * Collects facts that tell one machine from another, read from sysfs, the udev database and
 * sysconf: a disk serial, the memory size and a network adapter's address. machineIdentity asks
 * for them in turn, and each lookup goes through the entries in name order and takes the first
 * usable value. A fact that cannot be found stays empty or at its default and does not stop the
 * others.
 */
#include "platform/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file that is missing or unreadable gives an empty string, which the callers take as no value.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The system lists a folder in no fixed order; sorting makes repeated calls pick the same disk or
// adapter. A folder that cannot be opened gives an empty list.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The serial the kernel shows for the disk, else the one udev recorded from the disk's identify data.
std::string serialOf(const fs::path& block) {
    std::string serial = firstLine(block / "device" / "serial");
    if (!serial.empty()) return serial;
    const std::string numbers = firstLine(block / "dev");  // "major:minor"
    std::ifstream udev("/run/udev/data/b" + numbers);
    std::string line;
    while (std::getline(udev, line)) {
        // 18 is the length of the prefix: "E:ID_SERIAL_SHORT=AB12" gives "AB12".
        if (line.rfind("E:ID_SERIAL_SHORT=", 0) == 0) return line.substr(18);
    }
    return std::string();
}

std::string diskSerial() {
    // Disks with a device behind them (not loop, ram or mapper devices), in name order: the first
    // one with a serial.
    for (const fs::path& block : sortedEntries("/sys/block")) {
        std::error_code error;
        if (!fs::exists(block / "device", error)) continue;
        const std::string serial = serialOf(block);
        if (!serial.empty()) return serial;
    }
    return std::string();
}

std::string adapterAddress() {
    for (const fs::path& adapter : sortedEntries("/sys/class/net")) {
        if (adapter.filename() == "lo") continue;
        std::string address = firstLine(adapter / "address");
        address.erase(std::remove(address.begin(), address.end(), ':'), address.end());
        for (char& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "00:1A:2B:3C:4D:5E" has become "001a2b3c4d5e" by now; addresses of other lengths and the
        // all-zero one are passed over.
        if (address.size() == 12 && address != "000000000000") return address;
    }
    return std::string();
}

}  // namespace

MachineIdentity machineIdentity() {
    MachineIdentity identity;
    identity.diskSerial = diskSerial();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        // Widened before multiplying, so that the byte count fits: 4194304 pages of 4096 bytes
        // give 16777216 KB.
        identity.memoryKb = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 1024;
    }
    identity.adapterAddress = adapterAddress();
    return identity;
}

}  // namespace platform
