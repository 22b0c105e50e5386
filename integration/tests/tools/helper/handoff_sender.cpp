// Another process handing bytes to a window: handoff_sender <window number> <message> <size>. The bytes
// are i * 7 + 3 for i = 0 .. size-1. Window number 0: to whichever window listens; exit code 1 when that
// hand-off did not go through.
#include <cstdlib>
#include <string>
#include <vector>

#include "Schemereg.h"
#include "platform/window.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const auto size = static_cast<std::uint32_t>(std::stoul(argv[3]));
    std::vector<unsigned char> bytes(size);
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    if (std::stoll(argv[1]) == 0) {
        return schemereg::sendToListeningWindow(static_cast<UINT>(std::stoul(argv[2])), bytes.data(), size) ? 0 : 1;
    }
    UP_SendDataToWindow(platform::windowFromNumber(std::stoll(argv[1])), static_cast<UINT>(std::stoul(argv[2])),
                        bytes.data(), size);
    return 0;
}
