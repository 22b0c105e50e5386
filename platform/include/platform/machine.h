#pragma once
// What identifies this machine: a disk's serial number, the physical memory, a network adapter's
// hardware address. Read from sysfs and the udev database, which need no privileges; a part that cannot
// be read is empty.
#include <cstdint>
#include <string>

#include "platform/export.h"

namespace platform {

struct MachineIdentity {
    std::string diskSerial;       // as the disk reports it, blanks included
    std::uint64_t memoryKb = 0;   // physical memory in kilobytes
    std::string adapterAddress;   // 12 lower-case hexadecimal digits, empty when no adapter has one
};

PLATFORM_API MachineIdentity machineIdentity();

}  // namespace platform
