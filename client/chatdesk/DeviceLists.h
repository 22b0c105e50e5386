#pragma once
// The computer's audio capture devices, audio outputs and video capture devices by name, listed when
// the IM library has started and cleared at unload. Nothing in the client reads them yet; the names
// are GBK texts of at most 127 bytes.
#include <string>
#include <vector>

#include "chatdesk/Module.h"

namespace chatdesk {

class CHATDESK_API DeviceLists {
public:
    // 1 when both audio lists have an entry, else 0. Headless: no devices.
    int Prepare();
    void Clear();

    const std::vector<std::string>& audioCapture() const { return audioCapture_; }
    const std::vector<std::string>& audioOutput() const { return audioOutput_; }
    const std::vector<std::string>& videoCapture() const { return videoCapture_; }

    // Appends the devices of one kind, leaving out the system's stand-ins for "the default device"
    // (names beginning with "Default" or "DirectSound", any case) and cutting names to 127 bytes.
    static void add(std::vector<std::string>& list, const std::vector<std::string>& names);

private:
    std::vector<std::string> audioCapture_;
    std::vector<std::string> audioOutput_;
    std::vector<std::string> videoCapture_;
};

// The module's one object, made on first use (after the static objects of the library).
CHATDESK_API DeviceLists& deviceLists();

}  // namespace chatdesk
